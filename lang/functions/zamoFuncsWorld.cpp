#include "lang/functions/zamoFuncsWorld.h"

#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/runtime.h"
#include "sim/world.h"

int zaGetTime(zaEval *, zaEval *result, zaInstance *caller) {
    slWorld *world = zaEngineOf(caller)->world;
    *result = zaDoubleEval(world ? world->age : 0.0);
    return 1;
}

int zaWorldStep(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    double deltaT = arguments[0].values.doubleValue;
    double stepSize = arguments[1].values.doubleValue;
    engine->iterationStepSize = deltaT;
    int error = 0;
    double advanced = slRunWorld(engine->world, deltaT, stepSize / engine->speedFactor, &error);
    if (error) {
        zaEvalError(engine, ERR_SIMULATION, "Error in world simulation");
        return -1;
    }
    *result = zaDoubleEval(advanced);
    return 1;
}

void zaInitWorldFuncs(zaNamespace *n) {
    zaNewZamoCall(n, "getTime", zaGetTime, AT_DOUBLE, 0);
    zaNewZamoCall(n, "worldStep", zaWorldStep, AT_DOUBLE, AT_DOUBLE, AT_DOUBLE, 0);
}
