// The world's texture table and its built-in textures (see texture.h).
#include "render/texture.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "sim/world.h"
#include "util/error.h"

namespace {

constexpr int kPatternSide = 16;
constexpr int kLightSide = 64;

// Both patterns are 16 x 16 RGBA images that differ only in how a texel's colour is chosen. The
// finished pixels go through slAddTexture, which copies them, so the local buffer may go.
void addPattern(slWorld *world, bool plaid) {
    std::vector<unsigned char> pixels(kPatternSide * kPatternSide * 4);
    const unsigned char light[4] = {237, 221, 255, 255}, dark[4] = {220, 204, 237, 255};
    const unsigned char frame[4] = {0, 0, 34, 255}, inside[4] = {220, 204, 237, 0};
    for (int row = 0; row < kPatternSide; ++row)
        for (int column = 0; column < kPatternSide; ++column) {
            const unsigned char *texel;
            if (plaid) {
                // The frame is two texels wide on each side, which leaves a 12 x 12 inside whose
                // alpha is 0.
                const bool edge =
                    row < 2 || row >= kPatternSide - 2 || column < 2 || column >= kPatternSide - 2;
                texel = edge ? frame : inside;
            } else {
                // Equal answers pick the light colour, so the image is four 8 x 8 squares: row 3,
                // column 3 is light, and row 3, column 12 is dark.
                texel = ((row < 8) == (column < 8)) ? light : dark;
            }
            std::copy(texel, texel + 4, pixels.begin() + (row * kPatternSide + column) * 4);
        }
    slAddTexture(world, pixels.data(), kPatternSide, kPatternSide, slTextureRGBA);
}

// A round spot bright at the centre, fading to transparent at the rim; with
// noise, the brightness wavers by up to a tenth. The noise comes from a
// generator of its own, so making a world leaves the simulation's random
// sequence alone.
void addLightSpot(slWorld *world, bool noise) {
    // The fixed seed gives every world the same noise.
    std::minstd_rand generator(12345);
    std::uniform_real_distribution<double> wobble(0.0, 0.1);
    std::vector<unsigned char> pixels(kLightSide * kLightSide * 2);
    for (int i = 0; i < kLightSide; ++i)
        for (int j = 0; j < kLightSide; ++j) {
            const double dx = (i - 32) / 32.0, dy = (j - 32) / 32.0;
            // The factor 1.2 keeps the spot at full brightness out to a sixth of the radius. At
            // distance 0.5, g is 0.6 and the alpha byte below is 0.36 * 255, cut to 91.
            const double g = std::clamp((1 - std::sqrt(dx * dx + dy * dy)) * 1.2, 0.0, 1.0);
            const double f = noise ? std::clamp(g + wobble(generator), 0.0, 1.0) : g;
            unsigned char *texel = &pixels[static_cast<size_t>(i * kLightSide + j) * 2];
            // Noise goes into the luminance only; the alpha keeps the smooth fall-off, so the rim
            // still fades evenly.
            texel[0] = static_cast<unsigned char>(f * f * 255);
            texel[1] = static_cast<unsigned char>(g * g * 255);
        }
    slAddTexture(world, pixels.data(), kLightSide, kLightSide, slTextureLuminanceAlpha);
}

}  // namespace

void slAddBuiltInTextures(slWorld *world) {
    if (world->textures.empty()) world->builtInTexturesPending = true;
}

std::vector<slTexture> &slWorldTextures(slWorld *world) {
    if (world->builtInTexturesPending) {
        // Cleared before the images are made, because slAddTexture calls this function again and
        // would otherwise recurse without end. The order of the four calls fixes their numbers.
        world->builtInTexturesPending = false;
        addPattern(world, false);
        addPattern(world, true);
        addLightSpot(world, false);
        addLightSpot(world, true);
    }
    return world->textures;
}

int slTextureCount(const slWorld *world) {
    return static_cast<int>(world->textures.size()) +
           (world->builtInTexturesPending ? slBuiltInTextureCount : 0);
}

int slAddTexture(slWorld *world, const unsigned char *pixels, int width, int height, int format) {
    if (!world || !pixels || width <= 0 || height <= 0) return -1;
    // Fetching the table this way makes pending built-in textures first, so an added image cannot
    // take one of their numbers.
    std::vector<slTexture> &textures = slWorldTextures(world);
    if (static_cast<int>(textures.size()) >= slMaxTextures) {
        slMessage(MSG_ALWAYS, "could not load texture -- texture limit reached (%d)\n", slMaxTextures);
        return -1;
    }
    const size_t bytes = format == slTextureLuminanceAlpha ? 2 : 4;
    slTexture texture;
    texture.width = width;
    texture.height = height;
    // Any format other than luminance-alpha is stored as RGBA, so its pixels must hold 4 bytes
    // each.
    texture.format = format == slTextureLuminanceAlpha ? slTextureLuminanceAlpha : slTextureRGBA;
    texture.pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * bytes);
    textures.push_back(std::move(texture));
    return static_cast<int>(textures.size()) - 1;
}
