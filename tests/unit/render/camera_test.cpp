/*
 * Checks a camera by setting its public fields, calling one function and reading the fields back.
 * The fixture gives each test a fresh 400 by 300 camera and frees it afterwards, so no state
 * passes between tests. Worlds, links and shapes are made and freed by the test that needs them.
 */
#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "tests/unit/message_capture.h"
#include "util/handle.h"

namespace {

using orvextest::MessageCapture;
constexpr double kPi = std::numbers::pi;

struct CameraTest : testing::Test {
    slCamera *camera = slNewCamera(400, 300, slCameraFacePolygons);
    ~CameraTest() override { slFreeCamera(camera); }
};

TEST_F(CameraTest, Defaults) {
    EXPECT_EQ(camera->location.z, 100);
    EXPECT_EQ(camera->location.y, 10);
    EXPECT_EQ(camera->rx, 0.001);
    EXPECT_EQ(camera->zClip, 200);
    EXPECT_EQ(camera->drawText, 1);
    EXPECT_EQ(camera->drawShadow, 0);
    EXPECT_EQ(camera->lightDiffuse.y, 0.9);
    EXPECT_EQ(camera->textCount, 0);
    // The aspect is width over height, here 400 / 300 from the fixture.
    EXPECT_DOUBLE_EQ(camera->aspect, 4.0 / 3);
}

TEST_F(CameraTest, UpdateReducesTheAnglesAndPlacesTheEye) {
    struct Case {
        double in, reduced;
    } cases[] = {{-kPi / 2, 3 * kPi / 2}, {7, 7 - 2 * kPi}, {NAN, 0}, {0.5, 0.5}};
    // Angles are brought into one turn: 7 loses 2 pi and becomes about 0.717, while -pi/2 gains 2
    // pi. NaN becomes 0, since no whole turns could bring it into range.
    for (const Case &c : cases) {
        camera->rx = c.in;
        slUpdateCamera(camera);
        EXPECT_NEAR(camera->rx, c.reduced, 1e-12) << c.in;
    }
    // Turned a quarter about y and looking down 30 degrees from 10 away.
    camera->ry = kPi / 2;
    camera->rx = -kPi / 6;
    camera->zoom = 10;
    slUpdateCamera(camera);
    // The height is 10 sin 30 = 5 and the level distance 10 cos 30, about 8.66. The quarter turn
    // puts that distance on x and leaves z at 0.
    EXPECT_NEAR(camera->location.x, 10 * std::cos(kPi / 6), 1e-9);
    EXPECT_NEAR(camera->location.y, 5, 1e-9);
    EXPECT_NEAR(camera->location.z, 0, 1e-9);
    camera->zoom = 0;
    slUpdateCamera(camera);
    EXPECT_EQ(slVectorLength(&camera->location), 0);
}

TEST_F(CameraTest, TextSlots) {
    slVector red = {1, 0, 0};
    // The count is the highest used slot plus one, so filling slot 3 first gives 4, and slot 1
    // later leaves it alone.
    slSetCameraText(camera, 3, "hello", 0.25, 0.5, &red);
    EXPECT_EQ(camera->textCount, 4);
    EXPECT_STREQ(camera->texts[3].text, "hello");
    EXPECT_EQ(camera->texts[3].y, 0.5f);
    slSetCameraText(camera, 1, "again", 0, 0, nullptr);
    EXPECT_EQ(camera->textCount, 4);
    EXPECT_EQ(camera->texts[1].color.x, 0);
    // The capture must exist before the call whose message it collects.
    MessageCapture messages;
    slSetCameraText(camera, 8, "no", 0, 0, &red);
    EXPECT_EQ(messages.text, "out of bounds text position 8 in slSetCameraText\n");
    EXPECT_EQ(camera->textCount, 4);
}

TEST_F(CameraTest, BillboardsSortByDepth) {
    slVector color = {1, 1, 1}, at = {0, 0, 0};
    for (double z : {3.0, -1.0, 2.0, 0.0, 5.0, 4.0, 1.0, -2.0, 6.0})
        slAddBillboard(camera, &color, &at, 0, 1, 0, 1, 0, z, 0);
    slSortBillboards(camera);
    ASSERT_EQ(camera->billboards.size(), 9u);
    for (size_t i = 1; i < camera->billboards.size(); i++)
        EXPECT_LE(camera->billboards[i - 1].z, camera->billboards[i].z);
}

TEST_F(CameraTest, ShadowCatcherTakesTheFaceMostAlongUp) {
    slVector size = {4, 1, 4};
    slShape *floor = slNewCube(&size, 1);
    slPosition position = {};
    slMatrixIdentity(&position.rotation);
    position.location = {0, -2, 0};
    slVector up = {0, 1, 0.1};
    slSetShadowCatcher(camera, floor, &up, &position);
    EXPECT_EQ(camera->recompile, 1);
    EXPECT_NEAR(camera->shadowPlane.normal.y, 1, 1e-12);
    // The cube is 1 high and centred at y = -2, so its top face lies at -2 + 0.5 = -1.5. The plane
    // takes that face's own normal, not the slightly tilted up vector.
    EXPECT_NEAR(camera->shadowPlane.vertex.y, -1.5, 1e-12);
    int flagged = 0;
    for (slFeature *feature : floor->features)
        if (feature->type == FT_FACE && feature->face()->flags == (FF_SHADOW_CATCHER | FF_REFLECTIVE))
            flagged++;
    EXPECT_EQ(flagged, 1);

    // A sphere has no faces at all: shadows go off.
    slShape *ball = slNewSphere(1, 1);
    camera->drawShadow = 1;
    slSetShadowCatcher(camera, ball, &up, &position);
    EXPECT_EQ(camera->drawShadow, 0);
    slFreeShape(ball);
    slFreeShape(floor);
}

TEST_F(CameraTest, WatchEndsWhenTheLinkIsFreed) {
    slWorld *world = slNewWorld();
    slShape *ball = slNewSphere(1, 1);
    slLink *link = slNewMbLink(ball, world);
    slFreeShape(ball);
    link->position.location = {1, 2, 3};
    camera->target = {9, 9, 9};
    // The camera is given a handle, not a pointer, so it can tell that the link is gone. Until
    // then the link's y of 2 wins over the target's 9.
    slCameraWatch(camera, slHandleOf(SK_LINK, link));
    EXPECT_EQ(slCameraLookAt(camera).y, 2);
    slFreeLink(link);
    EXPECT_EQ(slCameraWatchLocation(camera), nullptr);
    EXPECT_EQ(slCameraLookAt(camera).y, 9);
    slFreeWorld(world);
}

TEST_F(CameraTest, MouseHelpers) {
    camera->zoom = 1;
    slZoomCameraWithMouseMovement(camera, 0, 20);  // would pass zero: ignored
    EXPECT_EQ(camera->zoom, 1);
    slZoomCameraWithMouseMovement(camera, 0, 5);
    // A dy of 5 takes off 0.5; at that rate 20 would have led to -1.
    EXPECT_NEAR(camera->zoom, 0.5, 1e-12);
    camera->rx = camera->ry = 1;
    slRotateCameraWithMouseMovement(camera, 10, 10, kPi);  // upside down: dy turns the other way
    EXPECT_NEAR(camera->ry, 0.9, 1e-12);
    EXPECT_NEAR(camera->rx, 1.1, 1e-12);
}

}  // namespace
