// Quaternion functions and the conversions between quaternions and rotation
// matrices (see quat.h).
#include "util/quat.h"

#include <cmath>

void slQuatSet(slQuat *q, double w, double x, double y, double z) {
    q->w = w;
    q->x = x;
    q->y = y;
    q->z = z;
}

void slQuatIdentity(slQuat *q) {
    slQuatSet(q, 1.0, 0.0, 0.0, 0.0);
}

void slQuatNormalize(slQuat *q) {
    double norm = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    q->x /= norm;
    q->y /= norm;
    q->z /= norm;
    q->w /= norm;
}

void slQuatSetFromAngle(slQuat *q, double angle, const slVector *axis) {
    slVector unit = *axis;
    slVectorNormalize(&unit);
    double s = std::sin(angle / 2.0);
    q->w = std::cos(angle / 2.0);
    q->x = s * unit.x;
    q->y = s * unit.y;
    q->z = s * unit.z;
}

void slQuatToMatrix(const slQuat *q, slMatrix *m) {
    double x = q->x, y = q->y, z = q->z, w = q->w;
    double *e = m->m;
    e[0] = 1.0 - 2.0 * y * y - 2.0 * z * z;
    e[1] = 2.0 * x * y - 2.0 * w * z;
    e[2] = 2.0 * x * z + 2.0 * w * y;
    e[3] = 2.0 * x * y + 2.0 * w * z;
    e[4] = 1.0 - 2.0 * x * x - 2.0 * z * z;
    e[5] = 2.0 * y * z - 2.0 * w * x;
    e[6] = 2.0 * x * z - 2.0 * w * y;
    e[7] = 2.0 * y * z + 2.0 * w * x;
    e[8] = 1.0 - 2.0 * x * x - 2.0 * y * y;
}

void slMatrixToQuat(const slMatrix *m, slQuat *q) {
    const double *e = m->m;
    // The trace formula divides by the square root of t. For a half turn t is
    // zero in exact arithmetic but rounds to a tiny positive number, which
    // would give a quaternion of length near zero; below this margin the
    // diagonal formulas, exact for half turns, take over.
    double t = e[0] + e[4] + e[8] + 1.0;
    if (t > 1e-8) {
        double s = 0.5 / std::sqrt(t);
        q->w = 0.25 / s;
        q->x = (e[7] - e[5]) * s;
        q->y = (e[2] - e[6]) * s;
        q->z = (e[3] - e[1]) * s;
        return;
    }

    // The largest diagonal element picks the stable formula; ties go to the
    // earlier element. With i that element and j, k the next two axes in
    // cyclic order, the formula is the same for all three.
    int i;
    if (e[4] > e[0])
        i = e[8] > e[4] ? 2 : 1;
    else
        i = e[8] > e[0] ? 2 : 0;
    int j = (i + 1) % 3, k = (i + 2) % 3;

    double s = std::sqrt((*m)(i, i) - (*m)(j, j) - (*m)(k, k) + 1.0);
    double g = 0.5 / s;
    double v[3];
    v[i] = s / 2.0;
    v[j] = ((*m)(i, j) + (*m)(j, i)) * g;
    v[k] = ((*m)(i, k) + (*m)(k, i)) * g;
    q->x = v[0];
    q->y = v[1];
    q->z = v[2];
    q->w = ((*m)(k, j) - (*m)(j, k)) * g;
}

void slAngularVelocityToDeriv(const slVector *omega, const slQuat *q, slQuat *dq) {
    slVector v = {q->x, q->y, q->z}, cross;
    slVectorCross(&v, omega, &cross);
    dq->w = -0.5 * slVectorDot(&v, omega);
    dq->x = 0.5 * (q->w * omega->x + cross.x);
    dq->y = 0.5 * (q->w * omega->y + cross.y);
    dq->z = 0.5 * (q->w * omega->z + cross.z);
}
