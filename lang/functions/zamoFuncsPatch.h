// The patch internal functions: patch grids in the world, the instance each
// patch holds, and a patch's colour, transparency and location (see
// sim/patch.h).
//
// A patch keeps its instance by the instance's handle, so a patch whose
// instance has been freed never names freed memory: it answers the kept
// freed record while freed-instance protection is on (its use is reported as
// such) and no instance once the record is gone. A null grid is reported as an error without stopping the
// statement; indices outside the grid change nothing and read as no
// instance or no patch.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;

// Registers the patch functions, in their fixed order, into
// `internalFunctions`.
void zaInitPatchFuncs(zaNamespace *internalFunctions);

// The internal functions themselves, in registration order.
int zaNewPatchGrid(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaFreePatchGrid(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetPatchObjectAtIndex(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaPatchObjectAtIndex(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaObjectAtLocation(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaPatchAtIndex(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetPatchColor(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetPatchTransparency(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetPatchLocation(zaEval *arguments, zaEval *result, zaInstance *caller);
