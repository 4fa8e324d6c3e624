/*
 * Builds small trees of links and joints in a fresh world and checks what comes back, both in the
 * library's own records and in the ODE bodies, joints and motors behind them. A test makes its
 * links and joints through the fixture, which remembers them for cleanup, and often hands the
 * multibody to the world. Motion is checked in two modes: kinematic, where velocities given to the
 * multibody move the tree, and simulated, where ODE moves the bodies, with some tests crossing
 * between them. Many expected numbers rest on unit cubes joined at opposite faces, whose centres
 * then lie 1 apart.
 */
#include "sim/multibody.h"
#include "sim/ode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim/shape.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "tests/unit/message_capture.h"
#include "util/handle.h"

namespace {

using orvextest::MessageCapture;

// gtest makes a new object of this type for each test, so the world and both lists start fresh.
// The lists hold what TearDown has to free; a link or joint made without the helpers is left to
// the test or to slFreeWorld.
struct MultibodyTest : testing::Test {
    slWorld *world = slNewWorld();
    std::vector<slLink *> links;
    std::vector<slJoint *> joints;

    // A link made here is freed by TearDown, so a test must not free it as well. The link takes
    // its own reference on the shape, and the caller still has to drop the one it got by creating
    // the shape.
    slLink *newLink(slShape *shape) {
        slLink *link = slNewMbLink(shape, world);
        links.push_back(link);
        return link;
    }
    slLink *newCubeLink() {
        slVector size = {1, 1, 1};
        slShape *cube = slNewCube(&size, 1.0);
        slLink *link = newLink(cube);
        // Drops the creator's reference, which leaves the link as the cube's only holder; the
        // reference count of 1 expected in the first test depends on this.
        slFreeShape(cube);
        return link;
    }
    // A multibody that the world owns from now on.
    slMultibody *newMultibody(slLink *root) {
        slMultibody *multibody = slInitMultibody(world, root);
        // From here slFreeWorld frees the multibody through its world object, so a test that uses
        // this helper does not call slFreeMultibody on the result.
        slAddObject(world, multibody, WO_MULTIBODY, nullptr);
        return multibody;
    }
    // The points are given in each link's own frame and are made to coincide. With an unturned
    // parent the child's centre lands at parent centre + parentPoint - childPoint: for (0.5, 0, 0)
    // and (-0.5, 0, 0) that is 1 along x. The result is null when the joint is refused.
    slJoint *join(slLink *parent, slLink *child, int type, slVector normal, slVector parentPoint,
                  slVector childPoint) {
        slMatrix identity;
        slMatrixIdentity(&identity);
        slJoint *joint =
            slLinkMbLinks(world, parent, child, type, &normal, &parentPoint, &childPoint, &identity);
        // A refused joint is not recorded, so TearDown never hands a null to slJointDestroy.
        if (joint) joints.push_back(joint);
        return joint;
    }

    void TearDown() override {
        // Freeing a link breaks its joints but leaves their records, so the records are destroyed
        // next. The world goes last because it frees whatever is still in it; freed first, it
        // would leave both lists pointing at dead records.
        for (slLink *link : links) slFreeLink(link);
        for (slJoint *joint : joints) slJointDestroy(joint);
        slFreeWorld(world);
    }
};

TEST_F(MultibodyTest, NewLinkTakesItsShapesMass) {
    slLink *link = newCubeLink();
    dMass mass;
    dBodyGetMass(link->body, &mass);
    // A unit cube of density 1 has mass 1 and a moment of 1 * (1 + 1) / 12 = 1/6 about each axis.
    // ODE stores the tensor as three rows of four values, so the diagonal sits at 0, 5 and 10, and
    // index 1 is an off-diagonal term.
    EXPECT_NEAR(mass.mass, 1.0, 1e-12);
    EXPECT_NEAR(mass.I[0], 1.0 / 6, 1e-12);
    EXPECT_NEAR(mass.I[5], 1.0 / 6, 1e-12);
    EXPECT_NEAR(mass.I[10], 1.0 / 6, 1e-12);
    EXPECT_EQ(mass.I[1], 0.0);
    EXPECT_EQ(link->mu, 0.25);
    EXPECT_EQ(link->e, 0.15);
    EXPECT_EQ(link->shape->referenceCount, 1);
    EXPECT_EQ(link->multibody, nullptr);
}

TEST_F(MultibodyTest, MasslessShapeGetsADefaultMass) {
    // The second argument is the sphere's mass, here 0. ODE needs a positive mass for a body, so
    // the link has to get another one, and the message tells the user about it.
    slShape *weightless = slNewSphere(1, 0);
    // Has to exist before the link is made, since it collects only what is shown during its own
    // lifetime.
    MessageCapture messages;
    slLink *link = newLink(weightless);
    slFreeShape(weightless);
    EXPECT_NE(messages.text.find("has no usable mass"), std::string::npos);
    dMass mass;
    dBodyGetMass(link->body, &mass);
    EXPECT_GT(mass.mass, 0);
}

// Follows integrationState through three values: -1 after a change that one more step has to
// settle, 0 at rest, and 1 while a velocity or an acceleration moves the body.
TEST_F(MultibodyTest, KinematicMotionStartsAndStops) {
    slLink *root = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    EXPECT_EQ(multibody->integrationState, -1);
    int error = 0;
    // The two numbers are the time to run and the length of one step, so this is a single step,
    // enough to turn -1 into 0.
    slRunWorld(world, 0.1, 0.1, &error);
    EXPECT_EQ(multibody->integrationState, 0);

    slVector velocity = {1, 0, 0};
    slSetVelocity(multibody, &velocity, nullptr);
    EXPECT_EQ(multibody->integrationState, 1);
    for (int step = 1; step <= 3; step++) {
        slRunWorld(world, 0.1, 0.1, &error);
        // Each round is one step of 0.1 at speed 1, so x reads 0.1, 0.2 and then 0.3.
        EXPECT_NEAR(root->position.location.x, 0.1 * step, 1e-12);
    }
    slVector still = {0, 0, 0};
    slSetVelocity(multibody, &still, nullptr);
    EXPECT_EQ(multibody->integrationState, -1);
    slRunWorld(world, 0.1, 0.1, &error);
    EXPECT_EQ(multibody->integrationState, 0);
    double x = root->position.location.x;
    slRunWorld(world, 0.5, 0.1, &error);
    // Five more steps at rest must leave the root exactly where it was, hence the comparison
    // without a tolerance.
    EXPECT_EQ(root->position.location.x, x);

    // A turn about y at pi/2 per second for one second.
    slVector spin = {0, std::numbers::pi / 2, 0};
    slSetVelocity(multibody, nullptr, &spin);
    slRunWorld(world, 1.0, 0.001, &error);
    // A quarter turn about +y takes (1, 0, 0) to (0, 0, -1). The tolerance of 1e-3 leaves room for
    // the error built up over 1000 steps.
    slVector forward = {1, 0, 0}, turned;
    slVectorXform(&root->position.rotation, &forward, &turned);
    EXPECT_NEAR(turned.z, -1, 1e-3);

    // A body that still accelerates keeps moving when its velocities are
    // set to zero.
    slVector fall = {0, -2, 0};
    slSetAcceleration(multibody, &fall, nullptr);
    slSetVelocity(multibody, &still, &still);
    EXPECT_EQ(multibody->integrationState, 1);
    double y = root->position.location.y;
    slRunWorld(world, 1.0, 0.01, &error);
    // 100 steps of 0.01 from rest, each moving by the velocity at its start, give -2 * 0.01 * 0.01
    // * (0 + 1 + ... + 99) = -0.99, while the exact fall is -1. The tolerance of 0.02 admits both.
    EXPECT_NEAR(root->position.location.y - y, -0.5 * 2 * 1.0 * 0.99, 0.02);
}

TEST_F(MultibodyTest, KinematicLinksFollowTheRoot) {
    slLink *root = newCubeLink(), *arm = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    join(root, arm, JT_FIX, {0, 1, 0}, {0.5, 0, 0}, {-0.5, 0, 0});
    int error = 0;
    slRunWorld(world, 0.1, 0.1, &error);
    EXPECT_NEAR(arm->position.location.x, 1.0, 1e-12);

    slVector velocity = {0, 0, 2};
    slSetVelocity(multibody, &velocity, nullptr);
    slRunWorld(world, 1.0, 0.1, &error);
    EXPECT_NEAR(root->position.location.z, 2.0, 1e-9);
    EXPECT_NEAR(arm->position.location.z, 2.0, 1e-9);
    EXPECT_NEAR(arm->position.location.x, 1.0, 1e-9);

    // A quarter turn about y swings the arm from +x to -z of the root.
    slVector still = {0, 0, 0}, spin = {0, std::numbers::pi / 2, 0};
    // The linear velocity is set to zero together with the new spin; otherwise the root would go
    // on sliding along z at 2.
    slSetVelocity(multibody, &still, &spin);
    slRunWorld(world, 1.0, 0.0001, &error);
    EXPECT_NEAR(arm->position.location.x - root->position.location.x, 0.0, 1e-3);
    EXPECT_NEAR(arm->position.location.z - root->position.location.z, -1.0, 1e-3);
    // The angle may be off by up to 1e-3, but the distance is held to 1e-9: the arm is carried
    // rigidly, so integration error may show in the direction and not in the length.
    EXPECT_NEAR(slVectorDist(&arm->position.location, &root->position.location), 1.0, 1e-9);
}

TEST_F(MultibodyTest, JointPlacesTheChildAndJoinsTheMultibody) {
    slLink *root = newCubeLink(), *arm = newCubeLink();
    // The multibody holds the root alone at this point, so the counts below show that the join
    // itself brought the arm in and added its mass.
    slMultibody *multibody = newMultibody(root);
    slJoint *joint = join(root, arm, JT_REVOLUTE, {0, 0, 1}, {0.5, 0, 0}, {-0.5, 0, 0});
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->isMbJoint, 1);
    EXPECT_EQ(arm->multibody, multibody);
    EXPECT_EQ(multibody->linkCount, 2);
    EXPECT_NEAR(multibody->mass, 2, 1e-12);
    EXPECT_EQ(arm->index, 1);
    EXPECT_NEAR(arm->position.location.x, 1.0, 1e-12);
    EXPECT_NEAR(dBodyGetPosition(arm->body)[0], 1.0, 1e-12);
    // The child is ODE's first body and the parent its second. ODE measures the hinge angle
    // between the two in that order, so swapping them would flip the sign of angles and motor
    // speeds.
    EXPECT_EQ(dJointGetBody(joint->odeJoint, 0), arm->body);
    EXPECT_EQ(dJointGetBody(joint->odeJoint, 1), root->body);
    dVector3 axis;
    dJointGetHingeAxis(joint->odeJoint, axis);
    EXPECT_NEAR(axis[2], -1, 1e-12);  // the normal is negated

    // Starts at 9 so that a call which writes nothing cannot pass for a position of zero.
    slVector out = {9, 9, 9};
    slGetJointPosition(joint, &out);
    EXPECT_NEAR(out.x, 0, 1e-12);

    // Moving the joint's points keeps the order the bodies were attached in.
    slVector parentPoint = {0, 0.5, 0}, childPoint = {0, -0.5, 0};
    slMatrix identity;
    slMatrixIdentity(&identity);
    // The arm moves from beside the root to above it: y becomes 0.5 - (-0.5) = 1 and x returns to
    // 0.
    slMbSetJointLinkPoints(joint, &parentPoint, &childPoint, &identity);
    EXPECT_EQ(dJointGetBody(joint->odeJoint, 0), arm->body);
    EXPECT_NEAR(arm->position.location.y, 1.0, 1e-12);
    EXPECT_NEAR(arm->position.location.x, 0.0, 1e-12);

    MessageCapture messages;
    // Three refusals, checked by one text, so the messages must come in the order of the calls.
    // The first has no parent and a fresh link outside any multibody, the second a zero normal,
    // the third no child.
    EXPECT_EQ(join(nullptr, newCubeLink(), JT_FIX, {0, 1, 0}, {}, {}), nullptr);
    EXPECT_EQ(join(root, arm, JT_REVOLUTE, {0, 0, 0}, {}, {}), nullptr);
    EXPECT_EQ(join(root, nullptr, JT_REVOLUTE, {0, 0, 1}, {}, {}), nullptr);
    EXPECT_EQ(messages.text,
              "cannot hold a link to the world with a joint before it belongs to a multibody\n"
              "cannot create a joint around a zero axis\n"
              "cannot create a joint without a child link\n");
}

TEST_F(MultibodyTest, SpringPullsTheHingeBackIntoRange) {
    slLink *root = newCubeLink(), *arm = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    slJoint *joint = join(root, arm, JT_REVOLUTE, {0, 0, 1}, {0.5, 0, 0}, {-0.5, 0, 0});
    joint->springConstant = 2;
    joint->springMin = -0.5;
    joint->springMax = 0.5;

    // One hinge angle and the motor speed it must produce. The speed is the spring constant times
    // the way back to the nearer bound: 0.7 is 0.2 too far, giving -0.4; -0.9 is 0.4 too low,
    // giving 0.8; 0.2 lies within the range and gives 0.
    struct Case {
        double angle, speed;
    } cases[] = {{0.7, -0.4}, {0.2, 0.0}, {-0.9, 0.8}};
    for (const Case &c : cases) {
        // Turn the arm about the hinge until the joint reads the angle.
        for (double sign : {1.0, -1.0}) {
            // Which way round the joint counts as positive depends on the negated axis and the
            // body order, so both signs are tried and the one that reads back the wanted angle is
            // kept.
            slVector axis = {0, 0, 1};
            slMatrix turn;
            slRotationMatrix(&axis, sign * c.angle, &turn);
            dMatrix3 odeTurn;
            slSlToODEMatrix(&turn, odeTurn);
            // Sets an absolute rotation, so attempts and cases do not add up. The body's place is
            // left alone, since the hinge angle depends only on the two rotations.
            dBodySetRotation(arm->body, odeTurn);
            if (std::fabs(dJointGetHingeAngle(joint->odeJoint) - c.angle) < 1e-9) break;
        }
        ASSERT_NEAR(dJointGetHingeAngle(joint->odeJoint), c.angle, 1e-9);
        // Called directly and not through a world step, so the motor speed is read before ODE has
        // moved anything.
        slMbApplyJointControls(multibody);
        EXPECT_NEAR(dJointGetHingeParam(joint->odeJoint, dParamVel), c.speed, 1e-9) << c.angle;
    }
}

TEST_F(MultibodyTest, JointLimitsReachODE) {
    slLink *root = newCubeLink(), *a = newCubeLink(), *b = newCubeLink(), *c = newCubeLink();
    newMultibody(root);
    slJoint *slider = join(root, a, JT_PRISMATIC, {1, 0, 0}, {0.5, 0, 0}, {-0.5, 0, 0});
    // No limits were given, so these stops of 2 either way are the ones a new slider starts with.
    EXPECT_EQ(dJointGetSliderParam(slider->odeJoint, dParamHiStop), 2.0);
    EXPECT_EQ(dJointGetSliderParam(slider->odeJoint, dParamLoStop), -2.0);

    slJoint *ball = join(root, b, JT_BALL, {0, 1, 0}, {0, 0.5, 0}, {0, -0.5, 0});
    slVector min = {-1, -2, -3}, max = {1, 2, 3};
    slMbLinkSetLimits(ball, &min, &max);
    // The limit of 2 asked for on the middle axis is cut to pi/2 - 0.001, because the Euler angles
    // of an ODE angular motor become singular when the second reaches pi/2. The other axes keep
    // their values, as the 3 and the -1 show.
    EXPECT_EQ(dJointGetAMotorParam(ball->odeMotor, dParamHiStop2), 1.5697963267948967);
    EXPECT_EQ(dJointGetAMotorParam(ball->odeMotor, dParamLoStop2), -1.5697963267948967);
    EXPECT_EQ(dJointGetAMotorParam(ball->odeMotor, dParamHiStop3), 3.0);
    EXPECT_EQ(dJointGetAMotorParam(ball->odeMotor, dParamLoStop), -1.0);
    slMbLinkSetMaxTorque(ball, 50);
    EXPECT_EQ(dJointGetAMotorParam(ball->odeMotor, dParamFMax3), 50.0);
    slVector speed = {1, 2, 3};
    slSetJointVelocity(ball, &speed);
    EXPECT_EQ(dJointGetAMotorParam(ball->odeMotor, dParamVel2), 2.0);
    // A joint has one targetSpeed but the motor has three axes; the record keeps the x component.
    EXPECT_EQ(ball->targetSpeed, 1.0);

    // A universal joint whose anchor lies on its own axis still gets a
    // second axis at right angles.
    slJoint *universal = join(root, c, JT_UNIVERSAL, {0, 0, 1}, {0, 0, 0.5}, {0, 0, -0.5});
    ASSERT_NE(universal, nullptr);
    dVector3 second;
    dJointGetUniversalAxis2(universal->odeJoint, second);
    // Length 1 rules out a zero or unscaled axis, and a z part of 0 puts it at right angles to the
    // joint's own axis along z.
    EXPECT_NEAR(std::sqrt(second[0] * second[0] + second[1] * second[1] + second[2] * second[2]), 1.0, 1e-9);
    EXPECT_NEAR(second[2], 0.0, 1e-9);
    slMbLinkSetLimits(universal, &min, &max);
    // For a universal joint the y limit lands on the motor's third axis, where it is not cut to
    // just under pi/2 as it is for the ball: 2 stays 2.
    EXPECT_EQ(dJointGetAMotorParam(universal->odeMotor, dParamHiStop3), 2.0);
}

TEST_F(MultibodyTest, BreakingTheOnlyJointOrphansTheChild) {
    slLink *root = newCubeLink(), *arm = newCubeLink(), *hand = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    slJoint *shoulder = join(root, arm, JT_REVOLUTE, {0, 0, 1}, {0.5, 0, 0}, {-0.5, 0, 0});
    join(arm, hand, JT_REVOLUTE, {0, 0, 1}, {0.5, 0, 0}, {-0.5, 0, 0});
    EXPECT_EQ(multibody->linkCount, 3);
    slJointBreak(shoulder);
    // The hand hangs from the arm and reaches the root only through the shoulder, so both leave
    // together and the count drops from 3 to 1.
    EXPECT_EQ(multibody->linkCount, 1);
    EXPECT_EQ(arm->multibody, nullptr);
    EXPECT_EQ(hand->multibody, nullptr);
    EXPECT_EQ(root->outJoints->count, 0);
    EXPECT_EQ(shoulder->parent, nullptr);
    // Breaking twice does nothing.
    slJointBreak(shoulder);
}

TEST_F(MultibodyTest, SecondPathKeepsAPartInItsMultibody) {
    slLink *root = newCubeLink(), *other = newCubeLink(), *arm = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    slJoint *first = join(root, arm, JT_FIX, {0, 1, 0}, {0.5, 0, 0}, {-0.5, 0, 0});
    // A second multibody held to the first by a joint of its own.
    slMultibody *second = slInitMultibody(world, other);
    // Both ends already belong to a multibody, so this joint merges nothing: it is no part of
    // either tree, and each link keeps its owner.
    slJoint *bridge = join(arm, other, JT_FIX, {0, 1, 0}, {0.5, 0, 0}, {-0.5, 0, 0});
    EXPECT_EQ(bridge->isMbJoint, 0);
    EXPECT_EQ(other->multibody, second);
    // The arm loses its only tree joint. The bridge still ties it to the other link, yet that does
    // not make it a member of the second multibody.
    slJointBreak(first);
    EXPECT_EQ(arm->multibody, nullptr);
    // The other multibody is not touched by the orphaned arm.
    EXPECT_EQ(other->multibody, second);
    EXPECT_EQ(second->linkCount, 1);
    EXPECT_EQ(multibody->linkCount, 1);
    // This multibody was never given to the world as an object, so the test frees it here, while
    // its link is still alive to show the cleared pointer.
    slFreeMultibody(second);
    EXPECT_EQ(other->multibody, nullptr);
}

TEST_F(MultibodyTest, SelfCollisionRules) {
    // Radius 0.6 with centres 1 apart makes neighbours overlap by 1.2 - 1 = 0.2, while the first
    // and last ball, 2 apart, stay clear of each other.
    slShape *ball = slNewSphere(0.6, 1);
    slLink *a = newLink(ball), *b = newLink(ball), *c = newLink(ball);
    slFreeShape(ball);
    slMultibody *multibody = newMultibody(a);
    join(a, b, JT_FIX, {0, 1, 0}, {0.5, 0, 0}, {-0.5, 0, 0});
    join(b, c, JT_FIX, {0, 1, 0}, {0.5, 0, 0}, {-0.5, 0, 0});
    slInitWorld(world);
    slVclipData *data = world->clipData;
    for (int i = 1; i < 3; i++) {
        for (int j = 0; j < i; j++) EXPECT_FALSE(data->pair(i, j)->flags & PF_DETECT) << i << j;
    }
    // Each neighbour overlaps the next: only the check that ignores the
    // flags sees it.
    EXPECT_EQ(slLinkCheckSelfPenetration(world, a), 0);
    EXPECT_EQ(slMultibodyCheckSelfPenetration(world, multibody), 1);

    multibody->handleSelfCollisions = true;
    // The pair flags are worked out when the world is initialized, so the new setting has no
    // effect until this is cleared and slInitWorld runs again.
    world->initialized = false;
    slInitWorld(world);
    // Pairs held by a joint stay off even with self collisions on; only the pair without a common
    // joint is turned on.
    EXPECT_FALSE(data->pair(a->index, b->index)->flags & PF_DETECT);
    EXPECT_FALSE(data->pair(b->index, c->index)->flags & PF_DETECT);
    EXPECT_TRUE(data->pair(a->index, c->index)->flags & PF_DETECT);
    EXPECT_EQ(slLinkCheckSelfPenetration(world, a), 0);  // a and c are 2 apart
}

TEST_F(MultibodyTest, PositioningMovesEveryLink) {
    slLink *root = newCubeLink(), *arm = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    join(root, arm, JT_FIX, {0, 1, 0}, {0.5, 0, 0}, {-0.5, 0, 0});
    slVector place = {0, 5, 0};
    slVector axis = {0, 1, 0};
    slMatrix quarter;
    slRotationMatrix(&axis, std::numbers::pi / 2, &quarter);
    slPositionMultibody(multibody, &place, &quarter);
    EXPECT_NEAR(root->position.location.y, 5, 1e-12);
    // The arm's offset of (1, 0, 0) turns into (0, 0, -1) and is added to the new place, giving
    // (0, 5, -1).
    EXPECT_NEAR(arm->position.location.y, 5, 1e-12);
    EXPECT_NEAR(arm->position.location.z, -1, 1e-12);
    EXPECT_NEAR(arm->position.location.x, 0, 1e-12);
    // The kinematic state carries the root's new place.
    const double *state = multibody->states[static_cast<size_t>(multibody->currentState)].data();
    EXPECT_NEAR(state[MB_STATE_LOCATION + 1], 5, 1e-12);
    // The arm's bounds must follow at once, without a step: centre 5 plus half a side is 5.5.
    EXPECT_NEAR(arm->max.y, 5.5, 1e-12);
}

TEST_F(MultibodyTest, PhysicsHandOverKeepsThePlace) {
    slLink *root = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    slVector place = {0, 10, 0};
    slPositionMultibody(multibody, &place, nullptr);
    int error = 0;
    slRunWorld(world, 0.1, 0.1, &error);
    slMbEnableSimulation(multibody);
    slRunWorld(world, 0.5, 0.01, &error);
    double fallen = root->position.location.y;
    // The bounds are loose on purpose of the step size: under a gravity of 9.8, half a second from
    // rest means a fall of about 1.2 and a speed of about 4.9.
    EXPECT_LT(fallen, 9.5);
    slVector velocity;
    slMbGetVelocity(multibody, &velocity, nullptr);
    EXPECT_LT(velocity.y, -4);

    // Switched off, the root carries on from where ODE has it, at the
    // velocity it had (no gravity acts on a kinematic body).
    slMbDisableSimulation(multibody);
    EXPECT_LT(multibody->velocity.y, -4);
    double handedOver = dBodyGetPosition(root->body)[1], speed = dBodyGetLinearVel(root->body)[1];
    EXPECT_EQ(root->position.location.y, handedOver);
    slRunWorld(world, 0.2, 0.1, &error);
    // Two steps of 0.1 at constant speed. Any gravity still acting would show far above the
    // tolerance of 1e-12.
    EXPECT_NEAR(root->position.location.y, handedOver + 0.2 * speed, 1e-12);
}

TEST_F(MultibodyTest, PhysicsOnHandsEveryLinkTheRigidMotion) {
    // A root turned a quarter about y with an arm one unit along its x axis
    // (world -z), moving at (1, 0, 0) and spinning about world y at 2 rad/s.
    slLink *root = newCubeLink(), *arm = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    join(root, arm, JT_FIX, {0, 0, 1}, {0.5, 0, 0}, {-0.5, 0, 0});
    slVector up = {0, 1, 0}, place = {0, 3, 0};
    slMatrix quarter;
    slRotationMatrix(&up, std::numbers::pi / 2, &quarter);
    slPositionMultibody(multibody, &place, &quarter);
    slVector velocity = {1, 0, 0}, spin = {0, 2, 0}, bodySpin;
    // The angular velocity is handed over in the root's own frame, so the world spin is turned
    // back first. Here the spin lies along the turning axis and keeps its numbers.
    slVectorInvXform(&root->position.rotation, &spin, &bodySpin);
    slSetVelocity(multibody, &velocity, &bodySpin);
    slMbEnableSimulation(multibody);

    const dReal *armPlace = dBodyGetPosition(arm->body);
    EXPECT_NEAR(armPlace[0], arm->position.location.x, 1e-12);
    EXPECT_NEAR(armPlace[2], arm->position.location.z, 1e-12);
    EXPECT_NEAR(arm->position.location.z, -1, 1e-12);
    // ODE reports angular velocity in world axes, so the spin must come out as 2 about y again
    // after its way through the root's frame.
    const dReal *w = dBodyGetAngularVel(root->body), *armVelocity = dBodyGetLinearVel(arm->body);
    EXPECT_NEAR(w[1], 2, 1e-12);
    // v + w x r with r = (0, 0, -1): (1, 0, 0) + (-2, 0, 0).
    EXPECT_NEAR(armVelocity[0], -1, 1e-12);
    EXPECT_NEAR(armVelocity[2], 0, 1e-12);
}

TEST_F(MultibodyTest, NewMultibodyStartsWhereItsRootIs) {
    slLink *root = newCubeLink();
    // The root is moved before the multibody exists, so the kinematic state has to start from the
    // link's place; a state left at the origin would pull the root back there on the first step.
    slVector place = {2, 3, 4};
    slSetLinkLocation(root, &place);
    slMultibody *multibody = newMultibody(root);
    int error = 0;
    slRunWorld(world, 0.2, 0.1, &error);
    EXPECT_EQ(root->position.location.x, 2);
    EXPECT_EQ(root->position.location.z, 4);
    EXPECT_EQ(multibody->states[0][MB_STATE_LOCATION + 1], 3);
}

TEST_F(MultibodyTest, NewShapeRebuildsTheCollisionData) {
    slLink *root = newCubeLink();
    newMultibody(root);
    slInitWorld(world);
    ASSERT_TRUE(world->initialized);
    slShape *ball = slNewSphere(1, 1);
    slMbLinkSetShape(root, ball);
    // One reference is the test's and one is the link's; freeing the test's own leaves the ball
    // alive for the comparison below.
    EXPECT_EQ(ball->referenceCount, 2);
    slFreeShape(ball);
    // The collision data still describes the old shape, so the world must ask to be initialized
    // again before that data is used.
    EXPECT_FALSE(world->initialized);
    slInitWorld(world);
    EXPECT_EQ(world->clipData->shapes[0], ball);
}

TEST_F(MultibodyTest, CallbackDataAndLabel) {
    int rootData = 1, armData = 2, jointData = 3;
    slLink *root = newCubeLink(), *arm = newCubeLink();
    root->userData = &rootData;
    arm->userData = &armData;
    slMultibody *multibody = slInitMultibody(world, root);
    join(root, arm, JT_REVOLUTE, {0, 0, 1}, {0.5, 0, 0}, {-0.5, 0, 0})->userData = &jointData;
    slList *data = slMbAllCallbackData(multibody);
    ASSERT_EQ(slCountList(data), 3);
    // Links come first, in the order they joined, and joints follow. The entries point at locals
    // of this test, so freeing the list must free its nodes only.
    EXPECT_EQ(data->data, &rootData);
    EXPECT_EQ(data->next->data, &armData);
    EXPECT_EQ(data->next->next->data, &jointData);
    slListFree(data);

    slMultibodySetLabel(multibody, "walker");
    EXPECT_STREQ(multibody->label, "walker");
    slMultibodySetLabel(multibody, nullptr);
    EXPECT_EQ(multibody->label, nullptr);
    slFreeMultibody(multibody);
    EXPECT_EQ(root->multibody, nullptr);
    EXPECT_EQ(arm->multibody, nullptr);
}

}  // namespace

namespace {

// Runs without the fixture, because TearDown would free the links and joints before the world gets
// to do it.
TEST(WorldOwnership, FreeingTheWorldFreesWhatWasLeftInIt) {
    int handlesBefore = slHandleLiveCount();
    slWorld *world = slNewWorld();
    slVector size = {1, 1, 1};
    slShape *cube = slNewCube(&size, 1.0);
    slWorldHoldShape(world, cube);
    slWorldHoldShape(world, cube);  // held once
    EXPECT_EQ(cube->referenceCount, 2);
    slFreeShape(cube);  // the world's reference is left
    // The handle is made only to be counted: the live count at the end returns to its start only
    // if the shape is really freed. The link and joint handles below serve the same check.
    slHandleOf(SK_SHAPE, cube);

    // A multibody in the world, a free link, a broken joint and a
    // multibody whose world object is gone.
    slLink *root = slNewMbLink(cube, world), *arm = slNewMbLink(cube, world),
           *loose = slNewMbLink(cube, world);
    slHandleOf(SK_LINK, loose);
    slAddObject(world, slInitMultibody(world, root), WO_MULTIBODY, nullptr);
    slVector normal = {0, 0, 1}, point = {0, 0, 0};
    slMatrix identity;
    slMatrixIdentity(&identity);
    slJoint *joint = slLinkMbLinks(world, root, arm, JT_REVOLUTE, &normal, &point, &point, &identity);
    slHandleOf(SK_JOINT, joint);
    slLink *other = slNewMbLink(cube, world);
    slWorldObject *gone = slAddObject(world, slInitMultibody(world, other), WO_MULTIBODY, nullptr);
    slRemoveObject(world, gone);
    // Cleared so that freeing the object does not take the multibody along; it stays in the
    // world's list, which is why two are counted below.
    gone->data = nullptr;
    slFreeWorldObject(gone);
    EXPECT_EQ(world->links.size(), 4u);
    EXPECT_EQ(world->multibodies.size(), 2u);
    EXPECT_EQ(world->joints.size(), 1u);

    slFreeWorld(world);  // the sanitizers see anything left over
    EXPECT_EQ(slHandleLiveCount(), handlesBefore);
}

TEST_F(MultibodyTest, BrokenJointIgnoresItsSettings) {
    slLink *root = newCubeLink(), *arm = newCubeLink();
    newMultibody(root);
    slJoint *ball = join(root, arm, JT_BALL, {0, 0, 1}, {0.5, 0, 0}, {-0.5, 0, 0});
    ASSERT_NE(ball, nullptr);
    slJointBreak(ball);
    EXPECT_EQ(ball->odeJoint, nullptr);
    // The 7s show whether slGetJointPosition leaves its output alone when there is no ODE joint to
    // ask.
    slVector v = {1, 2, 3}, position = {7, 7, 7};
    slSetJointVelocity(ball, &v);
    slMbLinkSetLimits(ball, &v, &v);
    slMbLinkSetMaxTorque(ball, 5);
    slMbSetJointNormal(ball, &v);
    slMbSetJointLinkPoints(ball, &v, &v, &root->position.rotation);
    slApplyRevoluteTorque(ball, 1);
    slGetJointPosition(ball, &position);
    EXPECT_EQ(position.x, 7);
    EXPECT_EQ(slGetJointVelocity(ball), 0);
    // The speed is still recorded on the joint, as its x component, although there is no motor to
    // pass it to.
    EXPECT_EQ(ball->targetSpeed, 1);
}

TEST_F(MultibodyTest, LinkIsNotJoinedToItself) {
    slLink *root = newCubeLink();
    newMultibody(root);
    MessageCapture messages;
    EXPECT_EQ(join(root, root, JT_REVOLUTE, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}), nullptr);
    EXPECT_NE(messages.text.find("cannot join a link to itself"), std::string::npos);
}

TEST_F(MultibodyTest, RevoluteTorqueTurnsParentAndChildOppositeWays) {
    slLink *root = newCubeLink(), *arm = newCubeLink();
    newMultibody(root);
    slJoint *hinge = join(root, arm, JT_REVOLUTE, {0, 0, 1}, {0.5, 0, 0}, {-0.5, 0, 0});
    // ODE clears the torque it has gathered after a step, so the values are read before any step
    // is run. They must be equal and opposite, so that the hinge adds no net torque to the pair.
    slApplyRevoluteTorque(hinge, 1);
    // The normal is negated when the joint is made: the hinge axis is -z.
    EXPECT_NEAR(dBodyGetTorque(root->body)[2], -1, 1e-12);
    EXPECT_NEAR(dBodyGetTorque(arm->body)[2], 1, 1e-12);
}

}  // namespace

namespace {

// A joint made while the parent is kinematic and away from where its ODE
// body was left holds the child where the joint was made, once physics is on.
TEST_F(MultibodyTest, JointOnAMovedKinematicParentHoldsWhereItWasMade) {
    slLink *root = newCubeLink(), *arm = newCubeLink();
    slMultibody *multibody = newMultibody(root);
    slVector place = {0, 5, 0};
    slPositionMultibody(multibody, &place, nullptr);
    // The arm belongs at (0.5, 5 - 0.5 - 0.5, 0) = (0.5, 4, 0). An anchor taken from the root's
    // old ODE place at the origin would drag it away once physics runs.
    join(root, arm, JT_REVOLUTE, {0, 0, 1}, {0.5, -0.5, 0}, {0, 0.5, 0});
    EXPECT_NEAR(arm->position.location.y, 4, 1e-12);
    slVector still = {0, 0, 0};
    // Without gravity nothing should move, so any drift found below comes from the joint itself.
    slWorldSetGravity(world, &still);
    slMbEnableSimulation(multibody);
    int error = 0;
    slRunWorld(world, 0.5, 0.01, &error);
    EXPECT_NEAR(arm->position.location.y, 4, 1e-6);
    EXPECT_NEAR(arm->position.location.x, 0.5, 1e-6);
}

}  // namespace
