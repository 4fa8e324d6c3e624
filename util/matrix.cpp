// Out-of-line matrix and spatial-matrix functions (see matrix.h).
#include "util/matrix.h"

#include <cmath>
#include <cstdio>

// Expands the axis-angle formula c I + s K + t (axis axis'), where K is the cross-product matrix
// of the axis. The axis is used as given, so one that is not of unit length yields a matrix that
// is not a rotation. For axis (0, 0, 1) and a quarter turn, c = 0 and s = t = 1: e[1] = -1 and
// e[3] = 1, which takes x to y.
void slRotationMatrix(const slVector *axis, double angle, slMatrix *m) {
    double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    double x = axis->x, y = axis->y, z = axis->z;
    double *e = m->m;
    e[0] = c + t * x * x;
    e[1] = t * x * y - s * z;
    e[2] = t * x * z + s * y;
    e[3] = t * x * y + s * z;
    e[4] = c + t * y * y;
    e[5] = t * y * z - s * x;
    e[6] = t * x * z - s * y;
    e[7] = t * y * z + s * x;
    e[8] = c + t * z * z;
}

// With out equal to m, the upper triangle would overwrite the lower before it was read, leaving a
// symmetric matrix.
void slMatrixTranspose(const slMatrix *m, slMatrix *out) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) (*out)(c, r) = (*m)(r, c);
    }
}

void slMatrixMulScalar(const slMatrix *m, double s, slMatrix *out) {
    for (int i = 0; i < 9; i++) out->m[i] = m->m[i] * s;
}

// Expands along the first row; the middle cofactor's minus sign is folded into the order of its
// two products.
double slDetermanent(const slMatrix *m) {
    const double *e = m->m;
    return e[0] * (e[4] * e[8] - e[5] * e[7]) + e[1] * (e[5] * e[6] - e[3] * e[8]) +
           e[2] * (e[3] * e[7] - e[4] * e[6]);
}

int slMatrixInvert(const slMatrix *m, slMatrix *out) {
    const double *e = m->m;
    double det = slDetermanent(m);
    // The threshold is absolute, so scale matters: 1e-8 times the identity has determinant 1e-24
    // and is rejected.
    if (std::fabs(det) < 1e-21) return -1;
    double inv = 1.0 / det;
    // The adjugate is the transposed cofactor matrix.
    slMatrix r;
    // Collected in a local because e still points into m, so out may be the same matrix as m.
    r.m[0] = (e[4] * e[8] - e[5] * e[7]) * inv;
    r.m[1] = (e[2] * e[7] - e[1] * e[8]) * inv;
    r.m[2] = (e[1] * e[5] - e[2] * e[4]) * inv;
    r.m[3] = (e[5] * e[6] - e[3] * e[8]) * inv;
    r.m[4] = (e[0] * e[8] - e[2] * e[6]) * inv;
    r.m[5] = (e[2] * e[3] - e[0] * e[5]) * inv;
    r.m[6] = (e[3] * e[7] - e[4] * e[6]) * inv;
    r.m[7] = (e[1] * e[6] - e[0] * e[7]) * inv;
    r.m[8] = (e[0] * e[4] - e[1] * e[3]) * inv;
    *out = r;
    return 0;
}

// There is no tolerance: results that differ by one rounding step are unequal, and a matrix
// holding a NaN differs even from itself.
int slMatrixCompare(const slMatrix *a, const slMatrix *b) {
    for (int i = 0; i < 9; i++) {
        if (a->m[i] != b->m[i]) return 0;
    }
    return 1;
}

void slMatrixVectorSet(slMatrix *m, const slVector *diagonal, const slVector *offDiagonal) {
    double *e = m->m;
    e[0] = diagonal->x;
    e[4] = diagonal->y;
    e[8] = diagonal->z;
    // Each off-diagonal component goes to the pair of axes it does not name: z couples x and y.
    e[1] = e[3] = offDiagonal->z;
    e[2] = e[6] = offDiagonal->y;
    e[5] = e[7] = offDiagonal->x;
}

// For v = (0, 0, 1) and u = (1, 0, 0) the product picks column 0, (0, 1, 0), which is v x u.
void slSkewSymmetric(const slVector *v, slMatrix *m) {
    double *e = m->m;
    e[0] = 0.0;
    e[1] = -v->z;
    e[2] = v->y;
    e[3] = v->z;
    e[4] = 0.0;
    e[5] = -v->x;
    e[6] = -v->y;
    e[7] = v->x;
    e[8] = 0.0;
}

void slMatrixPrint(const slMatrix *m) {
    for (int r = 0; r < 3; r++) std::printf("%.15f\t%.15f\t%.15f\n", (*m)(r, 0), (*m)(r, 1), (*m)(r, 2));
    std::printf("\n");
}

// ---- spatial matrices ----

namespace {

// Element (row, column) of the 6x6 matrix in block form.
double &slsAt(slsMatrix *m, int row, int column) {
    // The halves of row and column choose the block and the remainders the element in it: (4, 1)
    // is element (1, 1) of c.
    slMatrix *block = row < 3 ? (column < 3 ? &m->a : &m->b) : (column < 3 ? &m->c : &m->d);
    return (*block)(row % 3, column % 3);
}

double slsAt(const slsMatrix *m, int row, int column) {
    const slMatrix *block = row < 3 ? (column < 3 ? &m->a : &m->b) : (column < 3 ? &m->c : &m->d);
    return (*block)(row % 3, column % 3);
}

// Components 0-2 are v.a and 3-5 are v.b, so 4 reads b.y.
double slsComponent(const slsVector *v, int i) {
    const slVector *half = i < 3 ? &v->a : &v->b;
    switch (i % 3) {
        case 0:
            return half->x;
        case 1:
            return half->y;
        default:
            return half->z;
    }
}

void slsSetComponent(slsVector *v, int i, double value) {
    slVector *half = i < 3 ? &v->a : &v->b;
    switch (i % 3) {
        case 0:
            half->x = value;
            break;
        case 1:
            half->y = value;
            break;
        default:
            half->z = value;
            break;
    }
}

}  // namespace

void slsMatrixZero(slsMatrix *m) {
    slMatrixZero(&m->a);
    slMatrixZero(&m->b);
    slMatrixZero(&m->c);
    slMatrixZero(&m->d);
}

void slsMatrixIdentity(slsMatrix *m) {
    slMatrixIdentity(&m->a);
    slMatrixZero(&m->b);
    slMatrixZero(&m->c);
    slMatrixIdentity(&m->d);
}

void slsMatrixAdd(const slsMatrix *a, const slsMatrix *b, slsMatrix *out) {
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < 6; c++) slsAt(out, r, c) = slsAt(a, r, c) + slsAt(b, r, c);
    }
}

void slsMatrixSub(const slsMatrix *a, const slsMatrix *b, slsMatrix *out) {
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < 6; c++) slsAt(out, r, c) = slsAt(a, r, c) - slsAt(b, r, c);
    }
}

void slsMatrixMulScalar(const slsMatrix *m, double s, slsMatrix *out) {
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < 6; c++) slsAt(out, r, c) = slsAt(m, r, c) * s;
    }
}

// Rows of a and columns of b are read again after earlier elements of out are stored, so out must
// be neither operand.
void slsMatrixMulMatrix(const slsMatrix *a, const slsMatrix *b, slsMatrix *out) {
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < 6; c++) {
            double sum = 0.0;
            for (int k = 0; k < 6; k++) sum += slsAt(a, r, k) * slsAt(b, k, c);
            slsAt(out, r, c) = sum;
        }
    }
}

int slsMatrixCompare(const slsMatrix *a, const slsMatrix *b) {
    return slMatrixCompare(&a->a, &b->a) && slMatrixCompare(&a->b, &b->b) && slMatrixCompare(&a->c, &b->c) &&
           slMatrixCompare(&a->d, &b->d);
}

// Rows run across two blocks, so this is no plain copy of the struct: array[3] is b(0, 0), while
// the fourth double of the struct is a(1, 0).
void slsMatrixToArray(const slsMatrix *m, double *array) {
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < 6; c++) array[6 * r + c] = slsAt(m, r, c);
    }
}

void slArrayToslsMatrix(const double *array, slsMatrix *m) {
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < 6; c++) slsAt(m, r, c) = array[6 * r + c];
    }
}

// Multiplies by blocks: out.a = a v.a + b v.b and out.b = c v.a + d v.b. Since v.a is read again
// after out.a is written, out must not be v.
void slsVectorXform(const slsMatrix *m, const slsVector *v, slsVector *out) {
    slVector t;
    slVectorXform(&m->a, &v->a, &out->a);
    slVectorXform(&m->b, &v->b, &t);
    slVectorAdd(&out->a, &t, &out->a);
    slVectorXform(&m->c, &v->a, &out->b);
    slVectorXform(&m->d, &v->b, &t);
    slVectorAdd(&out->b, &t, &out->b);
}

// Only the argument order differs; m is not transposed.
void slsVectorPrimeMulMatrix(const slsVector *v, const slsMatrix *m, slsVector *out) {
    slsVectorXform(m, v, out);
}

void slsVectorXformNOT_SO_GOOD(const slsMatrix *m, const slsVector *v, slsVector *out) {
    // The columns are summed into out, so it must start at zero, and it cannot share storage with
    // v, which this would erase.
    slsVectorZero(out);
    for (int c = 0; c < 6; c++) {
        double vc = slsComponent(v, c);
        // Skipping also keeps an infinity or NaN in that column out of the result, where
        // slsVectorXform would turn it into NaN.
        if (vc == 0.0) continue;
        for (int r = 0; r < 6; r++) slsSetComponent(out, r, slsComponent(out, r) + slsAt(m, r, c) * vc);
    }
}

// Block b is never read, so a non-zero b is silently dropped rather than detected; in return one
// 3x3 product and one addition are saved.
void slsVectorXformFrame(const slsMatrix *m, const slsVector *v, slsVector *out) {
    slVector t;
    slVectorXform(&m->a, &v->a, &out->a);
    slVectorXform(&m->c, &v->a, &out->b);
    slVectorXform(&m->d, &v->b, &t);
    slVectorAdd(&out->b, &t, &out->b);
}

void slsVectorXslsVectorPrime(const slsVector *u, const slsVector *v, slsMatrix *m) {
    // The spatial transpose swaps the halves: (v.b, v.a).
    slsVector swapped = {v->b, v->a};
    // Element (0, 3) becomes u.a.x times v.a.x, because index 3 of the swapped vector is the first
    // component of v.a.
    for (int r = 0; r < 6; r++) {
        double ur = slsComponent(u, r);
        for (int c = 0; c < 6; c++) slsAt(m, r, c) = ur * slsComponent(&swapped, c);
    }
}
