#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "util/color.h"

namespace {

void expectVector(const slVector &v, double x, double y, double z, double tolerance = 1e-12) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST(UniqueColor, FollowsTheHueBrightnessSaturationWalk) {
    struct Case {
        int n;
        double r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 1, 1, 1},
        {2, 1, 0, 0},                   // hue 0
        {3, 1, 2.0 / 3.0, 0},           // hue 40
        {4, 2.0 / 3.0, 1, 0},           // hue 80
        {9, 2.0 / 3.0, 0, 1},           // hue 280 (k = 7)
        {10, 0.8, 0, 0},                // k = 8: hue 0 again, value 0.8
        {33, 0.4 * 2.0 / 3.0, 0, 0.4},  // k = 31: hue 280, value 0.4
        {34, 1, 0.6, 0.6},              // k = 32: saturation 0.4
        {66, 1, 0.8, 0.8},              // k = 64: saturation 0.2
        {98, 1, 1.0 / 3.0, 0},          // k = 96: hue shifted by 20
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.n);
        slVector c;
        zaUniqueColor(&c, t.n);
        expectVector(c, t.r, t.g, t.b);
    }
}

TEST(UniqueColor, NumbersUpToOneHundredAreDistinct) {
    for (int a = 0; a < 98; a++) {
        slVector ca;
        zaUniqueColor(&ca, a);
        for (int b = a + 1; b < 98; b++) {
            slVector cb;
            zaUniqueColor(&cb, b);
            EXPECT_TRUE(ca.x != cb.x || ca.y != cb.y || ca.z != cb.z) << a << " and " << b;
        }
    }
}

TEST(UniqueColor, HuesPastTheCircleAndNegativeNumbersFallInTheLastSector) {
    // k = 391: hue 40 * 7 + 20 * 4 = 360, saturation 1, value 1. Sector 6 gives
    // (v, p, q), magenta, where a wrapped hue of 0 would give red.
    slVector c;
    zaUniqueColor(&c, 393);
    expectVector(c, 1, 0, 1);
    // Negative numbers give negative hues; the extreme one must not overflow.
    zaUniqueColor(&c, INT_MIN);
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
}

TEST(HSV, KnownConversions) {
    slVector hsv, rgb;
    const slVector orange = {1, 0.5, 0};
    zaRGBtoHSV(&orange, &hsv);
    expectVector(hsv, 30, 1, 1);
    zaHSVtoRGB(&hsv, &rgb);
    expectVector(rgb, 1, 0.5, 0);

    const slVector grey = {0.5, 0.5, 0.5};
    zaRGBtoHSV(&grey, &hsv);
    expectVector(hsv, -1, 0, 0.5);

    const slVector black = {0, 0, 0};
    zaRGBtoHSV(&black, &hsv);
    expectVector(hsv, -1, 0, 0);

    const slVector unsaturated = {123, 0, 0.7};
    zaHSVtoRGB(&unsaturated, &rgb);
    expectVector(rgb, 0.7, 0.7, 0.7);

    // Magenta-ish red has a negative raw hue that wraps to below 360.
    const slVector pinkRed = {1, 0, 0.5};
    zaRGBtoHSV(&pinkRed, &hsv);
    expectVector(hsv, 330, 1, 1);
}

TEST(HSV, RoundTripsEverySector) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 2000; trial++) {
        const slVector rgb = {unit(random), unit(random), unit(random)};
        slVector hsv, back;
        zaRGBtoHSV(&rgb, &hsv);
        ASSERT_GE(hsv.x, 0.0);
        ASSERT_LT(hsv.x, 360.0);
        zaHSVtoRGB(&hsv, &back);
        expectVector(back, rgb.x, rgb.y, rgb.z, 1e-12);
    }
}

}  // namespace
