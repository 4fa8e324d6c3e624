/*
 * Gives scripts access to patch grids in the simulated world. A script makes a grid, then reaches
 * a patch by indices or by location, either to store and read the instance kept in it or to get a
 * handle for changing its look. The instance is kept in the patch's untyped data field as a handle
 * number, written and read through one pair of helpers. Grid arguments may be null in the lookup
 * functions, which report it and carry on, while patch arguments may not.
 */
#include "lang/functions/zamoFuncsPatch.h"

#include <algorithm>
#include <cstdint>

#include "lang/errorCodes.h"
#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/runtime.h"
#include "sim/patch.h"
#include "sim/world.h"

namespace {

// The grid of a nullable grid argument, or null after the error (which does
// not stop the statement).
slPatchGrid *gridArgument(const zaEval &argument, zaInstance *caller) {
    // The caller is needed just to find the engine that the error is reported to.
    slPatchGrid *grid = zaHandleArg<slPatchGrid>(argument);
    if (!grid)
        zaEvalError(zaEngineOf(caller), ERR_SIMULATION, "Patch method called with uninitialized patch grid.");
    return grid;
}

// The patch [z][y][x] named by three int arguments, or null outside the grid.
slPatch *patchAt(slPatchGrid *grid, const zaEval *indices) {
    // Scripts give x, y, z, but the storage is nested the other way round: the indices 2, 0, 1
    // name patches[1][0][2].
    const int x = indices[0].values.intValue, y = indices[1].values.intValue, z = indices[2].values.intValue;
    // The signs are tested before the casts to size_t, which would turn -1 into a huge index.
    if (x < 0 || x >= grid->xCount || y < 0 || y >= grid->yCount || z < 0 || z >= grid->zCount)
        return nullptr;
    return &grid->patches[static_cast<size_t>(z)][static_cast<size_t>(y)][static_cast<size_t>(x)];
}

// A patch's data holds its instance's handle.
void setPatchInstance(slPatch *patch, zaInstanceRef instance) {
    // The number is widened to pointer size to fit the field. It is not an address, so patch->data
    // must not be dereferenced.
    slPatchSetData(patch, reinterpret_cast<void *>(static_cast<uintptr_t>(instance.handle)));
}

// The reverse of setPatchInstance. Narrowing back to 32 bits loses nothing, because the stored
// value began as a 32-bit handle. A null patch gives a null instance, which lets callers pass a
// failed lookup straight in.
zaEval patchInstance(const slPatch *patch) {
    zaEval value = zaNullEval();
    value.type = AT_INSTANCE;
    value.values.instanceValue = nullptr;
    if (patch)
        value.values.instanceValue.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(patch->data));
    return value;
}

}  // namespace

// The grid is added to the world of the caller's engine, whose patchGrids list zaFreePatchGrid
// later takes it out of.
int zaNewPatchGrid(zaEval *arguments, zaEval *result, zaInstance *caller) {
    slPatchGrid *grid = slAddPatchGrid(zaEngineOf(caller)->world, &arguments[0].values.vectorValue,
                                       &arguments[1].values.vectorValue, arguments[2].values.intValue,
                                       arguments[3].values.intValue, arguments[4].values.intValue);
    *result = zaHandleEval(SK_PATCH_GRID, grid);
    return 1;
}

int zaFreePatchGrid(zaEval *arguments, zaEval *, zaInstance *caller) {
    // Registered with the type that refuses null, so gridArgument and its error are not needed
    // here.
    slPatchGrid *grid = zaHandleArg<slPatchGrid>(arguments[0]);
    // The world stops drawing and owning the grid before it goes.
    std::vector<slPatchGrid *> &grids = zaEngineOf(caller)->world->patchGrids;
    // A grid that is not in the list leaves the list unchanged. Patch handles from patchAtIndex
    // point into the grid's storage, so a script must drop them when it frees the grid.
    grids.erase(std::remove(grids.begin(), grids.end(), grid), grids.end());
    slFreePatchGrid(grid);
    return 1;
}

// The instance comes before the indices, so these start at argument 2, whereas the reading
// functions find them at argument 1.
int zaSetPatchObjectAtIndex(zaEval *arguments, zaEval *, zaInstance *caller) {
    slPatchGrid *grid = gridArgument(arguments[0], caller);
    // Answers 1, since gridArgument has already reported the error and the statement is to
    // continue.
    if (!grid) return 1;
    if (slPatch *patch = patchAt(grid, &arguments[2]))
        setPatchInstance(patch, arguments[1].values.instanceValue);
    return 1;
}

// A null grid and indices outside it both read as no instance, but just the null grid is reported
// as an error.
int zaPatchObjectAtIndex(zaEval *arguments, zaEval *result, zaInstance *caller) {
    slPatchGrid *grid = gridArgument(arguments[0], caller);
    *result = patchInstance(grid ? patchAt(grid, &arguments[1]) : nullptr);
    return 1;
}

// Finds the patch by a position in space and not by indices; slPatchForLocation does the mapping,
// and a null from it reads as no instance.
int zaObjectAtLocation(zaEval *arguments, zaEval *result, zaInstance *caller) {
    slPatchGrid *grid = gridArgument(arguments[0], caller);
    *result = patchInstance(grid ? slPatchForLocation(grid, &arguments[1].values.vectorValue) : nullptr);
    return 1;
}

// Answers a handle to the patch itself, for use with setPatchColor and its companions. Outside the
// grid the handle is null, which those functions do not accept.
int zaPatchAtIndex(zaEval *arguments, zaEval *result, zaInstance *caller) {
    slPatchGrid *grid = gridArgument(arguments[0], caller);
    *result = zaHandleEval(SK_PATCH, grid ? patchAt(grid, &arguments[1]) : nullptr);
    return 1;
}

// The registry has checked patch arguments: they are never null here.
int zaSetPatchColor(zaEval *arguments, zaEval *, zaInstance *) {
    slPatch *patch = zaHandleArg<slPatch>(arguments[0]);
    if (!patch) return -1;
    patch->color = arguments[1].values.vectorValue;
    return 1;
}

int zaSetPatchTransparency(zaEval *arguments, zaEval *, zaInstance *) {
    slPatch *patch = zaHandleArg<slPatch>(arguments[0]);
    if (!patch) return -1;
    // The script's double is narrowed to float, so a value such as 0.1 is kept with less
    // precision.
    patch->transparency = static_cast<float>(arguments[1].values.doubleValue);
    return 1;
}

int zaGetPatchLocation(zaEval *arguments, zaEval *result, zaInstance *) {
    const slPatch *patch = zaHandleArg<slPatch>(arguments[0]);
    if (!patch) return -1;
    *result = zaVectorEval(patch->location);
    return 1;
}

void zaInitPatchFuncs(zaNamespace *n) {
    // Two types for the same kind of handle: grid refuses null before the function runs, and
    // anyGrid lets it through to gridArgument.
    const int grid = zaHandleType(SK_PATCH_GRID), anyGrid = zaNullableHandleType(SK_PATCH_GRID);
    const int patch = zaHandleType(SK_PATCH);
    zaNewZamoCall(n, "newPatchGrid", zaNewPatchGrid, grid, AT_VECTOR, AT_VECTOR, AT_INT, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "freePatchGrid", zaFreePatchGrid, AT_NULL, grid, 0);
    zaNewZamoCall(n, "setPatchObjectAtIndex", zaSetPatchObjectAtIndex, AT_NULL, anyGrid, AT_INSTANCE, AT_INT,
                  AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "patchObjectAtIndex", zaPatchObjectAtIndex, AT_INSTANCE, anyGrid, AT_INT, AT_INT, AT_INT,
                  0);
    zaNewZamoCall(n, "objectAtLocation", zaObjectAtLocation, AT_INSTANCE, anyGrid, AT_VECTOR, 0);
    zaNewZamoCall(n, "patchAtIndex", zaPatchAtIndex, patch, anyGrid, AT_INT, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "setPatchColor", zaSetPatchColor, AT_NULL, patch, AT_VECTOR, 0);
    zaNewZamoCall(n, "setPatchTransparency", zaSetPatchTransparency, AT_NULL, patch, AT_DOUBLE, 0);
    zaNewZamoCall(n, "getPatchLocation", zaGetPatchLocation, AT_VECTOR, patch, 0);
}
