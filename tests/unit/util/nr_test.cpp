/*
 * Checks small dense matrix routines and a few scalar ones, largely by properties the results must
 * have: an inverse times its matrix gives the identity, and multiplied factors give back the
 * original. Matrices are flat row-major arrays, which the helpers multiply, transpose and compare.
 * slGaussj and slSvdcmp write their result over the input, so the tests hand them a copy wherever
 * the original is needed afterwards. The random generators have fixed seeds, so a failing draw can
 * be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "util/nr.h"

namespace {

using Matrix = std::vector<double>;

// Here a is rows x inner and b is inner x columns; the sizes are not checked against the vectors,
// so the caller must pass matching ones.
Matrix multiply(const Matrix &a, const Matrix &b, int rows, int inner, int columns) {
    Matrix out(static_cast<size_t>(rows * columns), 0.0);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            for (int k = 0; k < inner; k++) out[r * columns + c] += a[r * inner + k] * b[k * columns + c];
    return out;
}

// Element (r, c) moves from index r * columns + c to c * rows + r; in a 2 x 3 matrix, (0, 1) goes
// from index 1 to index 2.
Matrix transpose(const Matrix &a, int rows, int columns) {
    Matrix out(static_cast<size_t>(rows * columns), 0.0);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) out[c * rows + r] = a[r * columns + c];
    return out;
}

void expectNear(const Matrix &actual, const Matrix &expected, double tolerance) {
    // A size mismatch ends this helper before the loop could index past the shorter vector, but
    // the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

Matrix identity(int n) {
    Matrix out(static_cast<size_t>(n * n), 0.0);
    for (int i = 0; i < n; i++) out[i * n + i] = 1.0;
    return out;
}

// A random matrix made well conditioned by a dominant diagonal.
Matrix randomMatrix(std::mt19937 &random, int rows, int columns, double diagonal) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Matrix out(static_cast<size_t>(rows * columns));
    for (double &e : out) e = uniform(random);
    for (int i = 0; i < std::min(rows, columns); i++) out[i * columns + i] += diagonal;
    return out;
}

TEST(Gaussj, InverseTimesMatrixIsIdentityForEverySize) {
    std::mt19937 random(7);
    for (int n = 1; n <= slNrMaxSize; n++) {
        for (int trial = 0; trial < 20; trial++) {
            // Odd trials add 3 to the diagonal and even ones keep the plain random entries, so
            // pivots of very different sizes occur.
            const Matrix a = randomMatrix(random, n, n, trial % 2 ? 3.0 : 0.0);
            Matrix inverse = a;
            if (slGaussj(inverse.data(), n) != 0)
                continue;  // a random singular draw is possible only in theory
            expectNear(multiply(a, inverse, n, n, n), identity(n), 1e-9);
            expectNear(multiply(inverse, a, n, n, n), identity(n), 1e-9);
        }
    }
}

TEST(Gaussj, NeedsPivotingWhenTheDiagonalIsZero) {
    // The rows are (0, 1, 0), (0, 0, 2) and (4, 0, 0): y0 = x1, y1 = 2 * x2, y2 = 4 * x0. Solving
    // for x gives x0 = y2 / 4, x1 = y0, x2 = y1 / 2, the rows expected below.
    Matrix a = {0, 1, 0, 0, 0, 2, 4, 0, 0};
    ASSERT_EQ(slGaussj(a.data(), 3), 0);
    expectNear(a, {0, 0, 0.25, 1, 0, 0, 0, 0.5, 0}, 1e-15);
}

TEST(Gaussj, RefusesTooLargeAndSingularMatricesWithoutTouchingThem) {
    Matrix big(49, 1.5);
    EXPECT_EQ(slGaussj(big.data(), 7), -1);
    EXPECT_EQ(big, Matrix(49, 1.5));

    // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0, which shows only
    // after one elimination step. The input must still come back unchanged.
    Matrix singular = {1, 2, 2, 4};
    EXPECT_EQ(slGaussj(singular.data(), 2), -1);
    EXPECT_EQ(singular, (Matrix{1, 2, 2, 4}));

    Matrix zero(9, 0.0);
    EXPECT_EQ(slGaussj(zero.data(), 3), -1);

    Matrix nan(4, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(slGaussj(nan.data(), 2), -1);
}

// Requires original = U * diag(w) * V^T, where slSvdcmp leaves U in place of its input and returns
// V itself, not its transpose. Sizes are m x n for U, n for w and n x n for V.
void checkDecomposition(const Matrix &original, int m, int n) {
    Matrix u = original, w(static_cast<size_t>(n)), v(static_cast<size_t>(n * n));
    ASSERT_EQ(slSvdcmp(u.data(), m, n, w.data(), v.data()), 0);
    for (double value : w) EXPECT_GE(value, 0.0);
    Matrix scaled = u;  // U . diag(w)
    for (int r = 0; r < m; r++)
        for (int c = 0; c < n; c++) scaled[r * n + c] *= w[c];
    expectNear(multiply(scaled, transpose(v, n, n), m, n, n), original, 1e-10);
    expectNear(multiply(transpose(v, n, n), v, n, n, n), identity(n), 1e-10);
    // With m < n the n columns of U have only m components, so they cannot all be orthonormal;
    // three columns in two dimensions are an example.
    if (m >= n) expectNear(multiply(transpose(u, m, n), u, n, m, n), identity(n), 1e-10);
}

TEST(Svdcmp, ReconstructsRandomMatricesOfEveryShape) {
    std::mt19937 random(11);
    for (int m = 1; m <= slNrMaxSize; m++)
        for (int n = 1; n <= slNrMaxSize; n++)
            for (int trial = 0; trial < 5; trial++) {
                SCOPED_TRACE(testing::Message() << m << "x" << n << " trial " << trial);
                checkDecomposition(randomMatrix(random, m, n, 0.0), m, n);
            }
}

TEST(Svdcmp, ReconstructsRankDeficientMatrices) {
    // These have rank 1, 0 and 2. Columns of U that belong to a zero singular value must still be
    // orthonormal, since m >= n in all three.
    checkDecomposition({1, 2, 3, 2, 4, 6, 3, 6, 9}, 3, 3);
    checkDecomposition(Matrix(9, 0.0), 3, 3);
    checkDecomposition({0, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 0}, 4, 3);
}

TEST(Svdcmp, SingularValuesOfAKnownMatrix) {
    // diag(3, -2) rotated: singular values 3 and 2.
    const double c = std::cos(0.3), s = std::sin(0.3);
    // The two columns are perpendicular and have lengths 3 and 2, which are therefore the singular
    // values.
    Matrix a = {3 * c, -2 * s, 3 * s, 2 * c};
    Matrix w(2), v(4);
    ASSERT_EQ(slSvdcmp(a.data(), 2, 2, w.data(), v.data()), 0);
    // The order of the singular values is not relied on, so they are sorted before comparing.
    std::sort(w.begin(), w.end());
    EXPECT_NEAR(w[0], 2.0, 1e-12);
    EXPECT_NEAR(w[1], 3.0, 1e-12);
}

TEST(Svdcmp, RefusesOutOfRangeSizesAndNonConvergence) {
    Matrix a(49, 1.0), w(7), v(49);
    EXPECT_EQ(slSvdcmp(a.data(), 7, 3, w.data(), v.data()), -1);
    EXPECT_EQ(slSvdcmp(a.data(), 3, 7, w.data(), v.data()), -1);
    EXPECT_EQ(slSvdcmp(a.data(), 0, 3, w.data(), v.data()), -1);

    Matrix nan(9, std::numeric_limits<double>::quiet_NaN());
    // The NaN entries keep the iteration from converging, so it has to stop at its limit, print
    // one line and return -1.
    nan[0] = 1.0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(slSvdcmp(nan.data(), 3, 3, w.data(), v.data()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no conv in 50 svdcmp iterations\n");
}

TEST(PseudoInverse, InvertsTheNonZeroSingularValuesOnly) {
    // The singular values are 2, 0 and 4. The non-zero ones become 0.5 and 0.25, while the zero
    // stays 0 instead of turning into 1 / 0.
    slMatrix m = {{2, 0, 0, 0, 0, 0, 0, 0, 4}}, out;
    slPseudoInverse(&m, &out);
    expectNear(Matrix(out.m, out.m + 9), {0.5, 0, 0, 0, 0, 0, 0, 0, 0.25}, 1e-15);
}

TEST(PseudoInverse, MeetsTheMoorePenroseConditions) {
    // Rank two: the third row is the sum of the first two.
    slMatrix a = {{1, 2, 0, 0, 1, 3, 1, 3, 3}}, p;
    slPseudoInverse(&a, &p);
    const Matrix A(a.m, a.m + 9), P(p.m, p.m + 9);
    // The four conditions are APA = A, PAP = P, and both AP and PA symmetric. Only one matrix P
    // meets them all, so no stored result is needed.
    expectNear(multiply(multiply(A, P, 3, 3, 3), A, 3, 3, 3), A, 1e-10);
    expectNear(multiply(multiply(P, A, 3, 3, 3), P, 3, 3, 3), P, 1e-10);
    const Matrix AP = multiply(A, P, 3, 3, 3), PA = multiply(P, A, 3, 3, 3);
    expectNear(AP, transpose(AP, 3, 3), 1e-10);
    expectNear(PA, transpose(PA, 3, 3), 1e-10);

    // An invertible matrix gets its ordinary inverse.
    slMatrix b = {{4, 1, 0, 1, 3, 1, 0, 1, 2}}, q;
    slPseudoInverse(&b, &q);
    expectNear(multiply(Matrix(b.m, b.m + 9), Matrix(q.m, q.m + 9), 3, 3, 3), identity(3), 1e-12);
}

TEST(Pythag, MatchesHypotWithoutOverflow) {
    EXPECT_EQ(slPythag(0.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(slPythag(3.0, -4.0), 5.0);
    EXPECT_DOUBLE_EQ(slPythag(-4.0, 3.0), 5.0);
    // Squaring 3e300 would overflow to infinity and squaring 3e-300 would underflow to 0, so a
    // plain sqrt(a * a + b * b) fails these two lines.
    EXPECT_DOUBLE_EQ(slPythag(3e300, 4e300), 5e300);
    EXPECT_DOUBLE_EQ(slPythag(3e-300, 4e-300), 5e-300);
    EXPECT_DOUBLE_EQ(slPythag(0.0, -2.0), 2.0);
}

TEST(Quadratic, RootsAndDegenerateCases) {
    struct Case {
        double a, b, c;
        int status;
        double x1, x2;
    };
    const Case cases[] = {
        {1, -3, 2, 0, 2, 1},   // (x - 1)(x - 2)
        {-1, 3, -2, 0, 1, 2},  // negative a swaps which root comes first
        {1, 0, 1, -1, 0, 0},   // no real roots: both stay 0
        {0, 2, -4, 0, 2, 2},   // linear
        {1, 2, 1, 0, -1, -1},  // double root
    };
    for (const Case &t : cases) {
        // The start value 99 shows whether the roots were written: even without real roots both
        // must be set to 0.
        double x1 = 99, x2 = 99;
        // The root with the plus sign comes first: for (1, -3, 2) it is (3 + 1) / 2 = 2, for (-1,
        // 3, -2) it is (-3 + 1) / -2 = 1.
        EXPECT_EQ(slQuadratic(t.a, t.b, t.c, &x1, &x2), t.status) << t.a << " " << t.b << " " << t.c;
        EXPECT_DOUBLE_EQ(x1, t.x1);
        EXPECT_DOUBLE_EQ(x2, t.x2);
    }
}

// Unlike std::isinf, slIsinf reports 0 for negative infinity.
TEST(Isinf, OnlyPositiveInfinity) {
    EXPECT_EQ(slIsinf(std::numeric_limits<double>::infinity()), 1);
    EXPECT_EQ(slIsinf(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(slIsinf(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(slIsinf(1e308), 0);
}

}  // namespace
