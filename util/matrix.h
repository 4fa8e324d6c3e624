// 3x3 matrices, positions, and the 6x6 spatial matrices built from them.
//
// An slMatrix is nine doubles, three rows of three, row-major: element (row r,
// column c) is m[3r + c]. Matrices act on column vectors (the transformed
// vector is M.v); a body's rotation matrix maps body coordinates to world
// coordinates, so its transpose maps world back to body. The record is a
// plain struct of 72 bytes, copied by assignment and held inline by values.
//
// An slsMatrix is four slMatrix blocks a (rows 0-2, columns 0-2), b (rows 0-2,
// columns 3-5), c (rows 3-5, columns 0-2) and d (rows 3-5, columns 3-5).
//
// As with vectors, every result lives in caller storage and must not overlap
// an operand unless stated.
#pragma once

#include "util/vector.h"

struct slMatrix {
    double m[9];

    double &operator()(int row, int column) { return m[3 * row + column]; }
    double operator()(int row, int column) const { return m[3 * row + column]; }
};

// A placement in the world: rotation (body to world), then location.
struct slPosition {
    slMatrix rotation;
    slVector location;
};

struct slsMatrix {
    slMatrix a, b, c, d;
};

// ---- inline operations ----

inline void slMatrixCopy(const slMatrix *src, slMatrix *dst) {
    *dst = *src;
}

inline void slMatrixZero(slMatrix *m) {
    for (double &e : m->m) e = 0.0;
}

inline void slMatrixIdentity(slMatrix *m) {
    slMatrixZero(m);
    m->m[0] = m->m[4] = m->m[8] = 1.0;
}

// out = M.v
inline void slVectorXform(const slMatrix *m, const slVector *v, slVector *out) {
    const double *e = m->m;
    out->x = e[0] * v->x + e[1] * v->y + e[2] * v->z;
    out->y = e[3] * v->x + e[4] * v->y + e[5] * v->z;
    out->z = e[6] * v->x + e[7] * v->y + e[8] * v->z;
}

// out = transpose(M).v, the inverse of a rotation.
inline void slVectorInvXform(const slMatrix *m, const slVector *v, slVector *out) {
    const double *e = m->m;
    out->x = e[0] * v->x + e[3] * v->y + e[6] * v->z;
    out->y = e[1] * v->x + e[4] * v->y + e[7] * v->z;
    out->z = e[2] * v->x + e[5] * v->y + e[8] * v->z;
}

// out = A.B
inline void slMatrixMulMatrix(const slMatrix *a, const slMatrix *b, slMatrix *out) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            (*out)(r, c) = (*a)(r, 0) * (*b)(0, c) + (*a)(r, 1) * (*b)(1, c) + (*a)(r, 2) * (*b)(2, c);
        }
    }
}

// ---- matrix functions ----

// Rotation by angle radians about the (normalised) axis, right-handed.
void slRotationMatrix(const slVector *axis, double angle, slMatrix *m);
void slMatrixTranspose(const slMatrix *m, slMatrix *out);
void slMatrixMulScalar(const slMatrix *m, double s, slMatrix *out);
// Inverse by the adjugate. Returns 0, or -1 leaving out untouched when the
// absolute determinant is below 1e-21.
int slMatrixInvert(const slMatrix *m, slMatrix *out);
double slDetermanent(const slMatrix *m);
// 1 when all nine elements are exactly equal, else 0.
int slMatrixCompare(const slMatrix *a, const slMatrix *b);
// A symmetric matrix with the given diagonal; (0,1) = offDiagonal.z,
// (0,2) = offDiagonal.y, (1,2) = offDiagonal.x.
void slMatrixVectorSet(slMatrix *m, const slVector *diagonal, const slVector *offDiagonal);
// The cross-product matrix of v: m.u = v x u.
void slSkewSymmetric(const slVector *v, slMatrix *m);
void slMatrixPrint(const slMatrix *m);

// ---- spatial matrices ----

void slsMatrixZero(slsMatrix *m);
void slsMatrixIdentity(slsMatrix *m);
void slsMatrixAdd(const slsMatrix *a, const slsMatrix *b, slsMatrix *out);
void slsMatrixSub(const slsMatrix *a, const slsMatrix *b, slsMatrix *out);
void slsMatrixMulScalar(const slsMatrix *m, double s, slsMatrix *out);
void slsMatrixMulMatrix(const slsMatrix *a, const slsMatrix *b, slsMatrix *out);
// 1 when all 36 elements are exactly equal, else 0.
int slsMatrixCompare(const slsMatrix *a, const slsMatrix *b);
// Block form to and from a 6x6 row-major array of 36 doubles.
void slsMatrixToArray(const slsMatrix *m, double *array);
void slArrayToslsMatrix(const double *array, slsMatrix *m);

// out = M.v (6x6 times 6-vector).
void slsVectorXform(const slsMatrix *m, const slsVector *v, slsVector *out);
// The same product M.v, kept under its second name for plugins.
void slsVectorPrimeMulMatrix(const slsVector *v, const slsMatrix *m, slsVector *out);
// The same product again, column by column, skipping zero components of v.
void slsVectorXformNOT_SO_GOOD(const slsMatrix *m, const slsVector *v, slsVector *out);
// M.v for a coordinate transform whose block b is zero.
void slsVectorXformFrame(const slsMatrix *m, const slsVector *v, slsVector *out);
// The outer product of u with the spatial transpose of v: row i of M is
// u[i] . (v.b, v.a).
void slsVectorXslsVectorPrime(const slsVector *u, const slsVector *v, slsMatrix *m);
