#include "render/movie.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

struct YUV {
    int y, u, v;
};

// One colour as a 2 x 2 picture: its Y and the averaged U and V.
YUV convert(unsigned char r, unsigned char g, unsigned char b, int bgr = 0) {
    std::vector<unsigned char> rgb;
    for (int i = 0; i < 4; ++i) {
        if (bgr)
            rgb.insert(rgb.end(), {b, g, r});
        else
            rgb.insert(rgb.end(), {r, g, b});
    }
    std::array<unsigned char, 6> yuv{};
    slRGB2YUV420(2, 2, rgb.data(), yuv.data(), bgr);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(yuv[i], yuv[0]);
    return {yuv[0], yuv[4], yuv[5]};
}

TEST(MovieYUV, StudioRangeOfKnownColours) {
    // Y = 16 + (65.481 r + 128.553 g + 24.966 b) / 256, U and V about 128,
    // each truncated through the 16-bit fixed-point tables.
    struct Case {
        unsigned char r, g, b;
        int y, u, v;
    } cases[] = {
        {255, 255, 255, 234, 128, 128},  // white
        {0, 0, 0, 16, 128, 128},         // black
        {255, 0, 0, 81, 90, 239},        // red
        {0, 255, 0, 144, 54, 34},        // green
        {0, 0, 255, 40, 239, 109},       // blue
        {128, 128, 128, 125, 128, 128},  // grey: 16 + 219 x 128 / 256 = 125.5
    };
    for (const Case &c : cases) {
        for (int bgr : {0, 1}) {
            YUV got = convert(c.r, c.g, c.b, bgr);
            EXPECT_EQ(got.y, c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " bgr " << bgr;
            EXPECT_EQ(got.u, c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " bgr " << bgr;
            EXPECT_EQ(got.v, c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " bgr " << bgr;
        }
    }
}

TEST(MovieYUV, ChromaIsTheMeanOfEachTwoByTwoBlock) {
    // 4 x 2: the left block red and blue, the right block white; the Y plane
    // keeps every pixel, U and V one value per block.
    const unsigned char rgb[] = {255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255,
                                 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255};
    std::array<unsigned char, 12> yuv{};
    slRGB2YUV420(4, 2, rgb, yuv.data(), 0);
    EXPECT_EQ(yuv[0], 81);
    EXPECT_EQ(yuv[1], 40);
    EXPECT_EQ(yuv[2], 234);
    EXPECT_EQ(yuv[5], 40);
    EXPECT_EQ(yuv[8], (90 + 239 + 90 + 239) >> 2);     // U of the left block
    EXPECT_EQ(yuv[9], 128);                            // U of the white block
    EXPECT_EQ(yuv[10], (239 + 109 + 239 + 109) >> 2);  // V of the left block
    EXPECT_EQ(yuv[11], 128);
}

}  // namespace
