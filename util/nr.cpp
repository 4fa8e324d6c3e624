// Dense-matrix numerics on fixed-size row-major arrays.
//
// Gauss-Jordan inversion eliminates with full pivoting on a private copy and
// undoes the column interchanges at the end, so the caller's matrix changes
// only when the inverse exists. The singular value decomposition is the
// Golub-Reinsch method: Householder reduction to bidiagonal form,
// accumulation of the left and right transforms, then implicit shifted QR
// sweeps on the bidiagonal until every superdiagonal element is negligible
// against the norm of the bidiagonal. It also works on a private copy.
#include "util/nr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kMaxElements = slNrMaxSize * slNrMaxSize;
constexpr int kMaxSvdIterations = 50;

// |a| with the sign of b.
double withSignOf(double a, double b) {
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// Row-major element access over a caller array of a given column count.
struct RowMajor {
    double *data;
    int columns;
    double &operator()(int r, int c) const { return data[r * columns + c]; }
};

// Applies the plane rotation (c, s) to columns i and j of an rows x ? matrix:
// column i becomes y c + z s and column j becomes z c - y s.
void rotateColumns(const RowMajor &m, int rows, int i, int j, double c, double s) {
    for (int r = 0; r < rows; r++) {
        const double y = m(r, i);
        const double z = m(r, j);
        m(r, i) = y * c + z * s;
        m(r, j) = z * c - y * s;
    }
}

// One Householder reflection of the elements x[0], x[stride], ... (count of
// them). The elements are divided by scale, the sum of their magnitudes, and
// turned into the reflection's vector; g is the value the first element is
// mapped to (before unscaling) and h the reflection's normaliser. A scale of 0
// means all elements are zero and nothing was changed.
struct Reflection {
    double scale = 0.0, g = 0.0, h = 0.0;
};

Reflection householder(double *x, int stride, int count) {
    Reflection r;
    for (int k = 0; k < count; k++) r.scale += std::fabs(x[k * stride]);
    if (r.scale == 0.0) return r;
    double s = 0.0;
    for (int k = 0; k < count; k++) {
        x[k * stride] /= r.scale;
        s += x[k * stride] * x[k * stride];
    }
    const double f = x[0];
    r.g = -withSignOf(std::sqrt(s), f);
    r.h = f * r.g - s;
    x[0] = f - r.g;
    return r;
}

}  // namespace

int slGaussj(double *a, int n) {
    if (n < 1 || n > slNrMaxSize) return -1;

    std::array<double, kMaxElements> work{};
    std::copy(a, a + n * n, work.begin());
    const RowMajor m{work.data(), n};

    std::array<int, slNrMaxSize> rowOfPivot{}, columnOfPivot{}, pivoted{};

    for (int step = 0; step < n; step++) {
        // The largest element in the rows and columns not yet pivoted; of equal
        // ones the last in row-major order.
        double largest = -1.0;
        int pivotRow = -1, pivotColumn = -1;
        for (int r = 0; r < n; r++) {
            if (pivoted[r]) continue;
            for (int c = 0; c < n; c++) {
                if (pivoted[c]) continue;
                const double size = std::fabs(m(r, c));
                if (size >= largest) {
                    largest = size;
                    pivotRow = r;
                    pivotColumn = c;
                }
            }
        }
        // No usable pivot (a column chosen twice leaves none, NaNs give none).
        if (pivotColumn < 0 || pivoted[pivotColumn]) return -1;
        pivoted[pivotColumn] = 1;

        // Bring the pivot onto the diagonal by a row interchange.
        if (pivotRow != pivotColumn) {
            for (int c = 0; c < n; c++) std::swap(m(pivotRow, c), m(pivotColumn, c));
        }
        rowOfPivot[step] = pivotRow;
        columnOfPivot[step] = pivotColumn;

        const int p = pivotColumn;
        if (m(p, p) == 0.0) return -1;
        const double inverse = 1.0 / m(p, p);
        m(p, p) = 1.0;
        for (int c = 0; c < n; c++) m(p, c) *= inverse;

        for (int r = 0; r < n; r++) {
            if (r == p) continue;
            const double factor = m(r, p);
            m(r, p) = 0.0;
            for (int c = 0; c < n; c++) m(r, c) -= m(p, c) * factor;
        }
    }

    // Undo the row interchanges as column interchanges, last first.
    for (int step = n - 1; step >= 0; step--) {
        if (rowOfPivot[step] == columnOfPivot[step]) continue;
        for (int r = 0; r < n; r++) std::swap(m(r, rowOfPivot[step]), m(r, columnOfPivot[step]));
    }

    std::copy(work.begin(), work.begin() + n * n, a);
    return 0;
}

int slSvdcmp(double *aOut, int m, int n, double *wOut, double *vOut) {
    if (m < 1 || n < 1 || m > slNrMaxSize || n > slNrMaxSize) return -1;

    std::array<double, kMaxElements> aWork{}, vWork{};
    std::array<double, slNrMaxSize> w{}, super{};
    std::copy(aOut, aOut + m * n, aWork.begin());
    const RowMajor a{aWork.data(), n};
    const RowMajor v{vWork.data(), n};

    // Householder reduction to bidiagonal form: w gets the diagonal, super the
    // superdiagonal (super[i] couples columns i - 1 and i; super[0] is 0).
    double g = 0.0, scale = 0.0, norm = 0.0;
    for (int i = 0; i < n; i++) {
        const int next = i + 1;
        super[i] = scale * g;
        g = scale = 0.0;
        if (i < m) {
            const Reflection column = householder(&a(i, i), n, m - i);
            scale = column.scale;
            g = column.g;
            if (scale != 0.0) {
                for (int j = next; j < n; j++) {
                    double dot = 0.0;
                    for (int k = i; k < m; k++) dot += a(k, i) * a(k, j);
                    const double factor = dot / column.h;
                    for (int k = i; k < m; k++) a(k, j) += factor * a(k, i);
                }
                for (int k = i; k < m; k++) a(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = scale = 0.0;
        if (i < m && i != n - 1) {
            const Reflection row = householder(&a(i, next), 1, n - next);
            scale = row.scale;
            g = row.g;
            if (scale != 0.0) {
                std::array<double, slNrMaxSize> reflector{};
                for (int k = next; k < n; k++) reflector[k] = a(i, k) / row.h;
                for (int j = next; j < m; j++) {
                    double dot = 0.0;
                    for (int k = next; k < n; k++) dot += a(j, k) * a(i, k);
                    for (int k = next; k < n; k++) a(j, k) += dot * reflector[k];
                }
                for (int k = next; k < n; k++) a(i, k) *= scale;
            }
        }
        norm = std::max(norm, std::fabs(w[i]) + std::fabs(super[i]));
    }

    // Accumulate the right-hand transforms into V, last row first.
    for (int i = n - 1; i >= 0; i--) {
        const int next = i + 1;
        if (i < n - 1) {
            if (g != 0.0) {
                // Divided in two steps to stay clear of underflow.
                for (int j = next; j < n; j++) v(j, i) = (a(i, j) / a(i, next)) / g;
                for (int j = next; j < n; j++) {
                    double dot = 0.0;
                    for (int k = next; k < n; k++) dot += a(i, k) * v(k, j);
                    for (int k = next; k < n; k++) v(k, j) += dot * v(k, i);
                }
            }
            for (int j = next; j < n; j++) v(i, j) = v(j, i) = 0.0;
        }
        v(i, i) = 1.0;
        g = super[i];
    }

    // Accumulate the left-hand transforms into U, in place of a.
    for (int i = std::min(m, n) - 1; i >= 0; i--) {
        const int next = i + 1;
        double diagonal = w[i];
        for (int j = next; j < n; j++) a(i, j) = 0.0;
        if (diagonal != 0.0) {
            diagonal = 1.0 / diagonal;
            for (int j = next; j < n; j++) {
                double dot = 0.0;
                for (int k = next; k < m; k++) dot += a(k, i) * a(k, j);
                const double factor = (dot / a(i, i)) * diagonal;
                for (int k = i; k < m; k++) a(k, j) += factor * a(k, i);
            }
            for (int j = i; j < m; j++) a(j, i) *= diagonal;
        } else {
            for (int j = i; j < m; j++) a(j, i) = 0.0;
        }
        a(i, i) += 1.0;
    }

    auto negligible = [norm](double x) { return std::fabs(x) + norm == norm; };

    // Diagonalise the bidiagonal form, one singular value at a time from the last.
    for (int k = n - 1; k >= 0; k--) {
        for (int iteration = 1;; iteration++) {
            // Find the block that ends at k: l is its first row. When the
            // diagonal element before l vanishes, super[l] must be cancelled
            // first.
            int l = k;
            bool cancel = true;
            for (; l >= 0; l--) {
                if (l == 0 || negligible(super[l])) {
                    cancel = false;
                    break;
                }
                if (negligible(w[l - 1])) break;
            }
            if (cancel) {
                const int before = l - 1;
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; i++) {
                    const double f = s * super[i];
                    super[i] = c * super[i];
                    if (negligible(f)) break;
                    const double diagonal = w[i];
                    const double h = slPythag(f, diagonal);
                    w[i] = h;
                    c = diagonal / h;
                    s = -f / h;
                    rotateColumns(a, m, before, i, c, s);
                }
            }

            double z = w[k];
            if (l == k) {
                // Converged: make the singular value non-negative.
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 0; j < n; j++) v(j, k) = -v(j, k);
                }
                break;
            }
            if (iteration == kMaxSvdIterations) {
                std::fputs("no conv in 50 svdcmp iterations\n", stderr);
                return -1;
            }

            // Shift from the bottom 2x2 minor, then one implicit QR sweep
            // chasing the bulge from l down to k.
            double x = w[l];
            const int before = k - 1;
            double y = w[before];
            g = super[before];
            double h = super[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = slPythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + withSignOf(g, f))) - h)) / x;
            double c = 1.0, s = 1.0;
            for (int j = l; j <= before; j++) {
                const int i = j + 1;
                g = super[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = slPythag(f, h);
                super[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                rotateColumns(v, n, j, i, c, s);
                z = slPythag(f, h);
                w[j] = z;
                if (z != 0.0) {
                    c = f / z;
                    s = h / z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                rotateColumns(a, m, j, i, c, s);
            }
            super[l] = 0.0;
            super[k] = f;
            w[k] = x;
        }
    }

    std::copy(aWork.begin(), aWork.begin() + m * n, aOut);
    std::copy(vWork.begin(), vWork.begin() + n * n, vOut);
    std::copy(w.begin(), w.begin() + n, wOut);
    return 0;
}

void slPseudoInverse(const slMatrix *m, slMatrix *out) {
    double u[9], w[3], v[9];
    std::copy(m->m, m->m + 9, u);
    if (slSvdcmp(u, 3, 3, w, v) != 0) {
        // Without a decomposition there is no pseudo-inverse to give.
        for (double &e : out->m) e = NAN;
        return;
    }
    double inverted[3];
    for (int i = 0; i < 3; i++) inverted[i] = w[i] > 1e-12 ? 1.0 / w[i] : 0.0;
    // out = V . diag(inverted) . transpose(U)
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            double sum = 0.0;
            for (int k = 0; k < 3; k++) sum += v[r * 3 + k] * inverted[k] * u[c * 3 + k];
            out->m[r * 3 + c] = sum;
        }
    }
}

double slPythag(double a, double b) {
    const double absA = std::fabs(a);
    const double absB = std::fabs(b);
    if (absA > absB) {
        const double ratio = absB / absA;
        return absA * std::sqrt(1.0 + ratio * ratio);
    }
    if (absB == 0.0) return 0.0;
    const double ratio = absA / absB;
    return absB * std::sqrt(1.0 + ratio * ratio);
}

int slQuadratic(double a, double b, double c, double *x1, double *x2) {
    *x1 = 0.0;
    *x2 = 0.0;
    if (a == 0.0) {
        *x1 = *x2 = -c / b;
        return 0;
    }
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0) return -1;
    const double root = std::sqrt(discriminant);
    *x1 = (-b + root) / (2.0 * a);
    *x2 = (-b - root) / (2.0 * a);
    return 0;
}

int slIsinf(double x) {
    return std::isinf(x) && x > 0.0 ? 1 : 0;
}
