// Out-of-line vector and spatial-vector functions (see vector.h).
#include "util/vector.h"

#include <cstdio>

#include "util/memory.h"

void slVectorSet(slVector *v, double x, double y, double z) {
    v->x = x;
    v->y = y;
    v->z = z;
}

void slVectorZero(slVector *v) {
    slVectorSet(v, 0.0, 0.0, 0.0);
}

slVector *slNewVector(double x, double y, double z) {
    auto *v = static_cast<slVector *>(slMalloc(sizeof(slVector)));
    slVectorSet(v, x, y, z);
    return v;
}

// out is written component by component while a and b are still being read; with out equal to a,
// the new x would spoil y and z.
void slVectorCross(const slVector *a, const slVector *b, slVector *out) {
    out->x = a->y * b->z - a->z * b->y;
    out->y = a->z * b->x - a->x * b->z;
    out->z = a->x * b->y - a->y * b->x;
}

double slVectorAngle(const slVector *a, const slVector *b) {
    return std::acos(slVectorDot(a, b) / (slVectorLength(a) * slVectorLength(b)));
}

// Scaling in place works because slVectorMul computes each component from that same component
// alone: (3, 0, 4) has length 5 and becomes about (0.6, 0, 0.8).
void slVectorNormalize(slVector *v) {
    double length = slVectorLength(v);
    // A zero vector has no direction and 1.0 / length would be infinite, so it stays zero.
    if (length == 0.0 || length == 1.0) return;
    slVectorMul(v, 1.0 / length, v);
}

// Compares with ==, without a tolerance: 0.0 equals -0.0, and a vector holding NaN differs even
// from itself.
int slVectorCompare(const slVector *a, const slVector *b) {
    return (a->x == b->x && a->y == b->y && a->z == b->z) ? 0 : 1;
}

int slVectorInArray(const slVector *v, const slVector *array, int count) {
    for (int i = 0; i < count; i++) {
        if (slVectorCompare(v, &array[i]) == 0) return 1;
    }
    return 0;
}

void slVectorPrint(const slVector *v) {
    std::printf("(%.20f, %.20f, %.20f)\n", v->x, v->y, v->z);
}

void slsVectorSet(slsVector *v, double a0, double a1, double a2, double b0, double b1, double b2) {
    slVectorSet(&v->a, a0, a1, a2);
    slVectorSet(&v->b, b0, b1, b2);
}

void slsVectorZero(slsVector *v) {
    slVectorZero(&v->a);
    slVectorZero(&v->b);
}

void slsVectorAdd(const slsVector *a, const slsVector *b, slsVector *out) {
    slVectorAdd(&a->a, &b->a, &out->a);
    slVectorAdd(&a->b, &b->b, &out->b);
}

void slsVectorSub(const slsVector *a, const slsVector *b, slsVector *out) {
    slVectorSub(&a->a, &b->a, &out->a);
    slVectorSub(&a->b, &b->b, &out->b);
}

void slsVectorMul(const slsVector *v, double s, slsVector *out) {
    slVectorMul(&v->a, s, &out->a);
    slVectorMul(&v->b, s, &out->b);
}

// The halves are paired crosswise, so a vector times itself is not its squared length: with a =
// (1, 0, 0) and b = (0, 0, 0) it gives 0, with b = (2, 0, 0) it gives 4.
double slsVectorDot(const slsVector *u, const slsVector *v) {
    return slVectorDot(&u->a, &v->b) + slVectorDot(&u->b, &v->a);
}

void slsVectorPrint(const slsVector *v) {
    slVectorPrint(&v->a);
    slVectorPrint(&v->b);
}
