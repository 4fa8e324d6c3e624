// The menu internal functions: adding entries to an instance's menu and
// enabling or highlighting them (see lang/menu.h). A front end that shows
// the menu hears of every change through the instance's menu callback.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;

// Registers the menu functions, in their fixed order, into
// `internalFunctions`.
void zaInitMenuFuncs(zaNamespace *internalFunctions);

// The internal functions themselves, in registration order.
int zaAddMenuItem(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaEnableMenuItem(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaHighlightMenuItem(zaEval *arguments, zaEval *result, zaInstance *caller);
