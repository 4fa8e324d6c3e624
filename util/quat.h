// Rotation quaternions: the vector part x, y, z, then the scalar part w.
// Users keep rotation quaternions at unit length; nothing here normalises
// behind their back. Conversions to and from rotation matrices live here so
// the two directions sit side by side.
#pragma once

#include "util/matrix.h"

struct slQuat {
    double x, y, z, w;
};

// Scalar first in the argument list.
void slQuatSet(slQuat *q, double w, double x, double y, double z);
void slQuatIdentity(slQuat *q);
// Divides all four components by the norm; a zero quaternion is not tested.
void slQuatNormalize(slQuat *q);
// Rotation by angle radians about a normalised copy of axis.
void slQuatSetFromAngle(slQuat *q, double angle, const slVector *axis);
void slQuatToMatrix(const slQuat *q, slMatrix *m);
// The unit quaternion of a rotation matrix.
void slMatrixToQuat(const slMatrix *m, slQuat *q);
// dq = 1/2 q (x) (0, omega) for the body-frame angular velocity omega.
void slAngularVelocityToDeriv(const slVector *omega, const slQuat *q, slQuat *dq);
