// Integration of multibodies whose physics is off. A kinematic multibody's
// state vector (root quaternion, location, angular velocity, velocity) lives
// in two buffers; one Euler step writes current + step * derivative into the
// other buffer, which the world step then makes current. The derivative is
// built in the first of the world's scratch vectors, which grow to the
// state's size on first use.
#pragma once

struct slWorld;
struct slMultibody;

// With the multibody's integrationState 1, one Euler step of stepSize; with
// -1, a copy of the state into the other buffer (the state becomes 0); with
// 0, nothing. derivativesReady says that the first scratch vector already
// holds the derivative.
int slMbEuler(slWorld *world, slMultibody *multibody, double *stepSize, int derivativesReady);
void slFreeIntegrationVectors(slWorld *world);
