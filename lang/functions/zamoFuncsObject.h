// The object internal functions: calling a method by a computed name, asking
// an instance for its class or abilities, putting an instance under the
// engine's iteration, and wiring instances together through observers,
// dependencies and collision handlers; and the collision callbacks through
// which the world turns a collision into calls of those handlers.
//
// Observers, dependencies and the engine's instance table are kept on the
// most derived level of an instance (its identity), so every function here
// works on that level whatever level of an instance its argument or its
// caller names. Collision handlers belong to the class of that level and
// apply to every instance of it.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;
struct zaCollisionHandler;

// Registers the object functions, in their fixed order, into
// `internalFunctions`.
void zaInitObjectFuncs(zaNamespace *internalFunctions);

// The collision callbacks the engine installs into the world. Their
// arguments are the language instances the colliding world objects stand
// for (the objects' userData).
//
// Runs the collision handlers of a colliding pair: those that the first
// instance's class (or an ancestor) holds for the second instance's class
// (or an ancestor of it), then those of the second for the first. A handler that fails, or returns
// a nonzero int, ends the run, and so does a handler releasing either
// instance. `type` is not used.
void zaCollisionCallback(void *first, void *second, int type);
// Answers nonzero when a handler exists for the pair in either direction.
int zaCheckCollisionCallback(void *first, void *second);
// The class of an instance: what the check callback's answer depends on.
const void *zaCollisionKeyCallback(void *instance);
// The first handler that `first`'s class or an ancestor holds for `second`'s
// class or one of its ancestors, else the first such of `second` for
// `first`, else null.
zaCollisionHandler *zaFindCollisionHandler(zaInstance *first, zaInstance *second);

// The text of a string argument; a null string reads as empty.
inline const char *zaArgumentText(const zaEval &argument) {
    return argument.values.stringValue ? argument.values.stringValue : "";
}

// The internal functions themselves, in registration order.
int zaCallMethodNamed(zaEval *arguments, zaEval *result, zaInstance *caller);
// The class name of an object, borrowed from the class (also the control
// function "type").
int zaObjectName(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaIsa(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRespondsTo(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetController(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAutoIterate(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAutoRelease(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAddCollisionHandlerFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAddObserverFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRemoveObserverFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaNotify(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAddDependencyFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRemoveDependencyFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
