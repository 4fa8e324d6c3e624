// The data functions: an instance treated as a record of data, saved and
// loaded as a binary object file or an XML data archive (with or without a
// file dialog of the front end), copied into another instance, checked for
// references, and bred from two parents by one-point crossover.
#include "lang/functions/zamoFuncsData.h"

#include <cstring>
#include <string>

#include "lang/archive/genetic.h"
#include "lang/archive/xml.h"
#include "lang/dataObject.h"
#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsControl.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/object.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/memory.h"

namespace {

// Walks the caller and the instances its subInstance links lead to, answering -1 as soon as one
// has a variable declared as an instance or a pointer, and 0 when none does. The declared type
// decides, so a pointer variable that is null still gives -1. An array is judged by its element
// type: an array of pointers counts, an array of integers does not. The break leaves the inner
// loop only; the test of answer in the outer loop ends the walk.
int zaDataCheckVariables(zaEval *, zaEval *result, zaInstance *caller) {
    int answer = 0;
    for (zaInstance *level = caller; level && !answer; level = level->subInstance) {
        for (slList *cell = level->object->variables; cell; cell = cell->next) {
            auto *var = static_cast<zaVar *>(cell->data);
            unsigned char type =
                var->varType->type == AT_ARRAY ? var->varType->arrayType : var->varType->type;
            // self and super are every instance's own links, not references it holds.
            bool link = !std::strcmp(var->name, "super") || !std::strcmp(var->name, "self");
            if (!link && (type == AT_INSTANCE || type == AT_POINTER)) {
                answer = -1;
                break;
            }
        }
    }
    *result = zaIntEval(answer);
    return 1;
}

// A refused copy puts -1 in the result but still returns 1, so the statement goes on and the
// script has to test the value. In contrast, zaSimpleCrossover fails the statement itself.
int zaDataCopyObjectFunc(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaInstance *source = zaBaseInstance(caller);
    zaInstance *target = zaBaseInstance(arguments[0].values.instanceValue);
    if (!target) {
        slMessage(MSG_ALWAYS, "cannot copy instance of type \"%s\" to uninitialized instance\n",
                  source->object->name);
        *result = zaIntEval(-1);
        return 1;
    }
    // The class records are compared by address, so both instances must be of the very same class;
    // an equal name or similar variables are not enough.
    if (source->object != target->object) {
        slMessage(MSG_ALWAYS, "cannot copy instance of type \"%s\" to instance of class \"%s\"\n",
                  source->object->name, target->object->name);
        *result = zaIntEval(-1);
        return 1;
    }
    *result = zaIntEval(zaDataCopyObject(source, target));
    return 1;
}

int zaDataWriteObject(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const char *name = arguments[0].values.stringValue;
    if (!name) {
        slMessage(MSG_ALWAYS, "NULL string passed to dataWriteObject.  Write cancelled.\n");
        *result = zaIntEval(-1);
        return 1;
    }
    std::string path = zaOutputFile(zaEngineOf(caller), name);
    *result = zaIntEval(zaWriteObject(caller, path.c_str()));
    return 1;
}

// The result is set to 1 before the front end is asked, so a missing callback and a cancelled
// dialog both answer 1 without failing the statement. The path the callback returns is released
// here with slFree, so a callback must not hand back a literal or a buffer it keeps.
int zaDataWriteObjectWithDialog(zaEval *, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    *result = zaIntEval(1);
    if (!engine->getSavenameCallback) {
        slMessage(MSG_ALWAYS, "Write dialog callback not set.  Cannot open dialog box.\n");
        return 1;
    }
    char *path = engine->getSavenameCallback(engine->interfaceData);
    if (!path) {
        slMessage(MSG_ALWAYS, "Write cancelled.\n");
        return 1;
    }
    *result = zaIntEval(zaXMLWriteObjectToFile(zaBaseInstance(caller), path, 1));
    slFree(path);
    return 1;
}

// The name goes to zaReadObject as given, whereas zaDataReadXMLObject first looks its name up with
// the engine's findFile hook.
int zaDataReadObject(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const char *name = arguments[0].values.stringValue;
    if (!name) {
        slMessage(MSG_ALWAYS, "NULL string passed to dataReadObject.  Read cancelled.\n");
        *result = zaIntEval(-1);
        return 1;
    }
    *result = zaIntEval(zaReadObject(zaBaseInstance(caller), name));
    return 1;
}

int zaDataReadXMLObject(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const char *name = zaArgumentText(arguments[0]);
    zaRuntime *engine = zaEngineOf(caller);
    // The hook returns an allocated path, released below, or null when it finds nothing. The null
    // last argument means that the file's status record is not wanted.
    char *path = engine->hooks.findFile(engine, name, nullptr);
    if (!path) {
        slMessage(MSG_ALWAYS, "error opening file \"%s\" for dearchive of instance\n", name);
        *result = zaIntEval(-1);
        return 1;
    }
    *result = zaIntEval(zaXMLReadObjectFromFile(zaBaseInstance(caller), path));
    slFree(path);
    return 1;
}

int zaDataWriteXMLObject(zaEval *arguments, zaEval *result, zaInstance *caller) {
    std::string path = zaOutputFile(zaEngineOf(caller), zaArgumentText(arguments[0]));
    *result = zaIntEval(zaXMLWriteObjectToFile(zaBaseInstance(caller), path.c_str(), 1));
    return 1;
}

int zaDataReadObjectWithDialog(zaEval *, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    *result = zaIntEval(1);
    if (!engine->getLoadnameCallback) {
        slMessage(MSG_ALWAYS, "Load dialog callback not set.  Cannot open dialog box.\n");
        return 1;
    }
    char *path = engine->getLoadnameCallback(engine->interfaceData);
    if (!path) {
        slMessage(MSG_ALWAYS, "Load cancelled.\n");
        return 1;
    }
    int read = zaXMLReadObjectFromFile(zaBaseInstance(caller), path);
    // The message prints path, so it must come before slFree. The negative value also reaches the
    // script, while the function itself still returns 1.
    if (read < 0) slMessage(MSG_ALWAYS, "load failed for file \"%s\"\n", path);
    *result = zaIntEval(read);
    slFree(path);
    return 1;
}

int zaSimpleCrossover(zaEval *arguments, zaEval *, zaInstance *) {
    zaInstance *parent1 = arguments[0].values.instanceValue;
    zaInstance *parent2 = arguments[1].values.instanceValue;
    if (!parent1 || !parent2) {
        slMessage(MSG_ALWAYS, "uninitialized object passed to simpleCrossover\n");
        return -1;
    }
    // The call is registered with AT_NULL as its result, so the return code is what reports a
    // failure: 0 from zaObjectSimpleCrossover becomes 1, anything else becomes -1.
    return zaObjectSimpleCrossover(parent1, parent2, arguments[2].values.instanceValue) == 0 ? 1 : -1;
}

}  // namespace

// Each registration gives the script's name for the call, the function, the result type and then
// the argument types, closed by a 0. A new argument type goes before that 0, and the function must
// read it at the matching index of arguments.
void zaInitDataFuncs(zaNamespace *n) {
    zaNewZamoCall(n, "dataCheckVariables", zaDataCheckVariables, AT_INT, 0);
    zaNewZamoCall(n, "dataCopyObject", zaDataCopyObjectFunc, AT_INT, AT_INSTANCE, 0);
    zaNewZamoCall(n, "dataWriteObject", zaDataWriteObject, AT_INT, AT_STRING, 0);
    zaNewZamoCall(n, "dataWriteObjectWithDialog", zaDataWriteObjectWithDialog, AT_INT, 0);
    zaNewZamoCall(n, "dataReadObject", zaDataReadObject, AT_INT, AT_STRING, 0);
    zaNewZamoCall(n, "dataReadXMLObject", zaDataReadXMLObject, AT_INT, AT_STRING, 0);
    zaNewZamoCall(n, "dataWriteXMLObject", zaDataWriteXMLObject, AT_INT, AT_STRING, 0);
    zaNewZamoCall(n, "dataReadObjectWithDialog", zaDataReadObjectWithDialog, AT_INT, 0);
    zaNewZamoCall(n, "simpleCrossover", zaSimpleCrossover, AT_NULL, AT_INSTANCE, AT_INSTANCE, AT_INSTANCE, 0);
}
