#include "sim/shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "sim/volInt.h"
#include "util/error.h"
#include "util/memory.h"

namespace {

struct Counts {
    int points = 0, edges = 0, faces = 0;
};

Counts countFeatures(const slShape *shape) {
    Counts c;
    for (const slFeature *f : shape->features) {
        if (f->type == FT_POINT) c.points++;
        else if (f->type == FT_EDGE) c.edges++;
        else c.faces++;
    }
    return c;
}

// Collects the messages shown while it lives.
struct MessageCapture {
    static inline std::string *sink = nullptr;
    std::string text;
    MessageCapture() {
        sink = &text;
        slSetMessageCallbackFunction([](const char *t) { *sink += t; });
    }
    ~MessageCapture() { slSetMessageCallbackFunction(slStderrMessageCallback); }
};

struct ShapeDeleter {
    void operator()(slShape *s) const { slFreeShape(s); }
};
using ShapePtr = std::unique_ptr<slShape, ShapeDeleter>;

void expectInertia(const slShape *shape, double xx, double yy, double zz, double tolerance = 1e-9) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            double expected = r != c ? 0.0 : r == 0 ? xx : r == 1 ? yy : zz;
            EXPECT_NEAR(shape->inertia(r, c), expected, tolerance) << r << "," << c;
        }
    }
}

TEST(Shape, UnitCube) {
    slVector size = {1, 1, 1};
    ShapePtr cube(slNewCube(&size, 1.0));
    ASSERT_TRUE(cube);
    Counts c = countFeatures(cube.get());
    EXPECT_EQ(c.points, 8);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.faces, 6);
    EXPECT_NEAR(cube->mass, 1.0, 1e-12);
    expectInertia(cube.get(), 1.0 / 6, 1.0 / 6, 1.0 / 6);
    EXPECT_EQ(cube->max.x, 0.5);
    EXPECT_EQ(cube->max.y, 0.5);
    EXPECT_EQ(cube->max.z, 0.5);
    EXPECT_EQ(cube->referenceCount, 1);
    // Edges, then faces, then points.
    EXPECT_EQ(cube->firstPoint, 18);
    EXPECT_EQ(cube->features[0]->type, FT_EDGE);
    EXPECT_EQ(cube->features[12]->type, FT_FACE);
}

TEST(Shape, BoxOfDensityHalf) {
    slVector size = {2, 4, 6};
    ShapePtr box(slNewCube(&size, 0.5));
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->mass, 24.0, 1e-9);
    expectInertia(box.get(), 104, 80, 40);
}

}  // namespace
