// The vision internal functions (see zamoFuncsVision.h).
#include "lang/functions/zamoFuncsVision.h"

#include <cstdlib>

#include "lang/errorCodes.h"
#include "lang/functions/internal.h"
#include "render/camera.h"
#include "render/vision.h"
#include "sim/world.h"
#include "util/handle.h"

namespace {

// The registry has checked the argument names a live perspective.
slVision &visionArgument(const zaEval &argument) {
    // A null means the registry's check did not hold, which is a fault in the program and not in
    // the script, so the process stops instead of failing the call.
    slVision *vision = zaHandleArg<slVision>(argument);
    if (!vision) std::abort();
    return *vision;
}

int zaAddVisionToWorld(zaEval *arguments, zaEval *, zaInstance *caller) {
    slWorld *world = zaEngineOf(caller)->world;
    slVision *vision = &visionArgument(arguments[0]);
    // Added once: a perspective listed twice would be rendered twice a frame.
    slWorldRemoveVision(world, vision);
    // The removal above runs whether or not the perspective was listed, so adding it again moves
    // it to where slWorldAddVision puts a new one.
    slWorldAddVision(world, vision);
    return 1;
}

int zaRemoveVisionFromWorld(zaEval *arguments, zaEval *, zaInstance *caller) {
    slWorldRemoveVision(zaEngineOf(caller)->world, &visionArgument(arguments[0]));
    return 1;
}

// Sets the integer origin of the perspective's camera and nothing else; the two vectors that place
// the view go through positionPerspective.
int zaPositionVision(zaEval *arguments, zaEval *, zaInstance *) {
    slCamera *camera = visionArgument(arguments[0]).camera;
    camera->originX = arguments[1].values.intValue;
    camera->originY = arguments[2].values.intValue;
    return 1;
}

int zaNewPerspective(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const int width = arguments[0].values.intValue, height = arguments[1].values.intValue;
    slVision *vision = slNewVision(width, height);
    // On a refused size no perspective exists, so there is nothing to free and the message names
    // the allowed range.
    if (!vision) {
        zaEvalError(zaEngineOf(caller), ERR_SIMULATION,
                    "newPerspective: size %d x %d is not 1 to %d pixels a side.", width, height,
                    slMaxVisionSide);
        return -1;
    }
    *result = zaHandleEval(SK_VISION, vision);
    return 1;
}

int zaFreePerspective(zaEval *arguments, zaEval *, zaInstance *caller) {
    slVision *vision = &visionArgument(arguments[0]);
    // The world stops rendering the perspective before it goes.
    slWorldRemoveVision(zaEngineOf(caller)->world, vision);
    // The buffer functions hand out these addresses as SK_POINTER handles. They are forgotten
    // while the vectors still exist, because freeing the perspective frees their memory and a
    // handle left behind would name dead bytes.
    slHandleForget(vision->red.data());
    slHandleForget(vision->green.data());
    slHandleForget(vision->blue.data());
    slFreeVision(vision);
    return 1;
}

int zaPositionPerspective(zaEval *arguments, zaEval *, zaInstance *) {
    slPositionVision(&visionArgument(arguments[0]), &arguments[1].values.vectorValue,
                     &arguments[2].values.vectorValue);
    return 1;
}

// Renders at once, whether or not the perspective was added to the world's list.
int zaRenderPerspective(zaEval *arguments, zaEval *, zaInstance *caller) {
    slRenderVision(zaEngineOf(caller)->world, &visionArgument(arguments[0]));
    return 1;
}

// One byte of a channel; a pixel outside the picture is an error.
int pixelAt(const zaEval *arguments, zaEval *result, zaInstance *caller,
            const std::vector<unsigned char> &channel, const char *function) {
    // Each channel holds one byte per pixel in rows of `width` bytes. In a picture 4 wide and 3
    // high, pixel (3, 2) is byte 3 + 2 * 4 = 11, the last of 12.
    const slVision *vision = &visionArgument(arguments[0]);
    const int x = arguments[1].values.intValue, y = arguments[2].values.intValue;
    const int width = vision->camera->width, height = vision->camera->height;
    // Both coordinates are tested on their own, because x = 4 in that picture would otherwise
    // quietly read the first pixel of the next row.
    if (x < 0 || x >= width || y < 0 || y >= height) {
        // The channel is recognised by its buffer address: a red request reports the coordinates,
        // green and blue ones only the function name.
        if (channel.data() == vision->red.data())
            zaEvalError(zaEngineOf(caller), ERR_SIMULATION, "Pixel request (%d, %d) out of bounds in %s.", x,
                        y, function);
        else
            zaEvalError(zaEngineOf(caller), ERR_SIMULATION, "Pixel request out of bounds in %s.", function);
        return -1;
    }
    *result =
        zaIntEval(channel[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width)]);
    return 1;
}

int zaRedPixelAtCoords(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return pixelAt(arguments, result, caller, visionArgument(arguments[0]).red, "redPixelAtCoords");
}
int zaGreenPixelAtCoords(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return pixelAt(arguments, result, caller, visionArgument(arguments[0]).green, "greenPixelAtCoords");
}
int zaBluePixelAtCoords(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return pixelAt(arguments, result, caller, visionArgument(arguments[0]).blue, "bluePixelAtCoords");
}

// The handle names the perspective's own bytes and not a copy of them, so it is good only until
// freePerspective. The green and blue functions work the same way.
int zaGetRedBuffer(zaEval *arguments, zaEval *result, zaInstance *) {
    *result = zaHandleEval(SK_POINTER, visionArgument(arguments[0]).red.data());
    return 1;
}
int zaGetGreenBuffer(zaEval *arguments, zaEval *result, zaInstance *) {
    *result = zaHandleEval(SK_POINTER, visionArgument(arguments[0]).green.data());
    return 1;
}
int zaGetBlueBuffer(zaEval *arguments, zaEval *result, zaInstance *) {
    *result = zaHandleEval(SK_POINTER, visionArgument(arguments[0]).blue.data());
    return 1;
}

}  // namespace

// Perspective arguments are tied to the SK_VISION kind, which is the check visionArgument relies
// on. The results of newPerspective and the buffer functions are declared as plain AT_POINTER,
// though the handles themselves carry their kind.
void zaInitVisionFuncs(zaNamespace *n) {
    const int vision = zaHandleType(SK_VISION);
    zaNewZamoCall(n, "addVisionToWorld", zaAddVisionToWorld, AT_NULL, vision, 0);
    zaNewZamoCall(n, "removeVisionFromWorld", zaRemoveVisionFromWorld, AT_NULL, vision, 0);
    zaNewZamoCall(n, "positionVision", zaPositionVision, AT_NULL, vision, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "newPerspective", zaNewPerspective, AT_POINTER, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "freePerspective", zaFreePerspective, AT_NULL, vision, 0);
    zaNewZamoCall(n, "positionPerspective", zaPositionPerspective, AT_NULL, vision, AT_VECTOR, AT_VECTOR, 0);
    zaNewZamoCall(n, "renderPerspective", zaRenderPerspective, AT_NULL, vision, 0);
    zaNewZamoCall(n, "redPixelAtCoords", zaRedPixelAtCoords, AT_INT, vision, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "greenPixelAtCoords", zaGreenPixelAtCoords, AT_INT, vision, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "bluePixelAtCoords", zaBluePixelAtCoords, AT_INT, vision, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "getRedBuffer", zaGetRedBuffer, AT_POINTER, vision, 0);
    zaNewZamoCall(n, "getGreenBuffer", zaGetGreenBuffer, AT_POINTER, vision, 0);
    zaNewZamoCall(n, "getBlueBuffer", zaGetBlueBuffer, AT_POINTER, vision, 0);
}
