/*
 * Copies the variables of one script object into another of the same class, working directly on
 * the two instances' variable storage. The object copy walks the class's variable list and hands
 * each entry to the variable copy, which picks a method by type and passes arrays on to the array
 * copy. Plain numeric values are copied as bytes, while strings and lists go through evaluation
 * records so that their references stay balanced.
 */
#include "lang/dataObject.h"

#include <cstring>

#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "lang/expression.h"
#include "lang/object.h"

int zaDataCopyObject(zaInstance *source, zaInstance *destination) {
    source = zaBaseInstance(source);
    destination = zaBaseInstance(destination);
    // Both instances must share one object, because a single variable offset is applied to both
    // storages.
    if (!source || !destination || source->object != destination->object) return -1;
    // Results of single variables are ignored, so one that cannot be copied keeps its destination
    // value and the rest still follow.
    for (slList *cell = source->object->variables; cell; cell = cell->next)
        zaDataCopyVar(static_cast<zaVar *>(cell->data), source, destination);
    return 0;
}

int zaDataCopyVar(const zaVar *variable, zaInstance *source, zaInstance *destination) {
    unsigned char *from = source->variableStorage + variable->offset;
    unsigned char *to = destination->variableStorage + variable->offset;
    unsigned char type = variable->varType->type;
    switch (type) {
        case AT_INT:
        case AT_DOUBLE:
        case AT_VECTOR:
        case AT_MATRIX:
            // These types hold their whole value in the storage, with no reference to count, so a
            // byte copy is enough.
            std::memcpy(to, from, static_cast<size_t>(zaSizeofAtomic(type)));
            return 0;
        case AT_STRING: {
            zaEval text;
            if (zaLoadVariable(from, AT_STRING, &text, source) != 1) return -1;
            zaSetVariable(to, AT_STRING, &text, destination);
            zaUnretainEval(&text);
            return 0;
        }
        case AT_LIST: {
            zaEval list;
            if (zaLoadVariable(from, AT_LIST, &list, source) != 1) return -1;
            zaEval copy;
            copy.type = AT_LIST;
            copy.borrowed = 0;
            // The destination gets a list of its own, so later changes to either list's entries do
            // not show in the other.
            copy.values.listValue = zaEvalListCopy(source, list.values.listValue);
            zaUnretainEval(&list);
            zaSetVariable(to, AT_LIST, &copy, destination);
            zaUnretainEval(&copy);  // the destination keeps the only count
            return 0;
        }
        case AT_ARRAY:
            return zaDataCopyArray(variable, source, destination);
        // Other types, hashes and pointers among them, are not copied and the destination stays as
        // it was.
        default:
            return -1;
    }
}

int zaDataCopyArray(const zaVar *variable, zaInstance *source, zaInstance *destination) {
    const zaVarType *varType = variable->varType;
    unsigned char type = varType->arrayType;
    int size = zaSizeofAtomic(type);
    unsigned char *from = source->variableStorage + variable->offset;
    unsigned char *to = destination->variableStorage + variable->offset;
    switch (type) {
        case AT_INT:
        case AT_DOUBLE:
        case AT_VECTOR:
        case AT_MATRIX:
            // Elements lie side by side, so one block of element size times count covers the
            // array.
            std::memcpy(to, from, static_cast<size_t>(size) * static_cast<size_t>(varType->arrayCount));
            return 0;
        case AT_STRING:
            for (int i = 0; i < varType->arrayCount; i++) {
                zaEval text;
                // A string that fails to load is skipped and its destination element left alone;
                // the remaining elements are still copied.
                if (zaLoadVariable(from + i * size, AT_STRING, &text, source) != 1) continue;
                zaSetVariable(to + i * size, AT_STRING, &text, destination);
                zaUnretainEval(&text);
            }
            return 0;
        default:
            return 0;
    }
}
