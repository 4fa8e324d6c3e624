#include "sim/vclip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

#include "sim/shape.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "tests/unit/message_capture.h"
#include "tests/unit/sim/two_entries.h"

namespace {

using orvextest::MessageCapture;

// Two entries of a collision record, each a shape at a position; the
// fixture owns the shapes.
struct NarrowPhase : testing::Test, orvextest::TwoEntries {
    slShape *shapes[2] = {nullptr, nullptr};

    ~NarrowPhase() override { clearShapes(); }

    void clearShapes() {
        for (slShape *&shape : shapes) {
            slFreeShape(shape);
            shape = nullptr;
        }
    }
    // Entry 1 is the higher entry; pair state starts at each shape's first
    // feature.
    void setShapes(slShape *low, slShape *high) {
        shapes[0] = low;
        shapes[1] = high;
        setEntryShapes(low, high);
    }
    void resetPair() { restartPair(); }
    int test(slCollision *into) { return testPair(into); }
};

slShape *box(double x, double y, double z) {
    slVector size = {x, y, z};
    return slNewCube(&size, 1.0);
}

TEST_F(NarrowPhase, SpheresApartAndTouching) {
    setShapes(slNewSphere(1, 1), slNewSphere(1, 1));
    positions[1].location = {0, 0, 0};
    positions[0].location = {3, 0, 0};
    EXPECT_EQ(test(&record), CT_DISJOINT);
    EXPECT_DOUBLE_EQ(record.distance, 1.0);

    positions[0].location = {1.5, 0, 0};
    ASSERT_EQ(test(&record), CT_PENETRATE);
    ASSERT_EQ(record.pointCount, 1);
    EXPECT_DOUBLE_EQ(record.depths[0], -0.5);
    EXPECT_DOUBLE_EQ(record.points[0].x, 1.0);  // 1 from the first centre towards the second
    EXPECT_EQ(record.entry1, 1);
    EXPECT_EQ(record.entry2, 0);
    EXPECT_DOUBLE_EQ(record.normal.x, -1.0);  // from the second sphere to the first
    EXPECT_EQ(test(nullptr), CT_PENETRATE);
}

TEST_F(NarrowPhase, CubeRestingOnABox) {
    setShapes(box(4, 1, 4), box(1, 1, 1));
    positions[0].location = {0, -0.5, 0};       // top face at y = 0
    positions[1].location = {0.3, 0.49, -0.2};  // bottom face 0.01 below it
    ASSERT_EQ(test(&record), CT_PENETRATE);
    ASSERT_EQ(record.pointCount, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(record.depths[i], -0.01, 1e-12);
        EXPECT_NEAR(record.points[i].y, -0.01, 1e-12);
        EXPECT_NEAR(std::fabs(record.points[i].x - 0.3), 0.5, 1e-12);
        EXPECT_NEAR(std::fabs(record.points[i].z + 0.2), 0.5, 1e-12);
    }
    EXPECT_NEAR(record.distance, -0.01, 1e-12);
    // From the box (entry2) up to the cube (entry1).
    EXPECT_NEAR(record.normal.y, 1.0, 1e-12);
    EXPECT_NEAR(record.normal.x, 0.0, 1e-12);

    // Nothing moved: the stored features answer again at once.
    slPairEntry *pair = data->pair(1, 0);
    slFeature *f1 = pair->feature1, *f2 = pair->feature2;
    ASSERT_EQ(test(&record), CT_PENETRATE);
    EXPECT_EQ(pair->feature1, f1);
    EXPECT_EQ(pair->feature2, f2);
    EXPECT_EQ(record.pointCount, 4);

    // Lifted clear, the pair is apart.
    positions[1].location.y = 0.6;
    EXPECT_EQ(test(&record), CT_DISJOINT);
}

TEST_F(NarrowPhase, FlushStackedCubesCollide) {
    // Equal cubes one on the other, side faces flush or nearly so: edges lie
    // along each other and points lie on faces.
    setShapes(box(1, 1, 1), box(1, 1, 1));
    for (double dx : {0.0, 1e-12, 1e-6}) {
        resetPair();
        positions[1].location = {dx, 0.99, 0};
        ASSERT_EQ(test(&record), CT_PENETRATE) << dx;
        ASSERT_GT(record.pointCount, 0) << dx;
        for (int i = 0; i < record.pointCount; i++) EXPECT_NEAR(record.depths[i], -0.01, 1e-9) << dx;
        EXPECT_NEAR(std::fabs(record.normal.y), 1.0, 1e-9) << dx;
    }
    // Flush and just apart is still apart.
    resetPair();
    positions[1].location = {0, 1.01, 0};
    EXPECT_EQ(test(&record), CT_DISJOINT);
}

// Exactly flush faces touch: the contact face is the one under the other
// shape (not a side face far below it) and every corner on it is a point at
// depth 0, found once.
TEST_F(NarrowPhase, FlushFacesGiveTheirCornersAtDepthZero) {
    struct Case {
        double lowWidth;
        slVector at;
    } cases[] = {{4, {0.3, 0.5, -0.2}}, {1, {0, 0.5, 0}}, {1, {0.25, 0.5, 0.25}}};
    for (const Case &c : cases) {
        clearShapes();
        setShapes(box(c.lowWidth, 1, c.lowWidth), box(1, 1, 1));
        positions[0].location = {0, -0.5, 0};
        positions[1].location = c.at;
        ASSERT_EQ(test(&record), CT_PENETRATE) << c.lowWidth;
        EXPECT_NEAR(record.normal.y, 1.0, 1e-12);
        EXPECT_EQ(record.distance, 0.0);
        ASSERT_EQ(record.pointCount, 4) << c.lowWidth << " " << c.at.x;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(record.depths[i], 0.0);
            EXPECT_NEAR(record.points[i].y, 0.0, 1e-12);
        }
    }
}

// Two faces as the pair's features: the face-face test walks on from them.
TEST_F(NarrowPhase, FaceFaceStartWalksOn) {
    setShapes(box(1, 1, 1), box(1, 1, 1));
    auto faceFacing = [](slShape *shape, double y) {
        for (slFeature *feature : shape->features) {
            if (feature->type == FT_FACE && feature->face()->plane.normal.y == y) return feature;
        }
        return static_cast<slFeature *>(nullptr);
    };
    MessageCapture messages(25);
    slPairEntry *pair = data->pair(1, 0);
    for (double dy : {1.5, 0.9}) {
        positions[1].location = {0.2, dy, 0.1};
        pair->feature1 = faceFacing(shapes[1], -1);  // the upper cube's bottom
        pair->feature2 = faceFacing(shapes[0], 1);   // the lower cube's top
        int result = test(&record);
        if (dy > 1) {
            EXPECT_EQ(result, CT_DISJOINT);
            EXPECT_NEAR(record.distance, 0.5, 1e-12);
        } else {
            EXPECT_EQ(result, CT_PENETRATE);
            EXPECT_NEAR(record.distance, -0.1, 1e-12);
        }
        // Turned so that the faces cross each other.
        slVector axis = {1, 0, 1};
        slVectorNormalize(&axis);
        slRotationMatrix(&axis, 0.3, &positions[1].rotation);
        pair->feature1 = faceFacing(shapes[1], -1);
        pair->feature2 = faceFacing(shapes[0], 1);
        EXPECT_EQ(test(&record), dy > 1 ? CT_DISJOINT : CT_PENETRATE) << dy;
        slMatrixIdentity(&positions[1].rotation);
    }
    EXPECT_EQ(messages.text, "");
}

// The exhaustive search finds the closest features or a penetration and
// leaves them in the pair, so the next test starts there and ends at once.
TEST_F(NarrowPhase, SearchKeepsWhatItFinds) {
    setShapes(box(1, 1, 1), slNewNGonCone(7, 0.5, 1, 1));
    slVector axis = {0.3, 1, -0.2};
    slVectorNormalize(&axis);
    slRotationMatrix(&axis, 0.7, &positions[1].rotation);
    for (double x : {1.4, 0.7}) {
        positions[1].location = {x, 0.2, 0.1};
        resetPair();
        slPairEntry *pair = data->pair(1, 0);
        int searched = slTestPairAllFeatures(pair, data, 1, 0, &record);
        double distance = record.distance;
        slFeature *f1 = pair->feature1, *f2 = pair->feature2;
        resetPair();
        int walked = test(&record);
        EXPECT_EQ(searched, walked) << x;
        if (walked == CT_DISJOINT) {
            EXPECT_NEAR(distance, record.distance, 1e-12);
        }
        pair->feature1 = f1;
        pair->feature2 = f2;
        EXPECT_EQ(test(&record), walked);
        if (walked == CT_DISJOINT) {
            // The kept features were the closest ones: nothing moved.
            EXPECT_EQ(pair->feature1, f1);
            EXPECT_EQ(pair->feature2, f2);
        }
    }
}

TEST_F(NarrowPhase, DeepCollisionIsReported) {
    setShapes(box(4, 1, 4), box(1, 1, 1));
    positions[0].location = {0, -0.5, 0};
    positions[1].location = {0, 0.3, 0};  // 0.2 deep
    MessageCapture messages(100);
    ASSERT_EQ(test(&record), CT_PENETRATE);
    EXPECT_NE(messages.text.find("Unusually deep collision: -0.200000 meters\n"), std::string::npos);
}

TEST_F(NarrowPhase, SphereOnACubeFace) {
    setShapes(box(1, 1, 1), slNewSphere(1, 1));
    positions[1].location = {0.1, 0.5 + 0.9, 0.2};
    ASSERT_EQ(test(&record), CT_PENETRATE);
    ASSERT_EQ(record.pointCount, 1);
    EXPECT_NEAR(record.depths[0], -0.1, 1e-12);
    EXPECT_NEAR(record.points[0].y, 0.4, 1e-12);
    EXPECT_NEAR(record.points[0].x, 0.1, 1e-12);
    // From the cube (entry2) up to the sphere (entry1).
    EXPECT_NEAR(record.normal.y, 1.0, 1e-12);

    // Swapped entries keep the normal pointing from entry2 to entry1.
    clearShapes();
    setShapes(slNewSphere(1, 1), box(1, 1, 1));
    positions[0].location = {0.1, 1.4, 0.2};
    positions[1].location = {0, 0, 0};
    ASSERT_EQ(test(&record), CT_PENETRATE);
    EXPECT_NEAR(record.normal.y, -1.0, 1e-12);

    // Near a corner the contact is the corner itself.
    positions[0].location = {0.9, 0.9, 0.9};
    ASSERT_EQ(test(&record), CT_PENETRATE);
    EXPECT_NEAR(record.points[0].x, 0.5, 1e-12);
    EXPECT_NEAR(record.depths[0], std::sqrt(3 * 0.16) - 1, 1e-12);
    positions[0].location = {2, 2, 2};
    EXPECT_EQ(test(&record), CT_DISJOINT);
}

// The distance from a point to a box (negative inside: minus the distance to
// the nearest face), in the box's frame.
double boxDistance(const slVector &half, const slPosition &position, const slVector &point) {
    slVector offset, local;
    slVectorSub(&point, &position.location, &offset);
    slVectorInvXform(&position.rotation, &offset, &local);
    double q[3] = {std::fabs(local.x) - half.x, std::fabs(local.y) - half.y, std::fabs(local.z) - half.z};
    double outside = 0, inside = std::max({q[0], q[1], q[2]});
    for (double v : q) outside += v > 0 ? v * v : 0;
    return inside > 0 ? std::sqrt(outside) : inside;
}

// A sphere against a turned box, fresh and walking on from the last pose:
// colliding exactly when the centre is within a radius of the box, with the
// depth of the true distance.
TEST_F(NarrowPhase, SphereAgainstTurnedBoxesAgreesWithTheExactDistance) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    MessageCapture messages(25);
    int touching = 0;
    for (int round = 0; round < 60; round++) {
        slVector half = {0.2 + std::fabs(unit(random)), 0.2 + std::fabs(unit(random)),
                         0.2 + std::fabs(unit(random))};
        double radius = 0.1 + std::fabs(unit(random));
        clearShapes();
        setShapes(box(2 * half.x, 2 * half.y, 2 * half.z), slNewSphere(radius, 1));
        slVector axis = {unit(random), unit(random), unit(random)};
        slVectorNormalize(&axis);
        slRotationMatrix(&axis, 3 * unit(random), &positions[0].rotation);
        for (int step = 0; step < 40; step++) {
            if (step % 2 == 0) resetPair();
            positions[1].location = {2.5 * unit(random), 2.5 * unit(random), 2.5 * unit(random)};
            double d = boxDistance(half, positions[0], positions[1].location) - radius;
            int result = test(&record);
            if (std::fabs(d) < 1e-9) continue;
            EXPECT_EQ(result, d < 0 ? CT_PENETRATE : CT_DISJOINT) << round << " " << step << " " << d;
            if (result == CT_PENETRATE) {
                touching++;
                ASSERT_EQ(record.pointCount, 1);
                EXPECT_NEAR(record.depths[0], d, 1e-9) << round << " " << step;
            } else {
                EXPECT_NEAR(record.distance, d, 1e-9) << round << " " << step;
            }
        }
    }
    EXPECT_GT(touching, 200);
}

TEST(Clip, SegmentAgainstPlanes) {
    slPosition identity;
    slMatrixIdentity(&identity.rotation);
    slVectorZero(&identity.location);
    // The slab 0 <= x <= 1.
    slPlane planes[2] = {{{1, 0, 0}, {0, 0, 0}}, {{-1, 0, 0}, {1, 0, 0}}};
    slVector a = {2, 0, 0}, b = {-1, 0, 0};
    int upper, lower;
    double up, low;
    ASSERT_EQ(slClipEdgePoints(&a, &b, planes, &identity, 2, &upper, &lower, &up, &low), 1);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 1);
    EXPECT_NEAR(low, 1.0 / 3, 1e-12);
    EXPECT_NEAR(up, 2.0 / 3, 1e-12);

    slVector c = {-2, 0, 0}, d = {-1, 0, 0};
    EXPECT_EQ(slClipEdgePoints(&c, &d, planes, &identity, 2, &upper, &lower, &up, &low), 0);
    EXPECT_EQ(upper, 0);
    EXPECT_EQ(lower, 0);

    slVector inside = {0.5, 3, 0}, outside = {1.5, 0, 0};
    int index = -1;
    double distance = 0;
    EXPECT_EQ(slClipPoint(&inside, planes, &identity, 2, &index, &distance), 1);
    EXPECT_EQ(slClipPoint(&outside, planes, &identity, 2, &index, &distance), 0);
    EXPECT_EQ(index, 1);
    EXPECT_NEAR(distance, -0.5, 1e-12);

    slVector closest;
    slVector p = {1, 2, 0}, e0 = {0, 0, 0}, e1 = {4, 0, 0};
    EXPECT_NEAR(slPointLineDist(&e0, &e1, &p, &closest), 2, 1e-12);
    EXPECT_NEAR(closest.x, 1, 1e-12);
}

// Separating-axis test for two boxes: the smallest overlap over the fifteen
// axes (negative when separated).
double boxOverlap(const slVector half[2], const slPosition position[2]) {
    slVector axes[2][3];
    for (int s = 0; s < 2; s++) {
        for (int k = 0; k < 3; k++)
            axes[s][k] = {position[s].rotation(0, k), position[s].rotation(1, k), position[s].rotation(2, k)};
    }
    std::vector<slVector> candidates;
    for (int s = 0; s < 2; s++) {
        for (int k = 0; k < 3; k++) candidates.push_back(axes[s][k]);
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            slVector c;
            slVectorCross(&axes[0][i], &axes[1][j], &c);
            if (slVectorLength(&c) > 1e-9) {
                slVectorNormalize(&c);
                candidates.push_back(c);
            }
        }
    }
    slVector between;
    slVectorSub(&position[1].location, &position[0].location, &between);
    double smallest = 1e300;
    for (const slVector &axis : candidates) {
        double radius = 0;
        for (int s = 0; s < 2; s++) {
            radius += half[s].x * std::fabs(slVectorDot(&axes[s][0], &axis)) +
                      half[s].y * std::fabs(slVectorDot(&axes[s][1], &axis)) +
                      half[s].z * std::fabs(slVectorDot(&axes[s][2], &axis));
        }
        smallest = std::min(smallest, radius - std::fabs(slVectorDot(&between, &axis)));
    }
    return smallest;
}

TEST_F(NarrowPhase, AgreesWithSeparatingAxesForMovingBoxes) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    slVector half[2];
    int checked = 0, touching = 0;
    MessageCapture messages(25);
    for (int round = 0; round < 40; round++) {
        half[0] = {0.2 + unit(random), 0.2 + unit(random), 0.2 + unit(random)};
        half[1] = {0.2 + unit(random), 0.2 + unit(random), 0.2 + unit(random)};
        clearShapes();
        setShapes(box(2 * half[0].x, 2 * half[0].y, 2 * half[0].z),
                  box(2 * half[1].x, 2 * half[1].y, 2 * half[1].z));
        slVector axes[2], spins[2];
        for (int s = 0; s < 2; s++) {
            axes[s] = {unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5};
            slVectorNormalize(&axes[s]);
            spins[s] = {unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5};
            slVectorNormalize(&spins[s]);
        }
        slVector start = {4 * (unit(random) - 0.5), 4 * (unit(random) - 0.5), 4 * (unit(random) - 0.5)};
        // The second box sweeps through the first while both turn; the pair
        // keeps its features from step to step.
        for (int step = 0; step <= 60; step++) {
            double t = step / 60.0;
            slRotationMatrix(&axes[0], 3 * t, &positions[0].rotation);
            slRotationMatrix(&axes[1], 2 + 4 * t, &positions[1].rotation);
            positions[1].location = {start.x * (1 - 2 * t), start.y * (1 - 2 * t), start.z * (1 - 2 * t)};
            double overlap = boxOverlap(half, positions);
            int result = test(&record);
            if (std::fabs(overlap) < 1e-6) continue;
            checked++;
            if (overlap > 0) touching++;
            EXPECT_EQ(result, overlap > 0 ? CT_PENETRATE : CT_DISJOINT)
                << round << " " << step << " " << overlap;
            if (result == CT_PENETRATE && overlap < 0.1) {
                // A shallow contact has points, all below the surface (deep
                // ones are beyond the contact depth limit).
                EXPECT_GT(record.pointCount, 0) << round << " " << step << " " << overlap;
                EXPECT_NEAR(slVectorLength(&record.normal), 1.0, 1e-9);
                for (int i = 0; i < record.pointCount; i++) EXPECT_LE(record.depths[i], 0);
            }
        }
    }
    EXPECT_GT(checked, 2000);
    EXPECT_GT(touching, 300);
}

}  // namespace
