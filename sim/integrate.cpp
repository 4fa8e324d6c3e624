// The kinematic integrator: explicit Euler steps of a multibody's state
// vector (see integrate.h).
#include "sim/integrate.h"

#include <algorithm>

#include "sim/multibody.h"
#include "sim/world.h"

// The result goes into the buffer that is not current, and currentState is left for the caller to
// switch. The answer is 0 on every path.
int slMbEuler(slWorld *world, slMultibody *multibody, double *stepSize, int derivativesReady) {
    std::vector<double> &current = multibody->states[static_cast<size_t>(multibody->currentState)];
    std::vector<double> &next = multibody->states[static_cast<size_t>(1 - multibody->currentState)];
    if (multibody->integrationState == -1) {
        // After this copy both buffers hold the same state, so switching between them no longer
        // moves the multibody.
        std::copy_n(current.begin(), MB_STATE_VALUES, next.begin());
        multibody->integrationState = 0;
        return 0;
    }
    if (multibody->integrationState <= 0) return 0;

    size_t size = static_cast<size_t>(multibody->stateSize);
    // The scratch vectors are shared by the world's multibodies and only grow here; a smaller
    // state uses the front part of them.
    if (world->integrationVectorSize < multibody->stateSize) {
        for (auto &vector : world->integrationVectors) vector.assign(size, 0.0);
        world->integrationVectorSize = multibody->stateSize;
    }
    std::vector<double> &derivative = world->integrationVectors[0];
    if (!derivativesReady) {
        std::fill(derivative.begin(), derivative.end(), 0.0);
        slQuat q = {current[0], current[1], current[2], current[3]}, dq;
        slVector omega = {current[MB_STATE_ANGULAR_VELOCITY], current[MB_STATE_ANGULAR_VELOCITY + 1],
                          current[MB_STATE_ANGULAR_VELOCITY + 2]};
        slAngularVelocityToDeriv(&omega, &q, &dq);
        derivative[0] = dq.x;
        derivative[1] = dq.y;
        derivative[2] = dq.z;
        derivative[3] = dq.w;
        // Location changes by the velocity: with velocity 2 and a step of 0.05, it moves 0.1.
        for (int i = 0; i < 3; i++) {
            derivative[static_cast<size_t>(MB_STATE_LOCATION + i)] =
                current[static_cast<size_t>(MB_STATE_VELOCITY + i)];
        }
        const slVector &alpha = multibody->rotationalAcceleration, &a = multibody->acceleration;
        double *d = derivative.data();
        d[MB_STATE_ANGULAR_VELOCITY] = alpha.x;
        d[MB_STATE_ANGULAR_VELOCITY + 1] = alpha.y;
        d[MB_STATE_ANGULAR_VELOCITY + 2] = alpha.z;
        d[MB_STATE_VELOCITY] = a.x;
        d[MB_STATE_VELOCITY + 1] = a.y;
        d[MB_STATE_VELOCITY + 2] = a.z;
    }
    // Adding a scaled derivative to the quaternion does not keep its length at 1;
    // slMbComputeVelocities normalises it when it takes the state over.
    for (size_t i = 0; i < size; i++) next[i] = current[i] + *stepSize * derivative[i];
    return 0;
}

void slFreeIntegrationVectors(slWorld *world) {
    for (auto &vector : world->integrationVectors) {
        vector.clear();
        vector.shrink_to_fit();
    }
    // The recorded size must drop with the vectors, or the next slMbEuler would skip the
    // allocation and index empty ones.
    world->integrationVectorSize = 0;
}
