// What every function table includes: the registry (lang/ccall.h), the
// evaluator and the runtime record. A function reaches the running
// simulation through its caller, e.g. `zaEngineOf(caller)->world`, and the
// engine's services through the runtime's hooks.
#pragma once

#include "lang/ccall.h"
#include "lang/evaluation.h"
#include "lang/runtime.h"
#include "lang/zaEval.h"
