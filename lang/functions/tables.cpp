/*
 * Lists the built-in function tables, each as a short name paired with the function that registers
 * it. Nothing is registered here: a caller walks the span and passes its namespace to each
 * registerInto in turn.
 */
#include "lang/functions/tables.h"

#include "lang/functions/zamoFuncsControl.h"
#include "lang/functions/zamoFuncsData.h"
#include "lang/functions/zamoFuncsFile.h"
#include "lang/functions/zamoFuncsGraph.h"
#include "lang/functions/zamoFuncsImage.h"
#include "lang/functions/zamoFuncsMath.h"
#include "lang/functions/zamoFuncsMenu.h"
#include "lang/functions/zamoFuncsMovie.h"
#include "lang/functions/zamoFuncsNetwork.h"
#include "lang/functions/zamoFuncsNeural.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/functions/zamoFuncsPatch.h"
#include "lang/functions/zamoFuncsPhysics.h"
#include "lang/functions/zamoFuncsSound.h"
#include "lang/functions/zamoFuncsTerrain.h"
#include "lang/functions/zamoFuncsVision.h"
#include "lang/functions/zamoFuncsWorld.h"

namespace {
constexpr zaFunctionTable kTables[] = {
    {"world", zaInitWorldFuncs},     {"object", zaInitObjectFuncs}, {"control", zaInitControlFuncs},
    {"math", zaInitMathFuncs},       {"menu", zaInitMenuFuncs},     {"image", zaInitImageFuncs},
    {"physics", zaInitPhysicsFuncs}, {"data", zaInitDataFuncs},     {"network", zaInitNetworkFuncs},
    {"patch", zaInitPatchFuncs},     {"neural", zaInitNeuralFuncs}, {"vision", zaInitVisionFuncs},
    {"file", zaInitFileFuncs},       {"sound", zaInitSoundFuncs},   {"graph", zaInitGraphFuncs},
    {"terrain", zaInitTerrainFuncs}, {"movie", zaInitMovieFuncs},
};
}  // namespace

// The span points at kTables, which has static storage, so it stays valid for the whole run and
// the caller frees nothing.
std::span<const zaFunctionTable> zaFunctionTables() {
    return kTables;
}
