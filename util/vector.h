// Three-vectors and the six-dimensional spatial vectors built from them.
//
// Every operation works on caller-owned storage: operands and results are
// passed by pointer and nothing is allocated (slNewVector excepted). Unless a
// function says otherwise, its result must not overlap an operand. The simple
// operations used in the inner loops of collision detection and integration
// are inline below; the rest live in vector.cpp.
#pragma once

#include <cmath>

struct slVector {
    double x, y, z;
};

// A six-dimensional vector in two halves: a holds components 0 to 2, b holds
// components 3 to 5.
struct slsVector {
    slVector a, b;
};

// ---- inline operations ----

inline void slVectorCopy(const slVector *src, slVector *dst) {
    *dst = *src;
}

inline void slVectorAdd(const slVector *a, const slVector *b, slVector *out) {
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

inline void slVectorSub(const slVector *a, const slVector *b, slVector *out) {
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

inline void slVectorMul(const slVector *v, double s, slVector *out) {
    out->x = v->x * s;
    out->y = v->y * s;
    out->z = v->z * s;
}

inline double slVectorDot(const slVector *a, const slVector *b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

inline double slVectorLength(const slVector *v) {
    return std::sqrt(slVectorDot(v, v));
}

inline double slVectorDist(const slVector *a, const slVector *b) {
    slVector d;
    slVectorSub(a, b, &d);
    return slVectorLength(&d);
}

// ---- vector functions ----

void slVectorSet(slVector *v, double x, double y, double z);
void slVectorZero(slVector *v);
// A new vector from slMalloc; the caller frees it with slFree.
slVector *slNewVector(double x, double y, double z);
void slVectorCross(const slVector *a, const slVector *b, slVector *out);
// acos(a.b / (|a| |b|)); the cosine is not clamped, so a zero vector, or
// rounding just past 1 for parallel vectors, gives NaN.
double slVectorAngle(const slVector *a, const slVector *b);
// Divides v by its length in place, unless the length is exactly 0 or 1.
void slVectorNormalize(slVector *v);
// 0 when all components are exactly equal, 1 otherwise.
int slVectorCompare(const slVector *a, const slVector *b);
// 1 when one of the count vectors equals v exactly, else 0.
int slVectorInArray(const slVector *v, const slVector *array, int count);
void slVectorPrint(const slVector *v);

// ---- spatial vectors ----

void slsVectorSet(slsVector *v, double a0, double a1, double a2, double b0, double b1, double b2);
void slsVectorZero(slsVector *v);
void slsVectorAdd(const slsVector *a, const slsVector *b, slsVector *out);
void slsVectorSub(const slsVector *a, const slsVector *b, slsVector *out);
void slsVectorMul(const slsVector *v, double s, slsVector *out);
// The spatial scalar product u.a . v.b + u.b . v.a.
double slsVectorDot(const slsVector *u, const slsVector *v);
void slsVectorPrint(const slsVector *v);
