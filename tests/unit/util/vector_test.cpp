/*
 * Checks 3-vectors, 3 x 3 matrices, quaternions and six-component spatial algebra, often by
 * reaching one result along two routes, such as a rotation matrix built directly and one built
 * from a quaternion. Matrices are row-major, and a spatial matrix consists of four 3 x 3 blocks, a
 * and b above c and d. Spatial vectors hold two 3-vectors, a and b. Exact comparison is used where
 * the values are small integers or otherwise come out without rounding, and a tolerance where
 * rounding differs between the routes.
 */
#include "util/memory.h"
#include "util/quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

void expectNear(const slVector &v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-12);
    EXPECT_NEAR(v.y, y, 1e-12);
    EXPECT_NEAR(v.z, z, 1e-12);
}

TEST(Vector, CrossFollowsRightHandRule) {
    slVector x = {1, 0, 0}, y = {0, 1, 0}, out;
    slVectorCross(&x, &y, &out);
    expectNear(out, 0, 0, 1);
    slVector a = {1, 2, 3}, b = {-4, 5, 0.5};
    slVectorCross(&a, &b, &out);
    // Written out as (ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx), which is (-14,
    // -12.5, 13). Swapping the operands would flip all three signs.
    expectNear(out, 2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4);
}

// A zero vector has no direction and must stay zero rather than become NaN from a division by its
// length. The vector (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
TEST(Vector, NormalizeLeavesZeroAndUnitLengthAlone) {
    struct Case {
        slVector in, out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {1, 0, 0}},
        {{3, 0, 4}, {0.6, 0, 0.8}},
        {{0, -2, 0}, {0, -1, 0}},
    };
    for (auto &c : cases) {
        slVector v = c.in;
        slVectorNormalize(&v);
        expectNear(v, c.out.x, c.out.y, c.out.z);
    }
}

TEST(Vector, AngleIsUnclamped) {
    slVector a = {1, 0, 0}, b = {0, 2, 0}, zero = {0, 0, 0};
    EXPECT_NEAR(slVectorAngle(&a, &b), std::numbers::pi / 2, 1e-12);
    // With a zero vector the cosine is 0 / 0, so the result is NaN; callers have to rule out zero
    // vectors themselves.
    EXPECT_TRUE(std::isnan(slVectorAngle(&a, &zero)));
}

TEST(Vector, CompareAndInArrayAreExact) {
    slVector a = {1, 2, 3}, b = {1, 2, 3}, c = {1, 2, 3.0000000001};
    // Returns 0 for equal vectors and 1 for different ones, the reverse of slMatrixCompare, which
    // returns 1 for equal matrices.
    EXPECT_EQ(slVectorCompare(&a, &b), 0);
    EXPECT_EQ(slVectorCompare(&a, &c), 1);
    slVector array[] = {{0, 0, 0}, {1, 2, 3}};
    EXPECT_EQ(slVectorInArray(&a, array, 2), 1);
    EXPECT_EQ(slVectorInArray(&a, array, 1), 0);
    EXPECT_EQ(slVectorInArray(&a, array, 0), 0);
    // A zero or negative count means an empty array, so nothing is found.
    EXPECT_EQ(slVectorInArray(&a, array, -3), 0);
    EXPECT_EQ(slVectorInArray(&c, array, 2), 0);
}

TEST(Vector, InlineArithmetic) {
    slVector a = {1, 2, 3}, b = {4, 6, 3}, out;
    slVectorAdd(&a, &b, &out);
    expectNear(out, 5, 8, 6);
    // The second argument is subtracted from the first: b - a = (3, 4, 0), whose length is the
    // distance 5 checked next.
    slVectorSub(&b, &a, &out);
    expectNear(out, 3, 4, 0);
    EXPECT_DOUBLE_EQ(slVectorDist(&a, &b), 5.0);
    EXPECT_DOUBLE_EQ(slVectorDot(&a, &b), 4 + 12 + 9);
    slVectorMul(&a, -2, &out);
    expectNear(out, -2, -4, -6);
}

TEST(Vector, NewVectorIsCallerOwned) {
    slVector *v = slNewVector(1, -2, 3.5);
    expectNear(*v, 1, -2, 3.5);
    slFree(v);
}

TEST(Vector, PrintFormat) {
    // All three values are exact in binary, so the 20 printed decimals show no rounding digits.
    slVector v = {1, -0.5, 0};
    testing::internal::CaptureStdout();
    slVectorPrint(&v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(1.00000000000000000000, -0.50000000000000000000, 0.00000000000000000000)\n");
}

TEST(Matrix, IsAPlainSeventyTwoByteRecord) {
    // Nine doubles of 8 bytes with no padding. The memcmp in the inversion test depends on this,
    // because padding bytes could differ between equal matrices.
    static_assert(sizeof(slMatrix) == 72);
    static_assert(std::is_trivially_copyable_v<slMatrix>);
    slMatrix m;
    for (int i = 0; i < 9; i++) m.m[i] = i;
    // Row 1, column 2 is element 1 * 3 + 2 = 5 of the flat array.
    EXPECT_EQ(m(1, 2), 5.0);
    EXPECT_EQ(m(2, 0), 6.0);
}

TEST(Matrix, RotationAboutZTurnsXIntoY) {
    slVector axis = {0, 0, 1}, x = {1, 0, 0}, out;
    slMatrix m;
    slRotationMatrix(&axis, std::numbers::pi / 2, &m);
    slVectorXform(&m, &x, &out);
    expectNear(out, 0, 1, 0);
    // Takes the result back through the inverse rotation, reusing x as the output, so x must
    // return to its first value.
    slVectorInvXform(&m, &out, &x);
    expectNear(x, 1, 0, 0);
}

TEST(Matrix, InvertGivesInverseAndRefusesSingular) {
    slMatrix m = {{2, 1, 0, 0, 3, 1, 1, 0, 4}}, inv, product;
    ASSERT_EQ(slMatrixInvert(&m, &inv), 0);
    slMatrixMulMatrix(&m, &inv, &product);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-12);
    }
    // Expanding along the first row gives 2 * (3 * 4 - 1 * 0) - 1 * (0 * 4 - 1 * 1) = 24 + 1 = 25.
    EXPECT_DOUBLE_EQ(slDetermanent(&m), 2 * 12 + 1 * (1 - 0) + 0);

    slMatrix singular = {{1, 2, 3, 2, 4, 6, 0, 1, 1}}, out;
    // The second row is twice the first, so no inverse exists. Filling the output with 7 shows
    // whether a refused inversion still writes to it.
    for (double &e : out.m) e = 7.0;
    slMatrix before = out;
    EXPECT_EQ(slMatrixInvert(&singular, &out), -1);
    EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0);
}

TEST(Matrix, TransposeScalarCompareAndSymmetric) {
    slMatrix m = {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, t, s;
    slMatrixTranspose(&m, &t);
    EXPECT_EQ(t(0, 1), 4.0);
    EXPECT_EQ(t(2, 0), 3.0);
    slMatrixMulScalar(&m, 2, &s);
    EXPECT_EQ(s(2, 2), 18.0);
    EXPECT_EQ(slMatrixCompare(&m, &m), 1);
    EXPECT_EQ(slMatrixCompare(&m, &t), 0);

    slVector diag = {1, 2, 3}, off = {4, 5, 6};
    // The off-diagonal vector goes in by the axis left out: x = 4 to (1, 2), y = 5 to (0, 2), z =
    // 6 to (0, 1), each mirrored across the diagonal.
    slMatrixVectorSet(&s, &diag, &off);
    slMatrix expected = {{1, 6, 5, 6, 2, 4, 5, 4, 3}};
    EXPECT_EQ(slMatrixCompare(&s, &expected), 1);
}

TEST(Matrix, SkewSymmetricIsCrossProduct) {
    slVector v = {1, -2, 3}, u = {0.5, 4, -1}, byMatrix, byCross;
    slMatrix m;
    // The matrix is built so that m * u equals v x u, with v as the left operand; the transposed
    // matrix would give u x v.
    slSkewSymmetric(&v, &m);
    slVectorXform(&m, &u, &byMatrix);
    slVectorCross(&v, &u, &byCross);
    expectNear(byMatrix, byCross.x, byCross.y, byCross.z);
}

TEST(Matrix, PrintFormat) {
    slMatrix m;
    slMatrixIdentity(&m);
    testing::internal::CaptureStdout();
    slMatrixPrint(&m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1.000000000000000\t0.000000000000000\t0.000000000000000\n"
              "0.000000000000000\t1.000000000000000\t0.000000000000000\n"
              "0.000000000000000\t0.000000000000000\t1.000000000000000\n\n");
}

TEST(Quat, MatrixToQuatCases) {
    slMatrix identity;
    slMatrixIdentity(&identity);
    slQuat q;
    slMatrixToQuat(&identity, &q);
    EXPECT_DOUBLE_EQ(q.x, 0);
    EXPECT_DOUBLE_EQ(q.y, 0);
    EXPECT_DOUBLE_EQ(q.z, 0);
    EXPECT_DOUBLE_EQ(q.w, 1);

    // A half turn about y: the trace is -1, so w is 0 and cannot serve as a divisor. The
    // quaternion has to be found from the largest diagonal element, here y.
    slMatrix flipY = {{-1, 0, 0, 0, 1, 0, 0, 0, -1}}, back;
    slMatrixToQuat(&flipY, &q);
    EXPECT_DOUBLE_EQ(q.x, 0);
    EXPECT_DOUBLE_EQ(q.y, 1);
    EXPECT_DOUBLE_EQ(q.z, 0);
    EXPECT_DOUBLE_EQ(q.w, 0);
    slQuatToMatrix(&q, &back);
    EXPECT_EQ(slMatrixCompare(&flipY, &back), 1);
}

TEST(Quat, HalfTurnAboutSkewAxisGivesUnitQuaternion) {
    // The trace of this matrix rounds to a hair above -1.
    slVector axis = {1, 1, 1};
    slVectorNormalize(&axis);
    slMatrix m;
    // A half turn has trace 1 + 2 * cos(pi) = -1. When rounding leaves it slightly higher, a test
    // for a trace above -1 passes, yet w is almost 0 and dividing by it would ruin x, y and z.
    slRotationMatrix(&axis, std::numbers::pi, &m);
    slQuat q;
    slMatrixToQuat(&m, &q);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12);
    // Compared without sign, because q and -q describe the same rotation and either may come back.
    EXPECT_NEAR(std::fabs(q.x), axis.x, 1e-12);
    EXPECT_NEAR(q.w, 0.0, 1e-12);
}

TEST(Quat, RoundTripThroughEveryBranch) {
    // Angles near pi about each axis reach the three diagonal branches; small
    // angles reach the trace branch.
    slVector axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {-1, 2, 0.5}};
    double angles[] = {0.3, 2.0, std::numbers::pi, -2.9};
    for (auto axis : axes) {
        for (double angle : angles) {
            slQuat q, back;
            slQuatSetFromAngle(&q, angle, &axis);
            slMatrix m, fromQuat;
            // slQuatSetFromAngle is given the axis at its raw length, while slRotationMatrix gets
            // a normalized copy; the two matrices must agree even for (-1, 2, 0.5).
            slVector unit = axis;
            slVectorNormalize(&unit);
            slRotationMatrix(&unit, angle, &m);
            slQuatToMatrix(&q, &fromQuat);
            for (int i = 0; i < 9; i++) EXPECT_NEAR(m.m[i], fromQuat.m[i], 1e-12);
            slMatrixToQuat(&m, &back);
            // The quaternion found may be the negative of q, which is the same rotation. A
            // negative dot product reveals that, and the sign then lines the two up before they
            // are compared.
            double sign = (q.x * back.x + q.y * back.y + q.z * back.z + q.w * back.w) < 0 ? -1 : 1;
            EXPECT_NEAR(back.x * sign, q.x, 1e-9);
            EXPECT_NEAR(back.y * sign, q.y, 1e-9);
            EXPECT_NEAR(back.z * sign, q.z, 1e-9);
            EXPECT_NEAR(back.w * sign, q.w, 1e-9);
        }
    }
}

TEST(Quat, SetIdentityNormalizeAndDerivative) {
    slQuat q;
    // slQuatSet takes w first, then x, y and z, whereas the braces used for r below fill x, y, z
    // and then w.
    slQuatSet(&q, 4, 0, 3, 0);
    EXPECT_EQ(q.w, 4);
    EXPECT_EQ(q.y, 3);
    slQuatNormalize(&q);
    EXPECT_DOUBLE_EQ(q.w, 0.8);
    EXPECT_DOUBLE_EQ(q.y, 0.6);
    slQuatIdentity(&q);
    EXPECT_EQ(q.w, 1);
    EXPECT_EQ(q.x, 0);

    // A body spinning about z at 2 rad/s from the identity: dq = (0, 0, 1, 0).
    slVector omega = {0, 0, 2};
    slQuat dq;
    slAngularVelocityToDeriv(&omega, &q, &dq);
    EXPECT_DOUBLE_EQ(dq.z, 1);
    EXPECT_DOUBLE_EQ(dq.w, 0);
    slQuat r = {0.1, 0.2, 0.3, 0.9};
    slVector w = {1, -1, 2};
    slAngularVelocityToDeriv(&w, &r, &dq);
    // With q = (0.1, 0.2, 0.3) and w = 0.9, the derivative's w is -q.omega / 2 = -0.25 and its
    // vector part is (0.9 * omega + q x omega) / 2, so x = (0.9 + 0.7) / 2 = 0.8. Taking omega x q
    // instead would turn the 0.7 negative.
    EXPECT_DOUBLE_EQ(dq.w, -0.5 * (0.1 - 0.2 + 0.6));
    EXPECT_DOUBLE_EQ(dq.x, 0.5 * (0.9 * 1 + (0.2 * 2 - 0.3 * -1)));
}

slsMatrix sampleSpatial() {
    double array[36];
    // Gives whole numbers from -5 to 5 in a scattered order, starting -5, 2, -2. Sums and products
    // of such values are exact in a double, which the exact comparisons need.
    for (int i = 0; i < 36; i++) array[i] = (i * 7 % 11) - 5;
    slsMatrix m;
    slArrayToslsMatrix(array, &m);
    return m;
}

TEST(Spatial, ArrayRoundTripUsesBlockOrder) {
    double array[36], back[36];
    // Each value equals its own flat index 6 * row + column, so a block element shows which place
    // it was read from.
    for (int i = 0; i < 36; i++) array[i] = i;
    slsMatrix m;
    slArrayToslsMatrix(array, &m);
    EXPECT_EQ(m.a(0, 0), 0);
    EXPECT_EQ(m.b(0, 0), 3);   // row 0, column 3
    EXPECT_EQ(m.c(0, 0), 18);  // row 3, column 0
    EXPECT_EQ(m.d(2, 2), 35);
    slsMatrixToArray(&m, back);
    EXPECT_EQ(std::memcmp(array, back, sizeof array), 0);
}

TEST(Spatial, ThreeProductsAgree) {
    slsMatrix m = sampleSpatial();
    slsVector v, a, b, c;
    slsVectorSet(&v, 1, 0, -2, 0, 3, 0.5);
    slsVectorXform(&m, &v, &a);
    slsVectorPrimeMulMatrix(&v, &m, &b);
    slsVectorXformNOT_SO_GOOD(&m, &v, &c);
    double array[36];
    slsMatrixToArray(&m, array);
    double vv[6] = {1, 0, -2, 0, 3, 0.5};
    double expected[6];
    for (int r = 0; r < 6; r++) {
        // Each expected element is row r of the matrix times the vector. All three functions have
        // to match it, so slsVectorPrimeMulMatrix must also give matrix times vector, although it
        // takes the vector first.
        expected[r] = 0;
        for (int k = 0; k < 6; k++) expected[r] += array[6 * r + k] * vv[k];
    }
    for (const slsVector *out : {&a, &b, &c}) {
        double got[6] = {out->a.x, out->a.y, out->a.z, out->b.x, out->b.y, out->b.z};
        for (int r = 0; r < 6; r++) EXPECT_DOUBLE_EQ(got[r], expected[r]);
    }

    // slsVectorXformFrame is compared with the full product only for a matrix whose upper right
    // block is zero, so that block is cleared first.
    slMatrixZero(&m.b);
    slsVector frame;
    slsVectorXformFrame(&m, &v, &frame);
    slsVectorXform(&m, &v, &a);
    EXPECT_EQ(slVectorCompare(&frame.a, &a.a), 0);
    EXPECT_EQ(slVectorCompare(&frame.b, &a.b), 0);
}

TEST(Spatial, MatrixArithmetic) {
    slsMatrix m = sampleSpatial(), id, product, sum, diff, scaled;
    slsMatrixIdentity(&id);
    slsMatrixMulMatrix(&m, &id, &product);
    EXPECT_EQ(slsMatrixCompare(&m, &product), 1);
    slsMatrixAdd(&m, &m, &sum);
    slsMatrixMulScalar(&m, 2, &scaled);
    EXPECT_EQ(slsMatrixCompare(&sum, &scaled), 1);
    slsMatrixSub(&sum, &m, &diff);
    EXPECT_EQ(slsMatrixCompare(&diff, &m), 1);
    slsMatrixZero(&diff);
    EXPECT_EQ(slsMatrixCompare(&diff, &m), 0);

    // A product against a hand-made one.
    double aa[36], bb[36], pp[36];
    slsMatrix b = sampleSpatial();
    // Input and output are the same matrix, so slsMatrixMulScalar has to work in place.
    slsMatrixMulScalar(&b, -0.5, &b);
    slsMatrixToArray(&m, aa);
    slsMatrixToArray(&b, bb);
    slsMatrixMulMatrix(&m, &b, &product);
    slsMatrixToArray(&product, pp);
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < 6; c++) {
            double s = 0;
            for (int k = 0; k < 6; k++) s += aa[6 * r + k] * bb[6 * k + c];
            EXPECT_DOUBLE_EQ(pp[6 * r + c], s);
        }
    }
}

TEST(Spatial, VectorOperationsAndOuterProduct) {
    slsVector u, v, out;
    slsVectorSet(&u, 1, 2, 3, 4, 5, 6);
    slsVectorSet(&v, -1, 0, 1, 2, 0, -2);
    // The halves are crossed: u.a with v.b gives 2 - 6 = -4, u.b with v.a gives -4 + 6 = 2,
    // together -2. An ordinary six-element dot product would give 2 + -4 = -2 as well, so the
    // outer product below is what tells the two apart.
    EXPECT_DOUBLE_EQ(slsVectorDot(&u, &v), (1 * 2 + 3 * -2) + (4 * -1 + 6 * 1));
    slsVectorAdd(&u, &v, &out);
    EXPECT_EQ(out.b.z, 4);
    slsVectorSub(&u, &v, &out);
    EXPECT_EQ(out.a.x, 2);
    slsVectorMul(&u, 3, &out);
    EXPECT_EQ(out.b.y, 15);
    slsVectorZero(&out);
    EXPECT_EQ(out.a.y, 0);

    slsMatrix m;
    slsVectorXslsVectorPrime(&u, &v, &m);
    double array[36];
    slsMatrixToArray(&m, array);
    // The outer product exchanges the halves of v in the same way, so element (r, c) is u[r] times
    // the swapped v[c], and the diagonal sums to the dot product above.
    double uu[6] = {1, 2, 3, 4, 5, 6}, swapped[6] = {2, 0, -2, -1, 0, 1};
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < 6; c++) EXPECT_EQ(array[6 * r + c], uu[r] * swapped[c]);
    }

    testing::internal::CaptureStdout();
    slsVectorPrint(&v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(-1.00000000000000000000, 0.00000000000000000000, 1.00000000000000000000)\n"
              "(2.00000000000000000000, 0.00000000000000000000, -2.00000000000000000000)\n");
}

}  // namespace
