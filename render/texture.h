// The world's texture table: images kept by number for the renderer, which
// uploads them when it first draws (so textures loaded before any drawing,
// or in a runner that never draws, keep their numbers all the same). Numbers
// 0 to 3 are the built-in textures every world starts with: 0 a light
// checkerboard ("brick"), 1 a dark frame around a transparent inside
// ("plaid"), 2 a round light spot and 3 the same spot with noise, both of
// luminance and alpha.
#pragma once

#include <vector>

struct slWorld;
struct slTexture;

constexpr int slMaxTextures = 128;
constexpr int slBuiltInTextureCount = 4;
// OpenGL's pixel formats of the table.
constexpr int slTextureRGBA = 0x1908;
constexpr int slTextureLuminanceAlpha = 0x190A;

// Gives an empty table the built-in textures. They are made the first time
// the table is used, so a world that never shows or adds a texture never
// spends the time to make them; their numbers count from the start.
void slAddBuiltInTextures(slWorld *world);
// The table, with the built-in textures made if they are pending.
std::vector<slTexture> &slWorldTextures(slWorld *world);
// How many numbers the table holds, pending built-in textures included,
// without making them.
int slTextureCount(const slWorld *world);
// Adds a width x height image of the format (RGBA: 4 bytes a pixel;
// luminance-alpha: 2), bottom row first; the new texture number, or -1 with
// "could not load texture -- texture limit reached (128)" once the table is
// full, or for an empty or null image.
int slAddTexture(slWorld *world, const unsigned char *pixels, int width, int height, int format);
