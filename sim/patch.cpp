// Patch grids (see patch.h).
#include "sim/patch.h"

#include <cmath>

#include "util/error.h"
#include "util/handle.h"

// Builds, searches and frees a three-dimensional grid of patches. slNewPatchGrid refuses
// impossible sizes, allocates the cells and lays them out around the centre; slPatchForLocation
// reverses that layout, turning a location back into indices. Both work from the same
// startPosition, patchSize and counts, so these must stay as they were set.
slPatchGrid *slNewPatchGrid(const slVector *center, const slVector *patchSize, int xCount, int yCount,
                            int zCount) {
    if (xCount <= 0 || yCount <= 0 || zCount <= 0) return nullptr;
    // Each count is below 2^31, so the product of two fits before the check.
    long long patchCount = static_cast<long long>(xCount) * yCount;
    // The first test keeps the second product in range: it is reached only with at most 2^24
    // patches a plane, and that times a zCount below 2^31 stays under 2^55.
    if (patchCount > kMaxPatchCount || patchCount * zCount > kMaxPatchCount) {
        slMessage(MSG_ALWAYS, "cannot make a patch grid of %d x %d x %d patches: more than %lld\n", xCount,
                  yCount, zCount, kMaxPatchCount);
        return nullptr;
    }
    auto *grid = new slPatchGrid;
    grid->xCount = xCount;
    grid->yCount = yCount;
    grid->zCount = zCount;
    grid->patchSize = *patchSize;
    // Half the extent back from the centre: around 0, 5 cells of size 2 start at -5, -3, -1, 1 and
    // 3.
    grid->startPosition = {center->x - patchSize->x * xCount / 2, center->y - patchSize->y * yCount / 2,
                           center->z - patchSize->z * zCount / 2};
    grid->patches.assign(static_cast<size_t>(zCount),
                         std::vector<std::vector<slPatch>>(
                             static_cast<size_t>(yCount), std::vector<slPatch>(static_cast<size_t>(xCount))));
    for (int z = 0; z < zCount; z++) {
        for (int y = 0; y < yCount; y++) {
            for (int x = 0; x < xCount; x++) {
                slPatch &patch =
                    grid->patches[static_cast<size_t>(z)][static_cast<size_t>(y)][static_cast<size_t>(x)];
                slInitPatch(&patch);
                patch.location = {grid->startPosition.x + x * patchSize->x,
                                  grid->startPosition.y + y * patchSize->y,
                                  grid->startPosition.z + z * patchSize->z};
            }
        }
    }
    return grid;
}

void slFreePatchGrid(slPatchGrid *grid) {
    if (!grid) return;
    // Goes row by row because only a row's patches are contiguous in memory.
    for (auto &plane : grid->patches)
        for (auto &row : plane) slHandleForgetArray(row.data(), row.size(), sizeof(slPatch));
    slHandleForget(grid);
    delete grid;
}

void slInitPatch(slPatch *patch) {
    patch->data = nullptr;
    patch->transparency = 1.0f;
}

void slPatchSetData(slPatch *patch, void *data) {
    patch->data = data;
}

slPatch *slPatchForLocation(slPatchGrid *grid, const slVector *location) {
    // The cell index along one axis, or -1 outside. Flooring keeps locations
    // just in front of the grid's lower faces outside it, and a coordinate
    // that is not a number is outside too.
    auto cell = [](double offset, double size, int count) {
        double index = std::floor(offset / size);
        // With 5 cells of size 2, offset 9.9 gives cell 4 but offset 10 gives 5, so the upper
        // faces are outside. The test precedes the cast because converting an out-of-range double
        // to int is undefined.
        if (!(index >= 0 && index < count)) return -1;
        return static_cast<int>(index);
    };
    int x = cell(location->x - grid->startPosition.x, grid->patchSize.x, grid->xCount);
    int y = cell(location->y - grid->startPosition.y, grid->patchSize.y, grid->yCount);
    int z = cell(location->z - grid->startPosition.z, grid->patchSize.z, grid->zCount);
    if (x < 0 || y < 0 || z < 0) return nullptr;
    return &grid->patches[static_cast<size_t>(z)][static_cast<size_t>(y)][static_cast<size_t>(x)];
}
