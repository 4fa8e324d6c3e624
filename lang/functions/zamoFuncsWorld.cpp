// The world internal functions (see zamoFuncsWorld.h).
#include "lang/functions/zamoFuncsWorld.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "lang/data.h"
#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/object.h"
#include "lang/runtime.h"
#include "render/camera.h"
#include "render/image.h"
#include "render/texture.h"
#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "util/error.h"
#include "util/memory.h"

namespace {

slWorld *worldOf(zaInstance *caller) {
    return zaEngineOf(caller)->world;
}
// Null in an engine without a camera, so callers test it before use.
slCamera *cameraOf(zaInstance *caller) {
    return zaEngineOf(caller)->camera;
}

// Prints a message naming a null argument and fails the call.
int nullPointer(const char *function) {
    // The -1 lets a function end with `return nullPointer(...)`. Helpers that answer a pointer
    // ignore it and return null, and setDrawAxis ignores it to let the script run on.
    slMessage(MSG_ALWAYS, "null pointer passed to %s\n", function);
    return -1;
}

// The multibody of a world object, or null for other objects.
slMultibody *multibodyOf(const slWorldObject *object) {
    // The type tag decides whether the cast of `data` is right, so it is tested first. A null
    // object is accepted, which lets callers look up the multibody before they report a null.
    return object && object->type == WO_MULTIBODY ? static_cast<slMultibody *>(object->data) : nullptr;
}
slStationary *stationaryOf(const slWorldObject *object) {
    return object && object->type == WO_STATIONARY ? static_cast<slStationary *>(object->data) : nullptr;
}

// The multibody a function that moves or places multibodies works on: a null
// object, or one without data, and an object of another kind are refused
// with a message.
slMultibody *movableArgument(const zaEval &argument, const char *function) {
    auto *object = zaHandleArg<slWorldObject>(argument);
    // An object whose data is gone is treated like a null one. Whatever is wrong has been reported
    // by the time this returns null, so callers only have to return -1.
    if (!object || !object->data) {
        nullPointer(function);
        return nullptr;
    }
    slMultibody *multibody = multibodyOf(object);
    if (!multibody) slMessage(MSG_ALWAYS, "%s called with non-multibody\n", function);
    return multibody;
}

// The multibody a motion function works on, with the motion functions' own
// messages for a null and for a non-multibody object.
slMultibody *motionArgument(const zaEval &argument, const char *function) {
    auto *object = zaHandleArg<slWorldObject>(argument);
    if (!object || !object->data) {
        nullPointer(function);
        return nullptr;
    }
    slMultibody *multibody = multibodyOf(object);
    // Any object that is not a multibody gets this text, a terrain included.
    if (!multibody) slMessage(MSG_ALWAYS, "stationary object passed to %s\n", function);
    return multibody;
}

// The stationary redraw mark: stationary objects are drawn from the camera's
// compiled drawing.
void markStationary(zaInstance *caller, const slWorldObject *object) {
    // The object must not be null here; callers have refused null before they mark. Objects other
    // than stationary ones leave the compiled drawing as it is.
    slCamera *camera = cameraOf(caller);
    if (camera && object->type == WO_STATIONARY) camera->recompile = 1;
}
// Marks the drawing whatever the object's type, for settings that do not go through
// markStationary.
void markCamera(zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) camera->recompile = 1;
}

void setDrawFlag(slWorldObject *object, unsigned char flag, bool on) {
    // Changes one bit and keeps the others. The complement is worked out as an int, so it is cut
    // back to a byte: for a flag of 4 the mask becomes 0xFB, which clears only that bit.
    if (on)
        object->drawFlags |= flag;
    else
        object->drawFlags &= static_cast<unsigned char>(~flag);
}

// A shape made for the script: the world keeps the script's reference, so a
// shape the simulation never frees is freed with the world.
int shapeResult(zaInstance *caller, slShape *shape, zaEval *result, const char *failure) {
    if (!shape) {
        slMessage(MSG_ALWAYS, "%s", failure);
        return -1;
    }
    // The order matters. The new shape comes with one reference; the world's hold makes two, and
    // slFreeShape then brings it back to one. The other way round the shape would lose its last
    // reference and be gone before the world could hold it.
    slWorldHoldShape(worldOf(caller), shape);
    slFreeShape(shape);  // the world's reference is the script's
    *result = zaHandleEval(SK_SHAPE, shape);
    return 1;
}

// setTexture, setBitmap and setLightmap: a texture number the world does
// not have is refused with a warning and stored as none.
void storeTexture(zaInstance *caller, slWorldObject *object, int texture, int mode) {
    slWorld *world = worldOf(caller);
    // A texture of -1 means none and passes without a warning. With three textures, 0 to 2 are
    // kept, while 3 and -2 are warned about and become -1; the call itself still succeeds.
    if (texture < -1 || texture >= slTextureCount(world)) {
        slMessage(MSG_ALWAYS, "warning: could not find texture #%d\n", texture);
        texture = -1;
    }
    // An object has one texture number and one mode. setTexture stores mode 0, setBitmap 1 and
    // setLightmap 2, so whichever is called last replaces what the others stored.
    object->texture = static_cast<signed char>(texture);
    object->textureMode = static_cast<unsigned char>(mode);
}

// Scripts give angles in radians, while bitmapRotation is kept in degrees: pi / 2 becomes 90.
double degrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

// ---- light exposure, stepping, time and neighbours ----

int zaGetStationaryLightExposure(zaEval *arguments, zaEval *result, zaInstance *) {
    // stationaryOf answers null both for a null object and for another type, so a multibody is
    // refused here; the exposure of its links is read with getLinkLightExposure.
    slStationary *stationary = stationaryOf(zaHandleArg<slWorldObject>(arguments[0]));
    if (!stationary) {
        slMessage(MSG_ALWAYS, "getStationaryLightExposure called with non-stationary\n");
        return -1;
    }
    *result = zaIntEval(stationary->lightExposure);
    return 1;
}

int zaGetLinkLightExposure(zaEval *arguments, zaEval *result, zaInstance *) {
    // Without a link the result is left as the caller set it up and the call still succeeds.
    if (auto *link = zaHandleArg<slLink>(arguments[0])) *result = zaIntEval(link->lightExposure);
    return 1;
}

int zaSetStepFast(zaEval *arguments, zaEval *, zaInstance *caller) {
    worldOf(caller)->stepFast = arguments[0].values.intValue != 0;
    return 1;
}

int zaSetDrawEveryFrame(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaEngineOf(caller)->drawEveryFrame = static_cast<unsigned char>(arguments[0].values.intValue);
    return 1;
}

int zaGetSharedWorld(zaEval *, zaEval *result, zaInstance *caller) {
    slWorld *world = worldOf(caller);
    // Fails without a message of its own, where getTime answers zero for the same case.
    if (!world) return -1;
    *result = zaHandleEval(SK_WORLD, world);
    return 1;
}

int zaRandomSeed(zaEval *arguments, zaEval *, zaInstance *) {
    unsigned seed = static_cast<unsigned>(arguments[0].values.intValue);
    // rand() and random() need not share their state, so both are seeded and code using either one
    // repeats its numbers. A negative script value wraps to unsigned: -1 seeds with 4294967295.
    srand(seed);
    srandom(seed);
    return 1;
}

int zaRandomSeedFromDevRandom(zaEval *, zaEval *result, zaInstance *) {
    FILE *device = std::fopen("/dev/random", "rb");
    // Failure is told to the script as a result of -1 and not as a failed call; the generators
    // then keep the state they had. Zero means a new seed is in use.
    if (!device) {
        *result = zaIntEval(-1);
        return 1;
    }
    unsigned seed = 0;
    // One item of the full size is asked for, so `got` is 1 or 0 and a partial read counts as a
    // failure. Reading /dev/random can wait until the system has randomness to give.
    size_t got = std::fread(&seed, sizeof seed, 1, device);
    std::fclose(device);
    if (got != 1) {
        *result = zaIntEval(-1);
        return 1;
    }
    // The printed number is what both generators receive, so randomSeed can repeat the run. A seed
    // above 2147483647 has to be given there as the negative int with the same bits: 4294967295 as
    // -1.
    slMessage(MSG_ALWAYS, "read random seed %u from /dev/random\n", seed);
    srand(seed);
    srandom(seed);
    *result = zaIntEval(0);
    return 1;
}

int zaGetTime(zaEval *, zaEval *result, zaInstance *caller) {
    // Simulated time, not clock time: it is the world's age, or zero when there is no world.
    slWorld *world = worldOf(caller);
    *result = zaDoubleEval(world ? world->age : 0.0);
    return 1;
}

int zaWorldStep(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    double deltaT = arguments[0].values.doubleValue;
    double stepSize = arguments[1].values.doubleValue;
    // The engine keeps the whole span asked for, stored before the run so that code called during
    // the simulation finds the current value.
    engine->iterationStepSize = deltaT;
    int error = 0;
    // `deltaT` is the span to simulate and the last quotient the size of the steps within it. With
    // a stepSize of 0.1 and a speedFactor of 2 the world is stepped by 0.05, so a higher factor
    // gives finer steps over the same span.
    double advanced = slRunWorld(engine->world, deltaT, stepSize / engine->speedFactor, &error);
    // A run being stopped ends the step early (the world asks between steps);
    // the evaluation then unwinds without a message.
    if (zaStopRequested()) return -2;
    // A stop has been looked for first, so an error from a run that is being stopped is not
    // reported. Otherwise the script gets the time slRunWorld says it advanced.
    if (error) {
        zaEvalError(engine, ERR_SIMULATION, "Error in world simulation");
        return -1;
    }
    *result = zaDoubleEval(advanced);
    return 1;
}

// getNeighbors runs no check of its own and reads the lists as they stand, so a script calls this
// first to see current neighbours.
int zaUpdateNeighbors(zaEval *, zaEval *, zaInstance *caller) {
    slNeighborCheck(worldOf(caller));
    return 1;
}

int zaGetNeighbors(zaEval *arguments, zaEval *result, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) {
        zaEvalError(zaEngineOf(caller), ERR_SIMULATION, "uninitialized pointer passed to getNeighbors");
        return -1;
    }
    zaEvalList *list = zaNewEvalList();
    // An object without a neighbour list gives an empty list and not a null, so a script can loop
    // over the result without a test.
    if (object->neighbors) {
        for (int i = 0; i < object->neighbors->count; i++) {
            auto *neighbor = static_cast<slWorldObject *>(object->neighbors->data[i]);
            auto *instance = static_cast<zaInstance *>(neighbor->userData);
            // Objects that no instance owns, and those whose instance is no longer active, are
            // left out. The list can therefore be shorter than the neighbour count.
            if (!instance || instance->status != IS_ACTIVE) continue;
            zaEval value = zaNullEval();
            value.type = AT_INSTANCE;
            value.values.instanceValue = instance;
            // Prepending turns the order round: neighbours A, B, C come out as C, B, A.
            zaEvalListPrepend(list, &value);
        }
    }
    result->type = AT_LIST;
    result->values.listValue = list;
    return 1;
}

int zaSetNeighborhoodSize(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) {
        zaEvalError(zaEngineOf(caller), ERR_SIMULATION,
                    "uninitialized pointer passed to setNeighborhoodSize");
        return -1;
    }
    // Only the size is stored. Neighbour lists made earlier stay as they are until neighbours are
    // checked again.
    object->neighborhoodSize = arguments[1].values.doubleValue;
    return 1;
}

// ---- shapes ----

int zaNewShape(zaEval *, zaEval *result, zaInstance *caller) {
    // The first of three steps for a shape built by hand: newShape makes it, addShapeFace is
    // called once for each face, and finishShape completes it. The ready-made forms below come
    // from a single call.
    return shapeResult(caller, slNewShape(), result, "newShape() failed\n");
}

int zaAddShapeFace(zaEval *arguments, zaEval *, zaInstance *) {
    auto *shape = zaHandleArg<slShape>(arguments[0]);
    zaEvalList *list = arguments[1].values.listValue;
    // A null shape is passed over as a success, even before the list is looked at.
    if (!shape) return 1;
    // A face needs at least three corners to span a plane, so a missing list and one of two
    // vectors are both refused.
    if (!list || list->count < 3) {
        slMessage(MSG_ALWAYS, "addShapeFace() requires a list of at least 3-vectors\n");
        return -1;
    }
    // These pointers lead into the script list's own entries and not to copies, so the list has to
    // stay alive and unchanged until slAddFace returns.
    std::vector<slVector *> vertices;
    for (zaEvalListEntry *entry = list->start; entry; entry = entry->next) {
        // The whole list is checked before slAddFace is called, so one wrong entry leaves the
        // shape as it was.
        if (entry->value.type != AT_VECTOR) {
            slMessage(MSG_ALWAYS, "addShapeFace() list may contain only vectors\n");
            return -1;
        }
        vertices.push_back(&entry->value.values.vectorValue);
    }
    slAddFace(shape, vertices.data(), static_cast<int>(vertices.size()));
    return 1;
}

int zaFinishShape(zaEval *arguments, zaEval *, zaInstance *) {
    // Comes after the last addShapeFace. A zero answer from slInitNeighbors means the faces could
    // not be completed into a shape, and the call fails.
    if (!slInitNeighbors(zaHandleArg<slShape>(arguments[0]), arguments[1].values.doubleValue)) {
        slMessage(MSG_ALWAYS, "finishShape() failed: error completing shape initialization\n");
        return -1;
    }
    return 1;
}

int zaScaleShape(zaEval *arguments, zaEval *, zaInstance *) {
    auto *shape = zaHandleArg<slShape>(arguments[0]);
    if (!shape) {
        slMessage(MSG_ALWAYS, "scaleShape() called with invalid shape\n");
        return -1;
    }
    // A scale that slScaleShape refuses fails the call without a message from here; only a null
    // shape is named.
    return slScaleShape(shape, &arguments[1].values.vectorValue) ? 1 : -1;
}

int zaNewSphere(zaEval *arguments, zaEval *result, zaInstance *caller) {
    // A maker that fails answers null, which shapeResult turns into the message and a failed call.
    // The cube, disc and cone functions leave their failures to it in the same way.
    return shapeResult(caller, slNewSphere(arguments[0].values.doubleValue, arguments[1].values.doubleValue),
                       result, "newSphere() failed\n");
}

int zaNewCube(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return shapeResult(caller, slNewCube(&arguments[0].values.vectorValue, arguments[1].values.doubleValue),
                       result, "newCube() failed\n");
}

int zaNewNGonDisc(zaEval *arguments, zaEval *result, zaInstance *caller) {
    slShape *shape = slNewNGonDisc(arguments[0].values.intValue, arguments[1].values.doubleValue,
                                   arguments[2].values.doubleValue, arguments[3].values.doubleValue);
    return shapeResult(caller, shape, result, "newNGonDisc() failed\n");
}

int zaNewNGonCone(zaEval *arguments, zaEval *result, zaInstance *caller) {
    slShape *shape = slNewNGonCone(arguments[0].values.intValue, arguments[1].values.doubleValue,
                                   arguments[2].values.doubleValue, arguments[3].values.doubleValue);
    return shapeResult(caller, shape, result, "newNGonCone() failed\n");
}

int zaFreeShapeFunc(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *shape = zaHandleArg<slShape>(arguments[0]);
    // The script gives up its reference: its handle goes stale even while
    // links and stationary objects keep the shape.
    slHandleForget(shape);
    // Gives back the hold that shapeResult made. The handle is forgotten first because this
    // release may free the shape, after which its address must no longer be reachable from the
    // script.
    slWorldReleaseShape(worldOf(caller), shape);
    return 1;
}

int zaPointOnShape(zaEval *arguments, zaEval *result, zaInstance *) {
    // Starts at zero so that the script gets a defined vector even if slPointOnShape leaves it
    // unwritten.
    slVector point = {0, 0, 0};
    slPointOnShape(zaHandleArg<slShape>(arguments[0]), &arguments[1].values.vectorValue, &point);
    *result = zaVectorEval(point);
    return 1;
}

int zaDataForShape(zaEval *arguments, zaEval *result, zaInstance *) {
    int size = 0;
    // The buffer of serialised bytes belongs to this function and is freed once the data value has
    // been made from it.
    unsigned char *bytes = slSerializeShape(zaHandleArg<slShape>(arguments[0]), &size);
    result->type = AT_DATA;
    result->values.dataValue = zaNewData(bytes, size);
    slFree(bytes);
    return 1;
}

int zaShapeForData(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaData *data = arguments[0].values.dataValue;
    if (!data) {
        slMessage(MSG_ALWAYS, "NULL pointer passed to shapeForData\n");
        return -1;
    }
    slShape *shape = slDeserializeShape(static_cast<const unsigned char *>(data->bytes), data->length);
    // A failed read ends here with no message, so shapeResult is given a real shape and never
    // needs its failure text. The rebuilt shape is then held by the world like one made in the
    // usual way.
    if (!shape) return -1;
    return shapeResult(caller, shape, result, "");
}

int zaGetMass(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *shape = zaHandleArg<slShape>(arguments[0]);
    if (!shape) {
        slMessage(MSG_ALWAYS, "NULL pointer passed to getMass\n");
        return -1;
    }
    *result = zaDoubleEval(shape->mass);
    return 1;
}

// ---- links, multibodies and stationary objects ----

int zaSetLinkShape(zaEval *arguments, zaEval *, zaInstance *) {
    // Both arguments are registered with kinds that do not take null, so they are passed on
    // untested. The same holds for the link in setLinkLocation and setLinkRotation.
    slMbLinkSetShape(zaHandleArg<slLink>(arguments[0]), zaHandleArg<slShape>(arguments[1]));
    return 1;
}

int zaSetLinkLocation(zaEval *arguments, zaEval *, zaInstance *) {
    slSetLinkLocation(zaHandleArg<slLink>(arguments[0]), &arguments[1].values.vectorValue);
    return 1;
}

int zaSetLinkRotation(zaEval *arguments, zaEval *, zaInstance *) {
    // A matrix value is held through a pointer, so it is passed as it is, while vectors are stored
    // in the value and need their address taken.
    slSetLinkRotation(zaHandleArg<slLink>(arguments[0]), arguments[1].values.matrixValue);
    return 1;
}

int zaSetLocation(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = movableArgument(arguments[0], "setLocation");
    if (!multibody) return -1;
    // slPositionMultibody takes the location first and the rotation second. This function fills
    // only the first place; setRotation and setRotationMatrix fill only the second.
    slPositionMultibody(multibody, &arguments[1].values.vectorValue, nullptr);
    return 1;
}

int zaSetRotation(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = movableArgument(arguments[0], "setRotation");
    if (!multibody) return -1;
    slMatrix rotation;
    // The axis and the angle are turned into a matrix first, so this ends in the same call as
    // setRotationMatrix.
    slRotationMatrix(&arguments[1].values.vectorValue, arguments[2].values.doubleValue, &rotation);
    slPositionMultibody(multibody, nullptr, &rotation);
    return 1;
}

int zaSetRotationMatrix(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = movableArgument(arguments[0], "setRotationMatrix");
    if (!multibody) return -1;
    slPositionMultibody(multibody, nullptr, arguments[1].values.matrixValue);
    return 1;
}

int zaRotateRelative(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = movableArgument(arguments[0], "rotateRelative");
    if (!multibody) return -1;
    slMatrix rotation;
    slRotationMatrix(&arguments[1].values.vectorValue, arguments[2].values.doubleValue, &rotation);
    // The matrix is built as in setRotation but goes to slMbRotate, which turns the multibody from
    // where it is, instead of to slPositionMultibody, which sets the rotation itself.
    slMbRotate(multibody, &rotation);
    return 1;
}

int zaNewLink(zaEval *arguments, zaEval *result, zaInstance *caller) {
    auto *shape = zaHandleArg<slShape>(arguments[0]);
    if (!shape) return nullPointer("newLink");
    slLink *link = slNewMbLink(shape, worldOf(caller));
    // A link carries the calling instance itself, whereas world objects made here carry
    // zaBaseInstance(caller). Code that reads userData has to know which of the two it is looking
    // at.
    link->userData = caller;
    *result = zaHandleEval(SK_LINK, link);
    return 1;
}

int zaAddRoot(zaEval *arguments, zaEval *result, zaInstance *caller) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) return nullPointer("addRoot");
    slWorld *world = worldOf(caller);
    // A link stepped as part of a multibody in the world cannot root a second
    // one; the multibody of a dissociated object gives its links up.
    for (slWorldObject *object : world->objects) {
        // The first test is needed for a free link. Its multibody is null, and multibodyOf also
        // answers null for stationary objects and terrains, so without the test such a link would
        // seem to belong to the first of these in the world.
        if (link->multibody && multibodyOf(object) == link->multibody) {
            slMessage(MSG_ALWAYS, "addRoot called with a link that belongs to a multibody in the world\n");
            return -1;
        }
    }
    // The multibody is built around the root link first; only then does it enter the world as an
    // object that scripts can hold.
    slMultibody *multibody = slInitMultibody(world, link);
    slWorldObject *object = slAddObject(world, multibody, WO_MULTIBODY, nullptr);
    object->userData = zaBaseInstance(caller);
    *result = zaHandleEval(SK_WORLD_OBJECT, object);
    return 1;
}

int zaDissociate(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return -1;
    slRemoveObject(worldOf(caller), object);
    // The object is freed without its multibody. Clearing the pointer keeps slFreeWorldObject from
    // reaching the multibody and its links, which the script still has. It is cleared after the
    // removal, so the world lets go of the object while it is still whole.
    object->data = nullptr;
    slFreeWorldObject(object);
    return 1;
}

int zaFreeMultibodyObjects(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = multibodyOf(zaHandleArg<slWorldObject>(arguments[0]));
    // Null and objects of other types have no instances to free, and that counts as success.
    if (!multibody) return 1;
    // The instances are gathered in a list of their own before the first is released, since
    // releasing them may take the multibody apart. The walk therefore depends only on the list,
    // which is freed at the end.
    slList *instances = slMbAllCallbackData(multibody);
    for (slList *cell = instances; cell; cell = cell->next) {
        if (cell->data) zaReleaseInstance(static_cast<zaInstance *>(cell->data));
    }
    slListFree(instances);
    return 1;
}

int zaFreeLinkFunc(zaEval *arguments, zaEval *, zaInstance *caller) {
    // The mark makes the world rebuild its collision data before the next step, so that it does
    // not go on using the link. It is set even when the link is null and nothing is freed.
    worldOf(caller)->initialized = false;
    if (auto *link = zaHandleArg<slLink>(arguments[0])) slFreeLink(link);
    return 1;
}

int zaAddStationary(zaEval *arguments, zaEval *result, zaInstance *caller) {
    auto *shape = zaHandleArg<slShape>(arguments[0]);
    if (!shape) return nullPointer("addStationary");
    // A stationary object starts without any rotation, and the motion and placement functions
    // refuse it afterwards because it is not a multibody.
    slMatrix identity;
    slMatrixIdentity(&identity);
    slStationary *stationary = slNewStationary(shape, &arguments[1].values.vectorValue, &identity);
    slWorldObject *object = slAddObject(worldOf(caller), stationary, WO_STATIONARY, nullptr);
    object->userData = zaBaseInstance(caller);
    *result = zaHandleEval(SK_WORLD_OBJECT, object);
    return 1;
}

int zaRemoveObject(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    // Taken out of the world before it is freed, so the world's list never holds a dead object.
    // Unlike in dissociate, `data` stays attached, and slFreeWorldObject gets the object together
    // with what it stands for.
    slRemoveObject(worldOf(caller), object);
    slFreeWorldObject(object);
    return 1;
}

// ---- motion ----

int zaSetAcceleration(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = motionArgument(arguments[0], "setAcceleration");
    if (!multibody) return -1;
    // The linear part goes first and the rotational part second. setRotationalAcceleration fills
    // the other place, so a script sets the two in separate calls; setVelocity and
    // setAngularVelocity share slSetVelocity in the same way.
    slSetAcceleration(multibody, &arguments[1].values.vectorValue, nullptr);
    return 1;
}

int zaSetRotationalAcceleration(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = motionArgument(arguments[0], "setRotationalAcceleration");
    if (!multibody) return -1;
    slSetAcceleration(multibody, nullptr, &arguments[1].values.vectorValue);
    return 1;
}

int zaSetVelocity(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = motionArgument(arguments[0], "setVelocity");
    if (!multibody) return -1;
    slSetVelocity(multibody, &arguments[1].values.vectorValue, nullptr);
    return 1;
}

int zaSetAngularVelocity(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = motionArgument(arguments[0], "setAngularVelocity");
    if (!multibody) return -1;
    slSetVelocity(multibody, nullptr, &arguments[1].values.vectorValue);
    return 1;
}

int zaSetLinkForce(zaEval *arguments, zaEval *, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) return nullPointer("setLinkForce");
    // Replaces the force stored before instead of adding to it, so a script that wants several
    // forces at once has to add them up itself.
    link->force = arguments[1].values.vectorValue;
    return 1;
}

// Reads the linear acceleration straight from the multibody, while the two velocity getters ask
// slMbGetVelocity for theirs.
int zaGetAcceleration(zaEval *arguments, zaEval *result, zaInstance *) {
    slMultibody *multibody = motionArgument(arguments[0], "getAcceleration");
    if (!multibody) return -1;
    *result = zaVectorEval(multibody->acceleration);
    return 1;
}

int zaGetAngularVelocity(zaEval *arguments, zaEval *result, zaInstance *) {
    slMultibody *multibody = motionArgument(arguments[0], "getAngularVelocity");
    if (!multibody) return -1;
    slVector velocity = {0, 0, 0};
    // The null takes the place of the linear velocity, which is not wanted here; getVelocity asks
    // for that one and passes null for the angular part. The local starts at zero so the result is
    // defined in either case.
    slMbGetVelocity(multibody, nullptr, &velocity);
    *result = zaVectorEval(velocity);
    return 1;
}

int zaGetLocation(zaEval *arguments, zaEval *result, zaInstance *) {
    // Location and rotation are read from a link, although setLocation and setRotation take a
    // world object. A script that moves a multibody therefore reads the place back through one of
    // its links.
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) return nullPointer("getLocation");
    *result = zaVectorEval(link->position.location);
    return 1;
}

int zaGetRotation(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) return nullPointer("getRotation");
    *result = zaMatrixEval(link->position.rotation);
    return 1;
}

int zaGetVelocity(zaEval *arguments, zaEval *result, zaInstance *) {
    slMultibody *multibody = motionArgument(arguments[0], "getVelocity");
    if (!multibody) return -1;
    slVector velocity = {0, 0, 0};
    slMbGetVelocity(multibody, &velocity, nullptr);
    *result = zaVectorEval(velocity);
    return 1;
}

// ---- display attributes ----

int zaSetBoundingBox(zaEval *arguments, zaEval *, zaInstance *) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setBoundingBox");
    setDrawFlag(object, DO_BOUNDING_BOX, arguments[1].values.intValue != 0);
    return 1;
}

int zaSetDrawAxis(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) {
        // Prints the message but returns success, so here a null does not stop the script as it
        // does in the neighbouring display setters.
        nullPointer("setDrawAxis");
        return 1;
    }
    setDrawFlag(object, DO_AXIS, arguments[1].values.intValue != 0);
    markStationary(caller, object);
    return 1;
}

int zaSetNeighborLines(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setNeighborLines");
    setDrawFlag(object, DO_NEIGHBOR_LINES, arguments[1].values.intValue != 0);
    markStationary(caller, object);
    return 1;
}

int zaSetVisible(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setVisible");
    // The flag stands for the opposite of the argument: 0 sets DO_INVISIBLE and any other value
    // clears it.
    setDrawFlag(object, DO_INVISIBLE, arguments[1].values.intValue == 0);
    markStationary(caller, object);
    return 1;
}

int zaSetTexture(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setTexture");
    storeTexture(caller, object, arguments[1].values.intValue, 0);
    // Marked for any type of object, not only for stationary ones as setColor does.
    markCamera(caller);
    return 1;
}

int zaSetTextureScale(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setTextureScale");
    int scale = arguments[1].values.intValue;
    // Zero and negative scales are warned about and stored as -1; the call still succeeds. The
    // smallest scale kept as given is 1.
    if (scale <= 0) {
        slMessage(MSG_ALWAYS, "warning: texture scale must be positive #%d\n", scale);
        scale = -1;
    }
    object->textureScale = scale;
    markCamera(caller);
    return 1;
}

int zaSetBitmap(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setBitmap");
    storeTexture(caller, object, arguments[1].values.intValue, 1);
    return 1;
}

int zaSetBitmapRotation(zaEval *arguments, zaEval *, zaInstance *) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setBitmapRotation");
    // Replaces the rotation: pi / 2 from the script is stored as 90, and a second call does not
    // add to the first.
    object->bitmapRotation = static_cast<float>(degrees(arguments[1].values.doubleValue));
    return 1;
}

int zaSetBitmapRotationTowardsVector(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setBitmapRotationTowardsVector");
    slCamera *camera = cameraOf(caller);
    // With no camera there is no view to turn the bitmap in, so the old rotation stays and the
    // call succeeds.
    if (!camera) return 1;
    const slVector yAxis = {0, 1, 0};
    // `eye` is a copy, so normalising it leaves the camera alone. `v` refers to the argument,
    // which is therefore normalised in place.
    slVector eye = camera->location, &v = arguments[1].values.vectorValue, side, up, projected;
    slVectorNormalize(&eye);
    slVectorNormalize(&v);
    // Builds the picture's own axes from the viewing direction. With the camera at (0, 0, 5), eye
    // is (0, 0, 1), side comes out as (1, 0, 0) and up as (0, 1, 0).
    slVectorCross(&yAxis, &eye, &side);
    slVectorCross(&eye, &side, &up);
    slVector along;
    // Taking away the part of v that lies along the line of sight leaves its direction within the
    // picture. This is what can be compared with `up` and `side`.
    slVectorMul(&eye, slVectorDot(&v, &eye), &along);
    slVectorSub(&v, &along, &projected);
    double angle = std::acos(slVectorDot(&projected, &up));
    // acos answers only 0 to pi and cannot tell left from right, so a direction towards `side` is
    // taken the long way round. With the axes above, (0, 1, 0) gives 0 degrees, (-1, 0, 0) gives
    // 90, and (1, 0, 0) gives 360 - 90 = 270.
    if (slVectorDot(&projected, &side) > 0) angle = 2 * std::numbers::pi - angle;
    object->bitmapRotation = static_cast<float>(degrees(angle));
    return 1;
}

int zaSetAlpha(zaEval *arguments, zaEval *, zaInstance *) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setAlpha");
    object->alpha = static_cast<float>(arguments[1].values.doubleValue);
    return 1;
}

int zaSetLightmap(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setLightmap");
    storeTexture(caller, object, arguments[1].values.intValue, 2);
    return 1;
}

int zaSetColor(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) return nullPointer("setColor");
    object->color = arguments[1].values.vectorValue;
    // A multibody needs no mark, but a stationary object would keep its old colour in the compiled
    // drawing.
    markStationary(caller, object);
    return 1;
}

int zaLoadTexture(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const char *name = zaArgumentText(arguments[0]);
    *result = zaIntEval(-1);
    // The result is already -1, so a missing or unreadable file just returns. The script then
    // holds the number that setTexture takes as none, and the call does not fail.
    zaRuntime *runtime = zaEngineOf(caller);
    char *path = runtime->hooks.findFile(runtime, name, nullptr);
    if (!path) {
        slMessage(MSG_ALWAYS, "Cannot locate image file for \"%s\"\n", name);
        return 1;
    }
    int width = 0, height = 0, components = 0;
    unsigned char *pixels = slReadImage(path, &width, &height, &components, arguments[1].values.intValue);
    if (!pixels) {
        slMessage(MSG_ALWAYS, "Unrecognized image format in file \"%s\"\n", path);
        // From here on each way out has to free the path. It is freed after the message, which
        // still prints it.
        slFree(path);
        return 1;
    }
    // The world keeps the image; the renderer uploads it when it first draws.
    *result = zaIntEval(slAddTexture(worldOf(caller), pixels, width, height, slTextureRGBA));
    // The decoded pixels are this function's to free, once slAddTexture has answered with the
    // texture's number.
    slFree(pixels);
    slFree(path);
    return 1;
}

int zaSetLinkColor(zaEval *arguments, zaEval *, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) return nullPointer("setLinkColor");
    link->color = arguments[1].values.vectorValue;
    return 1;
}

int zaSetLinkTexture(zaEval *arguments, zaEval *, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) return nullPointer("setLinkTexture");
    link->texture = static_cast<signed char>(arguments[1].values.intValue);
    return 1;
}

// ---- camera ----
// Without a camera (an engine made without the runner) the setters change
// nothing and the getters read zero.

int zaAimCamera(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) {
        camera->target = arguments[0].values.vectorValue;
        // The zero takes the place of the link handle that watchObject gives the camera, so a
        // followed link does not pull the view off the new target. The update comes last, when
        // both settings are in place.
        slCameraWatch(camera, 0);
        slUpdateCamera(camera);
    }
    return 1;
}

int zaOffsetCamera(zaEval *arguments, zaEval *, zaInstance *caller) {
    slCamera *camera = cameraOf(caller);
    if (!camera) return 1;
    // Worked on as a copy, so normalising it does not change the script's vector.
    slVector offset = arguments[0].values.vectorValue;
    // The length has to be taken before normalising, after which it would be 1. The offset is
    // split into a distance and two angles: (3, 4, 0) gives zoom 5, direction (0.6, 0.8, 0), rx =
    // -asin(0.8), about -0.927, and ry = asin(0.6 / 0.6) = pi / 2.
    camera->zoom = slVectorLength(&offset);
    slVectorNormalize(&offset);
    camera->rx = -std::asin(offset.y);
    double sine = offset.x / std::cos(camera->rx);
    // Rounding can push the quotient just past 1 or -1, where asin has no answer and would give a
    // value that is not a number. The clamp keeps it in range.
    camera->ry = std::asin(std::fmax(-1.0, std::fmin(1.0, sine)));
    // asin reaches only from -pi / 2 to pi / 2, the half with positive z. An offset behind that is
    // mirrored: (0, 0, -10) first gives 0 and then pi.
    if (offset.z < 0) camera->ry = std::numbers::pi - camera->ry;
    slUpdateCamera(camera);
    return 1;
}

int zaGetCameraOffset(zaEval *, zaEval *result, zaInstance *caller) {
    // Reads the camera's location field and not the zoom and angles, so it shows changes to those
    // only once the camera has been updated.
    slCamera *camera = cameraOf(caller);
    *result = zaVectorEval(camera ? camera->location : slVector{0, 0, 0});
    return 1;
}

int zaGetCameraTarget(zaEval *, zaEval *result, zaInstance *caller) {
    slCamera *camera = cameraOf(caller);
    *result = zaVectorEval(camera ? camera->target : slVector{0, 0, 0});
    return 1;
}

int zaRotateCamera(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) {
        // Sets the two angles that offsetCamera works out from a vector, and leaves the zoom
        // alone. Without the update the new angles would be stored but not yet applied to the
        // camera.
        camera->rx = arguments[0].values.doubleValue;
        camera->ry = arguments[1].values.doubleValue;
        slUpdateCamera(camera);
    }
    return 1;
}

int zaZoomCamera(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) {
        // The same field offsetCamera fills with the length of its vector, so either call replaces
        // the distance set by the other.
        camera->zoom = arguments[0].values.doubleValue;
        slUpdateCamera(camera);
    }
    return 1;
}

int zaCameraGetZoom(zaEval *, zaEval *result, zaInstance *caller) {
    slCamera *camera = cameraOf(caller);
    *result = zaDoubleEval(camera ? camera->zoom : 0);
    return 1;
}

int zaCameraGetRX(zaEval *, zaEval *result, zaInstance *caller) {
    slCamera *camera = cameraOf(caller);
    *result = zaDoubleEval(camera ? camera->rx : 0);
    return 1;
}

int zaCameraGetRY(zaEval *, zaEval *result, zaInstance *caller) {
    slCamera *camera = cameraOf(caller);
    *result = zaDoubleEval(camera ? camera->ry : 0);
    return 1;
}

int zaSetCameraText(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) {
        // The script passes the text first and the integer second, while slSetCameraText takes the
        // integer first. The indexes are crossed for that reason.
        slSetCameraText(camera, arguments[1].values.intValue, arguments[0].values.stringValue,
                        arguments[2].values.doubleValue, arguments[3].values.doubleValue,
                        &arguments[4].values.vectorValue);
    }
    return 1;
}

int zaSetCameraTextScale(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) camera->textScale = arguments[0].values.doubleValue;
    return 1;
}

int zaGetObjectNumber(zaEval *arguments, zaEval *result, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    const std::vector<slWorldObject *> &objects = worldOf(caller)->objects;
    // The number is the object's position in the world's list, counted from 0, so it holds only as
    // long as the list keeps its order. An object not in the list leaves the result as it was.
    for (size_t i = 0; i < objects.size(); i++) {
        if (objects[i] == object) {
            *result = zaIntEval(static_cast<int>(i));
            break;
        }
    }
    return 1;
}

int zaWatchObject(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    // May be asked before the null test, because multibodyOf accepts a null object. The messages
    // still come in the right order: null or empty first, then the wrong type.
    slMultibody *multibody = multibodyOf(object);
    if (!object || !object->data) return nullPointer("watchObject");
    if (!multibody) {
        slMessage(MSG_ALWAYS, "watchObject called with non-multibody\n");
        return -1;
    }
    // The camera is given a handle to the root link and not a pointer; aimCamera ends the watching
    // by passing 0. Without a camera the arguments are still checked.
    if (slCamera *camera = cameraOf(caller)) slCameraWatch(camera, slHandleOf(SK_LINK, multibody->root));
    return 1;
}

// ---- light, background, shadows, lines and collision mode ----

int zaGetLightPosition(zaEval *, zaEval *result, zaInstance *caller) {
    slCamera *camera = cameraOf(caller);
    *result = zaVectorEval(camera ? camera->lightPosition : slVector{0, 0, 0});
    return 1;
}

int zaSetLightPosition(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) camera->lightPosition = arguments[0].values.vectorValue;
    return 1;
}

int zaSetDetectLightExposure(zaEval *arguments, zaEval *, zaInstance *caller) {
    // Kept in the world and not in the camera, so light exposure can be switched on in an engine
    // without a camera.
    worldOf(caller)->detectLightExposure = arguments[0].values.intValue != 0;
    return 1;
}

int zaSetLightExposureSource(zaEval *arguments, zaEval *, zaInstance *caller) {
    // Separate from the camera's lightPosition: moving the light used for drawing does not move
    // the source used for exposure, so a script that wants both together sets both.
    worldOf(caller)->lightExposureSource = arguments[0].values.vectorValue;
    return 1;
}

int zaSetBackgroundColor(zaEval *arguments, zaEval *, zaInstance *caller) {
    worldOf(caller)->backgroundColor = arguments[0].values.vectorValue;
    return 1;
}

int zaSetBackgroundTexture(zaEval *arguments, zaEval *, zaInstance *caller) {
    slWorld *world = worldOf(caller);
    // Texture and image backgrounds share this one number, and backgroundIsImage tells how it is
    // meant. Both are set together, so the later of setBackgroundTexture and setBackgroundImage
    // wins.
    world->backgroundTexture = arguments[0].values.intValue;
    world->backgroundIsImage = 0;
    return 1;
}

int zaSetBackgroundImage(zaEval *arguments, zaEval *, zaInstance *caller) {
    slWorld *world = worldOf(caller);
    world->backgroundTexture = arguments[0].values.intValue;
    world->backgroundIsImage = 1;
    return 1;
}

int zaSetBackgroundTextureColor(zaEval *arguments, zaEval *, zaInstance *caller) {
    worldOf(caller)->backgroundTextureColor = arguments[0].values.vectorValue;
    return 1;
}

int zaSetShadowCatcher(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) {
        zaEvalError(engine, ERR_SIMULATION, "NULL pointer passed to setShadowCatcher");
        return -1;
    }
    slStationary *stationary = stationaryOf(object);
    // Checked after null, so each mistake gets its own message. A multibody or a terrain is
    // refused, because the camera needs the shape and position of a stationary object.
    if (!stationary) {
        zaEvalError(engine, ERR_SIMULATION, "setShadowCatcher requires a Stationary world object");
        return -1;
    }
    // The flag is set even without a camera; only handing the surface to the camera depends on
    // there being one.
    object->drawFlags |= DO_SHADOW_CATCHER;
    if (engine->camera) {
        slSetShadowCatcher(engine->camera, stationary->shape, &arguments[1].values.vectorValue,
                           &stationary->position);
    }
    return 1;
}

int zaSetLightAmbientColor(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) camera->lightAmbient = arguments[0].values.vectorValue;
    return 1;
}

int zaSetLightDiffuseColor(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = cameraOf(caller)) camera->lightDiffuse = arguments[0].values.vectorValue;
    return 1;
}

int zaAddObjectLine(zaEval *arguments, zaEval *, zaInstance *) {
    // The script gives the colour vector third and the integer fourth, and slAddObjectLine takes
    // them the other way round. Both objects are registered as non-null kinds.
    slAddObjectLine(zaHandleArg<slWorldObject>(arguments[0]), zaHandleArg<slWorldObject>(arguments[1]),
                    arguments[3].values.intValue, &arguments[2].values.vectorValue);
    return 1;
}

int zaRemoveObjectLine(zaEval *arguments, zaEval *, zaInstance *) {
    slRemoveObjectLine(zaHandleArg<slWorldObject>(arguments[0]), zaHandleArg<slWorldObject>(arguments[1]));
    return 1;
}

int zaRemoveAllObjectLines(zaEval *arguments, zaEval *, zaInstance *) {
    slRemoveAllObjectLines(zaHandleArg<slWorldObject>(arguments[0]));
    return 1;
}

int zaSetBoundsOnlyCollisionDetection(zaEval *arguments, zaEval *result, zaInstance *caller) {
    slWorld *world = worldOf(caller);
    // Switching on hands the script whatever the world answers, while switching off always gives
    // 0.
    if (arguments[0].values.intValue) {
        *result = zaIntEval(slWorldEnableBoundsOnlyCollisionDetection(world));
    } else {
        slWorldDisableBoundsOnlyCollisionDetection(world);
        *result = zaIntEval(0);
    }
    return 1;
}

}  // namespace

// Each row gives the script name, the function, the result type and then the argument types,
// closed by 0. The functions pick arguments by position and read one value member without checking
// the type, so changing a row means changing the indexes in its function too.
void zaInitWorldFuncs(zaNamespace *n) {
    // These kinds do not take null, which is why functions registered with them, such as freeShape
    // and removeObject, use the pointer without a test.
    const int object = zaHandleType(SK_WORLD_OBJECT), link = zaHandleType(SK_LINK),
              shape = zaHandleType(SK_SHAPE);
    // Arguments a null may be passed for, which the function reports itself.
    const int objectOrNull = zaNullableHandleType(SK_WORLD_OBJECT),
              linkOrNull = zaNullableHandleType(SK_LINK), shapeOrNull = zaNullableHandleType(SK_SHAPE);

    zaNewZamoCall(n, "getStationaryLightExposure", zaGetStationaryLightExposure, AT_INT, object, 0);
    zaNewZamoCall(n, "getLinkLightExposure", zaGetLinkLightExposure, AT_INT, link, 0);
    zaNewZamoCall(n, "setStepFast", zaSetStepFast, AT_POINTER, AT_INT, 0);
    zaNewZamoCall(n, "setDrawEveryFrame", zaSetDrawEveryFrame, AT_POINTER, AT_INT, 0);
    zaNewZamoCall(n, "getSharedWorld", zaGetSharedWorld, AT_POINTER, 0);
    zaNewZamoCall(n, "randomSeed", zaRandomSeed, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "randomSeedFromDevRandom", zaRandomSeedFromDevRandom, AT_INT, 0);
    zaNewZamoCall(n, "getTime", zaGetTime, AT_DOUBLE, 0);
    zaNewZamoCall(n, "worldStep", zaWorldStep, AT_DOUBLE, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "updateNeighbors", zaUpdateNeighbors, AT_NULL, 0);
    zaNewZamoCall(n, "getNeighbors", zaGetNeighbors, AT_LIST, objectOrNull, 0);
    zaNewZamoCall(n, "setNeighborhoodSize", zaSetNeighborhoodSize, AT_NULL, objectOrNull, AT_DOUBLE, 0);

    zaNewZamoCall(n, "newShape", zaNewShape, AT_POINTER, 0);
    // Null is let through here because addShapeFace passes over a null shape, while finishShape in
    // the next row takes only a real one.
    zaNewZamoCall(n, "addShapeFace", zaAddShapeFace, AT_NULL, shapeOrNull, AT_LIST, 0);
    zaNewZamoCall(n, "finishShape", zaFinishShape, AT_NULL, shape, AT_DOUBLE, 0);
    zaNewZamoCall(n, "scaleShape", zaScaleShape, AT_NULL, shapeOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "newSphere", zaNewSphere, AT_POINTER, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "newCube", zaNewCube, AT_POINTER, AT_VECTOR, AT_DOUBLE, 0);
    zaNewZamoCall(n, "newNGonDisc", zaNewNGonDisc, AT_POINTER, AT_INT, AT_DOUBLE, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "newNGonCone", zaNewNGonCone, AT_POINTER, AT_INT, AT_DOUBLE, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "freeShape", zaFreeShapeFunc, AT_NULL, shape, 0);
    zaNewZamoCall(n, "pointOnShape", zaPointOnShape, AT_VECTOR, shape, AT_VECTOR, 0);
    zaNewZamoCall(n, "dataForShape", zaDataForShape, AT_DATA, shape, 0);
    zaNewZamoCall(n, "shapeForData", zaShapeForData, AT_POINTER, AT_DATA, 0);
    zaNewZamoCall(n, "getMass", zaGetMass, AT_DOUBLE, shapeOrNull, 0);

    zaNewZamoCall(n, "setLinkShape", zaSetLinkShape, AT_NULL, link, shape, 0);
    zaNewZamoCall(n, "setLinkLocation", zaSetLinkLocation, AT_NULL, link, AT_VECTOR, 0);
    zaNewZamoCall(n, "setLinkRotation", zaSetLinkRotation, AT_NULL, link, AT_MATRIX, 0);
    zaNewZamoCall(n, "setLocation", zaSetLocation, AT_NULL, objectOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "setRotation", zaSetRotation, AT_NULL, objectOrNull, AT_VECTOR, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setRotationMatrix", zaSetRotationMatrix, AT_NULL, objectOrNull, AT_MATRIX, 0);
    zaNewZamoCall(n, "rotateRelative", zaRotateRelative, AT_NULL, objectOrNull, AT_VECTOR, AT_DOUBLE, 0);
    // The makers are declared with plain AT_POINTER results, but the handles they return carry
    // their kind, and that is what the typed arguments of the other rows are matched against.
    zaNewZamoCall(n, "newLink", zaNewLink, AT_POINTER, shapeOrNull, 0);
    zaNewZamoCall(n, "addRoot", zaAddRoot, AT_POINTER, linkOrNull, 0);
    zaNewZamoCall(n, "dissociate", zaDissociate, AT_NULL, object, 0);
    zaNewZamoCall(n, "freeMultibodyObjects", zaFreeMultibodyObjects, AT_NULL, objectOrNull, 0);
    zaNewZamoCall(n, "freeLink", zaFreeLinkFunc, AT_NULL, linkOrNull, 0);
    zaNewZamoCall(n, "addStationary", zaAddStationary, AT_POINTER, shapeOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "removeObject", zaRemoveObject, AT_POINTER, object, 0);

    zaNewZamoCall(n, "setAcceleration", zaSetAcceleration, AT_NULL, objectOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "setRotationalAcceleration", zaSetRotationalAcceleration, AT_NULL, objectOrNull,
                  AT_VECTOR, 0);
    zaNewZamoCall(n, "setVelocity", zaSetVelocity, AT_NULL, objectOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "setAngularVelocity", zaSetAngularVelocity, AT_NULL, objectOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "setLinkForce", zaSetLinkForce, AT_NULL, linkOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "getAcceleration", zaGetAcceleration, AT_VECTOR, objectOrNull, 0);
    zaNewZamoCall(n, "getAngularVelocity", zaGetAngularVelocity, AT_VECTOR, objectOrNull, 0);
    zaNewZamoCall(n, "getLocation", zaGetLocation, AT_VECTOR, linkOrNull, 0);
    zaNewZamoCall(n, "getRotation", zaGetRotation, AT_MATRIX, linkOrNull, 0);
    zaNewZamoCall(n, "getVelocity", zaGetVelocity, AT_VECTOR, objectOrNull, 0);

    zaNewZamoCall(n, "setBoundingBox", zaSetBoundingBox, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setDrawAxis", zaSetDrawAxis, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setNeighborLines", zaSetNeighborLines, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setVisible", zaSetVisible, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setTexture", zaSetTexture, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setTextureScale", zaSetTextureScale, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setBitmap", zaSetBitmap, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setBitmapRotation", zaSetBitmapRotation, AT_NULL, objectOrNull, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setBitmapRotationTowardsVector", zaSetBitmapRotationTowardsVector, AT_NULL,
                  objectOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "setAlpha", zaSetAlpha, AT_NULL, objectOrNull, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setLightmap", zaSetLightmap, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setColor", zaSetColor, AT_NULL, objectOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "loadTexture", zaLoadTexture, AT_INT, AT_STRING, AT_INT, 0);
    zaNewZamoCall(n, "setLinkColor", zaSetLinkColor, AT_NULL, linkOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "setLinkTexture", zaSetLinkTexture, AT_NULL, linkOrNull, AT_INT, 0);

    zaNewZamoCall(n, "aimCamera", zaAimCamera, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "offsetCamera", zaOffsetCamera, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "getCameraOffset", zaGetCameraOffset, AT_VECTOR, 0);
    // A second name for the same function, as cameraGetTarget is below; both names have to stay in
    // step with the one implementation.
    zaNewZamoCall(n, "cameraGetOffset", zaGetCameraOffset, AT_VECTOR, 0);
    zaNewZamoCall(n, "getCameraTarget", zaGetCameraTarget, AT_VECTOR, 0);
    zaNewZamoCall(n, "cameraGetTarget", zaGetCameraTarget, AT_VECTOR, 0);
    zaNewZamoCall(n, "rotateCamera", zaRotateCamera, AT_NULL, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "zoomCamera", zaZoomCamera, AT_NULL, AT_DOUBLE, 0);
    zaNewZamoCall(n, "cameraGetZoom", zaCameraGetZoom, AT_DOUBLE, 0);
    zaNewZamoCall(n, "cameraGetRX", zaCameraGetRX, AT_DOUBLE, 0);
    zaNewZamoCall(n, "cameraGetRY", zaCameraGetRY, AT_DOUBLE, 0);
    // The string is argument 0 and the integer argument 1, the order zaSetCameraText counts on
    // when it crosses them.
    zaNewZamoCall(n, "setCameraText", zaSetCameraText, AT_NULL, AT_STRING, AT_INT, AT_DOUBLE, AT_DOUBLE,
                  AT_VECTOR, 0);
    zaNewZamoCall(n, "setCameraTextScale", zaSetCameraTextScale, AT_NULL, AT_DOUBLE, 0);
    zaNewZamoCall(n, "getObjectNumber", zaGetObjectNumber, AT_INT, object, 0);
    zaNewZamoCall(n, "watchObject", zaWatchObject, AT_NULL, objectOrNull, 0);

    zaNewZamoCall(n, "getLightPosition", zaGetLightPosition, AT_VECTOR, 0);
    zaNewZamoCall(n, "setLightPosition", zaSetLightPosition, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "setDetectLightExposure", zaSetDetectLightExposure, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setLightExposureSource", zaSetLightExposureSource, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "setBackgroundColor", zaSetBackgroundColor, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "setBackgroundTexture", zaSetBackgroundTexture, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setBackgroundImage", zaSetBackgroundImage, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setBackgroundTextureColor", zaSetBackgroundTextureColor, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "setShadowCatcher", zaSetShadowCatcher, AT_NULL, objectOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "setLightAmbientColor", zaSetLightAmbientColor, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "setLightDiffuseColor", zaSetLightDiffuseColor, AT_NULL, AT_VECTOR, 0);
    // The vector is argument 2 and the integer argument 3, matching the indexes in
    // zaAddObjectLine.
    zaNewZamoCall(n, "addObjectLine", zaAddObjectLine, AT_NULL, object, object, AT_VECTOR, AT_INT, 0);
    zaNewZamoCall(n, "removeObjectLine", zaRemoveObjectLine, AT_NULL, object, object, 0);
    zaNewZamoCall(n, "removeAllObjectLines", zaRemoveAllObjectLines, AT_NULL, object, 0);
    zaNewZamoCall(n, "setBoundsOnlyCollisionDetection", zaSetBoundsOnlyCollisionDetection, AT_INT, AT_INT, 0);
}
