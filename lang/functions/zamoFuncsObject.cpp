/*
 * Implements the script functions that work on instances, and the callbacks that turn a world
 * collision into method calls. An instance is a chain of levels, one per class; functions that
 * store or compare identity first go to the base level, while a method is run on the level whose
 * class defines it. Collision handlers are registered on a class and found by walking its
 * ancestors and those of the other party. Observers are registered on the observed instance and
 * reached through notify. Methods called from here may release instances or change these tables,
 * so status is tested again between calls and table entries are copied before use.
 */
#include "lang/functions/zamoFuncsObject.h"

#include <cstring>
#include <string>
#include <vector>

#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/object.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/text.h"

namespace {

// The instance an object argument names, or null.
zaInstance *instanceArgument(const zaEval &argument) {
    // Gives the level the script named, which need not be the base level. Callers that need the
    // instance's identity pass the result through zaBaseInstance.
    return argument.values.instanceValue;
}

// Reports an object argument that names no instance.
int nullObjectError(zaInstance *caller, const char *function) {
    // The -1 fails the calling function, whereas callMethodNamed reports the same error code and
    // still answers 1.
    zaEvalError(zaEngineOf(caller), ERR_NULL_INSTANCE, "uninitialized object passed to %s", function);
    return -1;
}

// True when `method` is one of the methods `object` defines itself.
bool definesMethod(const zaObject *object, const zaMethod *method) {
    // One name can hold several methods, so finding the name is not enough: the list under it is
    // searched for this very method by pointer. An inherited method of the same name therefore
    // does not count.
    zaSymbol *symbol = zaNsLookup(object->symbols, method->name);
    if (!symbol || symbol->kind != SYM_METHODS) return false;
    return slInList(static_cast<slList *>(symbol->data), method) != nullptr;
}

// The level of `instance` whose class defines `method`: a method runs on the
// level of the class that holds it. Falls back to `instance` itself.
zaInstance *levelDefining(zaInstance *instance, const zaMethod *method) {
    // The walk goes from the given level towards its ancestors. If C extends B and B extends A, a
    // method defined in A and called on a C instance runs on the A level of that same instance.
    for (zaInstance *level = instance; level; level = level->superInstance)
        if (definesMethod(level->object, method)) return level;
    return instance;
}

// One pending delivery of a notification: observers are collected before any
// method runs, because those methods may add or remove observers.
struct zaDelivery {
    // Held as a reference and not as a plain pointer, since the observer may be gone when its turn
    // comes; zaNotify tests for null on reading it back.
    zaInstanceRef observer;
    zaMethod *method;
};

// The first handler, of `object`'s class or else of its nearest ancestor that
// has one, whose class is `other`'s class or one of its ancestors. A handler
// registered for a class applies to its subclasses too.
zaCollisionHandler *handlerFor(const zaObject *object, const zaObject *other) {
    // The class outranks the order of registration: a handler on the object's own class wins over
    // an ancestor's, even if that one names the other class more exactly. Within one class the
    // earliest match wins.
    for (; object; object = object->parent)
        for (int i = 0; i < object->collisionHandlerCount; i++)
            if (zaIsSubclassOf(other, object->collisionHandlers[i].object))
                return &object->collisionHandlers[i];
    return nullptr;
}

// Runs the handlers that `instance`'s class and its ancestors hold for
// `other`, own class first, each in registration order. Answers false when
// the run must stop: a handler failed, answered a nonzero int, or released
// one of the two.
bool runHandlers(zaInstance *instance, zaInstance *other) {
    // Unlike handlerFor, which stops at the first match, this goes through the matches of the
    // class and its ancestors until one of them ends the run.
    for (const zaObject *object = instance->object; object; object = object->parent) {
        // A handler may register further handlers, which can move the table.
        for (int i = 0; i < object->collisionHandlerCount; i++) {
            // Copied by value, because the method called below may add handlers and so move the
            // array that a pointer would refer to.
            zaCollisionHandler handler = object->collisionHandlers[i];
            if (!zaIsSubclassOf(other->object, handler.object)) continue;
            // Tested before each call, so a release by the previous handler is noticed here. A
            // release by the last handler is not, which is why zaCollisionCallback tests the
            // status again.
            if (instance->status != IS_ACTIVE || other->status != IS_ACTIVE) return false;
            zaEval argument = zaNullEval();
            argument.type = AT_INSTANCE;
            argument.values.instanceValue = other;
            zaEval answer = zaNullEval();
            // A handler method may take no argument or one. The other instance is passed just when
            // the method has a keyword for it.
            int count = zaKeywordCount(handler.method) > 0 ? 1 : 0;
            // No calling instance is given, since the call comes from the world and not from a
            // script method.
            int status = zaCallMethod(nullptr, levelDefining(instance, handler.method), handler.method,
                                      &argument, count, &answer);
            // An answer of 0, or one that is not an int, lets the run go on; an int answer of 1
            // ends it.
            bool stop = status < 0 || (answer.type == AT_INT && answer.values.intValue != 0);
            if (status < 0) slMessage(MSG_ALWAYS, "Error during collision callback\n");
            // The answer is released on the stopping path too, so this has to stay ahead of the
            // return.
            zaUnretainEval(&answer);
            if (stop) return false;
        }
    }
    return true;
}

}  // namespace

// Returns a pointer into a class's handler table. Registering another handler can move that table,
// so the pointer should be used at once and not stored.
zaCollisionHandler *zaFindCollisionHandler(zaInstance *first, zaInstance *second) {
    if (!first || !second) return nullptr;
    first = zaBaseInstance(first);
    second = zaBaseInstance(second);
    zaCollisionHandler *handler = handlerFor(first->object, second->object);
    // The first instance's side has priority: the second's handlers are consulted just when the
    // first has no match.
    return handler ? handler : handlerFor(second->object, first->object);
}

int zaCheckCollisionCallback(void *first, void *second) {
    return zaFindCollisionHandler(static_cast<zaInstance *>(first), static_cast<zaInstance *>(second)) ? 1
                                                                                                       : 0;
}

// Two instances of the same class give the same key, whichever of their levels is passed, because
// the class is read from the base level.
const void *zaCollisionKeyCallback(void *instance) {
    zaInstance *base = zaBaseInstance(static_cast<zaInstance *>(instance));
    return base ? base->object : nullptr;
}

void zaCollisionCallback(void *firstData, void *secondData, int) {
    zaInstance *first = zaBaseInstance(static_cast<zaInstance *>(firstData));
    zaInstance *second = zaBaseInstance(static_cast<zaInstance *>(secondData));
    if (!first || !second) return;
    if (!runHandlers(first, second)) return;
    // The first run can answer true although its last handler released an instance, so both are
    // tested before the second direction starts.
    if (first->status != IS_ACTIVE || second->status != IS_ACTIVE) return;
    runHandlers(second, first);
}

// Calls a method whose name is computed by the script, with its arguments taken from a list. The
// result is set to null first, so it holds a defined value if the call fails. A null target is
// reported as an error, yet the function itself answers 1.
int zaCallMethodNamed(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaEvalSetNull(result);
    zaInstance *target = instanceArgument(arguments[0]);
    const char *name = zaArgumentText(arguments[1]);
    if (!target) {
        zaEvalError(zaEngineOf(caller), ERR_NULL_INSTANCE, "method \"%s\" called with uninitialized object",
                    name);
        return 1;
    }
    zaEvalList *list = arguments[2].values.listValue;
    int count = list ? zaCountEvalList(list) : 0;
    // The list keeps its own values and the call consumes its arguments, so each element is
    // copied. Passing the list's values directly would release them while the list still holds
    // them.
    std::vector<zaEval> copies(static_cast<size_t>(count));
    int i = 0;
    for (zaEvalListEntry *entry = list ? list->start : nullptr; entry; entry = entry->next)
        zaCopyEval(&entry->value, &copies[i++]);
    // The call releases the copies, whatever its outcome.
    zaCallMethodByNameWithArgs(target, name, copies.data(), count, result);
    return 1;
}

// The text belongs to the class, so the result is marked borrowed and must not be freed or written
// through, despite the cast that drops const.
int zaObjectName(zaEval *arguments, zaEval *result, zaInstance *) {
    zaInstance *instance = instanceArgument(arguments[0]);
    result->type = AT_STRING;
    result->borrowed = 1;
    // A null object has no class to name.
    result->values.stringValue = const_cast<char *>(instance ? instance->object->name : "NULL");
    return 1;
}

// Asks about the caller, not about an argument. The base level is used, so a method inherited from
// an ancestor still sees the full class of the instance it runs in. An unknown class name answers
// 0.
int zaIsa(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaObject *named = zaFindObject(zaEngineOf(caller)->objects, zaArgumentText(arguments[0]));
    zaInstance *base = zaBaseInstance(caller);
    *result = zaIntEval(named && zaIsSubclassOf(base->object, named) ? 1 : 0);
    return 1;
}

// Looks the name up from the class of the level passed in, and looks for methods alone, so a
// variable of that name does not count. A null object answers 0 without an error.
int zaRespondsTo(zaEval *arguments, zaEval *result, zaInstance *) {
    zaInstance *instance = instanceArgument(arguments[0]);
    bool responds = instance && zaObjectLookup(instance->object, zaArgumentText(arguments[1]), SYM_METHODS);
    *result = zaIntEval(responds ? 1 : 0);
    return 1;
}

int zaGetController(zaEval *, zaEval *result, zaInstance *caller) {
    result->type = AT_INSTANCE;
    result->values.instanceValue = zaEngineOf(caller)->controller;
    return 1;
}

// The engine's addInstance hook does the work; it receives the base level, so the same instance is
// handed over whichever level the script named.
int zaAutoIterate(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaInstance *instance = zaBaseInstance(instanceArgument(arguments[0]));
    if (!instance) return nullObjectError(caller, "autoIterate");
    zaRuntime *engine = zaEngineOf(caller);
    engine->hooks.addInstance(engine, instance);
    return 1;
}

int zaAutoRelease(zaEval *, zaEval *, zaInstance *caller) {
    zaBaseInstance(caller)->noAutoRelease = 0;
    return 1;
}

int zaAddCollisionHandlerFunc(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaInstance *instance = zaBaseInstance(instanceArgument(arguments[0]));
    if (!instance) return nullObjectError(caller, "addCollisionHandler");
    const char *className = zaArgumentText(arguments[1]);
    const char *methodName = zaArgumentText(arguments[2]);
    // Both names are resolved at registration, so a misspelt class or method fails here and not at
    // the first collision.
    zaObject *other = zaFindObject(zaEngineOf(caller)->objects, className);
    if (!other) {
        slMessage(MSG_ALWAYS, "addCollisionCallback: Cannot locate object '%s'\n", className);
        return -1;
    }
    // Accepts methods with 0 or 1 arguments, the two forms that runHandlers can call.
    zaMethod *method = zaFindInstanceMethodWithArgRange(instance->object, methodName, 0, 1, nullptr);
    if (!method) {
        slMessage(MSG_ALWAYS, "addCollisionCallback: Cannot locate method '%s' for object '%s'\n", methodName,
                  instance->object->name);
        return -1;
    }
    // Stored on the class of the instance, so one call serves its other instances and its
    // subclasses as well.
    zaAddCollisionHandler(instance->object, other, method);
    return 1;
}

// The argument is the instance to watch and the caller is the one that will be notified. The
// second and third arguments are the notification and the method name, and the answer of
// zaAddObserver is passed on to the script.
int zaAddObserverFunc(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaInstance *observed = zaBaseInstance(instanceArgument(arguments[0]));
    if (!observed) return nullObjectError(caller, "addObserver");
    *result = zaIntEval(zaAddObserver(observed, zaBaseInstance(caller), zaArgumentText(arguments[1]),
                                      zaArgumentText(arguments[2])));
    return 1;
}

// The roles are the reverse of addObserver: here the caller is the observed instance and the
// argument is the observer to drop. A null observer is ignored.
int zaRemoveObserverFunc(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaInstance *observer = zaBaseInstance(instanceArgument(arguments[0]));
    if (observer) zaRemoveObserver(zaBaseInstance(caller), observer, zaArgumentText(arguments[1]));
    return 1;
}

// Works in two passes: it first collects the matching observers, then calls them in the order of
// the list. The calling instance is the notifier.
int zaNotify(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaInstance *notifier = zaBaseInstance(caller);
    // Copied, so the text outlives anything the called methods do to the argument, and so that a
    // writable pointer to it can be lent to them below.
    std::string notification = zaArgumentText(arguments[0]);

    std::vector<zaDelivery> deliveries;
    for (slList *cell = zaRare(notifier).observers; cell; cell = cell->next) {
        auto *record = static_cast<zaObserver *>(cell->data);
        if (notification == record->notification) deliveries.push_back({record->instance, record->method});
    }

    for (const zaDelivery &delivery : deliveries) {
        // An observer released by an earlier delivery hears no more.
        zaInstance *observer = delivery.observer;
        // The notifier is tested as well: once a method has released it, the remaining deliveries
        // are skipped.
        if (!observer || observer->status != IS_ACTIVE || notifier->status != IS_ACTIVE) continue;
        zaEval values[2];
        values[0].type = AT_INSTANCE;
        values[0].borrowed = 0;
        values[0].values.instanceValue = notifier;
        values[1].type = AT_STRING;
        // Marked borrowed because the text belongs to the local string, which stays alive until
        // the last delivery is done.
        values[1].borrowed = 1;
        values[1].values.stringValue = notification.data();
        // The method's own keyword count decides what it receives: nothing for 0, the notifier for
        // 1, the notifier and the notification text for 2.
        int count = zaKeywordCount(delivery.method);
        zaEval answer;
        zaEvalSetNull(&answer);
        // The status is not examined, so a method that fails does not keep later observers from
        // being notified.
        zaCallMethod(notifier, levelDefining(observer, delivery.method), delivery.method, values, count,
                     &answer);
        zaUnretainEval(&answer);
    }
    return 1;
}

// The caller goes first and the argument second, as in zaRemoveDependencyFunc; the two must keep
// the same order to speak of the same pair.
int zaAddDependencyFunc(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaAddDependency(caller, instanceArgument(arguments[0]));
    return 1;
}

int zaRemoveDependencyFunc(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaRemoveDependency(caller, instanceArgument(arguments[0]));
    return 1;
}

// callMethodNamed is given 0 as its result type where the others name one, since its result is
// whatever the called method answers.
void zaInitObjectFuncs(zaNamespace *n) {
    zaNewZamoCall(n, "callMethodNamed", zaCallMethodNamed, 0, AT_INSTANCE, AT_STRING, AT_LIST, 0);
    zaNewZamoCall(n, "objectName", zaObjectName, AT_STRING, AT_INSTANCE, 0);
    zaNewZamoCall(n, "isa", zaIsa, AT_INT, AT_STRING, 0);
    zaNewZamoCall(n, "respondsTo", zaRespondsTo, AT_INT, AT_INSTANCE, AT_STRING, 0);
    zaNewZamoCall(n, "getController", zaGetController, AT_INSTANCE, 0);
    zaNewZamoCall(n, "autoIterate", zaAutoIterate, AT_NULL, AT_INSTANCE, 0);
    zaNewZamoCall(n, "autoRelease", zaAutoRelease, AT_NULL, AT_INSTANCE, 0);
    zaNewZamoCall(n, "addCollisionHandler", zaAddCollisionHandlerFunc, AT_NULL, AT_INSTANCE, AT_STRING,
                  AT_STRING, 0);
    zaNewZamoCall(n, "addObserver", zaAddObserverFunc, AT_INT, AT_INSTANCE, AT_STRING, AT_STRING, 0);
    zaNewZamoCall(n, "removeObserver", zaRemoveObserverFunc, AT_NULL, AT_INSTANCE, AT_STRING, 0);
    zaNewZamoCall(n, "notify", zaNotify, AT_NULL, AT_STRING, 0);
    zaNewZamoCall(n, "addDependency", zaAddDependencyFunc, AT_NULL, AT_INSTANCE, 0);
    zaNewZamoCall(n, "removeDependency", zaRemoveDependencyFunc, AT_NULL, AT_INSTANCE, 0);
}
