// Links, multibodies and the parts of their motion that the world step uses
// (see multibody.h).
#include "sim/multibody.h"
#include "sim/ode.h"
#include "sim/physicsConstants.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

slLink *linkAt(const slList *cell) {
    return static_cast<slLink *>(cell->data);
}
slJoint *jointAt(const slStack *stack, int i) {
    return static_cast<slJoint *>(stack->data[i]);
}

// Zeros alone would not do, since a quaternion of length 0 describes no rotation.
void setIdentityState(std::vector<double> &state, int size) {
    state.assign(static_cast<size_t>(size), 0.0);
    state[MB_STATE_ROTATION + 3] = 1.0;  // w of the identity quaternion
}

// Carries a link along with a rigid motion that turns by `turn` about the
// pivot's old place and brings the pivot to its new place.
void carryLink(slLink *link, const slMatrix &turn, const slVector &pivotBefore, const slVector &pivotAfter) {
    slVector offset, turned;
    slVectorSub(&link->position.location, &pivotBefore, &offset);
    slVectorXform(&turn, &offset, &turned);
    // The new location is the pivot's new place plus the turned offset. With a quarter turn taking
    // x to y, a link at (3, 0, 0) and a pivot going from (1, 0, 0) to (1, 0, 5), the offset (2, 0,
    // 0) becomes (0, 2, 0) and the link lands at (1, 2, 5).
    slVectorAdd(&pivotAfter, &turned, &link->position.location);
    slMatrix rotated;
    slMatrixMulMatrix(&turn, &link->position.rotation, &rotated);
    link->position.rotation = rotated;
}

// The kinematic state buffer in use.
double *currentState(slMultibody *multibody) {
    return multibody->states[static_cast<size_t>(multibody->currentState)].data();
}

// Writes a placement into a kinematic state: rotation and location.
void storePlacement(double *state, const slPosition &position) {
    // Only the placement is written. The velocities in the state stay as they are, so callers that
    // change the motion must store those themselves.
    slQuat q;
    slMatrixToQuat(&position.rotation, &q);
    state[0] = q.x;
    state[1] = q.y;
    state[2] = q.z;
    state[3] = q.w;
    state[MB_STATE_LOCATION] = position.location.x;
    state[MB_STATE_LOCATION + 1] = position.location.y;
    state[MB_STATE_LOCATION + 2] = position.location.z;
}

// Declared here because slMbDisableSimulation uses it ahead of its definition further down.
void noteMotionCommand(slMultibody *multibody);

}  // namespace

// ODE stores a 3 x 3 matrix as three rows of four values, the fourth being padding: element (1, 2)
// goes to index 4 * 1 + 2 = 6.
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

// The new link belongs to no multibody yet; slInitMultibody or a joint to a link that has one
// gives it its membership.
slLink *slNewMbLink(slShape *shape, slWorld *world) {
    auto *link = new slLink;
    link->world = world;
    world->links.insert(link);
    link->body = dBodyCreate(world->odeWorld);
    link->shape = shape;
    // The link holds one reference to its shape, which slFreeLink or slMbLinkSetShape gives back
    // through slFreeShape.
    shape->referenceCount++;
    slMatrixIdentity(&link->position.rotation);
    link->inJoints = slNewStack();
    link->outJoints = slNewStack();

    dMass mass;
    dMassSetZero(&mass);
    mass.mass = shape->mass;
    slSlToODEMatrix(&shape->inertia, mass.I);
    // ODE ends the process on a mass it cannot use (none, negative, or an
    // inertia that is not positive definite); such a link keeps ODE's default.
    if (dMassCheck(&mass)) {
        dBodySetMass(link->body, &mass);
    } else {
        slMessage(MSG_ALWAYS, "warning: a link's shape has no usable mass (%g); the link gets a mass of 1\n",
                  shape->mass);
    }
    return link;
}

void slFreeLink(slLink *link) {
    link->world->links.erase(link);
    // The collision data holds the link's shape and position.
    link->world->initialized = false;
    // The root is cleared and the link list emptied before the joints are broken. slJointBreak
    // then finds no members left to lead the neighbours back, so they lose their membership
    // instead of pointing at a multibody without a root.
    if (link->multibody && link->multibody->root == link) {
        link->multibody->root = nullptr;
        slMultibodyUpdate(link->multibody);
    }
    while (link->inJoints->count) slJointBreak(jointAt(link->inJoints, link->inJoints->count - 1));
    while (link->outJoints->count) slJointBreak(jointAt(link->outJoints, link->outJoints->count - 1));
    // The body goes only after the joints that were attached to it, and the stacks below only
    // after slJointBreak has taken the joints out of them.
    dBodyDestroy(link->body);
    slFreeShape(link->shape);
    slFreeStack(link->inJoints);
    slFreeStack(link->outJoints);
    slHandleForget(link);
    delete link;
}

// Rebuilds the link list, the indices and the mass from the joints as they are now, so it must run
// after any change to them. Links that are no longer reached keep their multibody pointer;
// slJointBreak finds those by comparing the pointer with the list. Without a root the multibody
// ends up empty.
void slMultibodyUpdate(slMultibody *multibody) {
    slListFree(multibody->links);
    multibody->links = nullptr;
    multibody->linkCount = 0;
    multibody->mass = 0;
    if (!multibody->root) return;

    // Breadth first from the root through multibody joints in both directions.
    std::vector<slLink *> found = {multibody->root};
    // The set keeps a loop of joints from entering a link twice, which would count its mass twice
    // and give it two indices.
    std::unordered_set<slLink *> seen = {multibody->root};
    for (size_t i = 0; i < found.size(); i++) {
        slLink *link = found[i];
        for (slStack *joints : {link->outJoints, link->inJoints}) {
            for (int j = 0; j < joints->count; j++) {
                slJoint *joint = jointAt(joints, j);
                if (!joint->isMbJoint) continue;
                // The far end is null for a joint that holds a link to the world.
                slLink *other = joint->parent == link ? joint->child : joint->parent;
                if (other && seen.insert(other).second) found.push_back(other);
            }
        }
    }
    // Built back to front, so that each link costs one step.
    for (size_t i = found.size(); i-- > 0;) {
        slLink *link = found[i];
        link->multibody = multibody;
        // The index is the link's breadth-first place, 0 for the root. slInitShapeList and entryOf
        // build collision entries from it, so it has to run without gaps from 0 to linkCount - 1.
        link->index = static_cast<int>(i);
        multibody->links = slListPrepend(multibody->links, link);
        multibody->mass += link->shape->mass;
    }
    multibody->linkCount = static_cast<int>(found.size());
}

// Takes in the root and whatever is already joined to it by multibody joints, so links may be
// connected before the multibody exists.
slMultibody *slInitMultibody(slWorld *world, slLink *root) {
    auto *multibody = new slMultibody;
    multibody->world = world;
    world->multibodies.insert(multibody);
    multibody->root = root;
    root->multibody = multibody;
    slMultibodyUpdate(multibody);
    // The state starts where the root is, so the first kinematic step does
    // not move it to the origin.
    for (auto &state : multibody->states) {
        // Both buffers get the same placement, so it does not matter which one is current at the
        // first step.
        setIdentityState(state, multibody->stateSize);
        storePlacement(state.data(), root->position);
    }
    slMultibodyUpdate(multibody);
    return multibody;
}

void slFreeMultibody(slMultibody *multibody) {
    if (!multibody) return;
    if (multibody->world) multibody->world->multibodies.erase(multibody);
    // The first pass clears links reachable from the root through any joints, and the loop after
    // it clears listed links that were not reached. The links themselves are not freed; they live
    // on without a multibody.
    if (multibody->root && multibody->root->multibody == multibody) slNullOrphanMultibodies(multibody->root);
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        if (linkAt(cell)->multibody == multibody) linkAt(cell)->multibody = nullptr;
    }
    slListFree(multibody->links);
    slFree(multibody->label);
    slHandleForget(multibody);
    delete multibody;
}

// Collects links breadth first, starting with the given one, and appends those not yet in the
// list. Without mbJointsOnly the walk crosses every kind of joint and may enter other multibodies.
// The caller frees the returned list.
slList *slMbLinkList(slLink *link, slList *list, int mbJointsOnly) {
    std::vector<slLink *> found = {link};
    for (size_t i = 0; i < found.size(); i++) {
        for (slStack *joints : {found[i]->outJoints, found[i]->inJoints}) {
            for (int j = 0; j < joints->count; j++) {
                slJoint *joint = jointAt(joints, j);
                if (mbJointsOnly && !joint->isMbJoint) continue;
                slLink *other = joint->parent == found[i] ? joint->child : joint->parent;
                if (other && std::find(found.begin(), found.end(), other) == found.end())
                    found.push_back(other);
            }
        }
    }
    for (slLink *each : found) {
        if (!slInList(list, each)) list = slListAppend(list, each);
    }
    return list;
}

// Looks for another joint that ties a cut-off part back to its multibody. Take root A with
// multibody joints A-B and B-C and a plain joint C-A. Once A-B is broken the list holds only A;
// the search from B reaches C, whose plain joint leads to A. That joint is promoted, and the
// caller's slMultibodyUpdate takes in C and then B again.
slMultibody *slMbLinkFindMultibody(slLink *link) {
    slMultibody *old = link->multibody;
    if (!old) return nullptr;
    slList *reachable = slMbLinkList(link, nullptr, 0);
    slMultibody *found = nullptr;
    for (slList *cell = reachable; cell && !found; cell = cell->next) {
        slLink *candidate = linkAt(cell);
        // Only the links cut off from the multibody look for a way back.
        if (candidate->multibody != old || slInList(old->links, candidate)) continue;
        for (slStack *joints : {candidate->outJoints, candidate->inJoints}) {
            for (int j = 0; j < joints->count && !found; j++) {
                slJoint *joint = jointAt(joints, j);
                slLink *other = joint->parent == candidate ? joint->child : joint->parent;
                if (other && other->multibody == old && slInList(old->links, other)) {
                    // slMultibodyUpdate follows multibody joints only, so without this mark its
                    // walk would still miss the cut-off part.
                    joint->isMbJoint = 1;
                    found = old;
                }
            }
        }
    }
    slListFree(reachable);
    return found;
}

void slNullOrphanMultibodies(slLink *link) {
    // Links of other multibodies reachable through their own joints keep
    // their membership.
    slMultibody *old = link->multibody;
    // The old multibody is read before the walk because the loop clears the pointer of the
    // starting link as well.
    slList *reachable = slMbLinkList(link, nullptr, 0);
    for (slList *cell = reachable; cell; cell = cell->next) {
        if (linkAt(cell)->multibody == old) linkAt(cell)->multibody = nullptr;
    }
    slListFree(reachable);
}

void slMbLinkSetShape(slLink *link, slShape *shape) {
    // The new shape is counted before the old one is released. If both are the same shape with one
    // reference, the count goes 1, 2, 1 and the shape is not freed in between.
    shape->referenceCount++;
    slFreeShape(link->shape);
    link->shape = shape;
    // The collision data holds the old shape and its features.
    if (link->multibody && link->multibody->world) link->multibody->world->initialized = false;
}

void slMultibodySetLabel(slMultibody *multibody, const char *text) {
    slFree(multibody->label);
    // The label is a copy owned by the multibody, released here or in slFreeMultibody; a null text
    // just removes it.
    multibody->label = text ? slStrdup(text) : nullptr;
}

// The links' data comes first, then the joints'. Walking only the incoming stacks lists each joint
// once, at its child. The caller frees the list.
slList *slMbAllCallbackData(slMultibody *multibody) {
    slList *list = nullptr;
    for (slList *cell = multibody->links; cell; cell = cell->next)
        list = slListAppend(list, linkAt(cell)->userData);
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slStack *joints = linkAt(cell)->inJoints;
        for (int j = 0; j < joints->count; j++) list = slListAppend(list, jointAt(joints, j)->userData);
    }
    return list;
}

// Copies placements from ODE to the links. A kinematic multibody is left alone, since its links
// are the source there and its bodies may lag behind.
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

void slMbLinkUpdatePositions(slLink *link) {
    // A link without a multibody counts as simulated, so its placement comes from its body. Code
    // that moves such a link has to move the body too, or the next call here undoes the move.
    if (link->multibody && !link->multibody->simulate) return;
    const dReal *location = dBodyGetPosition(link->body);
    slVectorSet(&link->position.location, location[0], location[1], location[2]);
    slODEToSlMatrix(dBodyGetRotation(link->body), &link->position.rotation);
}

void slMultibodyOffsetPosition(slMultibody *multibody, const slVector *offset) {
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        slVectorAdd(&link->position.location, offset, &link->position.location);
        if (multibody->simulate) {
            const slVector &l = link->position.location;
            dBodySetPosition(link->body, l.x, l.y, l.z);
        }
    }
    // The kinematic state keeps its own copy of the root's location. Without this update the next
    // kinematic step would start from the old place.
    if (multibody->root) {
        double *state = multibody->states[static_cast<size_t>(multibody->currentState)].data();
        const slVector &l = multibody->root->position.location;
        state[MB_STATE_LOCATION] = l.x;
        state[MB_STATE_LOCATION + 1] = l.y;
        state[MB_STATE_LOCATION + 2] = l.z;
    }
}

// The rotation is the orientation the root is to have, not an amount to add. If the root stands at
// 30 degrees and 90 about the same axis is asked for, the turn is 60, and a link at 10 degrees
// ends at 70.
void slMbRotate(slMultibody *multibody, const slMatrix *rotation) {
    slLink *root = multibody->root;
    if (!root) return;
    slMatrix inverse, turn;
    // The transpose of a rotation matrix is its inverse.
    slMatrixTranspose(&root->position.rotation, &inverse);
    slMatrixMulMatrix(rotation, &inverse, &turn);
    // A copy, because the root is in the list too and carryLink writes its location during the
    // loop.
    const slVector pivot = root->position.location;
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        carryLink(link, turn, pivot, pivot);
        dBodySetPosition(link->body, link->position.location.x, link->position.location.y,
                         link->position.location.z);
        if (multibody->simulate) {
            slQuat q;
            slMatrixToQuat(&link->position.rotation, &q);
            // ODE puts w first in a quaternion, while slQuat and the state vector put it last.
            dQuaternion odeQuat = {q.w, q.x, q.y, q.z};
            dBodySetQuaternion(link->body, odeQuat);
        }
    }
    if (!multibody->simulate) {
        slQuat q;
        slMatrixToQuat(&root->position.rotation, &q);
        double *state = multibody->states[static_cast<size_t>(multibody->currentState)].data();
        state[0] = q.x;
        state[1] = q.y;
        state[2] = q.z;
        state[3] = q.w;
    }
}

int slPositionMultibody(slMultibody *multibody, const slVector *location, const slMatrix *rotation) {
    // A resting multibody has to copy its state once more, because the new placement is written to
    // the current buffer only. States 1 and -1 already make slMbEuler fill the other buffer.
    if (multibody->integrationState == 0) multibody->integrationState = -1;
    // The offset below is measured from the root's location, so a simulated multibody first
    // fetches where ODE has it.
    slMbUpdatePositions(multibody);
    if (location && multibody->root) {
        slVector offset;
        slVectorSub(location, &multibody->root->position.location, &offset);
        slMultibodyOffsetPosition(multibody, &offset);
    }
    // Rotating after the shift turns the links about the root's new place, so the root stays at
    // the requested location. A null location or rotation leaves that part unchanged.
    if (rotation) slMbRotate(multibody, rotation);
    slMbUpdatePositions(multibody);
    // The boxes are computed from the link positions and so come last.
    slUpdateBoundingBox(multibody);
    return 0;
}

// Body and link are written together so that a later slMbLinkUpdatePositions reads the same place
// back. Only this link moves; those jointed to it stay where they are.
void slSetLinkLocation(slLink *link, const slVector *location) {
    dBodySetPosition(link->body, location->x, location->y, location->z);
    link->position.location = *location;
    if (link->multibody) slUpdateBoundingBox(link->multibody);
}

void slSetLinkRotation(slLink *link, const slMatrix *rotation) {
    dMatrix3 odeRotation;
    slSlToODEMatrix(rotation, odeRotation);
    dBodySetRotation(link->body, odeRotation);
    link->position.rotation = *rotation;
    if (link->multibody) slUpdateBoundingBox(link->multibody);
}

// ODE adds these up until its next step and then clears them, so a lasting force must be applied
// before every step. Either pointer may be null.
void slMbApplyForce(slLink *link, const slVector *force, const slVector *torque) {
    if (force) dBodyAddForce(link->body, force->x, force->y, force->z);
    if (torque) dBodyAddTorque(link->body, torque->x, torque->y, torque->z);
}

// ODE takes over from the kinematic state: every link's body is put where
// the link is, moving with the root as one rigid body. The state holds the
// velocity in world coordinates and the angular velocity in the root's
// frame.
void slMbEnableSimulation(slMultibody *multibody) {
    // A multibody that is already simulated returns here, or its bodies would be set back to the
    // velocities of the old kinematic state.
    if (multibody->simulate) return;
    multibody->simulate = true;
    slLink *root = multibody->root;
    if (!root) return;
    const double *state = currentState(multibody);
    slVector v = {state[MB_STATE_VELOCITY], state[MB_STATE_VELOCITY + 1], state[MB_STATE_VELOCITY + 2]};
    slVector bodyOmega = {state[MB_STATE_ANGULAR_VELOCITY], state[MB_STATE_ANGULAR_VELOCITY + 1],
                          state[MB_STATE_ANGULAR_VELOCITY + 2]};
    slVector w;
    // ODE takes angular velocities in world coordinates, so the root-frame value is turned by the
    // root's rotation.
    slVectorXform(&root->position.rotation, &bodyOmega, &w);
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        const slVector &l = link->position.location;
        dMatrix3 odeRotation;
        slSlToODEMatrix(&link->position.rotation, odeRotation);
        dBodySetRotation(link->body, odeRotation);
        dBodySetPosition(link->body, l.x, l.y, l.z);
        slVector arm, swept, linkVelocity;
        slVectorSub(&l, &root->position.location, &arm);
        // A link away from the root also moves because of the spin: with w = (0, 0, 2) and an arm
        // of (3, 0, 0), the cross product adds (0, 6, 0) to the root's velocity.
        slVectorCross(&w, &arm, &swept);
        slVectorAdd(&v, &swept, &linkVelocity);
        dBodySetLinearVel(link->body, linkVelocity.x, linkVelocity.y, linkVelocity.z);
        dBodySetAngularVel(link->body, w.x, w.y, w.z);
    }
}

// The kinematic state takes over where ODE left the root, moving as it
// moved, so the next kinematic step neither puts it back where physics began
// nor stops it.
void slMbDisableSimulation(slMultibody *multibody) {
    if (!multibody->simulate) return;
    // This has to come before the flag is cleared, because slMbUpdatePositions does nothing for a
    // multibody that is not simulated.
    slMbUpdatePositions(multibody);
    multibody->simulate = false;
    slLink *root = multibody->root;
    if (!root) return;
    const dReal *v = dBodyGetLinearVel(root->body), *w = dBodyGetAngularVel(root->body);
    slVectorSet(&multibody->velocity, v[0], v[1], v[2]);
    slVectorSet(&multibody->angularVelocity, w[0], w[1], w[2]);
    double *state = currentState(multibody);
    storePlacement(state, root->position);
    slVector bodyOmega;
    // The reverse of the turn in slMbEnableSimulation: the state keeps the angular velocity in the
    // root's frame.
    slVectorInvXform(&root->position.rotation, &multibody->angularVelocity, &bodyOmega);
    for (int i = 0; i < 3; i++) {
        state[MB_STATE_VELOCITY + i] = v[i];
        state[MB_STATE_ANGULAR_VELOCITY + i] = (&bodyOmega.x)[i];
    }
    // Chooses the integration state from the velocities just stored, so a body that was moving
    // goes on integrating.
    noteMotionCommand(multibody);
}

// The values come from whichever side drives the motion, ODE's root body or the current state
// buffer. Either output pointer may be null when only the other value is wanted.
void slMbGetVelocity(slMultibody *multibody, slVector *velocity, slVector *angularVelocity) {
    if (multibody->simulate && multibody->root) {
        const dReal *v = dBodyGetLinearVel(multibody->root->body),
                    *w = dBodyGetAngularVel(multibody->root->body);
        if (velocity) slVectorSet(velocity, v[0], v[1], v[2]);
        if (angularVelocity) slVectorSet(angularVelocity, w[0], w[1], w[2]);
        return;
    }
    const double *state = multibody->states[static_cast<size_t>(multibody->currentState)].data();
    if (velocity)
        slVectorSet(velocity, state[MB_STATE_VELOCITY], state[MB_STATE_VELOCITY + 1],
                    state[MB_STATE_VELOCITY + 2]);
    if (angularVelocity) {
        slVectorSet(angularVelocity, state[MB_STATE_ANGULAR_VELOCITY], state[MB_STATE_ANGULAR_VELOCITY + 1],
                    state[MB_STATE_ANGULAR_VELOCITY + 2]);
    }
}

// Belongs before each ODE step, since ODE clears the forces and torques after stepping. Taking the
// joints from the incoming stacks handles each one once, at its child.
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
            // Outside the spring's range the target speed is pulled back in proportion to the
            // overshoot. With springMax 1, a constant of 5 and position 1.2, the speed changes by
            // 5 * (1 - 1.2) = -1. Inside the range the target speed stands alone.
            double speed = joint->targetSpeed;
            if (joint->springConstant != 0) {
                if (position > joint->springMax)
                    speed += joint->springConstant * (joint->springMax - position);
                else if (position < joint->springMin)
                    speed += joint->springConstant * (joint->springMin - position);
            }
            // The torque is opposed to the turning rate and grows with it.
            if (joint->damping != 0 && joint->type == JT_REVOLUTE) {
                dJointAddHingeTorque(joint->odeJoint, -joint->damping * rate);
            }
            // ODE's joint motor works towards this speed with no more than the force set by
            // slMbLinkSetMaxTorque; at ODE's default of 0 the speed has no effect.
            if (joint->type == JT_REVOLUTE)
                dJointSetHingeParam(joint->odeJoint, dParamVel, speed);
            else if (joint->type == JT_PRISMATIC)
                dJointSetSliderParam(joint->odeJoint, dParamVel, speed);
        }
    }
}

// Puts the state's placement and velocities into the root and carries the other links along. The
// state must be one whose placement and velocity values are filled in.
void slMbComputeVelocities(slMultibody *multibody, double *state) {
    slLink *root = multibody->root;
    if (!root) return;
    // A copy, because the root is overwritten next and the turn for the other links is worked out
    // from the difference between old and new.
    const slPosition before = root->position;
    slVectorSet(&root->position.location, state[MB_STATE_LOCATION], state[MB_STATE_LOCATION + 1],
                state[MB_STATE_LOCATION + 2]);
    // The quaternion is normalised in the state itself.
    slQuat q = {state[0], state[1], state[2], state[3]};
    // Euler steps change the quaternion's length. Writing the unit form back to the state keeps
    // that error from building up over many steps.
    slQuatNormalize(&q);
    state[0] = q.x;
    state[1] = q.y;
    state[2] = q.z;
    state[3] = q.w;
    slQuatToMatrix(&q, &root->position.rotation);
    slVectorSet(&multibody->angularVelocity, state[MB_STATE_ANGULAR_VELOCITY],
                state[MB_STATE_ANGULAR_VELOCITY + 1], state[MB_STATE_ANGULAR_VELOCITY + 2]);
    slVector velocity = {state[MB_STATE_VELOCITY], state[MB_STATE_VELOCITY + 1],
                         state[MB_STATE_VELOCITY + 2]};
    slVectorInvXform(&root->position.rotation, &velocity, &multibody->velocity);

    // The other links follow the root as one rigid body.
    const slPosition &after = root->position;
    // With no other link, or a root that has not moved, there is nothing to carry, and skipping it
    // also avoids adding rounding errors to resting links.
    if (multibody->linkCount < 2 || (slVectorCompare(&before.location, &after.location) == 0 &&
                                     slMatrixCompare(&before.rotation, &after.rotation))) {
        return;
    }
    slMatrix inverse, turn;
    slMatrixTranspose(&before.rotation, &inverse);
    // The turn is the new rotation times the inverse of the old one, so applying it to the old
    // rotation gives the new one.
    slMatrixMulMatrix(&after.rotation, &inverse, &turn);
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        // The root already has its new placement and would be moved a second time.
        if (linkAt(cell) != root) carryLink(linkAt(cell), turn, before.location, after.location);
    }
}

namespace {

// After a kinematic motion command: a body with any velocity or
// acceleration integrates; one that has none left stops after one more copy
// of its state, and then costs nothing.
void noteMotionCommand(slMultibody *multibody) {
    const double *state = multibody->states[static_cast<size_t>(multibody->currentState)].data();
    auto moving = [](const double *v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; };
    const slVector &a = multibody->acceleration, &alpha = multibody->rotationalAcceleration;
    // Gathered in one array so that the test for three values serves the accelerations as well as
    // the state.
    double accelerations[6] = {a.x, a.y, a.z, alpha.x, alpha.y, alpha.z};
    bool anyMotion = moving(state + MB_STATE_VELOCITY) || moving(state + MB_STATE_ANGULAR_VELOCITY) ||
                     moving(accelerations) || moving(accelerations + 3);
    // Setting the velocity of a moving body to zero takes it from 1 to -1; the next slMbEuler
    // copies its state and sets 0. A body already at 0 stays there.
    if (anyMotion)
        multibody->integrationState = 1;
    else if (multibody->integrationState != 0)
        multibody->integrationState = -1;
}

void storeVector(double *at, const slVector *v) {
    // A null vector means keep the stored value, so slSetVelocity can change one velocity without
    // the other.
    if (!v) return;
    at[0] = v->x;
    at[1] = v->y;
    at[2] = v->z;
}

}  // namespace

// A simulated multibody hands the values to every link's body. A kinematic one stores them in its
// state, where noteMotionCommand then decides whether it needs integrating.
void slSetVelocity(slMultibody *multibody, const slVector *velocity, const slVector *angularVelocity) {
    if (multibody->simulate) {
        for (slList *cell = multibody->links; cell; cell = cell->next) {
            slLink *link = linkAt(cell);
            if (velocity) dBodySetLinearVel(link->body, velocity->x, velocity->y, velocity->z);
            if (angularVelocity)
                dBodySetAngularVel(link->body, angularVelocity->x, angularVelocity->y, angularVelocity->z);
        }
        return;
    }
    double *state = multibody->states[static_cast<size_t>(multibody->currentState)].data();
    storeVector(state + MB_STATE_VELOCITY, velocity);
    storeVector(state + MB_STATE_ANGULAR_VELOCITY, angularVelocity);
    noteMotionCommand(multibody);
}

void slSetAcceleration(slMultibody *multibody, const slVector *acceleration,
                       const slVector *rotationalAcceleration) {
    // slMbEuler uses these as the rates of change of the velocities, so a nonzero one starts the
    // integration even from rest. ODE is not told of them here.
    if (acceleration) multibody->acceleration = *acceleration;
    if (rotationalAcceleration) multibody->rotationalAcceleration = *rotationalAcceleration;
    noteMotionCommand(multibody);
}

// Computes a box along the world's axes for each link; it is out of date as soon as the link moves
// or turns. A sphere of radius 2 at x = 5 spans 3 to 7 on that axis.
void slUpdateBoundingBox(slMultibody *multibody) {
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        // The box starts at the link's own origin, so for a shape with points it contains that
        // origin as well as the points.
        slVectorZero(&link->min);
        slVectorZero(&link->max);
        const slShape *shape = link->shape;
        if (shape->type == ST_SPHERE) {
            slVectorSet(&link->min, -shape->radius, -shape->radius, -shape->radius);
            slVectorSet(&link->max, shape->radius, shape->radius, shape->radius);
        } else {
            // From firstPoint to the end the feature list must hold points only, as each entry is
            // read as one.
            for (size_t i = static_cast<size_t>(shape->firstPoint); i < shape->features.size(); i++) {
                slVector p;
                slVectorXform(&link->position.rotation, &shape->features[i]->point()->vertex, &p);
                link->min = {std::min(link->min.x, p.x), std::min(link->min.y, p.y),
                             std::min(link->min.z, p.z)};
                link->max = {std::max(link->max.x, p.x), std::max(link->max.y, p.y),
                             std::max(link->max.z, p.z)};
            }
        }
        // Up to here the box is relative to the link: the points were rotated but not shifted.
        slVectorAdd(&link->min, &link->position.location, &link->min);
        slVectorAdd(&link->max, &link->position.location, &link->max);
    }
}

// The arrays need room for linkCount entries. They receive pointers, not copies, so link movements
// show through, while freeing a link or changing its shape must clear the world's initialized
// flag.
int slInitShapeList(slShape **shapes, slPosition **positions, slMultibody *multibody) {
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        shapes[link->index] = link->shape;
        positions[link->index] = &link->position;
    }
    return multibody->linkCount;
}

void slIgnoreAdjacent(slMultibody *multibody, int firstEntry, slVclipData *data) {
    // The pair rules keep the links of a multibody that does not handle
    // self-collisions apart, and let the others meet; only jointed
    // neighbours need records of their own.
    if (!multibody->handleSelfCollisions) return;
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        slLink *link = linkAt(cell);
        for (int i = 0; i < link->outJoints->count; i++) {
            slJoint *joint = jointAt(link->outJoints, i);
            // A child in another multibody has an index that counts from that one's first entry,
            // so it would name the wrong record here.
            if (joint->child && joint->child != link && joint->child->multibody == multibody) {
                slPairEntry *pair = data->pair(firstEntry + link->index, firstEntry + joint->child->index);
                // Only the detection bit is cleared; the other flags of the pair stay.
                pair->flags &= static_cast<unsigned char>(~PF_DETECT);
            }
        }
    }
}

// ---- joints ----

namespace {

// The rotation and location of a joint's parent, or the identity and the
// origin without one.
void parentFrame(const slLink *parent, slMatrix *rotation, slVector *location) {
    if (parent) {
        *rotation = parent->position.rotation;
        *location = parent->position.location;
    } else {
        // With this frame, the points and axes of a joint to the world are read as world
        // coordinates.
        slMatrixIdentity(rotation);
        slVectorZero(location);
    }
}

// Moves only the ODE body; link->position is left to the caller.
void placeBody(slLink *link, const slMatrix *rotation, const slVector *location) {
    dMatrix3 odeRotation;
    slSlToODEMatrix(rotation, odeRotation);
    dBodySetRotation(link->body, odeRotation);
    dBodySetPosition(link->body, location->x, location->y, location->z);
}

// A unit vector perpendicular to the unit vector v.
slVector perpendicular(const slVector &v) {
    // The helper axis must not be nearly parallel to v, or the cross product would be close to
    // zero. For v = (1, 0, 0) the y axis is taken and the result is (0, 0, 1).
    slVector other = std::fabs(v.x) < 0.9 ? slVector{1, 0, 0} : slVector{0, 1, 0}, out;
    slVectorCross(&v, &other, &out);
    slVectorNormalize(&out);
    return out;
}

void setAnchor(slJoint *joint, const slVector &anchor) {
    switch (joint->type) {
        case JT_REVOLUTE:
            dJointSetHingeAnchor(joint->odeJoint, anchor.x, anchor.y, anchor.z);
            break;
        case JT_BALL:
            dJointSetBallAnchor(joint->odeJoint, anchor.x, anchor.y, anchor.z);
            break;
        case JT_UNIVERSAL:
            dJointSetUniversalAnchor(joint->odeJoint, anchor.x, anchor.y, anchor.z);
            break;
        case JT_FIX:
            // A fixed joint has no anchor: ODE records how the two bodies lie relative to each
            // other at this moment, so they must be attached and in place already.
            dJointSetFixed(joint->odeJoint);
            break;
        default:
            break;
    }
}

// Sets the same parameter on the motor's first axis and, for the other given
// axes, on axis 2 (+256) and 3 (+512).
void setMotorParam(dJointID motor, int parameter, std::initializer_list<std::pair<int, double>> axes) {
    // Axis numbers count from 0, so axis 2 adds 512 to the parameter.
    for (auto [axis, value] : axes) dJointSetAMotorParam(motor, parameter + 256 * axis, value);
}

}  // namespace

// Places the child so that its point meets the parent's point, creates the ODE joint there, and
// then updates the multibodies. The checks come before any change, so a refused joint leaves
// everything as it was. Without a parent the child is held to the world.
slJoint *slLinkMbLinks(slWorld *world, slLink *parent, slLink *child, int type, slVector *normal,
                       const slVector *parentPoint, const slVector *childPoint, const slMatrix *rotation) {
    if (!child) {
        slMessage(MSG_ALWAYS, "cannot create a joint without a child link\n");
        return nullptr;
    }
    if (type < JT_REVOLUTE || type > JT_FIX) {
        slMessage(MSG_ALWAYS, "cannot create a joint of unknown type %d\n", type);
        return nullptr;
    }
    if (parent == child) {
        slMessage(MSG_ALWAYS, "cannot join a link to itself\n");
        return nullptr;
    }
    if (!parent && !child->multibody) {
        slMessage(MSG_ALWAYS,
                  "cannot hold a link to the world with a joint before it belongs to a multibody\n");
        return nullptr;
    }
    if ((type == JT_REVOLUTE || type == JT_PRISMATIC || type == JT_UNIVERSAL) &&
        slVectorLength(normal) == 0.0) {
        slMessage(MSG_ALWAYS, "cannot create a joint around a zero axis\n");
        return nullptr;
    }

    // The axis is reversed in the caller's own vector, which must therefore be given for every
    // joint type, even those that have no axis.
    slVectorMul(normal, -1.0, normal);
    slMbLinkUpdatePositions(child);
    if (parent) {
        slMbLinkUpdatePositions(parent);
        // ODE fixes the anchor from where the two bodies are; the body of a
        // kinematic link is not moved with it, so it is put there first.
        placeBody(parent, &parent->position.rotation, &parent->position.location);
    }

    slMatrix parentRotation;
    slVector parentLocation;
    parentFrame(parent, &parentRotation, &parentLocation);

    slMatrix childRotation;
    // The given rotation is relative to the parent, so it is applied first and the parent's after
    // it.
    slMatrixMulMatrix(&parentRotation, rotation, &childRotation);
    child->position.rotation = childRotation;

    slVector anchorOffset, axis, childOffset, childLocation;
    slVectorXform(&parentRotation, parentPoint, &anchorOffset);
    slVectorXform(&parentRotation, normal, &axis);
    slVectorNormalize(&axis);
    slVectorXform(&childRotation, childPoint, &childOffset);
    // With the parent at the origin, no rotations, parentPoint (1, 0, 0) and childPoint (-1, 0,
    // 0), the points meet at (1, 0, 0) and the child lands at (2, 0, 0).
    slVectorAdd(&parentLocation, &anchorOffset, &childLocation);
    slVectorSub(&childLocation, &childOffset, &childLocation);
    child->position.location = childLocation;
    placeBody(child, &childRotation, &childLocation);

    auto *joint = new slJoint;
    joint->world = world;
    world->joints.insert(joint);
    world->initialized = false;
    // A joint becomes a multibody joint only when it brings in a link that has no multibody.
    // Between two links that both have one, the same or different, it stays a plain joint, which
    // slMbLinkFindMultibody may promote later. When neither link has one, both are picked up once
    // a multibody is made from either.
    if (!child->multibody || (parent && !parent->multibody)) {
        if (child->multibody) {
            if (parent) parent->multibody = child->multibody;
        } else if (parent) {
            child->multibody = parent->multibody;
        }
        joint->isMbJoint = 1;
    }

    dWorldID ode = world->odeWorld;
    dBodyID childBody = child->body, parentBody = parent ? parent->body : nullptr;
    switch (type) {
        case JT_REVOLUTE:
            joint->odeJoint = dJointCreateHinge(ode, world->jointGroup);
            break;
        case JT_PRISMATIC:
            joint->odeJoint = dJointCreateSlider(ode, world->jointGroup);
            // These stops hold until slMbLinkSetLimits sets others.
            dJointSetSliderParam(joint->odeJoint, dParamHiStop, kSliderDefaultStop);
            dJointSetSliderParam(joint->odeJoint, dParamLoStop, -kSliderDefaultStop);
            break;
        case JT_BALL:
            joint->odeJoint = dJointCreateBall(ode, world->jointGroup);
            // ODE's ball joint has no limits or motor of its own, so an angular motor between the
            // same two bodies supplies them.
            joint->odeMotor = dJointCreateAMotor(ode, world->jointGroup);
            dJointAttach(joint->odeMotor, childBody, parentBody);
            break;
        case JT_UNIVERSAL:
            joint->odeJoint = dJointCreateUniversal(ode, world->jointGroup);
            joint->odeMotor = dJointCreateAMotor(ode, world->jointGroup);
            // In Euler mode ODE works out the middle axis itself, so only axes 0 and 2 are set for
            // a universal joint, here and in the functions that set its speed and limits.
            dJointSetAMotorMode(joint->odeMotor, dAMotorEuler);
            dJointAttach(joint->odeMotor, childBody, parentBody);
            break;
        default:
            joint->odeJoint = dJointCreateFixed(ode, world->jointGroup);
            break;
    }
    // The child is ODE's first body and the parent its second, which decides the sign of angles
    // and speeds. slMbSetJointLinkPoints has to attach in the same order.
    dJointAttach(joint->odeJoint, childBody, parentBody);

    slVector anchor;
    // The parent's point in world coordinates, where the child's point now lies too.
    slVectorAdd(&parentLocation, &anchorOffset, &anchor);
    switch (type) {
        case JT_REVOLUTE:
            dJointSetHingeAxis(joint->odeJoint, axis.x, axis.y, axis.z);
            break;
        case JT_PRISMATIC:
            dJointSetSliderAxis(joint->odeJoint, axis.x, axis.y, axis.z);
            break;
        case JT_BALL:
            dJointSetAMotorNumAxes(joint->odeMotor, 3);
            // In this mode all three axes are given. Each is fixed to the first body, the child,
            // and turns with it.
            dJointSetAMotorAxis(joint->odeMotor, 0, 1, 1, 0, 0);
            dJointSetAMotorAxis(joint->odeMotor, 1, 1, 0, 1, 0);
            dJointSetAMotorAxis(joint->odeMotor, 2, 1, 0, 0, 1);
            break;
        case JT_UNIVERSAL: {
            slVector second;
            // The two axes of a universal joint must be perpendicular, which the cross product
            // ensures.
            slVectorCross(&anchorOffset, &axis, &second);
            slVectorNormalize(&second);
            // An anchor on the axis itself leaves the second axis free to choose.
            if (slVectorLength(&second) == 0.0) second = perpendicular(axis);
            dJointSetUniversalAxis1(joint->odeJoint, axis.x, axis.y, axis.z);
            dJointSetUniversalAxis2(joint->odeJoint, second.x, second.y, second.z);
            // Euler mode wants axis 0 fixed to the first body and axis 2 to the second.
            dJointSetAMotorAxis(joint->odeMotor, 0, 1, axis.x, axis.y, axis.z);
            dJointSetAMotorAxis(joint->odeMotor, 2, 2, second.x, second.y, second.z);
            break;
        }
        default:
            break;
    }
    // setAnchor chooses its ODE call by this field, so it is set first.
    joint->type = static_cast<unsigned char>(type);
    setAnchor(joint, anchor);

    if (parent) slStackPush(parent->outJoints, joint);
    slStackPush(child->inJoints, joint);
    joint->parent = parent;
    joint->child = child;
    // The update walks the stacks and reads the joint's ends, so it can only run once they are
    // filled in. The second call covers a plain joint between two different multibodies.
    if (parent && parent->multibody) slMultibodyUpdate(parent->multibody);
    if (child->multibody && (!parent || child->multibody != parent->multibody))
        slMultibodyUpdate(child->multibody);
    return joint;
}

// Takes the joint out of the simulation but keeps the record, with null ends and null ODE joints.
// A second call returns at once, and the functions that set or read a joint test odeJoint for this
// case. slFreeLink relies on it, as the joint may still be referred to elsewhere.
void slJointBreak(slJoint *joint) {
    slLink *parent = joint->parent, *child = joint->child;
    if (!parent && !child) return;
    joint->world->initialized = false;
    if (parent) slStackRemove(parent->outJoints, joint);
    if (child) slStackRemove(child->inJoints, joint);
    // ODE ignores dJointDestroy for a joint that belongs to a group; detaching it first releases
    // the bodies in that case too.
    dJointAttach(joint->odeJoint, nullptr, nullptr);
    dJointDestroy(joint->odeJoint);
    if (joint->odeMotor) {
        dJointAttach(joint->odeMotor, nullptr, nullptr);
        dJointDestroy(joint->odeMotor);
    }
    joint->odeJoint = joint->odeMotor = nullptr;
    joint->parent = joint->child = nullptr;

    slMultibody *parentBody = parent ? parent->multibody : nullptr,
                *childBody = child ? child->multibody : nullptr;
    // The joint is already out of both stacks, so the rebuilt lists leave out whatever it alone
    // connected.
    if (parentBody) slMultibodyUpdate(parentBody);
    if (childBody && childBody != parentBody) slMultibodyUpdate(childBody);

    for (slLink *link : {parent, child}) {
        if (!link || !link->multibody || slInList(link->multibody->links, link)) continue;
        // A cut-off part either comes back through another joint or loses its membership. In a
        // chain A-B-C with root A, breaking A-B leaves only A in the list; B finds no other way
        // back, so B and C are cleared.
        if (slMultibody *found = slMbLinkFindMultibody(link))
            slMultibodyUpdate(found);
        else
            slNullOrphanMultibodies(link);
    }
}

void slJointDestroy(slJoint *joint) {
    if (!joint) return;
    slHandleForget(joint);
    // Breaking needs the joint's world and ends, so it comes before the record is deleted.
    slJointBreak(joint);
    if (joint->world) joint->world->joints.erase(joint);
    delete joint;
}

void slSetJointVelocity(slJoint *joint, const slVector *velocity) {
    // Hinges and sliders get this speed from slMbApplyJointControls, which may add the spring's
    // share. Ball and universal joints have it set on their motors at once.
    joint->targetSpeed = velocity->x;
    if (!joint->odeJoint) return;
    if (joint->type == JT_BALL) {
        setMotorParam(joint->odeMotor, dParamVel, {{0, velocity->x}, {1, velocity->y}, {2, velocity->z}});
    } else if (joint->type == JT_UNIVERSAL) {
        // A universal joint's second speed goes to motor axis 2, because axis 1 is the middle one
        // that ODE computes.
        setMotorParam(joint->odeMotor, dParamVel, {{0, velocity->x}, {2, velocity->y}});
    }
}

// A single rate exists only for hinges and sliders; other types and broken joints answer 0.
double slGetJointVelocity(slJoint *joint) {
    if (!joint->odeJoint) return 0;
    if (joint->type == JT_REVOLUTE) return dJointGetHingeAngleRate(joint->odeJoint);
    if (joint->type == JT_PRISMATIC) return dJointGetSliderPositionRate(joint->odeJoint);
    return 0;
}

void slGetJointPosition(slJoint *joint, slVector *out) {
    // A broken joint, like a fixed one below, leaves the output untouched, so the caller should
    // set it beforehand.
    if (!joint->odeJoint) return;
    switch (joint->type) {
        case JT_REVOLUTE:
            slVectorSet(out, dJointGetHingeAngle(joint->odeJoint), 0, 0);
            break;
        case JT_PRISMATIC:
            slVectorSet(out, dJointGetSliderPosition(joint->odeJoint), 0, 0);
            break;
        case JT_BALL:
        case JT_UNIVERSAL:
            slVectorSet(out, dJointGetAMotorAngle(joint->odeMotor, 0),
                        dJointGetAMotorAngle(joint->odeMotor, 1), dJointGetAMotorAngle(joint->odeMotor, 2));
            break;
        default:
            break;
    }
}

// Hinges and sliders use only the x components, universal joints x and y, and ball joints all
// three. Angles are in radians, as ODE takes them.
void slMbLinkSetLimits(slJoint *joint, const slVector *min, const slVector *max) {
    if (!joint->odeJoint) return;
    switch (joint->type) {
        case JT_REVOLUTE:
            dJointSetHingeParam(joint->odeJoint, dParamStopERP, kJointStopERP);
            dJointSetHingeParam(joint->odeJoint, dParamLoStop, min->x);
            dJointSetHingeParam(joint->odeJoint, dParamHiStop, max->x);
            break;
        case JT_PRISMATIC:
            dJointSetSliderParam(joint->odeJoint, dParamStopERP, kJointStopERP);
            dJointSetSliderParam(joint->odeJoint, dParamLoStop, min->x);
            dJointSetSliderParam(joint->odeJoint, dParamHiStop, max->x);
            break;
        case JT_BALL: {
            // The middle Euler angle must stay short of a quarter turn.
            const double limit = 1.5697963267948967;
            // The bound is 0.001 below half of pi, so a requested maximum of 2 is cut to about
            // 1.5698.
            double maxY = std::min(max->y, limit), minY = std::max(min->y, -limit);
            setMotorParam(joint->odeMotor, dParamLoStop, {{0, min->x}, {1, minY}, {2, min->z}});
            setMotorParam(joint->odeMotor, dParamStopERP,
                          {{0, kJointStopERP}, {1, kJointStopERP}, {2, kJointStopERP}});
            setMotorParam(joint->odeMotor, dParamHiStop, {{0, max->x}, {1, maxY}, {2, max->z}});
            break;
        }
        case JT_UNIVERSAL:
            setMotorParam(joint->odeMotor, dParamLoStop, {{0, min->x}, {2, min->y}});
            setMotorParam(joint->odeMotor, dParamStopERP, {{0, kJointStopERP}, {2, kJointStopERP}});
            setMotorParam(joint->odeMotor, dParamHiStop, {{0, max->x}, {2, max->y}});
            break;
        default:
            break;
    }
}

// This is the most the joint's motor may use to reach its target speed: a torque, or a force for a
// slider. Each motor axis of a ball or universal joint gets the full amount, and 0 turns the motor
// off.
void slMbLinkSetMaxTorque(slJoint *joint, double strength) {
    if (!joint->odeJoint) return;
    switch (joint->type) {
        case JT_REVOLUTE:
            dJointSetHingeParam(joint->odeJoint, dParamFMax, strength);
            break;
        case JT_PRISMATIC:
            dJointSetSliderParam(joint->odeJoint, dParamFMax, strength);
            break;
        case JT_BALL:
            setMotorParam(joint->odeMotor, dParamFMax, {{0, strength}, {1, strength}, {2, strength}});
            break;
        case JT_UNIVERSAL:
            setMotorParam(joint->odeMotor, dParamFMax, {{0, strength}, {2, strength}});
            break;
        default:
            break;
    }
}

void slMbSetJointNormal(slJoint *joint, const slVector *normal) {
    // ODE takes the axis in world coordinates for the bodies as they now lie. A zero vector gives
    // no direction and is ignored.
    if (!joint->odeJoint || slVectorLength(normal) == 0.0) return;
    if (joint->type == JT_REVOLUTE)
        dJointSetHingeAxis(joint->odeJoint, normal->x, normal->y, normal->z);
    else if (joint->type == JT_PRISMATIC)
        dJointSetSliderAxis(joint->odeJoint, normal->x, normal->y, normal->z);
}

// Parent and child get opposite torques about the hinge's world axis. dBodySetTorque replaces the
// torque collected so far for the step, so the order relative to slMbApplyForce matters.
void slApplyRevoluteTorque(slJoint *joint, double torque) {
    if (joint->type != JT_REVOLUTE || !joint->odeJoint) return;
    dVector3 axis;
    dJointGetHingeAxis(joint->odeJoint, axis);
    if (joint->parent)
        dBodySetTorque(joint->parent->body, torque * axis[0], torque * axis[1], torque * axis[2]);
    if (joint->child)
        dBodySetTorque(joint->child->body, -torque * axis[0], -torque * axis[1], -torque * axis[2]);
}

// Moves the joint's attachment points without making a new joint. The child is put into its
// reference pose while the joint is attached again, and then gets its own rotation back.
void slMbSetJointLinkPoints(slJoint *joint, const slVector *parentPoint, const slVector *childPoint,
                            const slMatrix *rotation) {
    slLink *parent = joint->parent, *child = joint->child;
    if (!child || !joint->odeJoint) return;
    if (parent) {
        slMbLinkUpdatePositions(parent);
        placeBody(parent, &parent->position.rotation, &parent->position.location);
    }
    dMatrix3 savedRotation;
    // ODE returns a pointer into the body, which placeBody is about to overwrite, so the 12 values
    // (three padded rows) are copied.
    std::copy_n(dBodyGetRotation(child->body), 12, savedRotation);

    slMatrix parentRotation, turned;
    slVector parentLocation, anchorOffset, anchor, offset, location;
    parentFrame(parent, &parentRotation, &parentLocation);
    slMatrixMulMatrix(&parentRotation, rotation, &turned);
    slVectorXform(&parentRotation, parentPoint, &anchorOffset);
    slVectorAdd(&parentLocation, &anchorOffset, &anchor);

    // Detached before the child is moved, and attached again only once it stands in the reference
    // pose.
    dJointAttach(joint->odeJoint, nullptr, nullptr);
    slVectorXform(&turned, childPoint, &offset);
    slVectorSub(&anchor, &offset, &location);
    placeBody(child, &turned, &location);
    // Attached in the order the joint was made with, so that angles, limits
    // and motor axes keep their meaning.
    dJointAttach(joint->odeJoint, child->body, parent ? parent->body : nullptr);
    setAnchor(joint, anchor);

    dBodySetRotation(child->body, savedRotation);
    // The location is worked out anew for the child's own rotation so that its point still meets
    // the anchor. With the anchor at (1, 0, 0), childPoint (-1, 0, 0) and a half turn about z, the
    // offset is (1, 0, 0) and the child sits at the origin.
    slVectorXform(&child->position.rotation, childPoint, &offset);
    slVectorSub(&anchor, &offset, &child->position.location);
    const slVector &l = child->position.location;
    dBodySetPosition(child->body, l.x, l.y, l.z);
}

// ---- self-collision ----

namespace {

int entryOf(const slLink *link) {
    // With a first entry of 10, the link of index 2 has entry 12. The link must belong to a
    // multibody, which touches checks before calling.
    return link->multibody->firstEntry + link->index;
}

bool touches(slWorld *world, slLink *a, slLink *b, bool checkFlags) {
    if (!a->multibody || !b->multibody || a == b) return false;
    int ea = entryOf(a), eb = entryOf(b);
    slVclipData *data = world->clipData;
    // A link whose entry lies beyond the collision data has no shape there to test.
    if (ea >= data->entryCount || eb >= data->entryCount || ea == eb) return false;
    // With checkFlags, pairs barred from detection, such as the jointed neighbours handled by
    // slIgnoreAdjacent, count as not touching.
    if (checkFlags && !(slPairFlags(data, ea, eb) & PF_DETECT)) return false;
    // A pair that is not a candidate has no record: the test starts from the
    // shapes' first features.
    slPairEntry fresh;
    slPairEntry *pair = slFindPair(data, ea, eb);
    if (!pair) {
        // The higher entry comes first, in the features as in the call to slTestPair: for entries
        // 3 and 7, feature1 belongs to 7 whichever way round the links were given.
        int hi = std::max(ea, eb), lo = std::min(ea, eb);
        slShape *s1 = data->shapes[static_cast<size_t>(hi)], *s2 = data->shapes[static_cast<size_t>(lo)];
        fresh.feature1 = s1 && !s1->features.empty() ? s1->features[0] : nullptr;
        fresh.feature2 = s2 && !s2->features.empty() ? s2->features[0] : nullptr;
        pair = &fresh;
    }
    return slTestPair(pair, data, std::max(ea, eb), std::min(ea, eb), nullptr) == CT_PENETRATE;
}

}  // namespace

int slLinkCheckSelfPenetration(slWorld *world, slLink *link) {
    // The entries and the pair records come from the collision data, so it is rebuilt first if a
    // joint, link or shape has changed since.
    if (!world->initialized) slInitWorld(world);
    if (!link->multibody) return 0;
    // The walk follows all joints, so links of other multibodies joined to this one are tested as
    // well. The loop stops at the first hit.
    slList *reachable = slMbLinkList(link, nullptr, 0);
    int result = 0;
    for (slList *cell = reachable; cell && !result; cell = cell->next) {
        if (touches(world, link, linkAt(cell), true)) result = 1;
    }
    slListFree(reachable);
    return result;
}

int slMultibodyCheckSelfPenetration(slWorld *world, slMultibody *multibody) {
    if (!world->initialized) slInitWorld(world);
    for (slList *a = multibody->links; a; a = a->next) {
        for (slList *b = multibody->links; b; b = b->next) {
            // Passing false leaves the pair flags out, so this tests every two links of the
            // multibody, jointed neighbours included.
            if (a != b && touches(world, linkAt(a), linkAt(b), false)) return 1;
        }
    }
    return 0;
}
