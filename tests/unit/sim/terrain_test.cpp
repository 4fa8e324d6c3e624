#include "sim/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "tests/unit/message_capture.h"
#include "util/memory.h"

namespace {

using orvextest::MessageCapture;

TEST(Terrain, NewTerrainIsCentredAndFlat) {
    slTerrain *terrain = slNewTerrain(5, 1);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->side, 33);
    EXPECT_EQ(terrain->position.x, -16.5);
    EXPECT_EQ(terrain->position.z, -16.5);
    EXPECT_EQ(terrain->max.x, 16.5);
    EXPECT_EQ(terrain->max.y, 0);
    EXPECT_EQ(terrain->min.z, -16.5);
    EXPECT_EQ(terrain->initialized, 1);
    EXPECT_NEAR(terrain->faceNormals[0][0].y, 1, 1e-12);
    EXPECT_NEAR(terrain->faceNormals[1][5].y, 1, 1e-12);

    slTerrainSetScale(terrain, 2);
    EXPECT_EQ(terrain->position.x, -33);
    EXPECT_EQ(terrain->initialized, 0);
    slFreeTerrain(terrain);

    MessageCapture messages;
    EXPECT_EQ(slNewTerrain(-1, 1), nullptr);
    EXPECT_EQ(slNewTerrain(3, 0), nullptr);
}

TEST(Terrain, FractalTerrainWrapsAround) {
    srandom(5);
    slTerrain *terrain = slNewTerrain(5, 1);
    slGenerateFractalTerrain(terrain, 1.0, 1.0);
    EXPECT_EQ(terrain->initialized, 0);
    int last = terrain->side - 1;
    EXPECT_EQ(terrain->height(0, 0), 0);
    EXPECT_EQ(terrain->height(last, last), 0);
    EXPECT_EQ(terrain->height(0, last), 0);
    bool varied = false;
    for (int i = 0; i <= last; i++) {
        EXPECT_EQ(terrain->height(0, i), terrain->height(last, i)) << i;
        EXPECT_EQ(terrain->height(i, 0), terrain->height(i, last)) << i;
        if (terrain->height(i, 7) != 0) varied = true;
    }
    EXPECT_TRUE(varied);

    // Scaling the heights scales every height.
    srandom(5);
    slTerrain *tall = slNewTerrain(5, 1);
    slGenerateFractalTerrain(tall, 1.0, 3.0);
    EXPECT_FLOAT_EQ(tall->height(9, 13), 3 * terrain->height(9, 13));

    slTerrainInitialize(terrain);
    EXPECT_LE(terrain->min.y, 0);
    EXPECT_GE(terrain->max.y, 0);
    for (const slVector &n : terrain->vertexNormals) EXPECT_NEAR(slVectorLength(&n), 1, 1e-9);

    int size = 0;
    unsigned char *blob = slSerializeTerrain(terrain, &size);
    EXPECT_EQ(size, 33 * 33 * 4 + 28);
    float h;
    std::memcpy(&h, blob + 24 + 4 * (9 + 33 * 13), 4);
    EXPECT_EQ(h, terrain->height(9, 13));
    slFree(blob);
    slFreeTerrain(terrain);
    slFreeTerrain(tall);
}

// A terrain as entry 1 and a shape as entry 0 of a collision record.
struct TerrainPair : testing::Test {
    slVclipData *data = slInitVclipData();
    slTerrain *terrain = slNewTerrain(4, 1);
    slWorldObject terrainObject, shapeObject;
    slPosition position;
    slShape *shape = nullptr;
    slCollision record;

    TerrainPair() {
        terrainObject.type = WO_TERRAIN;
        terrainObject.data = terrain;
        shapeObject.type = WO_MULTIBODY;
        slReinitVclipData(data, 2);
        data->objects[0] = &shapeObject;
        data->objects[1] = &terrainObject;
        data->positions[0] = &position;
        slMatrixIdentity(&position.rotation);
        slVectorZero(&position.location);
    }
    ~TerrainPair() override {
        slFreeShape(shape);
        slFreeTerrain(terrain);
        slFreeClipData(data);
    }
    void use(slShape *s) {
        shape = s;
        data->shapes[0] = s;
    }
    // Replaces the terrain by a new one of 2^power cells a side.
    void useTerrain(int power, double xscale) {
        slFreeTerrain(terrain);
        terrain = slNewTerrain(power, xscale);
        terrainObject.data = terrain;
    }
    int test() { return slTestPair(data->pair(1, 0), data, 1, 0, &record); }
};

TEST_F(TerrainPair, CubeSunkIntoFlatGround) {
    slVector size = {1, 1, 1};
    use(slNewCube(&size, 1));
    position.location = {0.25, 0.45, 0.25};  // bottom 0.05 below the surface
    ASSERT_EQ(test(), CT_PENETRATE);
    // The cube's bottom corners, then points of the grid's edges on the
    // surface where they cross the bottom face.
    int corners = 0;
    for (int i = 0; i < record.pointCount; i++) {
        EXPECT_NEAR(record.depths[i], -0.05, 1e-9);
        bool corner = std::fabs(std::fabs(record.points[i].x - 0.25) - 0.5) < 1e-9 &&
                      std::fabs(std::fabs(record.points[i].z - 0.25) - 0.5) < 1e-9;
        if (corner) corners++;
        EXPECT_NEAR(record.points[i].y, corner ? -0.05 : 0.0, 1e-9);
    }
    EXPECT_EQ(corners, 4);
    EXPECT_GT(record.pointCount, 4);  // grid edges crossing the bottom face
    EXPECT_NEAR(slVectorLength(&record.normal), 1, 1e-9);
    // The shape is the lower entry: it is entry1, and the normal points up
    // from the terrain to it.
    EXPECT_EQ(record.entry1, 0);
    EXPECT_EQ(record.entry2, 1);
    EXPECT_NEAR(record.normal.y, 1, 1e-9);
    EXPECT_NEAR(record.distance, -0.05, 1e-9);

    position.location.y = 0.55;
    EXPECT_EQ(test(), CT_DISJOINT);
    // Points 1.5 and more below the surface are no contact either.
    position.location.y = -2.0;
    EXPECT_EQ(test(), CT_DISJOINT);
}

TEST_F(TerrainPair, SphereHalfSunk) {
    use(slNewSphere(1, 1));
    position.location = {0.3, 0.5, 0.4};
    ASSERT_EQ(test(), CT_PENETRATE);
    int deepest = 0;
    for (int i = 0; i < record.pointCount; i++) {
        EXPECT_GE(record.depths[i], -0.5 - 1e-9);
        EXPECT_LT(record.depths[i], 0);
        if (std::fabs(record.depths[i] + 0.5) < 1e-9) deepest++;
    }
    EXPECT_GE(deepest, 1);
    EXPECT_GT(record.pointCount, deepest);
    EXPECT_NEAR(record.distance, -0.5, 1e-9);
    EXPECT_GT(record.normal.y, 0);

    position.location.y = 1.5;
    EXPECT_EQ(test(), CT_DISJOINT);
    // Off the terrain altogether.
    position.location = {100, 0, 0};
    EXPECT_EQ(test(), CT_DISJOINT);
}

TEST_F(TerrainPair, LargeSphereDeepInAFineTerrainGivesEveryContact) {
    // Sunk half its radius into a terrain of unit cells, a sphere of radius
    // 100 touches about 23000 cells: more contact points than 16 bits count.
    useTerrain(8, 1);
    use(slNewSphere(100, 1));
    position.location = {0, 50, 0};
    ASSERT_EQ(test(), CT_PENETRATE);
    EXPECT_GT(record.pointCount, 32767);
    ASSERT_GE(record.pointCapacity, record.pointCount);
    for (int i = 0; i < record.pointCount; i++) ASSERT_LT(record.depths[static_cast<size_t>(i)], 0) << i;
    EXPECT_NEAR(record.distance, -50, 0.5);
}

// The height and normal under a point, worked out here from the grid points
// of the triangle the point lies over, against what a small sphere just
// above the surface meets: one contact, as deep as the sphere reaches below
// the triangle's plane, with the triangle's normal.
TEST_F(TerrainPair, SmallSphereOverATriangleMeetsThatTrianglesPlane) {
    srandom(11);
    slGenerateFractalTerrain(terrain, 1.0, 2.0);
    use(slNewSphere(0.01, 1));
    const double fractions[][2] = {{0.2, 0.3}, {0.7, 0.6}, {0.1, 0.8}, {0.55, 0.25}};
    int probes = 0;
    for (int cellX = 1; cellX < terrain->side - 2; cellX += 3) {
        for (const auto &f : fractions) {
            const int cellZ = (cellX * 7) % (terrain->side - 2);
            const bool lower = f[0] + f[1] < 1;
            // Triangle 0 is (P00, P01, P10), triangle 1 (P01, P10, P11).
            const slVector a = slTerrainPoint(terrain, cellX + (lower ? 0 : 1), cellZ + 1);
            const slVector b = slTerrainPoint(terrain, cellX + 1, cellZ);
            const slVector c =
                lower ? slTerrainPoint(terrain, cellX, cellZ) : slTerrainPoint(terrain, cellX, cellZ + 1);
            slVector ab, ac, normal;
            slVectorSub(&b, &a, &ab);
            slVectorSub(&c, &a, &ac);
            slVectorCross(&ab, &ac, &normal);
            if (normal.y < 0) slVectorMul(&normal, -1, &normal);
            slVectorNormalize(&normal);
            const double x = terrain->position.x + (cellX + f[0]) * terrain->xscale;
            const double z = terrain->position.z + (cellZ + f[1]) * terrain->xscale;
            // The plane through a: normal . (p - a) = 0, solved for y.
            const double height = a.y - (normal.x * (x - a.x) + normal.z * (z - a.z)) / normal.y;

            position.location = {x, height + 0.005, z};
            ASSERT_EQ(test(), CT_PENETRATE) << "cell " << cellX << ", " << cellZ;
            ASSERT_EQ(record.pointCount, 1);
            EXPECT_NEAR(record.depths[0], 0.005 * normal.y - 0.01, 1e-6);
            slVector up = record.normal;
            if (record.entry1 != 0) slVectorMul(&up, -1, &up);
            EXPECT_NEAR(up.x, normal.x, 1e-6);
            EXPECT_NEAR(up.y, normal.y, 1e-6);
            EXPECT_NEAR(up.z, normal.z, 1e-6);
            position.location.y = height + 0.015;
            EXPECT_EQ(test(), CT_DISJOINT);
            probes++;
        }
    }
    EXPECT_GE(probes, 16);
}

TEST(Terrain, CubeComesToRestOnTerrain) {
    slWorld *world = slNewWorld();
    slTerrain *terrain = slNewTerrain(4, 1);
    slAddObject(world, terrain, WO_TERRAIN, nullptr);
    slVector size = {1, 1, 1};
    slShape *cube = slNewCube(&size, 1);
    slLink *link = slNewMbLink(cube, world);
    slFreeShape(cube);
    slMultibody *multibody = slInitMultibody(world, link);
    slAddObject(world, multibody, WO_MULTIBODY, nullptr);
    slVector start = {0.2, 2, 0.3};
    slPositionMultibody(multibody, &start, nullptr);
    slMbEnableSimulation(multibody);
    world->resolveCollisions = true;
    int error = 0;
    slRunWorld(world, 3.0, 0.01, &error);
    EXPECT_EQ(error, 0);
    EXPECT_NEAR(link->position.location.y, 0.5, 0.06);
    slFreeLink(link);
    slFreeWorld(world);
}

// A sphere dropped on a raised terrain comes to rest with its centre one
// radius above the surface. The heights are changed the way scripts change
// them, leaving the terrain to be initialised again: the step must see the
// raised box before its broad phase, or the sphere falls through.
TEST(Terrain, SphereComesToRestOnARaisedTerrain) {
    slWorld *world = slNewWorld();
    slTerrain *terrain = slNewTerrain(4, 1);
    for (float &height : terrain->heights) height = 1.25f;
    terrain->initialized = 0;
    slAddObject(world, terrain, WO_TERRAIN, nullptr);
    slShape *ball = slNewSphere(0.5, 1);
    slLink *link = slNewMbLink(ball, world);
    slFreeShape(ball);
    slMultibody *multibody = slInitMultibody(world, link);
    slAddObject(world, multibody, WO_MULTIBODY, nullptr);
    slVector start = {0.3, 3, -0.7};
    slPositionMultibody(multibody, &start, nullptr);
    slMbEnableSimulation(multibody);
    world->resolveCollisions = true;
    int error = 0;
    slRunWorld(world, 4.0, 0.01, &error);
    const slVector rested = link->position.location;
    slRunWorld(world, 1.0, 0.01, &error);
    EXPECT_EQ(error, 0);
    EXPECT_LT(slVectorDist(&rested, &link->position.location), 0.01);
    EXPECT_NEAR(rested.x, start.x, 0.01);
    EXPECT_NEAR(rested.z, start.z, 0.01);
    EXPECT_NEAR(rested.y, 1.25 + 0.5, 0.03);
    slFreeLink(link);
    slFreeWorld(world);
}

}  // namespace
