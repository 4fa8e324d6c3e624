/*
 * Lets scripts make a terrain and change it through its world object. newTerrain builds the
 * terrain record, adds it to the world and hands out the world object; the other functions turn
 * that object back into the record with terrainArgument and return the status it wrote. That
 * helper separates three cases: a wrong object fails the call, a terrain without a record succeeds
 * and changes nothing, and a live terrain is worked on. Single heights are reached only after
 * onGrid has accepted the point.
 */
#include "lang/functions/zamoFuncsTerrain.h"

#include "lang/errorCodes.h"
#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/object.h"
#include "lang/runtime.h"
#include "render/camera.h"
#include "sim/terrain.h"
#include "sim/world.h"

namespace {

// The terrain of a world-object argument. A world object of another type is
// an error (status -1 through *status); a terrain object without its record
// answers null with status 1, so the function does nothing.
slTerrain *terrainArgument(const zaEval &argument, const char *function, zaInstance *caller, int *status) {
    // The type is tested before the data pointer is cast, since the cast is right only for
    // WO_TERRAIN.
    const slWorldObject *object = zaHandleArg<slWorldObject>(argument);
    *status = 1;
    if (!object || object->type != WO_TERRAIN) {
        zaEvalError(zaEngineOf(caller), ERR_SIMULATION, "%s: argument 1 must be a terrain object", function);
        *status = -1;
        return nullptr;
    }
    return static_cast<slTerrain *>(object->data);
}

// Whether grid point [x][z] exists.
bool onGrid(const slTerrain *terrain, int x, int z) {
    // Valid indexes run from 0 to side - 1: on a 33-point terrain 32 is the last row and 33 is
    // refused.
    return x >= 0 && x < terrain->side && z >= 0 && z < terrain->side;
}

}  // namespace

int zaNewTerrain(zaEval *arguments, zaEval *result, zaInstance *caller) {
    slTerrain *terrain = slNewTerrain(kNewTerrainPower, arguments[0].values.doubleValue);
    if (!terrain) {
        // slNewTerrain has said why.
        zaEvalError(zaEngineOf(caller), ERR_SIMULATION, "newTerrain failed");
        return -1;
    }
    slWorldObject *object = slAddObject(zaEngineOf(caller)->world, terrain, WO_TERRAIN, nullptr);
    // getNeighbors reads userData back as a script instance, so the terrain must carry the one
    // that made it.
    object->userData = zaBaseInstance(caller);
    *result = zaHandleEval(SK_WORLD_OBJECT, object);
    return 1;
}

int zaSetPeakColor(zaEval *arguments, zaEval *, zaInstance *caller) {
    // Left unset here because terrainArgument writes it on each of its paths.
    int status;
    if (slTerrain *terrain = terrainArgument(arguments[0], "setPeakColor", caller, &status))
        terrain->peakColor = arguments[1].values.vectorValue;
    return status;
}

int zaSetValleyColor(zaEval *arguments, zaEval *, zaInstance *caller) {
    int status;
    if (slTerrain *terrain = terrainArgument(arguments[0], "setValleyColor", caller, &status))
        terrain->valleyColor = arguments[1].values.vectorValue;
    return status;
}

int zaGenerateFractalTerrain(zaEval *arguments, zaEval *, zaInstance *caller) {
    int status;
    if (slTerrain *terrain = terrainArgument(arguments[0], "generateFractalTerrain", caller, &status))
        slGenerateFractalTerrain(terrain, arguments[1].values.doubleValue, arguments[2].values.doubleValue);
    return status;
}

int zaSetTerrainDrawMode(zaEval *arguments, zaEval *, zaInstance *caller) {
    int status;
    if (slTerrain *terrain = terrainArgument(arguments[0], "setTerrainDrawMode", caller, &status))
        terrain->drawMode = arguments[1].values.intValue;
    return status;
}

int zaSetTerrainPosition(zaEval *arguments, zaEval *, zaInstance *caller) {
    int status;
    if (slTerrain *terrain = terrainArgument(arguments[0], "setTerrainPosition", caller, &status))
        slTerrainSetLocation(terrain, &arguments[1].values.vectorValue);
    return status;
}

int zaSetTerrainScale(zaEval *arguments, zaEval *, zaInstance *caller) {
    int status;
    slTerrain *terrain = terrainArgument(arguments[0], "setTerrainScale", caller, &status);
    // The negated test also ignores a scale that is not a number.
    if (terrain && !(arguments[1].values.doubleValue < kSmallestTerrainScale))
        slTerrainSetScale(terrain, arguments[1].values.doubleValue);
    return status;
}

int zaSetTerrainHeight(zaEval *arguments, zaEval *, zaInstance *caller) {
    int status;
    slTerrain *terrain = terrainArgument(arguments[0], "setTerrainHeight", caller, &status);
    // A non-terrain leaves here, before the camera is touched. A terrain without its record has
    // status 1 and goes on, so the pointer is tested again below.
    if (status != 1) return status;
    const int x = arguments[1].values.intValue, z = arguments[2].values.intValue;
    if (terrain && onGrid(terrain, x, z)) {
        terrain->height(x, z) = static_cast<float>(arguments[3].values.doubleValue);
        // Storing the height is not enough: these two marks have what was derived from the old
        // heights built again.
        terrain->initialized = 0;
        terrain->recompile = 1;
    }
    // The camera is marked even when the point was off the grid and nothing changed; an engine
    // without a camera has nothing to mark.
    if (slCamera *camera = zaEngineOf(caller)->camera) camera->recompile = 1;
    return 1;
}

int zaGetTerrainHeight(zaEval *arguments, zaEval *result, zaInstance *caller) {
    int status;
    const slTerrain *terrain = terrainArgument(arguments[0], "getTerrainHeight", caller, &status);
    // A point off the grid, or a terrain without its record, reads as 0.0 without an error. The
    // result is written even when the status is -1.
    const int x = arguments[1].values.intValue, z = arguments[2].values.intValue;
    *result = zaDoubleEval(terrain && onGrid(terrain, x, z) ? terrain->height(x, z) : 0.0);
    return status;
}

// Each row gives the script name, the function, the result type and the argument types, closed by
// 0. The functions read their arguments by position and value member without looking at the type,
// so a row must agree with the indexes its function uses.
void zaInitTerrainFuncs(zaNamespace *n) {
    const int object = zaHandleType(SK_WORLD_OBJECT);
    zaNewZamoCall(n, "newTerrain", zaNewTerrain, object, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setPeakColor", zaSetPeakColor, AT_NULL, object, AT_VECTOR, 0);
    zaNewZamoCall(n, "setValleyColor", zaSetValleyColor, AT_NULL, object, AT_VECTOR, 0);
    zaNewZamoCall(n, "generateFractalTerrain", zaGenerateFractalTerrain, AT_NULL, object, AT_DOUBLE,
                  AT_DOUBLE, 0);
    zaNewZamoCall(n, "setTerrainDrawMode", zaSetTerrainDrawMode, AT_NULL, object, AT_INT, 0);
    zaNewZamoCall(n, "setTerrainPosition", zaSetTerrainPosition, AT_NULL, object, AT_VECTOR, 0);
    zaNewZamoCall(n, "setTerrainScale", zaSetTerrainScale, AT_NULL, object, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setTerrainHeight", zaSetTerrainHeight, AT_NULL, object, AT_INT, AT_INT, AT_DOUBLE, 0);
    zaNewZamoCall(n, "getTerrainHeight", zaGetTerrainHeight, AT_DOUBLE, object, AT_INT, AT_INT, 0);
}
