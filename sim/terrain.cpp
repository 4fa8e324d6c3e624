// Terrain records, placement and bounding box (see terrain.h).
#include "sim/terrain.h"

#include <algorithm>

slTerrain *slNewTerrain(int power, double xscale) {
    auto *terrain = new slTerrain;
    terrain->side = (1 << power) + 1;
    terrain->xscale = xscale;
    terrain->heights.assign(static_cast<size_t>(terrain->side) * static_cast<size_t>(terrain->side), 0.0f);
    slVector origin = {0, 0, 0};
    slTerrainSetLocation(terrain, &origin);
    return terrain;
}

void slFreeTerrain(slTerrain *terrain) { delete terrain; }

void slTerrainSetLocation(slTerrain *terrain, const slVector *center) {
    double half = terrain->side * terrain->xscale / 2;
    slVectorSet(&terrain->position, center->x - half, center->y, center->z - half);
    slTerrainBoundingBox(terrain);
}

void slTerrainBoundingBox(slTerrain *terrain) {
    double highest = 0, lowest = 0;
    for (float h : terrain->heights) {
        highest = std::max(highest, static_cast<double>(h));
        lowest = std::min(lowest, static_cast<double>(h));
    }
    double extent = terrain->side * terrain->xscale;
    slVectorSet(&terrain->max, terrain->position.x + extent, terrain->position.y + highest, terrain->position.z + extent);
    slVectorSet(&terrain->min, terrain->position.x, terrain->position.y + lowest, terrain->position.z);
}
