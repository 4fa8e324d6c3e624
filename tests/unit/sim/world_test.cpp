#include "sim/world.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <limits>
#include <string>

#include "sim/integrate.h"
#include "sim/multibody.h"
#include "sim/ode.h"
#include "sim/patch.h"
#include "sim/shape.h"
#include "sim/vclipData.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"

namespace {

using orvextest::MessageCapture;

int gCallbacks = 0;
void *gCallbackFirst = nullptr, *gCallbackSecond = nullptr;
void countCollision(void *a, void *b, int type) {
    gCallbacks++;
    gCallbackFirst = a;
    gCallbackSecond = b;
}
int alwaysHandle(void *, void *) {
    return 1;
}

struct WorldTest : testing::Test {
    slWorld *world = slNewWorld();
    ~WorldTest() override { slFreeWorld(world); }

    // A one-link kinematic multibody made of a sphere, added to the world.
    slWorldObject *addSphereBody(double radius, const slVector &location) {
        slShape *shape = slNewSphere(radius, 1.0);
        slLink *link = slNewMbLink(shape, world);
        slFreeShape(shape);
        link->position.location = location;
        dBodySetPosition(link->body, location.x, location.y, location.z);
        slMultibody *multibody = slInitMultibody(world, link);
        double *state = multibody->states[0].data();
        state[MB_STATE_LOCATION] = location.x;
        state[MB_STATE_LOCATION + 1] = location.y;
        state[MB_STATE_LOCATION + 2] = location.z;
        links.push_back(link);
        return slAddObject(world, multibody, WO_MULTIBODY, nullptr);
    }

    slWorldObject *addStationarySphere(double radius, const slVector &location) {
        slShape *shape = slNewSphere(radius, 1.0);
        slMatrix identity;
        slMatrixIdentity(&identity);
        slStationary *stationary = slNewStationary(shape, &location, &identity);
        slFreeShape(shape);
        return slAddObject(world, stationary, WO_STATIONARY, nullptr);
    }

    std::vector<slLink *> links;

    // A kinematic sphere at the origin touching the given object, the pair
    // having a collision handler.
    int firstInstance = 0, secondInstance = 0;
    slWorldObject *handledPair(slWorldObject *second, slCollisionCallback callback) {
        addSphereBody(1, {0, 0, 0})->userData = &firstInstance;
        second->userData = &secondInstance;
        world->checkCallback = alwaysHandle;
        world->collisionCallback = callback;
        return second;
    }

    void TearDown() override {
        // Multibodies do not own their links; their ODE bodies go before
        // the world.
        for (slLink *link : links) slFreeLink(link);
        slFreeWorld(world);
        world = nullptr;
    }
};

TEST_F(WorldTest, NewWorldDefaults) {
    EXPECT_FALSE(world->initialized);
    EXPECT_TRUE(world->detectCollisions);
    EXPECT_FALSE(world->resolveCollisions);
    EXPECT_EQ(world->age, 0.0);
    EXPECT_EQ(world->backgroundTexture, -1);
    EXPECT_EQ(world->fogEnd, 40.0);
    EXPECT_EQ(world->integrator, &slMbEuler);
    dVector3 gravity;
    dWorldGetGravity(world->odeWorld, gravity);
    EXPECT_DOUBLE_EQ(gravity[1], -9.81);
    EXPECT_EQ(gPhysicsError, 0);
}

TEST_F(WorldTest, RunsWholeStepsAndCountsTheTimeStepped) {
    // A body moving at 1 m/s shows how many steps ran.
    slWorldObject *object = addSphereBody(0.5, {0, 0, 0});
    slVector velocity = {1, 0, 0};
    slSetVelocity(static_cast<slMultibody *>(object->data), &velocity, nullptr);
    slLink *root = links[0];

    struct Case {
        double deltaT, stepSize, advanced, moved;
    } cases[] = {
        {1.0, 0.25, 1.0, 1.0},    {0.625, 0.25, 0.75, 0.75},
        {1.0, 0.1, 1.0, 1.0},  // ten steps, though ten times 0.1 rounds below 1
        {0.05, 0.01, 0.05, 0.05}, {0.0, 0.25, 0.0, 0.0},
        {-1.0, 0.25, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        double before = world->age, x = root->position.location.x;
        int error = 7;
        double advanced = slRunWorld(world, c.deltaT, c.stepSize, &error);
        EXPECT_NEAR(advanced, c.advanced, 1e-12) << c.deltaT;
        EXPECT_NEAR(world->age - before, c.advanced, 1e-12) << c.deltaT;
        EXPECT_NEAR(root->position.location.x - x, c.moved, 1e-12) << c.deltaT;
        EXPECT_EQ(error, 0);
    }
}

TEST_F(WorldTest, EmptyWorldStillAges) {
    int error = 1;
    EXPECT_DOUBLE_EQ(slRunWorld(world, 1.0, 0.25, &error), 1.0);
    EXPECT_DOUBLE_EQ(world->age, 1.0);
    EXPECT_EQ(error, 0);
}

TEST_F(WorldTest, StepSizeThatCannotAdvanceIsAnError) {
    MessageCapture messages;
    for (double step : {0.0, -0.1, std::nan("")}) {
        int error = 0;
        EXPECT_EQ(slRunWorld(world, 1.0, step, &error), 0.0);
        EXPECT_EQ(error, 1);
    }
    EXPECT_EQ(messages.text,
              "cannot run the world with a step size of 0\n"
              "cannot run the world with a step size of -0.1\n"
              "cannot run the world with a step size of nan\n");
    EXPECT_EQ(world->age, 0.0);
}

// A duration that can never be reached is refused like a bad step size,
// instead of stepping without end.
TEST_F(WorldTest, DurationThatCannotBeReachedIsAnError) {
    MessageCapture messages;
    for (double duration : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        int error = 0;
        EXPECT_EQ(slRunWorld(world, duration, 0.5, &error), 0.0);
        EXPECT_EQ(error, 1);
    }
    // More steps than a double counts: some would no longer change the sum.
    int error = 0;
    EXPECT_EQ(slRunWorld(world, 1e300, 0.5, &error), 0.0);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(world->age, 0.0);
    EXPECT_EQ(messages.text,
              "cannot run the world for a duration of inf\n"
              "cannot run the world for a duration of nan\n"
              "cannot run the world for 1e+300 seconds in steps of 0.5\n");
}

TEST_F(WorldTest, InitialisationDropsHolesAndPutsMultibodiesFirst) {
    slWorldObject *ground = addStationarySphere(1, {0, -5, 0});
    slWorldObject *removed = addStationarySphere(1, {9, 9, 9});
    slWorldObject *body = addSphereBody(0.5, {0, 0, 0});
    slRemoveObject(world, removed);
    slFreeWorldObject(removed);
    EXPECT_EQ(world->objects[1], nullptr);
    ASSERT_EQ(slInitWorld(world), 0);
    ASSERT_EQ(world->objects.size(), 2u);
    EXPECT_EQ(world->objects[0], body);
    EXPECT_EQ(world->objects[1], ground);
    EXPECT_EQ(world->clipData->entryCount, 2);
    // Two objects that are not multibodies never make a pair; here the
    // multibody and the stationary object keep detection.
    EXPECT_TRUE(world->clipData->pair(1, 0)->flags & PF_DETECT);
}

TEST_F(WorldTest, StationaryPairsAreNeverDetected) {
    addStationarySphere(1, {0, 0, 0});
    addStationarySphere(1, {0.5, 0, 0});
    slInitWorld(world);
    EXPECT_FALSE(world->clipData->pair(1, 0)->flags & PF_DETECT);
    EXPECT_EQ(world->clipData->candidateCount, 0);
}

// Instances of two classes: the check callback is asked once per pair of
// classes, and its answers apply to every pair of their instances.
int gChecks = 0;
int classesDiffer(void *a, void *b) {
    gChecks++;
    return *static_cast<int *>(a) / 10 != *static_cast<int *>(b) / 10;
}
const void *classOf(void *instance) {
    static const int classes[2] = {0, 1};
    return &classes[*static_cast<int *>(instance) / 10];
}

TEST_F(WorldTest, CheckCallbackIsAskedOncePerPairOfClasses) {
    int instances[6] = {0, 1, 2, 10, 11, 12};  // two of class 0 ... first digit is the class
    for (int i = 0; i < 6; i++) addSphereBody(1, {0.5 * i, 0, 0})->userData = &instances[i];
    world->detectCollisions = false;
    world->checkCallback = classesDiffer;
    world->collisionKeyCallback = classOf;
    gChecks = 0;
    slInitWorld(world);
    EXPECT_EQ(gChecks, 3);
    EXPECT_TRUE(world->detectCollisions);
    slVclipData *data = world->clipData;
    for (int a = 1; a < 6; a++) {
        for (int b = 0; b < a; b++) {
            bool differ = (a < 3) != (b < 3);
            EXPECT_EQ(slPairFlags(data, a, b) & (PF_DETECT | PF_CALLBACK),
                      differ ? PF_DETECT | PF_CALLBACK : 0)
                << a << " " << b;
        }
    }
    // Spheres 0.5 apart overlap their neighbours up to 4 away: the
    // candidates are the overlapping pairs of different classes.
    int expected = 0;
    for (int a = 1; a < 6; a++) {
        for (int b = 0; b < a; b++) expected += ((a < 3) != (b < 3)) && a - b <= 4;
    }
    EXPECT_EQ(data->candidateCount, expected);

    // Without a pair that may collide, detection stays off.
    for (int &instance : instances) instance = 0;
    world->detectCollisions = false;
    world->initialized = false;
    slInitWorld(world);
    EXPECT_FALSE(world->detectCollisions);
    EXPECT_EQ(data->candidateCount, 0);
}

// In bounds-only mode a handler is called while boxes overlap and stops as
// soon as they part, also after their ends met exactly.
TEST_F(WorldTest, BoundsOnlyCallbacksStopWhenBoxesPart) {
    slWorldObject *mover = handledPair(addSphereBody(1, {2, 0, 0}), countCollision);
    ASSERT_EQ(slWorldEnableBoundsOnlyCollisionDetection(world), 0);
    slMultibody *multibody = static_cast<slMultibody *>(mover->data);
    double *state = multibody->states[0].data();
    int error = 0;
    for (double x : {2.0, 2.5, 3.0, 2.0}) {
        // The kinematic body keeps its place: its state says where it is.
        state[MB_STATE_LOCATION] = x;
        multibody->states[1][MB_STATE_LOCATION] = x;
        links.back()->position.location.x = x;
        gCallbacks = 0;
        slRunWorld(world, 0.1, 0.1, &error);
        EXPECT_EQ(gCallbacks, x <= 2.0 ? 1 : 0) << x;
    }
}

TEST_F(WorldTest, ContactsClampDeepPenetrationAndCallBack) {
    int instanceA = 0, instanceB = 0;
    slWorldObject *ground = addStationarySphere(1, {0, 0, 0});
    slWorldObject *body = addSphereBody(1, {1.7, 0, 0});  // 0.3 deep
    ground->userData = &instanceA;
    body->userData = &instanceB;
    static_cast<slMultibody *>(body->data)->simulate = true;
    world->resolveCollisions = true;
    world->checkCallback = alwaysHandle;
    world->collisionCallback = countCollision;
    gCallbacks = 0;

    int error = 0;
    slRunWorld(world, 0.01, 0.01, &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(world->clipData->collisionCount, 1);
    slCollision *collision = world->clipData->collisions[0];
    ASSERT_EQ(collision->pointCount, 1);
    EXPECT_DOUBLE_EQ(collision->depths[0], -0.05);
    EXPECT_EQ(gCallbacks, 1);
    // entry 0 is the multibody, entry 1 the stationary sphere; the callback
    // gets the higher entry's object first.
    EXPECT_EQ(gCallbackFirst, &instanceA);
    EXPECT_EQ(gCallbackSecond, &instanceB);
}

TEST_F(WorldTest, KinematicBodiesMakeNoContactJointsButStillCallBack) {
    handledPair(addSphereBody(1, {1.5, 0, 0}), countCollision);
    gCallbacks = 0;
    int error = 0;
    slRunWorld(world, 0.1, 0.1, &error);
    EXPECT_EQ(gCallbacks, 1);
    // Depths are only clamped for contact joints.
    EXPECT_DOUBLE_EQ(world->clipData->collisions[0]->depths[0], -0.5);
}

TEST_F(WorldTest, RemovedObjectTakesNoPartAfterwards) {
    slWorldObject *other = handledPair(addSphereBody(1, {1.5, 0, 0}), countCollision);
    int error = 0;
    slRunWorld(world, 0.1, 0.1, &error);
    gCallbacks = 0;
    slRemoveObject(world, other);
    EXPECT_FALSE(world->initialized);
    // A single step rebuilds the collision data first.
    slWorldStep(world, 0.1, 0, &error);
    EXPECT_EQ(gCallbacks, 0);
    slRunWorld(world, 0.1, 0.1, &error);
    EXPECT_EQ(gCallbacks, 0);
    EXPECT_EQ(world->objects.size(), 1u);
    EXPECT_EQ(world->clipData->entryCount, 1);
    slFreeWorldObject(other);
}

slWorld *gRemovingWorld = nullptr;
slWorldObject *gToRemove = nullptr;
void removeOnCollision(void *, void *, int) {
    if (!gToRemove) return;
    slRemoveObject(gRemovingWorld, gToRemove);
    slFreeWorldObject(gToRemove);
    gToRemove = nullptr;
}

TEST_F(WorldTest, CallbackMayFreeAnObjectInTheMiddleOfARun) {
    gToRemove = handledPair(addStationarySphere(1, {1.5, 0, 0}), removeOnCollision);
    gRemovingWorld = world;
    int error = 0;
    EXPECT_NEAR(slRunWorld(world, 1.0, 0.1, &error), 1.0, 1e-12);
    EXPECT_EQ(gToRemove, nullptr);
    EXPECT_EQ(world->objects.size(), 1u);
}

TEST_F(WorldTest, SimulatedBodiesFallWithEitherStepper) {
    for (bool fast : {false, true}) {
        world->stepFast = fast;
        slWorldObject *object = addSphereBody(0.5, {0, 10, 0});
        slMultibody *multibody = static_cast<slMultibody *>(object->data);
        multibody->simulate = true;
        slLink *link = links.back();
        int error = 0;
        slRunWorld(world, 0.5, 0.01, &error);
        EXPECT_EQ(error, 0);
        // Positions are read from ODE at the start of each step, so the link
        // shows the fall of all steps but the last.
        double fallen = 10 - link->position.location.y;
        EXPECT_NEAR(fallen, 0.5 * 9.81 * 0.49 * 0.49, 0.1) << fast;
        EXPECT_LT(dBodyGetPosition(link->body)[1], link->position.location.y);
    }
}

struct GroundTest : WorldTest {
    GroundTest() {
        slVector groundSize = {10, 1, 10}, groundAt = {0, -0.5, 0};
        slShape *ground = slNewCube(&groundSize, 1);
        slMatrix identity;
        slMatrixIdentity(&identity);
        slAddObject(world, slNewStationary(ground, &groundAt, &identity), WO_STATIONARY, nullptr);
        slFreeShape(ground);
        world->resolveCollisions = true;
    }
    // A unit cube under physics, dropped from the given place.
    slLink *dropCube(const slVector &start) {
        slVector size = {1, 1, 1};
        slShape *cube = slNewCube(&size, 1);
        slLink *link = slNewMbLink(cube, world);
        slFreeShape(cube);
        links.push_back(link);
        slMultibody *multibody = slInitMultibody(world, link);
        slAddObject(world, multibody, WO_MULTIBODY, nullptr);
        slPositionMultibody(multibody, &start, nullptr);
        slMbEnableSimulation(multibody);
        return link;
    }
};

TEST_F(GroundTest, FallingCubeComesToRest) {
    slLink *link = dropCube({0, 2, 0});
    int error = 0;
    slRunWorld(world, 0.3, 0.01, &error);
    EXPECT_LT(link->position.location.y, 1.7);  // falling
    EXPECT_GT(link->position.location.y, 1.0);
    slRunWorld(world, 3.0, 0.01, &error);
    EXPECT_EQ(error, 0);
    EXPECT_NEAR(link->position.location.y, 0.5, 0.05);
    EXPECT_NEAR(link->position.location.x, 0.0, 0.05);
    const dReal *velocity = dBodyGetLinearVel(link->body);
    EXPECT_NEAR(velocity[1], 0.0, 0.05);
}

TEST_F(GroundTest, EqualCubesStack) {
    slLink *bottom = dropCube({0, 0.6, 0}), *top = dropCube({0, 1.8, 0});
    int error = 0;
    slRunWorld(world, 3.0, 0.01, &error);
    EXPECT_NEAR(bottom->position.location.y, 0.5, 0.05);
    EXPECT_NEAR(top->position.location.y, 1.5, 0.05);
}

// Both ODE steppers: the exact one and the iterative one. The iterative one
// with its three iterations leaves resting contacts a little soft and slips
// by as much with ODE's own box collider (a flush cube turns at 0.005 rad/s
// after one step and drifts 1.4 mm in 5 s there), so its bounds are wider.
struct GroundStepperTest : GroundTest, testing::WithParamInterface<bool> {
    GroundStepperTest() { world->stepFast = GetParam(); }
    double slack(double exact, double iterative) const { return GetParam() ? iterative : exact; }
};
INSTANTIATE_TEST_SUITE_P(Steppers, GroundStepperTest, testing::Values(false, true));

// A cube placed exactly flush on the ground stays where it is: the contact
// normal is the ground's, not a side face's.
TEST_P(GroundStepperTest, FlushCubeStaysStill) {
    slLink *link = dropCube({0.3, 0.5, -0.2});
    int error = 0;
    slRunWorld(world, 0.01, 0.01, &error);
    const dReal *spin = dBodyGetAngularVel(link->body);
    EXPECT_LT(std::sqrt(spin[0] * spin[0] + spin[1] * spin[1] + spin[2] * spin[2]), slack(1e-9, 0.01));
    double lowest = 0.5, highest = 0.5;
    for (int step = 0; step < 1000; step++) {  // 10 simulated seconds
        slRunWorld(world, 0.01, 0.01, &error);
        lowest = std::min(lowest, link->position.location.y);
        highest = std::max(highest, link->position.location.y);
    }
    EXPECT_EQ(error, 0);
    EXPECT_NEAR(link->position.location.x, 0.3, slack(1e-6, 0.005));
    EXPECT_NEAR(link->position.location.z, -0.2, slack(1e-6, 0.005));
    // It settles into the ground by no more than the contact softness allows
    // and never jumps.
    EXPECT_GT(lowest, 0.5 - 0.01);
    EXPECT_LT(highest, 0.5 + slack(1e-6, 1e-4));
    EXPECT_NEAR(link->position.rotation(1, 1), 1.0, slack(1e-9, 1e-6));
}

// Five cubes, each 5 cm further along x than the one below, stand: every
// cube stays upright on the one below it at its height. Even the exact
// stepper lets the cubes creep by millimetres (3 mm in 5 s with ODE's own
// box collider), the iterative one by centimetres.
TEST_P(GroundStepperTest, OffsetStackStands) {
    std::vector<slLink *> stack;
    for (int i = 0; i < 5; i++) stack.push_back(dropCube({0.05 * i, 0.5 + i, 0}));
    int error = 0;
    slRunWorld(world, 5.0, 0.01, &error);
    EXPECT_EQ(error, 0);
    for (size_t i = 0; i < 5; i++) {
        const slVector &at = stack[i]->position.location;
        slVector below = i ? stack[i - 1]->position.location : slVector{-0.05, -0.5, 0};
        EXPECT_NEAR(at.x - below.x, 0.05, slack(0.005, 0.1)) << i;
        EXPECT_NEAR(at.z - below.z, 0, slack(0.005, 0.1)) << i;
        EXPECT_NEAR(at.y, 0.5 + static_cast<double>(i), slack(0.001, 0.1)) << i;
        EXPECT_NEAR(stack[i]->position.rotation(1, 1), 1.0, slack(1e-6, 0.01)) << i;
    }
}

TEST_F(WorldTest, StateThatIsNotANumberFailsTheStep) {
    slWorldObject *object = addSphereBody(0.5, {0, 0, 0});
    static_cast<slMultibody *>(object->data)->simulate = true;
    dBodySetAngularVel(links[0]->body, std::nan(""), 0, 0);
    MessageCapture messages;
    int error = 0;
    EXPECT_DOUBLE_EQ(slRunWorld(world, 0.5, 0.1, &error), 0.1);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(messages.text, "the physical state of the world is not a number; it cannot be stepped\n");
}

TEST_F(WorldTest, BoundsOnlyRefusedWhileAnyBodyIsSimulated) {
    slWorldObject *body = addSphereBody(1, {0, 0, 0});
    static_cast<slMultibody *>(body->data)->simulate = true;
    EXPECT_EQ(slWorldEnableBoundsOnlyCollisionDetection(world), -1);
    EXPECT_FALSE(world->boundsOnly);
    static_cast<slMultibody *>(body->data)->simulate = false;
    EXPECT_EQ(slWorldEnableBoundsOnlyCollisionDetection(world), 0);
    EXPECT_TRUE(world->boundsOnly);
    slWorldDisableBoundsOnlyCollisionDetection(world);
    EXPECT_FALSE(world->boundsOnly);
}

TEST_F(WorldTest, NeighboursFollowEachObjectsOwnRadius) {
    slWorldObject *a = addSphereBody(0.1, {0, 0, 0});
    slWorldObject *b = addStationarySphere(0.1, {3, 0, 0});
    slWorldObject *far = addStationarySphere(0.1, {30, 0, 0});
    a->neighborhoodSize = 5;
    b->neighborhoodSize = 1;
    far->neighborhoodSize = 100;
    slNeighborCheck(world);
    ASSERT_EQ(a->neighbors->count, 1);
    EXPECT_EQ(a->neighbors->data[0], b);
    EXPECT_EQ(b->neighbors->count, 0);
    // The far object reaches both of the others; they do not reach it.
    EXPECT_EQ(far->neighbors->count, 2);

    // Moving the body away is seen by the next check.
    links[0]->position.location.x = -10;
    slNeighborCheck(world);
    EXPECT_EQ(a->neighbors->count, 0);
}

TEST_F(WorldTest, VisionsKeepTheirOrder) {
    auto *v1 = reinterpret_cast<slVision *>(0x10), *v2 = reinterpret_cast<slVision *>(0x20),
         *v3 = reinterpret_cast<slVision *>(0x30);
    EXPECT_EQ(slWorldAddVision(world, v1), 1);
    EXPECT_EQ(slWorldAddVision(world, v2), 2);
    EXPECT_EQ(slWorldAddVision(world, v3), 3);
    EXPECT_EQ(slWorldRemoveVision(world, reinterpret_cast<slVision *>(0x40)), 0);
    EXPECT_EQ(slWorldRemoveVision(world, v1), 1);
    ASSERT_EQ(world->visions.size(), 2u);
    EXPECT_EQ(world->visions[0], v2);
    EXPECT_EQ(world->visions[1], v3);
}

TEST_F(WorldTest, ObjectLines) {
    slWorldObject *a = addStationarySphere(1, {0, 0, 0});
    slWorldObject *b = addStationarySphere(1, {5, 0, 0});
    slVector red = {1, 0, 0}, blue = {0, 0, 1};
    EXPECT_EQ(slAddObjectLine(a, a, 0, &red), nullptr);
    EXPECT_EQ(a->lines, nullptr);

    slObjectLine *line = slAddObjectLine(a, b, 0xff, &red);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(slAddObjectLine(a, b, 0x0f, &blue), line);
    EXPECT_EQ(slCountList(a->lines), 1);
    EXPECT_EQ(line->stipple, 0x0f);
    EXPECT_EQ(line->color.z, 1.0);
    EXPECT_EQ(slFindObjectLine(a, b), line);
    EXPECT_EQ(slFindObjectLine(b, a), nullptr);

    EXPECT_EQ(slRemoveObjectLine(b, a), -1);
    EXPECT_EQ(slRemoveObjectLine(a, b), 0);
    EXPECT_EQ(a->lines, nullptr);
    EXPECT_EQ(b->lineSources, nullptr);

    // Freeing a target removes the lines drawn to it.
    slAddObjectLine(a, b, 0, &red);
    slRemoveObject(world, b);
    slFreeWorldObject(b);
    EXPECT_EQ(a->lines, nullptr);
}

TEST_F(WorldTest, UnknownObjectTypeIsRefused) {
    MessageCapture messages;
    int data = 0;
    EXPECT_EQ(slNewWorldObject(&data, 3, nullptr), nullptr);
    EXPECT_EQ(messages.text, "slNewWorldObject called with unknown object type: 3\n");
}

void callHandler(const char *format, ...) {
    va_list args;
    va_start(args, format);
    slODEErrorHandler(1, format, args);
    va_end(args);
}

TEST_F(WorldTest, PhysicsMessagesAreKeptNotPrinted) {
    callHandler("bad body %d", 42);
    ASSERT_NE(gPhysicsErrorMessage, nullptr);
    EXPECT_STREQ(gPhysicsErrorMessage, "bad body 42");
    std::string longText(5000, 'x');
    callHandler("%s", longText.c_str());
    EXPECT_EQ(std::string(gPhysicsErrorMessage).size(), 2047u);
    EXPECT_EQ(gPhysicsError, 0);
}

TEST_F(WorldTest, PatchGridsAreKept) {
    slVector center = {0, 0, 0}, size = {1, 1, 1};
    EXPECT_EQ(slAddPatchGrid(world, &center, &size, 0, 1, 1), nullptr);
    EXPECT_TRUE(world->patchGrids.empty());
    slPatchGrid *grid = slAddPatchGrid(world, &center, &size, 10, 10, 1);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(world->patchGrids.back(), grid);
}

}  // namespace
