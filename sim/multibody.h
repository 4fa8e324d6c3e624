// Multibodies: trees (or graphs) of rigid links joined by joints. Every link
// is one ODE body with its shape's mass and inertia; every joint one ODE
// joint. A multibody enters the world as one world object through its root;
// `links` lists the root and every link reachable from it through joints
// marked isMbJoint, and each link's `index` is its place in that list, which
// the collision data uses to number the link's entry (firstEntry + index).
//
// A multibody is either simulated by ODE (`simulate`) or kinematic: then the
// world's integrator moves its root from the double-buffered state below.
#pragma once

#include <array>
#include <vector>

#include "util/list.h"
#include "util/quat.h"
#include "util/stack.h"

// ODE's records, seen only through pointers outside sim (sim/ode.h).
struct dxBody;
struct dxJoint;

struct slShape;
struct slWorld;
struct slMultibody;
struct slVclipData;

enum slJointType : unsigned char {
    JT_REVOLUTE = 1,
    JT_PRISMATIC = 2,
    JT_BALL = 3,
    JT_UNIVERSAL = 4,
    JT_FIX = 5,
};

struct slLink {
    slMultibody *multibody = nullptr;
    slWorld *world = nullptr;  // the world that owns the link
    slVector color = {-1, -1, -1};
    int index = 0;
    dxBody *body = nullptr;
    slPosition position = {};
    slVector force = {0, 0, 0};
    signed char texture = -1;
    int textureScale = 16;
    slShape *shape = nullptr;      // one reference held
    slStack *inJoints = nullptr;   // joints in which this link is the child
    slStack *outJoints = nullptr;  // joints in which this link is the parent
    slVector max = {0, 0, 0};
    slVector min = {0, 0, 0};
    double mu = 0.25;
    double e = 0.15;
    double eT = -0.15;
    int lightExposure = 0;
    void *userData = nullptr;
};

struct slJoint {
    slWorld *world = nullptr;  // the world that owns the record
    slLink *parent = nullptr;
    slLink *child = nullptr;
    dxJoint *odeJoint = nullptr;
    dxJoint *odeMotor = nullptr;
    double damping = 0;
    double springConstant = 0;
    double springMax = 0;
    double springMin = 0;
    double targetSpeed = 0;
    unsigned char type = 0;
    unsigned char isMbJoint = 0;
    void *userData = nullptr;
};

// Offsets into a kinematic state vector.
enum {
    MB_STATE_ROTATION = 0,  // quaternion x, y, z, w
    MB_STATE_LOCATION = 4,
    MB_STATE_ANGULAR_VELOCITY = 7,
    MB_STATE_VELOCITY = 10,
    MB_STATE_VALUES = 13,
};

struct slMultibody {
    slWorld *world = nullptr;
    slLink *root = nullptr;
    signed char integrationState = -1;  // 1 integrate, 0 idle, -1 copy the state once
    slList *links = nullptr;
    slVector rotationalAcceleration = {0, 0, 0};
    slVector acceleration = {0, 0, 0};
    slVector angularVelocity = {0, 0, 0};
    slVector velocity = {0, 0, 0};
    int stateSize = 104;
    std::array<std::vector<double>, 2> states;
    int currentState = 0;
    char *label = nullptr;
    double mass = 0;
    int firstEntry = 0;
    bool simulate = false;
    bool handleSelfCollisions = false;
    int linkCount = 0;
};

// ---- links and multibodies ----

slLink *slNewMbLink(slShape *shape, slWorld *world);
// Breaks every joint of the link (the joint records stay with their owners),
// then frees the link.
void slFreeLink(slLink *link);
slMultibody *slInitMultibody(slWorld *world, slLink *root);
void slFreeMultibody(slMultibody *multibody);
void slMultibodyUpdate(slMultibody *multibody);
// The list extended by every link reachable from the link through joints
// (only multibody joints when mbJointsOnly is set), each once.
slList *slMbLinkList(slLink *link, slList *list, int mbJointsOnly);
slMultibody *slMbLinkFindMultibody(slLink *link);
void slNullOrphanMultibodies(slLink *link);
void slMbLinkSetShape(slLink *link, slShape *shape);
void slMultibodySetLabel(slMultibody *multibody, const char *text);
int slInitShapeList(slShape **shapes, slPosition **positions, slMultibody *multibody);
slList *slMbAllCallbackData(slMultibody *multibody);

// ---- motion and forces ----

void slMbUpdatePositions(slMultibody *multibody);
void slMbLinkUpdatePositions(slLink *link);
void slMbApplyJointControls(slMultibody *multibody);
// Either of location and rotation may be null.
int slPositionMultibody(slMultibody *multibody, const slVector *location, const slMatrix *rotation);
void slMultibodyOffsetPosition(slMultibody *multibody, const slVector *offset);
void slMbRotate(slMultibody *multibody, const slMatrix *rotation);
void slSetLinkLocation(slLink *link, const slVector *location);
void slSetLinkRotation(slLink *link, const slMatrix *rotation);
// Either vector may be null.
void slSetVelocity(slMultibody *multibody, const slVector *velocity, const slVector *angularVelocity);
void slSetAcceleration(slMultibody *multibody, const slVector *acceleration,
                       const slVector *rotationalAcceleration);
void slMbGetVelocity(slMultibody *multibody, slVector *velocity, slVector *angularVelocity);
void slMbApplyForce(slLink *link, const slVector *force, const slVector *torque);
void slMbEnableSimulation(slMultibody *multibody);
void slMbDisableSimulation(slMultibody *multibody);
void slMbComputeVelocities(slMultibody *multibody, double *state);
void slUpdateBoundingBox(slMultibody *multibody);

// ---- joints ----

// A new joint holding the child to the parent (or, without a parent, to the
// environment), or null when the child is null, the normal is zero, or a
// parentless joint is asked for a child that belongs to no multibody. The
// normal is negated in place.
slJoint *slLinkMbLinks(slWorld *world, slLink *parent, slLink *child, int type, slVector *normal,
                       const slVector *parentPoint, const slVector *childPoint, const slMatrix *rotation);
void slJointBreak(slJoint *joint);
void slJointDestroy(slJoint *joint);
void slSetJointVelocity(slJoint *joint, const slVector *velocity);
double slGetJointVelocity(slJoint *joint);
void slGetJointPosition(slJoint *joint, slVector *out);
void slMbLinkSetLimits(slJoint *joint, const slVector *min, const slVector *max);
void slMbLinkSetMaxTorque(slJoint *joint, double strength);
void slMbSetJointNormal(slJoint *joint, const slVector *normal);
// Torque about a hinge's current axis: the parent's body gets +torque, the
// child's -torque, replacing what was accumulated for the step. Other joint
// types, and a broken hinge, are left alone.
void slApplyRevoluteTorque(slJoint *joint, double torque);
void slMbSetJointLinkPoints(slJoint *joint, const slVector *parentPoint, const slVector *childPoint,
                            const slMatrix *rotation);

// ---- self-collision ----

void slIgnoreAdjacent(slMultibody *multibody, int firstEntry, slVclipData *data);
int slLinkCheckSelfPenetration(slWorld *world, slLink *link);
int slMultibodyCheckSelfPenetration(slWorld *world, slMultibody *multibody);
