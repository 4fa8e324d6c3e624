// Collision detection beside its peers, in one run: the broad phase against
// Bullet's axis sweep (btAxisSweep3) on boxes that drift slowly, the narrow
// phase of a coherently moving pair against libccd's GJK, and the contact
// points of two 32-gon discs against libccd's GJK with EPA. Each orvex
// benchmark has its peer under the same name with "Bullet" or "Ccd" in it;
// the ratios are the per-iteration times side by side.
#include <BulletCollision/BroadphaseCollision/btAxisSweep3.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <benchmark/benchmark.h>
#include <ccd/ccd.h>
#include <malloc.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "tests/unit/sim/two_entries.h"

namespace {

// ---- broad phase ----

// Unit boxes spread at a density where each overlaps about one other,
// drifting at up to 2 cm a step and turning back at the walls; half of them
// start on a grid, so ends meet exactly.
struct DriftingBoxes {
    // The three vectors run in parallel, one element per box. They grow only in the constructor
    // and step() writes in place, so the element addresses handed to the clip data stay valid for
    // the whole run.
    std::vector<slVector> minima, maxima, velocities;
    double side = 0;

    // The side grows with the cube root of n, so the density is the same at each size: 1,000 boxes
    // get a side of 25 and minima from 0 to 24. The fixed seed gives both broad-phase benchmarks
    // the same boxes and the same drift.
    explicit DriftingBoxes(int n) {
        side = std::cbrt(static_cast<double>(n)) * 2.5;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> where(0, side - 1), speed(-0.02, 0.02);
        for (int i = 0; i < n; i++) {
            slVector at = {where(random), where(random), where(random)};
            // Flooring every second box puts its corners on whole numbers, which makes equal
            // interval ends common at the start. The floor of a value from 0 to side - 1 cannot
            // fall below 0, so the box stays inside the walls.
            if (i % 2) at = {std::floor(at.x), std::floor(at.y), std::floor(at.z)};
            minima.push_back(at);
            maxima.push_back({at.x + 1, at.y + 1, at.z + 1});
            velocities.push_back({speed(random), speed(random), speed(random)});
        }
    }
    // The move comes before the wall test, so a box may pass a wall by one step of at most 0.02.
    // From 0.01 at speed -0.02 it reaches -0.01, the speed flips, and the next step returns it to
    // 0.01.
    void step() {
        for (size_t i = 0; i < minima.size(); i++) {
            slVector &lo = minima[i], &v = velocities[i];
            double *c[3] = {&lo.x, &lo.y, &lo.z}, *s[3] = {&v.x, &v.y, &v.z};
            for (int k = 0; k < 3; k++) {
                *c[k] += *s[k];
                if (*c[k] < 0 || *c[k] > side - 1) *s[k] = -*s[k];
            }
            // The upper corner is derived afresh from the lower one, so the boxes stay one unit
            // wide and rounding cannot build up between the corners.
            maxima[i] = {lo.x + 1, lo.y + 1, lo.z + 1};
        }
    }
};

// The difference of two readings gives the heap taken in between. Both benchmarks take the first
// reading after the boxes are made, so the boxes themselves are not counted.
size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Each box is registered once, by the addresses of its corners. The loop then only rewrites the
// corners through step() and calls slVclip, with no second registration. The time of step() is
// part of the measurement, here and in the Bullet benchmark alike.
void BM_CollisionBroadPhaseUpdate(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    DriftingBoxes boxes(n);
    // Sized once, because the clip data is given pointers to the elements. The vector is declared
    // before the clip data is made and outlives slFreeClipData.
    std::vector<slWorldObject> objects(static_cast<size_t>(n));
    size_t before = heapInUse();
    slVclipData *data = slInitVclipData();
    slReinitVclipData(data, n);
    for (int i = 0; i < n; i++) {
        slAddBoundingBoxForVectors(data, i, &boxes.maxima[static_cast<size_t>(i)],
                                   &boxes.minima[static_cast<size_t>(i)]);
        data->objects[static_cast<size_t>(i)] = &objects[static_cast<size_t>(i)];
    }
    // The sort is set up only after every box and object pointer is in place, and before timing
    // starts, so the loop measures updates and not the first sort.
    slInitBoundSort(data);
    for (auto _ : state) {
        boxes.step();
        slVclip(data, 0, 0, 1, 0);
        benchmark::DoNotOptimize(data->candidateCount);
    }
    state.counters["bytes"] = static_cast<double>(heapInUse() - before);
    state.counters["pairs"] = data->candidateCount;
    slFreeClipData(data);
}
BENCHMARK(BM_CollisionBroadPhaseUpdate)->Arg(1000)->Arg(10000);

// Bullet is told of each new box through setAabb, so an iteration is one step of the boxes, n box
// updates and the pair calculation. The starting pairs are found before the loop, as on the orvex
// side.
void BM_CollisionBroadPhaseUpdateBullet(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    DriftingBoxes boxes(n);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    size_t before = heapInUse();
    // The bounds leave a margin of 1 around the walls, far more than the 0.02 by which a drifting
    // box can overshoot. The handle count is 1,001 or 10,001 for the two sizes run, so the cap of
    // 16,384 does not take effect.
    auto sweep = std::make_unique<btAxisSweep3>(btVector3(-1, -1, -1),
                                                btVector3(boxes.side + 1, boxes.side + 1, boxes.side + 1),
                                                static_cast<unsigned short>(std::min(n + 1, 16384)));
    std::vector<btBroadphaseProxy *> proxies;
    auto vector = [](const slVector &v) { return btVector3(v.x, v.y, v.z); };
    for (int i = 0; i < n; i++) {
        size_t k = static_cast<size_t>(i);
        // Group 1 with mask -1 lets each proxy pair with every other, so the filter drops no
        // overlap and the pair counts can be set beside each other.
        proxies.push_back(sweep->createProxy(vector(boxes.minima[k]), vector(boxes.maxima[k]),
                                             BOX_SHAPE_PROXYTYPE, nullptr, 1, -1, &dispatcher));
    }
    sweep->calculateOverlappingPairs(&dispatcher);
    for (auto _ : state) {
        boxes.step();
        for (int i = 0; i < n; i++) {
            size_t k = static_cast<size_t>(i);
            sweep->setAabb(proxies[k], vector(boxes.minima[k]), vector(boxes.maxima[k]), &dispatcher);
        }
        sweep->calculateOverlappingPairs(&dispatcher);
        benchmark::DoNotOptimize(sweep->getOverlappingPairCache()->getNumOverlappingPairs());
    }
    state.counters["bytes"] = static_cast<double>(heapInUse() - before);
    state.counters["pairs"] = sweep->getOverlappingPairCache()->getNumOverlappingPairs();
    // The proxies go back while the sweep and the dispatcher still exist; the sweep itself is
    // destroyed at the end of the scope, before the dispatcher it was used with.
    for (btBroadphaseProxy *proxy : proxies) sweep->destroyProxy(proxy, &dispatcher);
}
BENCHMARK(BM_CollisionBroadPhaseUpdateBullet)->Arg(1000)->Arg(10000);

// ---- narrow phase ----

// A pair of shapes as collision entries, owning the shapes.
struct Pair : orvextest::TwoEntries {
    // Index 0 is the low shape and index 1 the high one, the same order as in positions. The
    // destructor frees both, so a Pair needs two separate shapes even when they look alike, and
    // must not be copied.
    slShape *shapes[2];

    Pair(slShape *high, slShape *low) {
        shapes[1] = high;
        shapes[0] = low;
        setEntryShapes(low, high);
    }
    ~Pair() {
        slFreeShape(shapes[0]);
        slFreeShape(shapes[1]);
    }
    // Returns the contact type, such as CT_PENETRATE; details like the point count and the
    // distance are read from record afterwards.
    int test() { return testPair(&record); }
};

// A convex polyhedron for libccd: its points in the body frame, and a pose.
struct CcdHull {
    std::vector<slVector> points;
    // Borrowed: it points at a pose inside a Pair, which must outlive the hull. Writing a new pose
    // there moves the hull without rebuilding its points.
    const slPosition *position = nullptr;
};

// Only the point features are copied, since a support function needs nothing but the vertices.
// They stay in the body frame and are placed by the pose at each query.
CcdHull hullOf(const slShape *shape, const slPosition *position) {
    CcdHull hull;
    hull.position = position;
    for (const slFeature *feature : shape->features) {
        if (feature->type == FT_POINT) hull.points.push_back(feature->point()->vertex);
    }
    return hull;
}

// Finds the hull's farthest point along a world direction. The direction is turned into the body
// frame once, all points are compared there, and only the winner is turned back and moved by the
// location. The direction's length does not matter, as it scales all dot products alike. The hull
// must have at least one point; on a tie the earlier point wins.
void hullSupport(const void *object, const ccd_vec3_t *direction, ccd_vec3_t *out) {
    const auto *hull = static_cast<const CcdHull *>(object);
    slVector world = {direction->v[0], direction->v[1], direction->v[2]}, local;
    slVectorInvXform(&hull->position->rotation, &world, &local);
    const slVector *best = &hull->points[0];
    double bestDot = slVectorDot(best, &local);
    for (const slVector &p : hull->points) {
        double d = slVectorDot(&p, &local);
        if (d > bestDot) {
            bestDot = d;
            best = &p;
        }
    }
    slVector w;
    slVectorXform(&hull->position->rotation, best, &w);
    slVectorAdd(&w, &hull->position->location, &w);
    ccdVec3Set(out, w.x, w.y, w.z);
}

void hullCenter(const void *object, ccd_vec3_t *out) {
    const auto *hull = static_cast<const CcdHull *>(object);
    const slVector &c = hull->position->location;
    ccdVec3Set(out, c.x, c.y, c.z);
}

// CCD_INIT fills in defaults, so it has to come before the settings here. One pair of callbacks
// serves both objects, because each call receives its own hull. The iteration limit keeps a query
// that does not converge from running on.
ccd_t ccdSettings() {
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = hullSupport;
    ccd.support2 = hullSupport;
    ccd.center1 = hullCenter;
    ccd.center2 = hullCenter;
    ccd.max_iterations = 100;
    ccd.epa_tolerance = 1e-6;
    return ccd;
}

// The poses of a coherent motion: the first shape circles the second at a
// small gap while both turn a little each step.
struct Motion {
    static constexpr int kSteps = 720;
    std::vector<slPosition> high, low;

    // The poses are computed ahead, so no trigonometry is timed. With 720 steps the first shape
    // moves half a degree at a time: at i = 180, t is a quarter turn and its location is {0, -0.2,
    // radius}. The second shape stays at the origin and turns at half that rate.
    Motion(double radius) {
        slVector a = {0.3, 1, 0.2}, b = {1, 0.1, -0.4};
        slVectorNormalize(&a);
        slVectorNormalize(&b);
        for (int i = 0; i < kSteps; i++) {
            double t = 2 * M_PI * i / kSteps;
            slPosition h, l;
            slRotationMatrix(&a, t, &h.rotation);
            slRotationMatrix(&b, 0.5 * t, &l.rotation);
            h.location = {radius * std::cos(t), 0.2 * std::sin(3 * t), radius * std::sin(t)};
            slVectorZero(&l.location);
            high.push_back(h);
            low.push_back(l);
        }
    }
};

slShape *unitCube() {
    slVector size = {1, 1, 1};
    return slNewCube(&size, 1);
}

// Which pair a narrow-phase benchmark moves: 0 two cubes, 1 a disc and a cone.
Pair *coherentPair(int which) {
    if (which == 0) return new Pair(unitCube(), unitCube());
    return new Pair(slNewNGonDisc(32, 0.5, 0.3, 1), slNewNGonCone(32, 0.5, 1, 1));
}
double circleRadius(int which) {
    return which == 0 ? 1.9 : 1.35;
}

// One Pair, and so one record, serves all iterations; whatever the record keeps from one pose is
// there for the next. The collision counter is a total over all iterations, not per turn.
void BM_CollisionCoherentPair(benchmark::State &state) {
    int which = static_cast<int>(state.range(0));
    std::unique_ptr<Pair> pair(coherentPair(which));
    Motion motion(circleRadius(which));
    int step = 0, collisions = 0;
    for (auto _ : state) {
        pair->positions[1] = motion.high[static_cast<size_t>(step)];
        pair->positions[0] = motion.low[static_cast<size_t>(step)];
        collisions += pair->test() == CT_PENETRATE;
        step = (step + 1) % Motion::kSteps;
    }
    state.counters["collisions"] = collisions;
    state.SetLabel(which == 0 ? "box-box" : "disc-cone");
}
BENCHMARK(BM_CollisionCoherentPair)->Arg(0)->Arg(1);

void BM_CollisionCoherentPairCcd(benchmark::State &state) {
    int which = static_cast<int>(state.range(0));
    std::unique_ptr<Pair> pair(coherentPair(which));
    Motion motion(circleRadius(which));
    // The hulls point at the pair's two poses, so the assignments in the loop move them. Each GJK
    // query starts anew and gains nothing from the previous pose.
    CcdHull high = hullOf(pair->shapes[1], &pair->positions[1]),
            low = hullOf(pair->shapes[0], &pair->positions[0]);
    ccd_t ccd = ccdSettings();
    int step = 0, collisions = 0;
    for (auto _ : state) {
        pair->positions[1] = motion.high[static_cast<size_t>(step)];
        pair->positions[0] = motion.low[static_cast<size_t>(step)];
        collisions += ccdGJKIntersect(&high, &low, &ccd);
        step = (step + 1) % Motion::kSteps;
    }
    state.counters["collisions"] = collisions;
    state.SetLabel(which == 0 ? "box-box" : "disc-cone");
}
BENCHMARK(BM_CollisionCoherentPairCcd)->Arg(0)->Arg(1);

// ---- contact points ----

// Two 32-gon discs, the upper one resting tilted into the lower.
Pair *discsInContact() {
    // The centers are 0.19 apart in height, just under the 0.2 given for both discs, so with the
    // tilt of 0.05 radians they overlap slightly. The lower disc keeps the pose the Pair starts
    // with.
    auto *pair = new Pair(slNewNGonDisc(32, 0.5, 0.2, 1), slNewNGonDisc(32, 0.5, 0.2, 1));
    slVector axis = {1, 0, 0.3};
    slVectorNormalize(&axis);
    slRotationMatrix(&axis, 0.05, &pair->positions[1].rotation);
    pair->positions[1].location = {0.2, 0.19, -0.1};
    return pair;
}

// The pose never changes, so the points and depth read after the loop are those of every test.
void BM_CollisionDiscContacts(benchmark::State &state) {
    std::unique_ptr<Pair> pair(discsInContact());
    for (auto _ : state) benchmark::DoNotOptimize(pair->test());
    state.counters["points"] = pair->record.pointCount;
    state.counters["depth"] = pair->record.distance;
}
BENCHMARK(BM_CollisionDiscContacts);

void BM_CollisionDiscContactsCcd(benchmark::State &state) {
    std::unique_ptr<Pair> pair(discsInContact());
    CcdHull high = hullOf(pair->shapes[1], &pair->positions[1]),
            low = hullOf(pair->shapes[0], &pair->positions[0]);
    ccd_t ccd = ccdSettings();
    ccd_real_t depth = 0;
    ccd_vec3_t direction, position;
    for (auto _ : state)
        benchmark::DoNotOptimize(ccdGJKPenetration(&high, &low, &ccd, &depth, &direction, &position));
    // libccd gives the penetration depth as a positive number; the sign is turned so that overlap
    // shows as a negative distance.
    state.counters["depth"] = -depth;
}
BENCHMARK(BM_CollisionDiscContactsCcd);

}  // namespace
