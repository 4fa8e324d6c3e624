// The engine's side of a graphical front end (see interface.h).
#include "engine/interface.h"

#include <cinttypes>
#include <cstdio>

#include "lang/evaluation.h"
#include "lang/menu.h"
#include "lang/object.h"
#include "render/camera.h"
#include "sim/world.h"

namespace {

// The method name buffer of the key entry point.
constexpr size_t kKeyMethodNameSize = 128;

// Calls `method` on `level` with the arguments (released by the call) and
// releases whatever value it answered; answers the call's status.
int callAndDiscard(zaInstance *level, zaMethod *method, zaEval *arguments, int argumentCount) {
    zaEval result;
    // Starts as null so that the release below has a defined value to work on even if the call
    // stores nothing.
    zaEvalSetNull(&result);
    int status = zaCallMethod(nullptr, level, method, arguments, argumentCount, &result);
    zaUnretainEval(&result);
    return status;
}

// The controller's method `name` with `keywordCount` keywords and the level
// it runs on, or null.
zaMethod *controllerMethod(oxEngine *engine, const char *name, int keywordCount, zaInstance **level) {
    zaInstance *controller = engine->controller;
    *level = controller;
    // An inactive controller counts as one without the method, so callers test only the method;
    // after a null answer they must not use level.
    if (!controller || controller->status != IS_ACTIVE) return nullptr;
    // The lookup is handed level to set, so the call must go to the level it leaves there and not
    // to the controller.
    return zaFindInstanceMethod(controller->object, name, keywordCount, level);
}

// Holds a mutex for its lifetime.
class MutexHold {
public:
    explicit MutexHold(pthread_mutex_t *mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~MutexHold() { pthread_mutex_unlock(mutex_); }
    // Not copyable, since a second holder would unlock the same mutex again.
    MutexHold(const MutexHold &) = delete;
    MutexHold &operator=(const MutexHold &) = delete;

private:
    pthread_mutex_t *mutex_;
};

// A method of `instance` without keywords (`keywordCount` keywords) and its
// level, or null.
zaMethod *instanceMethod(zaInstance *instance, const char *name, int keywordCount, zaInstance **level) {
    *level = instance;
    // The instance is dereferenced without a test, so callers rule out null first; unlike
    // controllerMethod, its status is not looked at.
    return zaFindInstanceMethod(instance->object, name, keywordCount, level);
}

}  // namespace

// Overwrites the slot that oxUseConsoleCallbacks also fills, so a front end has to call this after
// it, for instance from the prepare function of oxStartSimulation.
void zaSetDialogCallback(oxEngine *engine, oxDialogCallback callback) {
    engine->dialogCallback = callback;
}

int oxMenuCallback(oxEngine *engine, zaInstance *instance, int index) {
    if (!instance) instance = engine->controller;
    if (!instance || instance->status != IS_ACTIVE) return 1;
    const zaInstanceRare &rare = zaRare(instance);
    // With three entries, 0 to 2 pass, while -1 and 3 are reported as errors.
    if (index < 0 || index >= rare.menuEntryCount) {
        zaEvalError(engine, ERR_INTERNAL, "Menu callback #%d not defined for instance %" PRIxPTR, index,
                    reinterpret_cast<uintptr_t>(instance));
        return -1;
    }
    const oxMenuEntry *entry = rare.menuEntries[index];
    if (!entry->enabled || !*entry->methodName) return 1;
    zaEval result;
    int status = zaCallMethodByName(instance, entry->methodName, &result);
    zaUnretainEval(&result);
    return status;
}

zaInstance *oxClickCallback(oxEngine *engine, int worldObjectIndex) {
    zaInstance *clicked = nullptr;
    // For -1 the lookup is skipped and clicked stays null, yet the click method is still called,
    // with null as its argument.
    if (worldObjectIndex != -1) {
        slWorld *world = engine->world;
        if (!world || worldObjectIndex < 0 || static_cast<size_t>(worldObjectIndex) >= world->objects.size())
            return nullptr;
        const slWorldObject *object = world->objects[static_cast<size_t>(worldObjectIndex)];
        if (!object) return nullptr;
        // Relies on userData holding a zaInstance or null; the cast can't check it.
        clicked = static_cast<zaInstance *>(object->userData);
    }
    zaInstance *level = nullptr;
    zaMethod *method = controllerMethod(engine, "click", 1, &level);
    if (!method) return nullptr;
    zaEval argument = zaNullEval();
    argument.type = AT_INSTANCE;
    argument.values.instanceValue = clicked;
    callAndDiscard(level, method, &argument, 1);
    return clicked;
}

int oxKeyCallback(oxEngine *engine, char key, int down) {
    const char *direction = down ? "down" : "up";
    char name[kKeyMethodNameSize];
    // Key 'a' going down gives "catch-key-a-down". A key of 0 puts a NUL in the name, which then
    // ends at "catch-key-".
    std::snprintf(name, sizeof name, "catch-key-%c-%s", key, direction);
    zaInstance *level = nullptr;
    zaMethod *method = controllerMethod(engine, name, 0, &level);
    if (!method) {
        // The code as a signed byte, so 128 to 255 print as FFFFFF80 to FFFFFFFF.
        std::snprintf(name, sizeof name, "catch-key-0x%X-%s",
                      static_cast<unsigned>(static_cast<int>(static_cast<signed char>(key))), direction);
        // This lookup sets level afresh, so method and level still belong together. The escape key
        // (27) going up is looked up here as "catch-key-0x1B-up".
        method = controllerMethod(engine, name, 0, &level);
    }
    return method ? callAndDiscard(level, method, nullptr, 0) : 1;
}

int oxInterfaceCallback(oxEngine *engine, int elementId, const char *text) {
    char name[kKeyMethodNameSize];
    std::snprintf(name, sizeof name, "catch-interface-id-%d", elementId);
    zaInstance *level = nullptr;
    zaMethod *method = controllerMethod(engine, name, 1, &level);
    if (!method) return 1;
    zaEval argument = zaNullEval();
    argument.type = AT_STRING;
    // The text stays the front end's own, so the argument is marked as borrowing it.
    argument.borrowed = 1;
    argument.values.stringValue = const_cast<char *>(text ? text : "");
    return callAndDiscard(level, method, &argument, 1);
}

int oxDragCallback(oxEngine *engine, int x, int y) {
    // Declared first, so the lock is released last on each return, after dragged and the other
    // locals are gone.
    MutexHold hold(&engine->lock);
    zaInstance *level = nullptr;
    zaMethod *method = controllerMethod(engine, "get-drag-object", 0, &level);
    if (!method) return -1;
    zaEval answer;
    zaEvalSetNull(&answer);
    int status = zaCallMethod(nullptr, level, method, nullptr, 0, &answer);
    // Taken out of answer before the release below; an answer that is not an instance counts as
    // null, which ends the drag with 1.
    zaInstanceRef dragged = answer.type == AT_INSTANCE ? answer.values.instanceValue : zaInstanceRef(nullptr);
    zaUnretainEval(&answer);
    if (status != 1) return status;
    if (!dragged) return 1;

    method = instanceMethod(dragged, "get-location", 0, &level);
    if (!method) return -1;
    status = zaCallMethod(nullptr, level, method, nullptr, 0, &answer);
    // The vector is copied before answer is released. The zero vector is only a filler: isVector,
    // not the location, decides whether the drag goes on.
    slVector location = answer.type == AT_VECTOR ? answer.values.vectorValue : slVector{0, 0, 0};
    bool isVector = answer.type == AT_VECTOR;
    zaUnretainEval(&answer);
    if (status != 1) return status;
    // dragged is tested again because get-location, which is simulation code, has run since the
    // first test.
    if (!isVector || !engine->camera || !dragged) return -1;

    slVector moved;
    slVectorForDrag(engine->world, engine->camera, &location, x, y, &moved);
    method = instanceMethod(dragged, "move", 1, &level);
    if (!method) return -1;
    zaEval argument = zaVectorEval(moved);
    status = callAndDiscard(level, method, &argument, 1);
    // A move status of 0 or more is answered as 1, whereas the two earlier calls hand back
    // whatever status other than 1 they got.
    return status < 0 ? status : 1;
}
