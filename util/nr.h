// Small dense-matrix numerics: Gauss-Jordan inversion, singular value
// decomposition, the pseudo-inverse of a 3x3 matrix, an overflow-safe
// hypotenuse and a quadratic solver.
//
// Matrices are plain arrays of doubles in row-major order (element (r, c) of
// an m x n matrix is a[r * n + c]) and are at most slNrMaxSize on a side.
// Nothing here allocates: the work arrays live on the stack, sized for the
// largest matrix accepted. A routine that refuses its input (too large,
// singular, not converging) says so through its result and leaves the
// caller's matrices as they were.
#pragma once

#include "util/matrix.h"

constexpr int slNrMaxSize = 6;

// Inverts the n x n matrix a in place by Gauss-Jordan elimination with full
// pivoting. Returns 0, or -1 when n is out of range or the matrix is singular.
int slGaussj(double *a, int n);

// Decomposes the m x n matrix a into U . diag(w) . transpose(V): U (m x n)
// replaces a, the n singular values go to w and the n x n matrix V to v.
// Returns 0; -1 when m or n is out of range, or when a singular value does
// not converge (the message "no conv in 50 svdcmp iterations" is then written
// on standard error).
int slSvdcmp(double *a, int m, int n, double *w, double *v);

// The Moore-Penrose pseudo-inverse of a 3x3 matrix, through its singular value
// decomposition; singular values up to 1e-12 count as zero.
void slPseudoInverse(const slMatrix *m, slMatrix *out);

// sqrt(a * a + b * b) without overflow or destructive underflow.
double slPythag(double a, double b);

// Roots of a x^2 + b x + c. Both roots start at 0. Returns -1 for a negative
// discriminant (the roots stay 0), otherwise 0 with x1 = (-b + sqrt(d)) / 2a and
// x2 = (-b - sqrt(d)) / 2a; with a = 0 both are -c / b.
int slQuadratic(double a, double b, double c, double *x1, double *x2);

// 1 for positive infinity, 0 for everything else (negative infinity too).
int slIsinf(double x);
