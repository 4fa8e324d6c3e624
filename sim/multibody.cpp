// Links, multibodies and the parts of their motion that the world step uses
// (see multibody.h).
#include "sim/multibody.h"

#include <algorithm>
#include <cmath>

#include "sim/shape.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "util/error.h"
#include "util/memory.h"

namespace {

slLink *linkAt(const slList *cell) { return static_cast<slLink *>(cell->data); }
slJoint *jointAt(const slStack *stack, int i) { return static_cast<slJoint *>(stack->data[i]); }

void setIdentityState(std::vector<double> &state, int size) {
    state.assign(static_cast<size_t>(size), 0.0);
    state[MB_STATE_ROTATION + 3] = 1.0;  // w of the identity quaternion
}

}  // namespace

void slSlToODEMatrix(const slMatrix *m, dReal *odeMatrix) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) odeMatrix[4 * r + c] = (*m)(r, c);
        odeMatrix[4 * r + 3] = 0;
    }
}

void slODEToSlMatrix(const dReal *odeMatrix, slMatrix *m) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) (*m)(r, c) = odeMatrix[4 * r + c];
    }
}

slLink *slNewMbLink(slShape *shape, slWorld *world) {
    auto *link = new slLink;
    link->body = dBodyCreate(world->odeWorld);
    link->shape = shape;
    shape->referenceCount++;
    slMatrixIdentity(&link->position.rotation);
    link->inJoints = slNewStack();
    link->outJoints = slNewStack();

    dMassSetZero(&link->odeMass);
    link->odeMass.mass = shape->mass;
    slSlToODEMatrix(&shape->inertia, link->odeMass.I);
    dBodySetMass(link->body, &link->odeMass);
    return link;
}

int slFreeLink(slLink *link) {
    if (link->inJoints->count || link->outJoints->count) {
        slMessage(0, "cannot free a link that is still joined to other links\n");
        return -1;
    }
    if (link->multibody && link->multibody->root == link) {
        link->multibody->root = nullptr;
        slMultibodyUpdate(link->multibody);
    }
    dBodyDestroy(link->body);
    slFreeShape(link->shape);
    slFreeStack(link->inJoints);
    slFreeStack(link->outJoints);
    delete link;
    return 0;
}

void slMultibodyUpdate(slMultibody *multibody) {
    slListFree(multibody->links);
    multibody->links = nullptr;
    multibody->linkCount = 0;
    multibody->mass = 0;
    if (!multibody->root) return;

    // Breadth first from the root through multibody joints in both directions.
    std::vector<slLink *> found = {multibody->root};
    for (size_t i = 0; i < found.size(); i++) {
        slLink *link = found[i];
        for (slStack *joints : {link->outJoints, link->inJoints}) {
            for (int j = 0; j < joints->count; j++) {
                slJoint *joint = jointAt(joints, j);
                if (!joint->isMbJoint) continue;
                slLink *other = joint->parent == link ? joint->child : joint->parent;
                if (other && std::find(found.begin(), found.end(), other) == found.end()) found.push_back(other);
            }
        }
    }
    for (size_t i = 0; i < found.size(); i++) {
        slLink *link = found[i];
        link->multibody = multibody;
        link->index = static_cast<int>(i);
        multibody->links = slListAppend(multibody->links, link);
        multibody->mass += link->shape->mass;
    }
    multibody->linkCount = static_cast<int>(found.size());
}

slMultibody *slInitMultibody(slWorld *world, slLink *root) {
    auto *multibody = new slMultibody;
    multibody->world = world;
    multibody->root = root;
    root->multibody = multibody;
    slMultibodyUpdate(multibody);
    for (auto &state : multibody->states) setIdentityState(state, multibody->stateSize);
    slMultibodyUpdate(multibody);
    return multibody;
}

void slFreeMultibody(slMultibody *multibody) {
    if (!multibody) return;
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        if (linkAt(cell)->multibody == multibody) linkAt(cell)->multibody = nullptr;
    }
    slListFree(multibody->links);
    slFree(multibody->label);
    delete multibody;
}

void slMbUpdatePositions(slMultibody *multibody) {
    if (!multibody->simulate) return;
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        if (link->multibody && !link->multibody->simulate) continue;
        const dReal *location = dBodyGetPosition(link->body);
        slVectorSet(&link->position.location, location[0], location[1], location[2]);
        slODEToSlMatrix(dBodyGetRotation(link->body), &link->position.rotation);
    }
}

void slMbApplyJointControls(slMultibody *multibody) {
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        dBodyAddForce(link->body, link->force.x, link->force.y, link->force.z);
        for (int i = 0; i < link->inJoints->count; i++) {
            slJoint *joint = jointAt(link->inJoints, i);
            double position = 0, rate = 0;
            if (joint->type == JT_REVOLUTE) {
                position = dJointGetHingeAngle(joint->odeJoint);
                rate = dJointGetHingeAngleRate(joint->odeJoint);
            } else if (joint->type == JT_PRISMATIC) {
                position = dJointGetSliderPosition(joint->odeJoint);
                rate = dJointGetSliderPositionRate(joint->odeJoint);
            }
            double speed = joint->targetSpeed;
            if (joint->springConstant != 0) {
                if (position > joint->springMax) speed += joint->springConstant * (joint->springMax - position);
                else if (position < joint->springMin) speed += joint->springConstant * (joint->springMin - position);
            }
            if (joint->damping != 0 && joint->type == JT_REVOLUTE) {
                dJointAddHingeTorque(joint->odeJoint, -joint->damping * rate);
            }
            if (joint->type == JT_REVOLUTE) dJointSetHingeParam(joint->odeJoint, dParamVel, speed);
            else if (joint->type == JT_PRISMATIC) dJointSetSliderParam(joint->odeJoint, dParamVel, speed);
        }
    }
}

int slMbEuler(slWorld *world, slMultibody *multibody, double *stepSize, int derivativesReady) {
    std::vector<double> &current = multibody->states[static_cast<size_t>(multibody->currentState)];
    std::vector<double> &next = multibody->states[static_cast<size_t>(1 - multibody->currentState)];
    if (multibody->integrationState == -1) {
        std::copy_n(current.begin(), MB_STATE_VALUES, next.begin());
        multibody->integrationState = 0;
        return 0;
    }
    if (multibody->integrationState <= 0) return 0;

    size_t size = static_cast<size_t>(multibody->stateSize);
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
        for (int i = 0; i < 3; i++) {
            derivative[static_cast<size_t>(MB_STATE_LOCATION + i)] = current[static_cast<size_t>(MB_STATE_VELOCITY + i)];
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
    for (size_t i = 0; i < size; i++) next[i] = current[i] + *stepSize * derivative[i];
    return 0;
}

void slMbComputeVelocities(slMultibody *multibody, double *state) {
    slLink *root = multibody->root;
    if (!root) return;
    slVectorSet(&root->position.location, state[MB_STATE_LOCATION], state[MB_STATE_LOCATION + 1],
                state[MB_STATE_LOCATION + 2]);
    // The quaternion is normalised in the state itself.
    slQuat q = {state[0], state[1], state[2], state[3]};
    slQuatNormalize(&q);
    state[0] = q.x;
    state[1] = q.y;
    state[2] = q.z;
    state[3] = q.w;
    slQuatToMatrix(&q, &root->position.rotation);
    slVectorSet(&multibody->angularVelocity, state[MB_STATE_ANGULAR_VELOCITY], state[MB_STATE_ANGULAR_VELOCITY + 1],
                state[MB_STATE_ANGULAR_VELOCITY + 2]);
    slVector velocity = {state[MB_STATE_VELOCITY], state[MB_STATE_VELOCITY + 1], state[MB_STATE_VELOCITY + 2]};
    slVectorInvXform(&root->position.rotation, &velocity, &multibody->velocity);
}

void slSetVelocity(slMultibody *multibody, const slVector *velocity, const slVector *angularVelocity) {
    if (multibody->simulate) {
        for (slList *cell = multibody->links; cell; cell = cell->next) {
            slLink *link = linkAt(cell);
            if (velocity) dBodySetLinearVel(link->body, velocity->x, velocity->y, velocity->z);
            if (angularVelocity) dBodySetAngularVel(link->body, angularVelocity->x, angularVelocity->y, angularVelocity->z);
        }
        return;
    }
    double *state = multibody->states[static_cast<size_t>(multibody->currentState)].data();
    bool anyNonZero = false;
    auto store = [&](const slVector *v, int offset) {
        if (!v) return;
        state[offset] = v->x;
        state[offset + 1] = v->y;
        state[offset + 2] = v->z;
        if (v->x != 0 || v->y != 0 || v->z != 0) anyNonZero = true;
    };
    store(velocity, MB_STATE_VELOCITY);
    store(angularVelocity, MB_STATE_ANGULAR_VELOCITY);
    if (multibody->integrationState != 0 && !anyNonZero) multibody->integrationState = -1;
    else if (anyNonZero) multibody->integrationState = 1;
}

void slUpdateBoundingBox(slMultibody *multibody) {
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        slVectorZero(&link->min);
        slVectorZero(&link->max);
        const slShape *shape = link->shape;
        if (shape->type == ST_SPHERE) {
            slVectorSet(&link->min, -shape->radius, -shape->radius, -shape->radius);
            slVectorSet(&link->max, shape->radius, shape->radius, shape->radius);
        } else {
            for (size_t i = static_cast<size_t>(shape->firstPoint); i < shape->features.size(); i++) {
                slVector p;
                slVectorXform(&link->position.rotation, &shape->features[i]->point()->vertex, &p);
                link->min = {std::min(link->min.x, p.x), std::min(link->min.y, p.y), std::min(link->min.z, p.z)};
                link->max = {std::max(link->max.x, p.x), std::max(link->max.y, p.y), std::max(link->max.z, p.z)};
            }
        }
        slVectorAdd(&link->min, &link->position.location, &link->min);
        slVectorAdd(&link->max, &link->position.location, &link->max);
    }
}

int slInitShapeList(slShape **shapes, slPosition **positions, slMultibody *multibody) {
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        shapes[link->index] = link->shape;
        positions[link->index] = &link->position;
    }
    return multibody->linkCount;
}

void slIgnoreAdjacent(slMultibody *multibody, int firstEntry, slVclipData *data) {
    std::vector<slLink *> links;
    for (slList *cell = multibody->links; cell; cell = cell->next) links.push_back(linkAt(cell));
    auto pairOf = [&](const slLink *a, const slLink *b) {
        return data->pair(firstEntry + a->index, firstEntry + b->index);
    };
    for (size_t i = 0; i < links.size(); i++) {
        for (size_t j = 0; j < i; j++) pairOf(links[i], links[j])->flags |= PF_DETECT;
    }
    for (slLink *link : links) {
        for (int i = 0; i < link->outJoints->count; i++) {
            slJoint *joint = jointAt(link->outJoints, i);
            if (joint->child && joint->child != link && joint->child->multibody == multibody) {
                pairOf(link, joint->child)->flags &= static_cast<unsigned char>(~PF_DETECT);
            }
        }
    }
    if (!multibody->handleSelfCollisions) {
        for (size_t i = 0; i < links.size(); i++) {
            for (size_t j = 0; j < i; j++) pairOf(links[i], links[j])->flags &= static_cast<unsigned char>(~PF_DETECT);
        }
    }
}

void slFreeIntegrationVectors(slWorld *world) {
    for (auto &vector : world->integrationVectors) {
        vector.clear();
        vector.shrink_to_fit();
    }
    world->integrationVectorSize = 0;
}
