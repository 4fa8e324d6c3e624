// Terrains: square height fields lying in the world as world objects.
//
// Grid point [x][z] lies at position + (x * xscale, heights[x][z],
// z * xscale); `side` is 2^power + 1 points per row. Cell (x, z) has the
// corners P00 = [x][z], P01 = [x][z+1], P10 = [x+1][z], P11 = [x+1][z+1] and
// is split into triangle 0 (P00, P01, P10) and triangle 1 (P01, P10, P11); a
// point with fractional cell coordinates fx, fz lies over triangle 0 when
// fx + fz < 1. Normals, height range and the bounding box are derived data:
// every change of heights or scale clears `initialized`, and the next
// collision test or drawing recomputes them. The broad phase reads `min` and
// `max` in place.
#pragma once

#include <vector>

#include "util/vector.h"

struct slShape;
struct slPosition;
struct slCollision;
struct slWorldObject;

struct slTerrain {
    std::vector<float> heights;            // side * side, [x][z] at x * side + z
    std::vector<slVector> faceNormals[2];  // (side - 1)^2 each, cell (x, z) at x * (side - 1) + z
    std::vector<slVector> vertexNormals;   // side * side
    int initialized = 0;
    int side = 0;
    int drawMode = 0;
    // The renderer's display list of the terrain, and whether the heights,
    // scale or place changed since it was compiled.
    int drawList = 0;
    unsigned char recompile = 1;
    double xscale = 1;
    slVector position = {0, 0, 0};
    slVector max = {0, 0, 0};
    slVector min = {0, 0, 0};
    double heightRange = 0;
    double minHeight = 0;
    slVector valleyColor = {0, 0, 0};
    slVector peakColor = {0, 0, 0};

    float &height(int x, int z) {
        return heights[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(z)];
    }
    float height(int x, int z) const {
        return heights[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(z)];
    }
};

// A flat terrain of 2^power + 1 points per row centred on the origin, or null
// for a power outside 0 .. 12 or a scale that is not a positive number.
slTerrain *slNewTerrain(int power, double xscale);
void slFreeTerrain(slTerrain *terrain);
void slTerrainSetLocation(slTerrain *terrain, const slVector *center);
void slTerrainSetScale(slTerrain *terrain, double xscale);
void slTerrainInitialize(slTerrain *terrain);
void slTerrainMakeNormals(slTerrain *terrain);
void slTerrainBoundingBox(slTerrain *terrain);
void slGenerateFractalTerrain(slTerrain *terrain, double roughness, double height);
void slFractalTerrainMatrix(slTerrain *terrain, double roughness, double height);
double slAverageDiamondValues(const slTerrain *terrain, int x, int z, int step);
// The world position of grid point [x][z].
slVector slTerrainPoint(const slTerrain *terrain, int x, int z);

// The narrow-phase test of a terrain against a link or stationary shape; one
// of the two objects is the terrain (its shape and position are null).
int slTerrainTestPair(slWorldObject *firstObject, slWorldObject *secondObject, const slShape *firstShape,
                      const slShape *secondShape, const slPosition *firstPosition,
                      const slPosition *secondPosition, int firstEntry, int secondEntry, slCollision *record);

// A blob of side^2 * 4 + 28 bytes from slMalloc: the side and the scale, then
// from byte 24 the heights as floats, [x][z] at index x + side * z.
unsigned char *slSerializeTerrain(const slTerrain *terrain, int *size);
