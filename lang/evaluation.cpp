// Evaluation of statements and expressions: the dispatch of zaEvalExp, the
// status protocol, variable loads and stores through reference slots,
// arrays, vector components, list and hash elements, control flow, and the
// error record with its message, stack trace and source position.
//
// Variables are addressed as the running level's variableStorage plus the
// offset (instance variables) or the engine's framePointer plus the offset
// (keywords and locals). Reference slots hold 4-byte handles; see
// lang/zaEvalSlot.h for who owns which entry.
#include "lang/evaluation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lang/ccall.h"
#include "lang/data.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang/evaluationInternal.h"
#include "lang/runtime.h"
#include "lang/stringexp.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

// A signal handler may write an object of this type while other code is running. The loops in this
// file call zaStopRequested() before each round and leave with status -2 when it answers true.
volatile sig_atomic_t gZaStopRequested = 0;

// ---- errors ----

void zaEvalError(zaRuntime *engine, int code, const char *format, ...) {
    char scratch[kErrorMessageSize];
    char *buffer = scratch;
    // The first error wins: once errorType is set, a later message goes to the scratch buffer, so
    // it is printed but does not overwrite the record. If an index fails with a bounds error and
    // an outer expression then reports a type error, the engine still holds the bounds error.
    // Without an engine the message is only printed. vsnprintf cuts text longer than
    // kErrorMessageSize.
    if (engine && engine->errorType == 0) {
        engine->errorType = static_cast<unsigned char>(code);
        buffer = engine->errorMessage;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, kErrorMessageSize, format, args);
    va_end(args);
    slMessage(MSG_ALWAYS, "%s", buffer);
    slMessage(MSG_ALWAYS, "\n");
    if (engine) zaStackTrace(engine);
}

void zaLocateError(zaRuntime *engine, const zaExp *statement) {
    const char *file = statement->file ? statement->file : "";
    slMessage(MSG_ALWAYS, "... error in file \"%s\" at line %d\n", file, statement->line);
    if (!engine) return;
    // The engine owns its copy of the file name, so the copy from an earlier error is released
    // before the new one is stored. Unlike the message, the position is replaced on every call;
    // zaRunStatement calls this only for EV_FAILED, which keeps a position that was already
    // recorded.
    slFree(engine->errorFile);
    engine->errorFile = slStrdup(file);
    engine->errorLine = statement->line;
}

// ---- variable storage ----

static uint32_t readHandle(const void *address) {
    // Copying the bytes lets the address be any offset inside a storage block, with no demand on
    // its alignment or declared type.
    uint32_t handle;
    std::memcpy(&handle, address, 4);
    return handle;
}

static void writeHandle(void *address, uint32_t handle) {
    std::memcpy(address, &handle, 4);
}

// Called when a nonzero handle no longer resolves to an entry of the expected kind. A zero handle
// is the normal null state of a variable and never gets here. The fixed EV_FAILED answer lets a
// caller return this call directly.
static int staleError(zaInstance *instance, unsigned char type) {
    zaEvalError(zaEngineOf(instance), ERR_INTERNAL, "variable of type \"%s\" holds an invalid reference",
                zaTypeName(type));
    return EV_FAILED;
}

// Reads a list or hash variable into `out` as a new reference. A variable
// that holds null first gets a new empty container, which it keeps.
template <typename Container>
static int loadContainer(void *address, unsigned char type, uint8_t kind, Container *(*create)(),
                         void (*retain)(Container *), Container *&out, zaEval *result, zaInstance *instance) {
    uint32_t handle = readHandle(address);
    auto *container = slHandleGet<Container>(handle, kind);
    if (!container) {
        if (handle) {
            // zaLoadVariable has already set the type to list or hash while the value field is
            // still unset. Callers release the result even after a failure, so the type must go
            // back to null or that release would follow a garbage pointer.
            result->type = AT_NULL;
            return staleError(instance, type);
        }
        container = create();  // the variable keeps this first reference
        writeHandle(address, container->handle);
    }
    // This count belongs to the loaded value, separate from the variable's own. For a variable
    // that was null, create() gives count 1 for the variable and this makes it 2; when the caller
    // releases the value, the container stays alive at 1.
    retain(container);
    out = container;
    return EV_OK;
}

// Stores a list or hash value into its variable: a null value first becomes
// a new empty container (in the value itself); the variable then holds the
// container's handle and one count of it, releasing what it held before.
template <typename Container>
static int storeContainer(void *address, zaEval *value, unsigned char type, uint8_t kind,
                          Container *(*create)(), void (*retain)(Container *), void (*release)(Container *),
                          Container *&container) {
    if (value->type != type) {
        slMessage(MSG_ALWAYS, "Cannot convert \"%s\" to type \"%s\" for assignment\n",
                  zaTypeName(value->type), zaTypeName(type));
        return EV_FAILED;
    }
    // `container` is a reference to the field inside `value`, so the new container also becomes
    // the value of the assignment expression. The value owns the first count, hence borrowed = 0,
    // and the retain further down adds the variable's own.
    if (!container) {
        container = create();
        value->borrowed = 0;
    }
    uint32_t handle = readHandle(address);
    // Assigning a container to the variable that already holds it must stop here. With a borrowed
    // value the variable's count may be the last one, and the release below would free the
    // container before the retain.
    if (handle == container->handle) return EV_OK;
    release(slHandleGet<Container>(handle, kind));
    retain(container);
    writeHandle(address, container->handle);
    return EV_OK;
}

// Turns the bytes of a variable into a value that the caller owns and must release: texts are
// duplicated, matrices boxed, and lists, hashes and data retained. Numbers, vectors, instances and
// pointers are plain copies. When a load fails the result is null, so releasing it is still valid.
int zaLoadVariable(void *address, unsigned char type, zaEval *result, zaInstance *instance) {
    result->type = type;
    result->borrowed = 0;
    switch (type) {
        case AT_INT:
            std::memcpy(&result->values.intValue, address, 4);
            return EV_OK;
        case AT_DOUBLE:
            std::memcpy(&result->values.doubleValue, address, 8);
            return EV_OK;
        case AT_VECTOR:
            std::memcpy(&result->values.vectorValue, address, 24);
            return EV_OK;
        case AT_MATRIX: {
            slMatrix m;
            std::memcpy(&m, address, sizeof m);
            result->values.matrixValue = zaNewMatrixBox(m);
            return EV_OK;
        }
        case AT_INSTANCE:
            result->values.instanceValue.handle = readHandle(address);
            return EV_OK;
        case AT_STRING: {
            uint32_t handle = readHandle(address);
            auto *text = slHandleGet<const char>(handle, SK_STRING);
            // Two cases give no text. A zero handle is a string never set and loads as an owned
            // copy of "", while a nonzero handle without an entry is an error.
            if (!text && handle) {
                result->type = AT_NULL;
                return staleError(instance, type);
            }
            result->values.stringValue = slStrdup(text ? text : "");
            return EV_OK;
        }
        case AT_POINTER:
            // Checked where it is used: a pointer's kind is known only there.
            result->values.handleValue = readHandle(address);
            return EV_OK;
        case AT_LIST:
            return loadContainer(address, type, SK_LIST, zaNewEvalList, zaRetainEvalList,
                                 result->values.listValue, result, instance);
        case AT_HASH:
            return loadContainer(address, type, SK_HASH, zaNewEvalHash, zaRetainEvalHash,
                                 result->values.hashValue, result, instance);
        case AT_DATA: {
            uint32_t handle = readHandle(address);
            auto *data = slHandleGet<zaData>(handle, SK_DATA);
            // A zero handle loads as a null data value. No object is created for it, in contrast
            // to lists and hashes, which get a new empty container on their first load.
            if (!data && handle) {
                result->type = AT_NULL;
                return staleError(instance, type);
            }
            zaRetainData(data);
            result->values.dataValue = data;
            return EV_OK;
        }
        // An array has no value record of its own. Its elements are read one at a time by
        // zaEvalArrayIndex, which passes the element type and the element's address to this
        // function.
        case AT_ARRAY:
            result->type = AT_NULL;
            zaEvalError(zaEngineOf(instance), ERR_ARRAY,
                        "Array variables cannot be loaded like normal expressions");
            return EV_FAILED;
        default:
            result->type = AT_NULL;
            slMessage(MSG_ALWAYS, "Unknown atomic type in load: %d\n", type);
            return EV_FAILED;
    }
}

// Stores a text into a slot that owns a private entry.
static void storeOwnedEntry(void *address, uint8_t kind, void *pointer) {
    // The slot keeps its handle when one live text replaces another: the entry behind the handle
    // is pointed at the new text and the variable's bytes stay as they are. Storing null gives the
    // handle back and writes 0. A handle with no live entry is simply overwritten with a new one.
    // `pointer` passes into the slot's ownership.
    uint32_t handle = readHandle(address);
    void *old = slHandleGet(handle, kind);
    if (old) {
        if (kind == SK_STRING) slFree(old);
        if (pointer) {
            slHandleReplace(handle, kind, pointer);
            return;
        }
        slHandleFree(handle);
    }
    writeHandle(address, pointer ? slHandleNew(kind, pointer) : 0);
}

// Conversion happens in `value` itself, so the caller sees the converted value afterwards.
// Assigning a double to an int variable therefore leaves an int as the result of the assignment
// expression. The variable takes its own copy or count, and the caller still has to release
// `value`.
int zaSetVariable(void *address, unsigned char type, zaEval *value, zaInstance *instance) {
    if (value->type != type) {
        // Tested before the conversion, so an array target gets this message and not one about a
        // failed conversion.
        if (type == AT_ARRAY) {
            zaEvalError(zaEngineOf(instance), ERR_ARRAY,
                        "Array variables cannot be assigned like simple variables");
            return EV_FAILED;
        }
        if (type >= AT_NULL && type <= AT_HASH && zaToType(value, type, value, instance) != EV_OK)
            return EV_FAILED;
    }
    switch (type) {
        case AT_INT:
            std::memcpy(address, &value->values.intValue, 4);
            return EV_OK;
        case AT_DOUBLE:
            std::memcpy(address, &value->values.doubleValue, 8);
            return EV_OK;
        case AT_VECTOR:
            std::memcpy(address, &value->values.vectorValue, 24);
            return EV_OK;
        case AT_MATRIX:
            // The value holds a pointer to a boxed matrix, while the variable stores the matrix
            // inline; the contents are copied and the box stays with the value.
            std::memcpy(address, value->values.matrixValue, sizeof(slMatrix));
            return EV_OK;
        case AT_INSTANCE:
            writeHandle(address, value->values.instanceValue.handle);
            return EV_OK;
        case AT_STRING: {
            const char *text = value->values.stringValue;
            // The duplicate is made before storeOwnedEntry frees the old text. That order matters
            // when the value borrows the very text the variable holds: freeing first would copy
            // from released memory.
            storeOwnedEntry(address, SK_STRING, text ? slStrdup(text) : nullptr);
            return EV_OK;
        }
        case AT_POINTER:
            writeHandle(address, value->values.handleValue);
            return EV_OK;
        case AT_LIST:
            return storeContainer(address, value, type, SK_LIST, zaNewEvalList, zaRetainEvalList,
                                  zaUnretainEvalList, value->values.listValue);
        case AT_HASH:
            return storeContainer(address, value, type, SK_HASH, zaNewEvalHash, zaRetainEvalHash,
                                  zaUnretainEvalHash, value->values.hashValue);
        case AT_DATA: {
            zaData *data = value->values.dataValue;
            uint32_t handle = readHandle(address);
            uint32_t newHandle = data ? data->handle : 0;
            // Storing the same data again must change nothing, since releasing the old reference
            // first could drop the last count of the object about to be stored.
            if (handle == newHandle) return EV_OK;
            zaUnretainData(slHandleGet<zaData>(handle, SK_DATA));
            zaRetainData(data);
            writeHandle(address, newHandle);
            return EV_OK;
        }
        case AT_ARRAY:
            zaEvalError(zaEngineOf(instance), ERR_ARRAY,
                        "Array variables cannot be assigned like simple variables");
            return EV_FAILED;
        default:
            slMessage(MSG_ALWAYS, "INTERNAL ERROR: unknown variable type %d in set\n", type);
            return EV_FAILED;
    }
}

// Gives up what the variable owns and then writes 0, so a second release of the same variable does
// nothing. A string whose handle is stale has nothing to free, but its slot is still cleared.
void zaReleaseVariable(void *address, unsigned char type) {
    uint32_t handle = readHandle(address);
    if (!handle) return;
    switch (type) {
        case AT_STRING: {
            void *text = slHandleGet(handle, SK_STRING);
            if (text) {
                slFree(text);
                slHandleFree(handle);
            }
            break;
        }
        case AT_LIST:
            zaUnretainEvalList(slHandleGet<zaEvalList>(handle, SK_LIST));
            break;
        case AT_HASH:
            zaUnretainEvalHash(slHandleGet<zaEvalHash>(handle, SK_HASH));
            break;
        case AT_DATA:
            zaUnretainData(slHandleGet<zaData>(handle, SK_DATA));
            break;
        // Ints, instances, pointers and the other types own no entry through their slot. They
        // return here with their bytes untouched, so an int that happens to look like a handle
        // keeps its value.
        default:
            return;
    }
    writeHandle(address, 0);
}

void zaReleaseVariableOfType(unsigned char *address, const zaVarType *varType) {
    if (varType->type != AT_ARRAY) {
        zaReleaseVariable(address, varType->type);
        return;
    }
    int size = zaSizeofAtomic(varType->arrayType);
    // Owning elements are 4-byte handles, so arrays with larger elements, such as 8-byte doubles
    // or 24-byte vectors, have nothing to release. Int arrays do pass this test, and
    // zaReleaseVariable then leaves each int alone.
    if (size != 4) return;
    for (int i = 0; i < varType->arrayCount; i++) zaReleaseVariable(address + i * size, varType->arrayType);
}

// ---- places: where an assignment or a loop variable stores ----

void zaReleasePlace(zaPlace *place) {
    // Clearing the pointer makes a repeated release harmless. Places that refer to a variable or
    // an array element never hold a list, so for them this does nothing.
    if (place->heldList) zaUnretainEvalList(place->heldList);
    place->heldList = nullptr;
}

// Evaluates an index and converts it to int; the messages are those of the
// construct the index belongs to.
static int evalIntIndex(zaExp *indexExp, zaInstance *instance, int *index, const char *failMessage,
                        const char *typeMessage, int typeCode) {
    // The caller picks how a wrong type is reported: a nonzero typeCode records an error in the
    // engine, 0 only prints the message. A failed evaluation passes its own status up unchanged,
    // so a stop request is not turned into an ordinary failure.
    zaEval value;
    int status = zaEvalExp(indexExp, instance, &value);
    if (status != EV_OK) {
        if (failMessage) slMessage(MSG_ALWAYS, "%s", failMessage);
        zaUnretainEval(&value);
        return status;
    }
    if (value.type != AT_INT && zaToInt(&value, &value, instance) != EV_OK) {
        if (typeCode)
            zaEvalError(zaEngineOf(instance), typeCode, "%s", typeMessage);
        else
            slMessage(MSG_ALWAYS, "%s", typeMessage);
        zaUnretainEval(&value);
        return EV_FAILED;
    }
    *index = value.values.intValue;
    return EV_OK;
}

// The value record of a list's element at `index`, or a bounds error.
static int listElementRecord(zaEvalList *list, int index, zaInstance *instance, zaEval **record) {
    // The pointer lookup is used because an entry may be cut to the size of its present value. It
    // hands out a whole record, so an element that held an int can be given a vector through
    // `record` without writing past the entry.
    if (zaDoEvalListIndexPointer(list, index, record) == 0) return EV_OK;
    zaEvalError(zaEngineOf(instance), ERR_BOUNDS,
                "list index \"%d\" out of bounds in list element evaluation", index);
    return EV_FAILED;
}

// Resolves the left-hand side to one of two forms: `address` with a declared type for variables
// and array elements, or `record` for a list element, whose type is that of its present value.
// Every successful call must be paired with zaReleasePlace, which gives back the list reference.
int zaEvalPlace(zaExp *node, zaInstance *instance, zaPlace *place) {
    // All fields are cleared before anything can fail, so zaReleasePlace may be called on the
    // place whatever the status. zaEvalForeach relies on this.
    place->address = nullptr;
    place->record = nullptr;
    place->heldList = nullptr;
    place->listIndex = 0;
    place->type = AT_NULL;
    if (node && node->type == ET_DUPLICATE) node = static_cast<zaExp *>(node->values.pointerValue);
    if (!node) {
        slMessage(MSG_ALWAYS, "Invalid value for left-hand side of assignment expression");
        return EV_FAILED;
    }
    switch (node->type) {
        case ET_LOAD: {
            auto *load = static_cast<zaLoadExp *>(node->values.pointerValue);
            place->address = zaVariableBase(load->local, instance) + load->offset;
            place->type = load->type;
            return EV_OK;
        }
        case ET_ARRAY_INDEX: {
            auto *array = static_cast<zaArrayIndexExp *>(node->values.pointerValue);
            int index = 0;
            int status =
                evalIntIndex(array->index, instance, &index, "Error evaluating index of array expression.\n",
                             "Array index must be of type \"int\"\n", 0);
            if (status != EV_OK) return status;
            // Valid positions run from 0 to maxIndex - 1. The test comes before the address is
            // computed, as the bytes after the array belong to other variables.
            if (index < 0 || index >= array->maxIndex) {
                zaEvalError(zaEngineOf(instance), ERR_BOUNDS, "array index \"%d\" out of bounds", index);
                return EV_FAILED;
            }
            place->address = zaVariableBase(array->local, instance) + array->offset + index * array->typeSize;
            place->type = array->type;
            return EV_OK;
        }
        case ET_LIST_INDEX: {
            auto *element = static_cast<zaListIndexExp *>(node->values.pointerValue);
            zaEval container;
            int status = zaEvalExp(element->listExp, instance, &container);
            if (status != EV_OK) {
                zaUnretainEval(&container);
                return status;
            }
            if (container.type != AT_LIST || !container.values.listValue) {
                zaUnretainEval(&container);
                return EV_FAILED;
            }
            int index = 0;
            status =
                evalIntIndex(element->index, instance, &index, nullptr,
                             "expected type \"int\" in list element evaluation (index component)", ERR_TYPE);
            if (status != EV_OK) {
                zaUnretainEval(&container);
                return status;
            }
            zaEval *record = nullptr;
            // The record is looked up after the index expression has run, because that expression
            // may call code that changes the list and would leave an earlier pointer stale.
            if (listElementRecord(container.values.listValue, index, instance, &record) != EV_OK) {
                zaUnretainEval(&container);
                return EV_FAILED;
            }
            place->record = record;
            place->type = record->type;
            // Keep the list alive while the place is in use.
            if (container.borrowed) zaRetainEvalList(container.values.listValue);
            // The place now holds one count of the list: the evaluated container's own, or the one
            // just taken if the container was borrowed. That is why this path does not release
            // `container`, while every failure path above does.
            place->heldList = container.values.listValue;
            // Holding the list does not pin its entries. The position is kept so that
            // refindListElement can look the element up again after other code has run.
            place->listIndex = index;
            return EV_OK;
        }
        default:
            slMessage(MSG_ALWAYS, "Invalid value for left-hand side of assignment expression");
            return EV_FAILED;
    }
}

// A variable converts the value to its declared type, possibly changing `value` itself. A list
// element has no declared type and takes a copy of whatever it is given.
int zaStoreIntoPlace(zaPlace *place, zaEval *value, zaInstance *instance) {
    if (place->address) return zaSetVariable(place->address, place->type, value, instance);
    zaEval copy;
    // The copy is made before the old element is released, because the value may depend on what
    // that element holds. If copying fails, the element is still unchanged.
    if (zaCopyEval(value, &copy) != EV_OK) return EV_FAILED;
    zaUnretainEval(place->record);
    *place->record = copy;
    place->type = copy.type;
    return EV_OK;
}

// ---- node evaluators ----

int zaEvalLoad(zaLoadExp *load, zaInstance *instance, zaEval *result) {
    // The common cases (ints, and objects such as self) without the general
    // dispatch: both are one 4-byte word.
    if (load->type == AT_INT || load->type == AT_INSTANCE) {
        std::memcpy(&result->values, zaVariableBase(load->local, instance) + load->offset, 4);
        result->type = load->type;
        result->borrowed = 0;
        return EV_OK;
    }
    return zaLoadVariable(zaVariableBase(load->local, instance) + load->offset, load->type, result, instance);
}

__attribute__((noinline)) int zaEvalAssignment(zaAssignExp *assign, zaInstance *instance, zaEval *result) {
    // An int variable given an operator on two int leaves (i++, n = n + k)
    // gets the value computed in place.
    zaExp *expression = assign->expression;
    // The shortcut bypasses zaEvalExp, which would refuse a missing or freed instance, so the same
    // condition is tested here. If zaIntLeavesValue declines, the expression goes through the
    // general evaluation below.
    if (assign->type == AT_INT && expression && expression->type == ET_BINARY && instance &&
        instance->status == IS_ACTIVE) {
        int value;
        if (zaIntLeavesValue(static_cast<zaBinaryExp *>(expression->values.pointerValue), instance, &value)) {
            std::memcpy(zaVariableBase(assign->local, instance) + assign->offset, &value, 4);
            result->type = AT_INT;
            result->borrowed = 0;
            result->values.intValue = value;
            return EV_OK;
        }
    }
    int status = zaEvalOperand(expression, instance, result);
    if (status != EV_OK) {
        slMessage(MSG_ALWAYS, "Error evaluating right hand side of assignment expression.\n");
        return status;
    }
    unsigned char *address = zaVariableBase(assign->local, instance) + assign->offset;
    // Ints and doubles of the right type need neither conversion nor ownership work and are
    // written directly. Everything else goes through zaSetVariable, which also replaces `result`
    // with the converted value when the types differ.
    if (assign->type == result->type) {
        if (assign->type == AT_INT) {
            std::memcpy(address, &result->values.intValue, 4);
            return EV_OK;
        }
        if (assign->type == AT_DOUBLE) {
            std::memcpy(address, &result->values.doubleValue, 8);
            return EV_OK;
        }
    }
    return zaSetVariable(address, assign->type, result, instance);
}

__attribute__((noinline)) int zaEvalArrayIndex(zaArrayIndexExp *array, zaInstance *instance, zaEval *result) {
    int index = 0;
    int status = evalIntIndex(array->index, instance, &index, "Error evaluating index of array expression.\n",
                              "Array index must be of type \"int\"\n", 0);
    if (status != EV_OK) return status;
    if (index < 0 || index >= array->maxIndex) {
        zaEvalError(zaEngineOf(instance), ERR_BOUNDS, "array index \"%d\" out of bounds", index);
        return EV_FAILED;
    }
    // Elements lie back to back from the array's offset. For vectors of 24 bytes, index 2 is read
    // at offset + 48.
    return zaLoadVariable(zaVariableBase(array->local, instance) + array->offset + index * array->typeSize,
                          array->type, result, instance);
}

__attribute__((noinline)) int zaEvalArrayIndexAssign(zaArrayIndexAssignExp *array, zaInstance *instance,
                                                     zaEval *result) {
    // The order is visible to user code: first the index is evaluated, then the right-hand side,
    // and only then is the index converted and checked. A bad index is therefore reported after
    // the right-hand side has had its effects. On such a failure the assigned value stays in
    // `result` for the caller to release.
    zaEval indexValue;
    int status = zaEvalExp(array->index, instance, &indexValue);
    if (status != EV_OK) {
        slMessage(MSG_ALWAYS, "Error evaluating index of array expression.\n");
        zaUnretainEval(&indexValue);
        return status;
    }
    status = zaEvalExp(array->assignment, instance, result);
    if (status != EV_OK) {
        slMessage(MSG_ALWAYS, "Error evaluating right hand side of assignment expression.\n");
        zaUnretainEval(&indexValue);
        return status;
    }
    if (indexValue.type != AT_INT && zaToInt(&indexValue, &indexValue, instance) != EV_OK) {
        slMessage(MSG_ALWAYS, "Array index must be of type \"int\".\n");
        zaUnretainEval(&indexValue);
        return EV_FAILED;
    }
    int index = indexValue.values.intValue;
    if (index < 0 || index >= array->maxIndex) {
        zaEvalError(zaEngineOf(instance), ERR_BOUNDS, "array index \"%d\" out of bounds", index);
        return EV_FAILED;
    }
    return zaSetVariable(zaVariableBase(array->local, instance) + array->offset + index * array->typeSize,
                         array->type, result, instance);
}

// Evaluates a number component of a vector or matrix literal.
static int evalComponent(zaExp *node, zaInstance *instance, double *out) {
    // Doubles and ints are taken directly; other types must convert through zaToDouble. After
    // success the value is a plain number, so only the failure paths have something to release.
    zaEval value;
    int status = zaEvalExp(node, instance, &value);
    if (status != EV_OK) {
        zaUnretainEval(&value);
        return status;
    }
    if (value.type == AT_DOUBLE) {
        *out = value.values.doubleValue;
        return EV_OK;
    }
    if (value.type == AT_INT) {
        *out = value.values.intValue;
        return EV_OK;
    }
    if (zaToDouble(&value, &value, instance) != EV_OK) {
        zaUnretainEval(&value);
        return EV_FAILED;
    }
    *out = value.values.doubleValue;
    return EV_OK;
}

__attribute__((noinline)) int zaEvalVectorExp(zaVectorExp *vector, zaInstance *instance, zaEval *result) {
    // Components are evaluated in the order x, y, z into a local. `result` is written only when
    // all three succeed, so a failure leaves it as the null that zaEvalExp put there.
    slVector v;
    int status;
    if ((status = evalComponent(vector->x, instance, &v.x)) != EV_OK) return status;
    if ((status = evalComponent(vector->y, instance, &v.y)) != EV_OK) return status;
    if ((status = evalComponent(vector->z, instance, &v.z)) != EV_OK) return status;
    result->type = AT_VECTOR;
    result->borrowed = 0;
    result->values.vectorValue = v;
    return EV_OK;
}

__attribute__((noinline)) int zaEvalMatrixExp(zaMatrixExp *matrix, zaInstance *instance, zaEval *result) {
    // The nine expressions run in index order into a local matrix, and the box is created only
    // after the last has succeeded, so an early return leaves no box behind.
    slMatrix m;
    for (int i = 0; i < 9; i++) {
        int status = evalComponent(matrix->expressions[i], instance, &m.m[i]);
        if (status != EV_OK) return status;
    }
    *result = zaMatrixEval(m);
    return EV_OK;
}

// Element 0 is x, 1 is y, and any other number selects z; there is no range check.
static double *vectorComponent(slVector *v, int element) {
    return element == 0 ? &v->x : element == 1 ? &v->y : &v->z;
}

__attribute__((noinline)) int zaEvalVectorElementExp(zaVectorElementExp *element, zaInstance *instance,
                                                     zaEval *result) {
    zaEval value;
    int status = zaEvalExp(element->exp, instance, &value);
    if (status != EV_OK) {
        zaUnretainEval(&value);
        return EV_FAILED;
    }
    if (value.type != AT_VECTOR) {
        zaEvalError(zaEngineOf(instance), ERR_TYPE, "expected type \"vector\" in vector element evaluation");
        zaUnretainEval(&value);
        return EV_FAILED;
    }
    result->type = AT_DOUBLE;
    result->borrowed = 0;
    result->values.doubleValue = *vectorComponent(&value.values.vectorValue, element->element);
    return EV_OK;
}

constexpr char kNotVectorMessage[] = "expected vector expression in vector element assign";

// Finds a list-element place's element again at its position and checks it
// is still a vector.
static int refindListElement(zaPlace *place, zaInstance *instance) {
    // The old record pointer cannot be trusted after user code has run: the entry may be gone or
    // moved to a larger one. A list that became too short gives a bounds error, and an element
    // replaced by another type gives a type error. Only after both tests is the pointer in the
    // place renewed.
    zaEval *record = nullptr;
    if (listElementRecord(place->heldList, place->listIndex, instance, &record) != EV_OK) return EV_FAILED;
    if (record->type != AT_VECTOR) {
        zaEvalError(zaEngineOf(instance), ERR_TYPE, kNotVectorMessage);
        return EV_FAILED;
    }
    place->record = record;
    return EV_OK;
}

__attribute__((noinline)) int zaEvalVectorElementAssignExp(zaVectorElementAssignExp *element,
                                                           zaInstance *instance, zaEval *result) {
    // The target is resolved before the right-hand side is evaluated, so side effects in its index
    // happen first. Every exit after a successful zaEvalPlace has to release the place, including
    // the failures.
    zaPlace place;
    int status = zaEvalPlace(element->exp, instance, &place);
    if (status != EV_OK) return status;
    if (place.type != AT_VECTOR) {
        zaEvalError(zaEngineOf(instance), ERR_TYPE, kNotVectorMessage);
        zaReleasePlace(&place);
        return EV_FAILED;
    }
    status = zaEvalExp(element->assignment, instance, result);
    if (status != EV_OK) {
        zaReleasePlace(&place);
        return status;
    }
    // The conversion is done in `result`, so the value of the whole expression is the double that
    // was stored, even if the right-hand side was an int.
    if (result->type != AT_DOUBLE && zaToDouble(result, result, instance) != EV_OK) {
        zaReleasePlace(&place);
        return EV_FAILED;
    }
    double component = result->values.doubleValue;
    // The right-hand side may have removed or replaced the list element.
    if (place.heldList && (status = refindListElement(&place, instance)) != EV_OK) {
        zaReleasePlace(&place);
        return status;
    }
    if (place.address) {
        // The variable holds three doubles in a row, so component 1 is written at bytes 8 to 15
        // and the other two stay as they are.
        std::memcpy(place.address + 8 * element->element, &component, 8);
    } else {
        *vectorComponent(&place.record->values.vectorValue, element->element) = component;
    }
    zaReleasePlace(&place);
    return EV_OK;
}

__attribute__((noinline)) int zaEvalListExp(slList *elements, zaInstance *instance, zaEval *result) {
    // The list goes into `result` before the first element is evaluated. If an element fails, the
    // partly filled list is still owned by `result`, and the caller's release frees it with the
    // elements gathered so far.
    result->type = AT_LIST;
    result->borrowed = 0;
    result->values.listValue = zaNewEvalList();
    for (slList *cell = elements; cell; cell = cell->next) {
        zaEval element;
        int status = zaEvalExp(static_cast<zaExp *>(cell->data), instance, &element);
        if (status != EV_OK) {
            zaUnretainEval(&element);
            return status;
        }
        // Appending gives the list its own copy or count, so the local element is released right
        // after. For a nested list literal, the entry in the outer list then holds the remaining
        // reference.
        zaEvalListAppend(result->values.listValue, &element);
        zaUnretainEval(&element);
    }
    return EV_OK;
}

// An index that is a string variable, read in place (borrowed) instead of
// copied; false when the index is anything else or the variable's text is
// stale (the general load reports that). Only for an index used before any
// other code runs, as a lookup uses it.
static bool borrowStringIndex(zaExp *indexExp, zaInstance *instance, zaEval *index) {
    // This path does not pass through zaEvalExp, so it tests for an active instance itself and
    // otherwise leaves the case, with its error message, to the normal evaluation.
    if (indexExp->type != ET_LOAD || !instance || instance->status != IS_ACTIVE) return false;
    const auto *load = static_cast<const zaLoadExp *>(indexExp->values.pointerValue);
    if (load->type != AT_STRING) return false;
    static char empty[1] = "";
    const uint32_t handle = readHandle(zaVariableBase(load->local, instance) + load->offset);
    auto *text = slHandleGet<char>(handle, SK_STRING);
    if (!text && handle) return false;
    // Marked as borrowed, so that releasing the index does not free the text that still belongs to
    // the variable. A string never set reads as "", the same as through zaLoadVariable.
    index->type = AT_STRING;
    index->borrowed = 1;
    index->values.stringValue = text ? text : empty;
    return true;
}

// Evaluates the container and then the index of a list or hash element;
// when either fails, what was evaluated is released and the status answered.
static int evalContainerAndIndex(zaExp *listExp, zaExp *indexExp, zaInstance *instance, zaEval *container,
                                 zaEval *index, bool mayBorrowIndex) {
    int status = zaEvalExp(listExp, instance, container);
    if (status != EV_OK) {
        zaUnretainEval(container);
        return status;
    }
    // The container has already been evaluated here, so any code it ran has finished changing the
    // string variable before its text is borrowed. On success the caller has to release both
    // values.
    if (mayBorrowIndex && borrowStringIndex(indexExp, instance, index)) return EV_OK;
    status = zaEvalExp(indexExp, instance, index);
    if (status != EV_OK) {
        zaUnretainEval(container);
        zaUnretainEval(index);
    }
    return status;
}

__attribute__((noinline)) int zaEvalListIndex(zaListIndexExp *element, zaInstance *instance, zaEval *result) {
    zaEval container, index;
    int status = evalContainerAndIndex(element->listExp, element->index, instance, &container, &index, true);
    if (status != EV_OK) return status;
    zaRuntime *engine = zaEngineOf(instance);
    if (container.type == AT_LIST) {
        // A borrowed string can arrive here too, since the index was read before the container's
        // type was known. For a list it must convert to an int.
        if (index.type != AT_INT && zaToInt(&index, &index, instance) != EV_OK) {
            zaEvalError(engine, ERR_TYPE,
                        "expected type \"int\" in list element evaluation (index component)");
            zaUnretainEval(&container);
            zaUnretainEval(&index);
            return EV_FAILED;
        }
        int position = index.values.intValue;
        if (zaDoEvalListIndex(container.values.listValue, position, result) != 0) {
            zaEvalError(engine, ERR_BOUNDS, "list index \"%d\" out of bounds in list element evaluation",
                        position);
            zaUnretainEval(&container);
            return EV_FAILED;
        }
        // For a list literal indexed on the spot, such as [1, 2][0], this may be the last
        // reference. The element therefore has to be in `result` before the container is released.
        zaUnretainEval(&container);
        return EV_OK;
    }
    if (container.type == AT_HASH) {
        // No error is raised here for a hash, whatever the key, in contrast to a list position out
        // of bounds.
        zaEvalHashLookup(container.values.hashValue, &index, result);
        zaUnretainEval(&container);
        return EV_OK;
    }
    zaEvalError(engine, ERR_TYPE, "expected list or hash in lookup expression");
    zaUnretainEval(&container);
    zaUnretainEval(&index);
    return EV_FAILED;
}

__attribute__((noinline)) int zaEvalListIndexAssign(zaListIndexAssignExp *element, zaInstance *instance,
                                                    zaEval *result) {
    zaEval container, index;
    // The value is evaluated after the index and may change the variable the
    // index came from: the index is a copy.
    int status = evalContainerAndIndex(element->listExp, element->index, instance, &container, &index, false);
    if (status != EV_OK) return status;
    // Evaluated before the position is checked, so a right-hand side that appends to the same list
    // counts. With two elements, l[2] = f() is in bounds if f appends one.
    status = zaEvalExp(element->assignment, instance, result);
    if (status != EV_OK) {
        zaUnretainEval(&container);
        zaUnretainEval(&index);
        return status;
    }
    zaRuntime *engine = zaEngineOf(instance);
    if (container.type == AT_LIST && container.values.listValue) {
        if (index.type != AT_INT && zaToInt(&index, &index, instance) != EV_OK) {
            zaEvalError(engine, ERR_TYPE,
                        "expected type \"int\" in list element assignment evaluation (index component)");
            zaUnretainEval(&container);
            zaUnretainEval(&index);
            return EV_FAILED;
        }
        int position = index.values.intValue;
        // The value is passed as const, so `result` stays intact as the value of the assignment
        // expression and can feed an outer assignment.
        if (zaDoEvalListIndexAssign(container.values.listValue, position, result) != 0) {
            zaEvalError(engine, ERR_BOUNDS,
                        "list index \"%d\" out of bounds in list element assignment evaluation", position);
            zaUnretainEval(&container);
            return EV_FAILED;
        }
        zaUnretainEval(&container);
        return EV_OK;
    }
    if (container.type == AT_HASH && container.values.hashValue) {
        zaEvalHashStore(container.values.hashValue, &index, result);
        zaUnretainEval(&container);
        return EV_OK;
    }
    zaEvalError(engine, ERR_TYPE,
                "expected type \"list\" in list element assignment evaluation (list component)");
    zaUnretainEval(&container);
    zaUnretainEval(&index);
    return EV_FAILED;
}

// Evaluates a condition into its truth (0 or 1); answers the status.
__attribute__((noinline)) int zaEvalConditionInRecord(zaExp *condition, zaInstance *instance, int *truth) {
    zaEval value;
    int status = zaEvalOperand(condition, instance, &value);
    if (status != EV_OK) {
        zaUnretainEval(&value);
        return status;
    }
    // An int condition is the quick case: any nonzero value, negative ones included, becomes 1,
    // and there is nothing to release.
    if (value.type == AT_INT) {
        *truth = value.values.intValue != 0;
        return EV_OK;
    }
    zaEval test;
    status = zaEvalTruth(&value, &test, instance);
    // The original value is released before the status is looked at, because it has to go whether
    // or not the truth test succeeded.
    zaUnretainEval(&value);
    if (status != EV_OK) return EV_FAILED;
    *truth = test.values.intValue;
    return EV_OK;
}

__attribute__((noinline)) int zaEvalIf(zaIfExp *branch, zaInstance *instance, zaEval *result) {
    return zaRunIf(branch, instance, result);
}

__attribute__((noinline)) int zaEvalWhile(zaWhileExp *loop, zaInstance *instance, zaEval *result) {
    for (;;) {
        // Tested before every round, so a loop with a true condition and an empty body can still
        // be stopped.
        if (zaStopRequested()) return -2;
        int truth = 0;
        int status = zaEvalCondition(loop->condition, instance, &truth);
        if (status != EV_OK) return status;
        if (!truth) break;
        status = zaEvalOperand(loop->statement, instance, result);
        // A status other than EV_OK ends the loop and is passed up unchanged, with `result` left
        // as the statement set it.
        if (status != EV_OK) return status;
        // Each round overwrites `result`, so what it owns must be released first or every round
        // would leak one text or container. Plain numbers skip the call.
        if (zaEvalOwnsSomething(result)) zaUnretainEval(result);
    }
    zaEvalSetNull(result);
    return EV_OK;
}

__attribute__((noinline)) int zaEvalFor(zaForExp *loop, zaInstance *instance, zaEval *result) {
    zaEval value;
    int status = zaEvalExp(loop->first, instance, &value);
    // The value of the first expression is discarded before the status is tested, so a failure
    // needs no cleanup of its own. `value` is then used again for the iteration expression.
    zaUnretainEval(&value);
    if (status != EV_OK) return status;
    for (;;) {
        if (zaStopRequested()) return -2;
        int truth = 0;
        status = zaEvalCondition(loop->condition, instance, &truth);
        if (status != EV_OK) return status;
        if (!truth) break;
        status = zaEvalOperand(loop->statement, instance, result);
        if (status != EV_OK) return status;
        if (zaEvalOwnsSomething(result)) zaUnretainEval(result);
        // Runs after the statement and before the next stop test and condition. Its value is
        // dropped even when it fails.
        status = zaEvalOperand(loop->iteration, instance, &value);
        if (zaEvalOwnsSomething(&value)) zaUnretainEval(&value);
        if (status != EV_OK) return status;
    }
    zaEvalSetNull(result);
    return EV_OK;
}

__attribute__((noinline)) int zaEvalForeach(zaForeachExp *loop, zaInstance *instance, zaEval *result) {
    zaEval listValue;
    int status = zaEvalExp(loop->listExp, instance, &listValue);
    if (status != EV_OK) {
        zaUnretainEval(&listValue);
        return status;
    }
    if (listValue.type != AT_LIST) {
        zaEvalError(zaEngineOf(instance), ERR_TYPE, "expected type \"list\" in foreach evaluation");
        zaUnretainEval(&listValue);
        return EV_FAILED;
    }
    // The body may change the list: walk a snapshot of its elements, each
    // copied (and so kept alive) until its turn has passed.
    std::vector<zaEval> elements;
    if (zaEvalList *list = listValue.values.listValue) {
        elements.reserve(static_cast<size_t>(list->count));
        for (zaEvalListEntry *entry = list->start; entry; entry = entry->next) {
            zaEval copy;
            zaCopyEval(&entry->value, &copy);
            elements.push_back(copy);
        }
    }
    status = EV_OK;
    // Declared outside the loop because the cleanup after it starts from the same index: elements
    // before `i` were released in their own round, and those from `i` on were not.
    size_t i = 0;
    for (; i < elements.size(); i++) {
        if (zaStopRequested()) {
            status = -2;
            break;
        }
        zaPlace place;
        // The target is resolved again in each round, so a loop variable like l[k] follows changes
        // that the body makes to k or to the list.
        int placeStatus = zaEvalPlace(loop->assignment, instance, &place);
        if (placeStatus == EV_OK) placeStatus = zaStoreIntoPlace(&place, &elements[i], instance);
        // Valid even when zaEvalPlace failed, as that function clears the place first. It is
        // released before the body runs, so the loop holds no extra reference to the target's list
        // meanwhile.
        zaReleasePlace(&place);
        if (placeStatus != EV_OK) {
            status = EV_FAILED;
            break;
        }
        status = zaEvalExp(loop->statement, instance, result);
        if (status != EV_OK) break;
        zaUnretainEval(result);
        zaUnretainEval(&elements[i]);
    }
    // Releases the elements whose turn did not finish. With three elements and a failure in the
    // body at i = 1, element 0 is already gone and this loop releases 1 and 2. After a full run it
    // does nothing.
    for (; i < elements.size(); i++) zaUnretainEval(&elements[i]);
    zaUnretainEval(&listValue);
    // A completed loop has the value null. On any other status `result` keeps what the body left
    // in it.
    if (status == EV_OK) zaEvalSetNull(result);
    return status;
}

int zaRunStatements(slArray *statements, zaInstance *instance, zaEval *result) {
    return zaRunStatementsInline(statements, instance, result);
}

__attribute__((noinline)) int zaEvalArray(slArray *statements, zaInstance *instance, zaEval *result) {
    zaEvalSetNull(result);
    // A block with no active instance is skipped quietly with a null result and EV_OK, whereas
    // zaEvalExp treats the same situation as an error for everything except a return.
    if (!instance || instance->status != IS_ACTIVE) return EV_OK;
    return zaRunStatements(statements, instance, result);
}

// ---- dispatch ----
//
// zaEvalExp is kept a lean dispatcher: every case is a constant or a call in
// tail position, so the compiler makes it without a stack frame; the rare
// paths live in the out-of-line helpers just below.

namespace {
__attribute__((noinline)) int evalReturn(zaExp *value, zaInstance *instance, zaEval *result) {
    return zaRunReturn(value, instance, result);
}

// Entry for a missing or inactive running instance: only a return may still
// run (a method returning after its instance released itself).
__attribute__((noinline)) int evalWithoutActiveInstance(zaExp *node, zaInstance *instance, zaEval *result) {
    // The engine is reached through the instance, so without one there is nowhere to record an
    // error and the message is only printed.
    if (!instance) {
        slMessage(MSG_ALWAYS, "Expression evaluated with uninitialized instance");
        return EV_FAILED;
    }
    if (node && node->type == ET_RETURN)
        return evalReturn(static_cast<zaExp *>(node->values.pointerValue), instance, result);
    zaEvalError(zaEngineOf(instance), ERR_FREED_INSTANCE, "Expression evaluated using freed instance");
    return EV_FAILED;
}

__attribute__((noinline)) int evalConstant(const zaEval *stored, zaEval *result) {
    *result = *stored;
    // The result shares the text or container stored in the expression node. The borrowed mark
    // keeps the caller's release from freeing it, which would break the next evaluation of the
    // same node.
    result->borrowed = 1;
    return EV_OK;
}

__attribute__((noinline)) int evalSelfOrSuper(unsigned char kind, zaInstance *instance, zaEval *result) {
    result->type = AT_INSTANCE;
    result->borrowed = 1;
    result->values.instanceValue = kind == ET_SELF ? zaBaseInstance(instance) : instance->superInstance;
    return EV_OK;
}

__attribute__((noinline)) int evalUnknownNode(const zaExp *node, zaInstance *instance) {
    zaEvalError(zaEngineOf(instance), ERR_INTERNAL, "unknown expression type (%d) in zaEvalExp", node->type);
    return EV_FAILED;
}
}  // namespace

// Evaluates one node into `result` and answers a status. The caller releases `result` on every
// outcome, unless it knows the value owns nothing.
int zaEvalExp(zaExp *node, zaInstance *instance, zaEval *result) {
    // Starting from null makes that release valid even if the evaluator fails before writing
    // anything; many callers release first and look at the status later. Evaluators reached from
    // here may rely on it and leave `result` alone when they fail.
    result->type = AT_NULL;
    result->borrowed = 0;
    if (__builtin_expect(!instance || instance->status != IS_ACTIVE, 0))
        return evalWithoutActiveInstance(node, instance, result);
    // A missing node is not an error: it evaluates to null, so an omitted part of a construct
    // needs no special case in its evaluator.
    if (!node) return EV_OK;
    void *payload = node->values.pointerValue;
    switch (node->type) {
        case ET_INT:
            result->type = AT_INT;
            result->values.intValue = node->values.intValue;
            return EV_OK;
        case ET_DOUBLE:
            result->type = AT_DOUBLE;
            result->values.doubleValue = node->values.doubleValue;
            return EV_OK;
        case ET_CONSTANT:
            return evalConstant(static_cast<zaEval *>(payload), result);
        case ET_LOAD:
            return zaEvalLoad(static_cast<zaLoadExp *>(payload), instance, result);
        case ET_ASSIGN:
            return zaEvalAssignment(static_cast<zaAssignExp *>(payload), instance, result);
        case ET_BINARY:
            return zaEvalBinaryExp(static_cast<zaBinaryExp *>(payload), instance, result);
        case ET_UNARY:
            return zaEvalUnaryExp(static_cast<zaUnaryExp *>(payload), instance, result);
        case ET_METHOD:
            return zaEvalMethodCall(static_cast<zaMethodExp *>(payload), instance, result);
        case ET_FUNC:
            return zaEvalCallFunc(static_cast<zaCCallExp *>(payload), instance, result);
        case ET_IF:
            return zaEvalIf(static_cast<zaIfExp *>(payload), instance, result);
        case ET_WHILE:
            return zaEvalWhile(static_cast<zaWhileExp *>(payload), instance, result);
        case ET_FOR:
            return zaEvalFor(static_cast<zaForExp *>(payload), instance, result);
        case ET_FOREACH:
            return zaEvalForeach(static_cast<zaForeachExp *>(payload), instance, result);
        case ET_CODE_ARRAY:
            return zaEvalArray(static_cast<slArray *>(payload), instance, result);
        case ET_RETURN:
            return evalReturn(static_cast<zaExp *>(payload), instance, result);
        case ET_STRING:
            return zaProcessString(static_cast<zaStringExp *>(payload), instance, result);
        case ET_VECTOR:
            return zaEvalVectorExp(static_cast<zaVectorExp *>(payload), instance, result);
        case ET_MATRIX:
            return zaEvalMatrixExp(static_cast<zaMatrixExp *>(payload), instance, result);
        case ET_VECTOR_ELEMENT:
            return zaEvalVectorElementExp(static_cast<zaVectorElementExp *>(payload), instance, result);
        case ET_VECTOR_ELEMENT_ASSIGN:
            return zaEvalVectorElementAssignExp(static_cast<zaVectorElementAssignExp *>(payload), instance,
                                                result);
        case ET_LIST:
            return zaEvalListExp(static_cast<slList *>(payload), instance, result);
        case ET_LIST_INDEX:
            return zaEvalListIndex(static_cast<zaListIndexExp *>(payload), instance, result);
        case ET_LIST_INDEX_ASSIGN:
            return zaEvalListIndexAssign(static_cast<zaListIndexAssignExp *>(payload), instance, result);
        case ET_ARRAY_INDEX:
            return zaEvalArrayIndex(static_cast<zaArrayIndexExp *>(payload), instance, result);
        case ET_ARRAY_INDEX_ASSIGN:
            return zaEvalArrayIndexAssign(static_cast<zaArrayIndexAssignExp *>(payload), instance, result);
        case ET_SELF:
        case ET_SUPER:
            return evalSelfOrSuper(node->type, instance, result);
        case ET_DUPLICATE:
            // The node only refers to another expression, which is evaluated afresh each time.
            // zaEvalPlace looks through the same node type when it stands on the left-hand side.
            return zaEvalExp(static_cast<zaExp *>(payload), instance, result);
        case ET_PUSH:
            return zaEvalPush(static_cast<zaPushExp *>(payload), instance, result);
        case ET_POP:
            return zaEvalPop(static_cast<zaPopExp *>(payload), instance, result);
        case ET_SORT:
            // The sort evaluator gets no `result`, so the expression keeps the null set at the
            // top.
            return zaEvalSort(static_cast<zaSortExp *>(payload), instance);
        case ET_COPYLIST:
            return zaEvalCopyList(static_cast<zaExp *>(payload), instance, result);
        case ET_ALL:
            return zaEvalAll(static_cast<zaAllExp *>(payload), instance, result);
        case ET_INSTANCE:
            return zaEvalNewInstance(static_cast<zaInstanceExp *>(payload), instance, result);
        case ET_FREE:
            return zaEvalFree(static_cast<zaExp *>(payload), instance, result);
        case ET_PRINT:
            return zaEvalPrint(static_cast<zaPrintExp *>(payload), instance, result);
        case ET_RANDOM:
            return zaEvalRandExp(static_cast<zaExp *>(payload), instance, result);
        case ET_DIE:
            return zaEvalDie(static_cast<zaExp *>(payload), instance, result);
        case ET_LENGTH:
            return zaEvalLength(static_cast<zaExp *>(payload), instance, result);
        default:
            return evalUnknownNode(node, instance);
    }
}

// ---- typed statements ----

int zaRunStatement(zaExp *statement, zaInstance *instance, zaMethod *method) {
    zaRuntime *engine = zaEngineOf(instance);
    if (!statement || !engine) return EV_OK;
    // The statement runs in a frame of the method, so that its locals have a
    // place.
    char *entryFrame = engine->framePointer;
    // Frames grow downward from the end of localStack. With no frame active, the first begins at
    // the very end; otherwise the new one goes directly below the running one. A 64-byte frame on
    // an empty stack starts at localStack + kLocalStackSize - 64.
    char *top = entryFrame ? entryFrame : engine->localStack + kLocalStackSize;
    int frameSize = method ? method->frameSize : 0;
    // `top - localStack` is the room still free below the running frame. The test precedes any
    // write, so on overflow the engine's frame pointer is unchanged.
    if (top - engine->localStack < frameSize) {
        slMessage(MSG_ALWAYS, "Stack overflow in class \"%s\" method \"%s\"\n", instance->object->name,
                  method ? method->name : "");
        return EV_FAILED;
    }
    char *frame = top - frameSize;
    // Zero bytes mean null for every reference slot. Without this, old bytes would be taken for
    // handles by the first load or store of a local, or by the release at the end.
    std::memset(frame, 0, static_cast<size_t>(frameSize));
    engine->framePointer = frame;
    zaEval result;
    int status = zaEvalExp(statement, instance, &result);
    zaUnretainEval(&result);
    // The position is recorded once, for the statement where the failure was first seen. The
    // changed status tells outer levels that this is done, so they do not replace it with their
    // own line.
    if (status == EV_FAILED) {
        zaLocateError(engine, statement);
        status = EV_FAILED_LOCATED;
    }
    // Locals are released whether the statement succeeded or failed, since it may have stored
    // texts or containers before failing. Arrays among them are released element by element.
    for (slList *cell = method ? method->locals : nullptr; cell; cell = cell->next) {
        auto *var = static_cast<zaVar *>(cell->data);
        zaReleaseVariableOfType(reinterpret_cast<unsigned char *>(frame) + var->offset, var->varType);
    }
    // The caller's frame is put back on every path once the new one was installed; otherwise the
    // caller's locals would be addressed in the wrong frame.
    engine->framePointer = entryFrame;
    return status;
}
