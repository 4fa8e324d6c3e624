// The world's texture table and its built-in textures.
#include "render/texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/world.h"
#include "tests/unit/message_capture.h"

namespace {

using orvextest::MessageCapture;

struct TextureTable : testing::Test {
    slWorld *world = slNewWorld();
    ~TextureTable() override { slFreeWorld(world); }
};

const unsigned char *texel(const slTexture &texture, int row, int column, int bytes) {
    return &texture.pixels[static_cast<size_t>((row * texture.width + column) * bytes)];
}

TEST_F(TextureTable, EveryWorldStartsWithFourBuiltInTextures) {
    slAddBuiltInTextures(world);
    ASSERT_EQ(slWorldTextures(world).size(), 4u);
    const slTexture &brick = world->textures[0], &plaid = world->textures[1];
    EXPECT_EQ(brick.width, 16);
    EXPECT_EQ(brick.format, slTextureRGBA);
    // The checkerboard's four squares, and the plaid's frame around its
    // transparent inside.
    EXPECT_EQ(texel(brick, 0, 0, 4)[0], 237);
    EXPECT_EQ(texel(brick, 0, 8, 4)[0], 220);
    EXPECT_EQ(texel(brick, 8, 0, 4)[0], 220);
    EXPECT_EQ(texel(brick, 15, 15, 4)[0], 237);
    EXPECT_EQ(texel(plaid, 1, 7, 4)[2], 34);
    EXPECT_EQ(texel(plaid, 2, 2, 4)[3], 0);
    EXPECT_EQ(texel(plaid, 7, 14, 4)[3], 255);
    // The light spots are bright at the centre and transparent at the rim.
    const slTexture &spot = world->textures[2], &noisy = world->textures[3];
    EXPECT_EQ(spot.format, slTextureLuminanceAlpha);
    EXPECT_EQ(texel(spot, 32, 32, 2)[1], 255);
    EXPECT_EQ(texel(spot, 0, 0, 2)[1], 0);
    EXPECT_EQ(texel(noisy, 32, 32, 2)[1], 255);
    EXPECT_NE(spot.pixels, noisy.pixels);
}

TEST_F(TextureTable, TheTableHoldsAHundredAndTwentyEightTextures) {
    slAddBuiltInTextures(world);
    const std::vector<unsigned char> pixel = {1, 2, 3, 4};
    for (int number = 4; number < slMaxTextures; ++number)
        ASSERT_EQ(slAddTexture(world, pixel.data(), 1, 1, slTextureRGBA), number);
    MessageCapture capture;
    EXPECT_EQ(slAddTexture(world, pixel.data(), 1, 1, slTextureRGBA), -1);
    EXPECT_EQ(capture.text, "could not load texture -- texture limit reached (128)\n");
    EXPECT_EQ(slWorldTextures(world).size(), static_cast<size_t>(slMaxTextures));
}

// The built-in textures are counted before they are made, and are made
// before any texture added after them, which keeps its number.
TEST_F(TextureTable, BuiltInTexturesAreMadeWhenTheTableIsFirstUsed) {
    slAddBuiltInTextures(world);
    EXPECT_EQ(slTextureCount(world), 4);
    EXPECT_TRUE(world->textures.empty());
    const std::vector<unsigned char> pixel = {1, 2, 3, 4};
    EXPECT_EQ(slAddTexture(world, pixel.data(), 1, 1, slTextureRGBA), 4);
    ASSERT_EQ(slTextureCount(world), 5);
    EXPECT_EQ(world->textures[0].width, 16);
    EXPECT_EQ(world->textures[4].pixels, pixel);
    // A world without them counts only what is added.
    slWorld *bare = slNewWorld();
    EXPECT_EQ(slTextureCount(bare), 0);
    EXPECT_EQ(slAddTexture(bare, pixel.data(), 1, 1, slTextureRGBA), 0);
    slFreeWorld(bare);
}

}  // namespace
