// The same scenes stepped through orvex's world and through a plain loop over
// ODE with ODE's own collision detection (a hash space and dCollide), side by
// side in one run: N boxes dropped onto a floor and a chain of 100 links
// hanging from ball joints, each with the exact and the iterative stepper.
//
// One iteration builds the scene and steps it kSteps times, so both sides do
// the same simulated work whatever the number of iterations. The ODE loop
// sets its world and contacts up the way orvex does (gravity, ERP, CFM,
// contact surface), so what differs is orvex's own work: collision detection,
// joint controls, position copies and bookkeeping. The chain's links are in
// the space too, as a user would have them; jointed neighbours are skipped
// there as orvex skips them. BM_Orvex* and BM_Ode* of
// one scene run next to each other; their time ratio is the cost of orvex.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <vector>

#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/world.h"

namespace {

constexpr int kSteps = 150;
constexpr double kStep = 0.01;
constexpr int kChainLinks = 100;

// Where box i of a pile starts: columns of a grid of 8 by 8, layers 1.2 apart.
slVector boxPlace(int i) {
    return {1.5 * (i % 8) - 5.25, 0.7 + 1.2 * (i / 64), 1.5 * ((i / 8) % 8) - 5.25};
}

// ---- orvex ----

void runOrvexBoxes(int boxes, bool fast) {
    slWorld *world = slNewWorld();
    world->stepFast = fast;
    world->resolveCollisions = true;
    slVector floorSize = {40, 1, 40}, boxSize = {1, 1, 1}, floorAt = {0, -0.5, 0};
    slShape *floor = slNewCube(&floorSize, 1), *box = slNewCube(&boxSize, 1);
    slMatrix identity;
    slMatrixIdentity(&identity);
    slAddObject(world, slNewStationary(floor, &floorAt, &identity), WO_STATIONARY, nullptr);
    for (int i = 0; i < boxes; i++) {
        slLink *link = slNewMbLink(box, world);
        slMultibody *multibody = slInitMultibody(world, link);
        slAddObject(world, multibody, WO_MULTIBODY, nullptr);
        slVector at = boxPlace(i);
        slPositionMultibody(multibody, &at, nullptr);
        slMbEnableSimulation(multibody);
    }
    slFreeShape(floor);
    slFreeShape(box);
    int error = 0;
    for (int step = 0; step < kSteps; step++) slRunWorld(world, kStep, kStep, &error);
    benchmark::DoNotOptimize(world->age);
    slFreeWorld(world);  // frees the links too
}

// Links 0.4 long along x, each held by a ball joint at its left end; the
// first is held to the environment, so the chain swings down from the
// horizontal.
void runOrvexChain(bool fast) {
    slWorld *world = slNewWorld();
    world->stepFast = fast;
    slVector size = {0.4, 0.1, 0.1};
    slShape *piece = slNewCube(&size, 10);
    slMatrix identity;
    slMatrixIdentity(&identity);
    slLink *first = slNewMbLink(piece, world);
    slMultibody *multibody = slInitMultibody(world, first);
    slAddObject(world, multibody, WO_MULTIBODY, nullptr);
    slVector axis = {0, 0, 1}, left = {-0.2, 0, 0}, right = {0.2, 0, 0}, top = {0, 10, 0};
    slLinkMbLinks(world, nullptr, first, JT_BALL, &axis, &top, &left, &identity);
    slLink *previous = first;
    for (int i = 1; i < kChainLinks; i++) {
        slLink *link = slNewMbLink(piece, world);
        axis = {0, 0, 1};
        slLinkMbLinks(world, previous, link, JT_BALL, &axis, &right, &left, &identity);
        previous = link;
    }
    slFreeShape(piece);
    slMbEnableSimulation(multibody);
    int error = 0;
    for (int step = 0; step < kSteps; step++) slRunWorld(world, kStep, kStep, &error);
    benchmark::DoNotOptimize(world->age);
    slFreeWorld(world);
}

// ---- raw ODE ----

struct OdeScene {
    dWorldID world = dWorldCreate();
    dSpaceID space = dHashSpaceCreate(nullptr);
    dJointGroupID contacts = dJointGroupCreate(0);
    bool fast;

    explicit OdeScene(bool quick) : fast(quick) {
        dWorldSetGravity(world, 0, -9.81, 0);
        dWorldSetCFM(world, 0.00001);
        dWorldSetERP(world, 0.1);
        dWorldSetQuickStepNumIterations(world, 3);
    }
    ~OdeScene() {
        dJointGroupDestroy(contacts);
        dSpaceDestroy(space);
        dWorldDestroy(world);
    }

    // The contact surface orvex makes for a box link (mu 0.25, e 0.15)
    // against the floor (mu 0.15, e 0.4), or against another box.
    static void nearCallback(void *data, dGeomID a, dGeomID b) {
        auto *scene = static_cast<OdeScene *>(data);
        dBodyID bodyA = dGeomGetBody(a), bodyB = dGeomGetBody(b);
        if (!bodyA && !bodyB) return;
        if (bodyA && bodyB && dAreConnected(bodyA, bodyB)) return;  // jointed links do not collide
        dContactGeom points[8];
        int count = dCollide(a, b, 8, points, sizeof(dContactGeom));
        bool floor = !bodyA || !bodyB;
        for (int i = 0; i < count; i++) {
            dContact contact = {};
            contact.surface.mode = dContactBounce | dContactSoftERP | dContactApprox1_1 | dContactApprox1_2;
            contact.surface.mu = floor ? 1.2 : 1.25;
            contact.surface.bounce = floor ? 0.275 : 0.15;
            contact.surface.bounce_vel = 0.05;
            contact.surface.soft_erp = 0.05;
            contact.surface.soft_cfm = 0.001;
            contact.geom = points[i];
            dJointID joint = dJointCreateContact(scene->world, scene->contacts, &contact);
            dJointAttach(joint, bodyA, bodyB);
        }
    }

    void step() {
        dSpaceCollide(space, this, nearCallback);
        if (fast)
            dWorldQuickStep(world, kStep);
        else
            dWorldStep(world, kStep);
        dJointGroupEmpty(contacts);
    }
};

dBodyID boxBody(dWorldID world, double x, double y, double z, double lx, double ly, double lz,
                double density) {
    dBodyID body = dBodyCreate(world);
    dMass mass;
    dMassSetBox(&mass, density, lx, ly, lz);
    dBodySetMass(body, &mass);
    dBodySetPosition(body, x, y, z);
    return body;
}

void runOdeBoxes(int boxes, bool fast) {
    OdeScene scene(fast);
    dGeomID floor = dCreateBox(scene.space, 40, 1, 40);
    dGeomSetPosition(floor, 0, -0.5, 0);
    for (int i = 0; i < boxes; i++) {
        slVector at = boxPlace(i);
        dGeomID geom = dCreateBox(scene.space, 1, 1, 1);
        dGeomSetBody(geom, boxBody(scene.world, at.x, at.y, at.z, 1, 1, 1, 1));
    }
    for (int step = 0; step < kSteps; step++) scene.step();
    benchmark::DoNotOptimize(dBodyGetPosition(dGeomGetBody(dSpaceGetGeom(scene.space, 1))));
}

void runOdeChain(bool fast) {
    OdeScene scene(fast);
    dBodyID previous = nullptr;
    for (int i = 0; i < kChainLinks; i++) {
        double x = 0.2 + 0.4 * i;
        dBodyID body = boxBody(scene.world, x, 10, 0, 0.4, 0.1, 0.1, 10);
        dGeomSetBody(dCreateBox(scene.space, 0.4, 0.1, 0.1), body);
        dJointID ball = dJointCreateBall(scene.world, nullptr);
        dJointAttach(ball, body, previous);
        dJointSetBallAnchor(ball, x - 0.2, 10, 0);
        previous = body;
    }
    for (int step = 0; step < kSteps; step++) scene.step();
    benchmark::DoNotOptimize(dBodyGetPosition(previous));
}

// ---- the benchmarks, orvex and ODE of each scene next to each other ----

void BM_OrvexBoxes(benchmark::State &state) {
    for (auto _ : state) runOrvexBoxes(static_cast<int>(state.range(0)), state.range(1) != 0);
}
void BM_OdeBoxes(benchmark::State &state) {
    dInitODE2(0);
    for (auto _ : state) runOdeBoxes(static_cast<int>(state.range(0)), state.range(1) != 0);
    dCloseODE();
}
void BM_OrvexChain(benchmark::State &state) {
    for (auto _ : state) runOrvexChain(state.range(0) != 0);
}
void BM_OdeChain(benchmark::State &state) {
    dInitODE2(0);
    for (auto _ : state) runOdeChain(state.range(0) != 0);
    dCloseODE();
}

// Arguments: boxes, iterative stepper.
void boxScenes(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgNames({"boxes", "fast"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_OrvexBoxes)->Apply(boxScenes)->Args({8, 0});
BENCHMARK(BM_OdeBoxes)->Apply(boxScenes)->Args({8, 0});
BENCHMARK(BM_OrvexBoxes)->Apply(boxScenes)->Args({8, 1});
BENCHMARK(BM_OdeBoxes)->Apply(boxScenes)->Args({8, 1});
BENCHMARK(BM_OrvexBoxes)->Apply(boxScenes)->Args({64, 0});
BENCHMARK(BM_OdeBoxes)->Apply(boxScenes)->Args({64, 0});
BENCHMARK(BM_OrvexBoxes)->Apply(boxScenes)->Args({64, 1});
BENCHMARK(BM_OdeBoxes)->Apply(boxScenes)->Args({64, 1});
BENCHMARK(BM_OrvexBoxes)->Apply(boxScenes)->Args({512, 0});
BENCHMARK(BM_OdeBoxes)->Apply(boxScenes)->Args({512, 0});
BENCHMARK(BM_OrvexBoxes)->Apply(boxScenes)->Args({512, 1});
BENCHMARK(BM_OdeBoxes)->Apply(boxScenes)->Args({512, 1});
BENCHMARK(BM_OrvexChain)->ArgName("fast")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeChain)->ArgName("fast")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrvexChain)->ArgName("fast")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeChain)->ArgName("fast")->Arg(1)->Unit(benchmark::kMillisecond);
