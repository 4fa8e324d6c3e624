// The world internal functions: stepping the world and reading its time.
//
// Every function follows the internal-function convention and reaches the
// world through the engine of the calling instance's class. Simulated time
// advances only through worldStep, in whole steps of the given size.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;

// Registers the world functions, in their fixed order, into
// `internalFunctions`.
void zaInitWorldFuncs(zaNamespace *internalFunctions);

int zaGetTime(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaWorldStep(zaEval *arguments, zaEval *result, zaInstance *caller);
