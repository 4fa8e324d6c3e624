// Small scenes for the drawing tests: a world, a camera, and helpers that put
// cubes and spheres in it and read what the camera sees.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render/camera.h"
#include "render/drawing.h"
#include "render/texture.h"
#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/world.h"

namespace orvextest {

struct Scene {
    slWorld *world = slNewWorld();
    slCamera *camera;

    explicit Scene(int width = 64, int height = 64)
        : camera(slNewCamera(width, height, slCameraFacePolygons)) {
        slAddBuiltInTextures(world);
        camera->drawText = 0;
    }
    ~Scene() {
        slFreeCamera(camera);
        slFreeWorld(world);
    }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    // The eye at `eye` looking at `target`.
    void look(const slVector &eye, const slVector &target) {
        camera->target = target;
        slVectorSub(&eye, &target, &camera->location);
    }

    slWorldObject *stationaryBox(const slVector &size, const slVector &at, const slVector &color) {
        slShape *shape = slNewCube(&size, 1);
        slMatrix identity;
        slMatrixIdentity(&identity);
        slWorldObject *object =
            slAddObject(world, slNewStationary(shape, &at, &identity), WO_STATIONARY, &color);
        slFreeShape(shape);  // the stationary object holds its own reference
        return object;
    }

    slWorldObject *body(slShape *shape, const slVector &at, const slVector &color) {
        slLink *link = slNewMbLink(shape, world);
        slFreeShape(shape);
        slMultibody *multibody = slInitMultibody(world, link);
        slPositionMultibody(multibody, &at, nullptr);
        return slAddObject(world, multibody, WO_MULTIBODY, &color);
    }
    slWorldObject *bodyBox(const slVector &size, const slVector &at, const slVector &color) {
        return body(slNewCube(&size, 1), at, color);
    }
    slLink *rootLink(slWorldObject *object) { return static_cast<slMultibody *>(object->data)->root; }

    // The frame, RGB bottom row first.
    std::vector<unsigned char> render() {
        std::vector<unsigned char> rgb(static_cast<size_t>(camera->width * camera->height) * 3);
        EXPECT_EQ(slRenderWorldToPixels(world, camera, rgb.data()), 0);
        return rgb;
    }
    std::array<int, 3> pixel(const std::vector<unsigned char> &rgb, int x, int y) const {
        const size_t at =
            (static_cast<size_t>(y) * static_cast<size_t>(camera->width) + static_cast<size_t>(x)) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

}  // namespace orvextest
