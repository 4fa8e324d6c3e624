// Value-returning forms of a few vector operations, for the geometry code of
// the simulation library (shapes, collision, terrain), where results are
// mostly temporaries. Each one calls the pointer-based operation of
// util/vector.h that does the work.
#pragma once

#include "util/vector.h"

namespace sl {

inline slVector minus(const slVector &a, const slVector &b) {
    slVector out;
    slVectorSub(&a, &b, &out);
    return out;
}

inline double dot(const slVector &a, const slVector &b) {
    return slVectorDot(&a, &b);
}

// unit(a x b); zero when a and b are parallel.
inline slVector unitCross(const slVector &a, const slVector &b) {
    slVector out;
    slVectorCross(&a, &b, &out);
    slVectorNormalize(&out);
    return out;
}

}  // namespace sl
