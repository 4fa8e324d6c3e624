// The value record of the language. Every expression evaluates into one
// zaEval: a type code, a `borrowed` flag and the value itself, 32 bytes in
// all. Vectors live inside the record, so records are copied by value and
// never share vector storage. A matrix is too big to be held inline: the
// record points to a box of its own. An owned record (borrowed 0) holds a
// private copy of its string or matrix and one count of its list, data or
// hash; a borrowed record shares them with whoever keeps them alive, and
// releasing it does nothing. Instances and native records are never counted
// by values.
//
// Instance references are held as generation-checked handles (zaInstanceRef):
// a reference to an instance whose record has been freed reads as null
// instead of touching freed memory. The wrapper converts to and from
// zaInstance pointers, so code reads and writes it like a plain pointer.
//
// A pointer value (AT_POINTER) holds the handle of a native record (a shape,
// a link, a file ...; see util/handle.h): the handle's entry records the
// record's kind, so a pointer value is used only through a check of the kind
// it must be (zaHandleArg in the function layer, slHandleGet elsewhere). A
// freed record's handle goes stale and resolves to nothing.
#pragma once

#include <cstdint>

#include "util/handle.h"
#include "util/matrix.h"
#include "util/vector.h"

struct zaInstance;
struct zaEvalList;
struct zaEvalHash;
struct zaData;
struct zaObject;
struct zaRuntime;
struct zaMethod;

enum : unsigned char {
    AT_NULL = 1,
    AT_INT = 2,
    AT_DOUBLE = 3,
    AT_STRING = 4,
    AT_INSTANCE = 5,
    AT_POINTER = 6,
    AT_VECTOR = 7,
    AT_MATRIX = 8,
    AT_LIST = 9,
    AT_ARRAY = 10,
    AT_DATA = 11,
    AT_HASH = 12,
};

// What every evaluation function answers (the evaluator's statements and
// expressions, conversions, operators, method and internal-function calls).
enum zaEvalStatus : int {
    EV_FAILED_LOCATED = -2,  // failed, reported, and its file and line printed
    EV_FAILED = -1,          // failed and reported, not yet located
    EV_RETURN = 0,           // a return statement ran; the result holds its value
    EV_OK = 1,               // go on
};

// Names of the type codes, indexed by code; entry 0 is null.
extern const char *slAtomicTypeStrings[13];

// The name of a type code for messages; an unknown code gives "unknown".
const char *zaTypeName(int type);

// A reference to an instance level: 0 is null, otherwise a handle into the
// process-wide table of live instance records (see lang/zaEvalSlot.h).
struct zaInstanceRef {
    uint32_t handle;

    zaInstanceRef() = default;
    zaInstanceRef(zaInstance *instance);  // NOLINT: implicit on purpose
    zaInstanceRef(decltype(nullptr)) : handle(0) {}

    zaInstance *get() const { return slHandleGet<zaInstance>(handle, SK_INSTANCE); }
    operator zaInstance *() const { return get(); }
    zaInstance *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
};

struct zaEval {
    unsigned char type;
    unsigned char borrowed;
    union {
        int intValue;
        double doubleValue;
        char *stringValue;
        zaInstanceRef instanceValue;
        uint32_t handleValue;  // AT_POINTER: a handle of util/handle.h, 0 for null
        slVector vectorValue;
        slMatrix *matrixValue;  // AT_MATRIX: a box from zaNewMatrixBox
        zaEvalList *listValue;
        zaData *dataValue;
        zaEvalHash *hashValue;
    } values;
};

static_assert(sizeof(zaEval) <= 32, "value records are copied everywhere: keep them small");

// A box holding a copy of `m`, released with slFree (zaUnretainEval does).
slMatrix *zaNewMatrixBox(const slMatrix &m);

// Sets a record to the null value, owned.
inline void zaEvalSetNull(zaEval *value) {
    value->type = AT_NULL;
    value->borrowed = 0;
    value->values.listValue = nullptr;
}

// Whether releasing the record would do anything: the cheap test that lets
// hot paths skip the call for numbers, vectors and borrowed values.
inline bool zaEvalOwnsSomething(const zaEval *value) {
    return !value->borrowed && (value->type == AT_STRING || value->type == AT_LIST ||
                                value->type == AT_DATA || value->type == AT_HASH || value->type == AT_MATRIX);
}

// Owned records of the types that own nothing, built in place of a result.
inline zaEval zaNullEval() {
    return {AT_NULL, 0, {.listValue = nullptr}};
}
// A pointer value naming `record` as `kind`: its stable handle, or a null
// pointer value for a null record.
inline zaEval zaHandleEval(uint8_t kind, void *record) {
    return {AT_POINTER, 0, {.handleValue = slHandleOf(kind, record)}};
}
inline zaEval zaIntEval(int i) {
    return {AT_INT, 0, {.intValue = i}};
}
inline zaEval zaDoubleEval(double d) {
    return {AT_DOUBLE, 0, {.doubleValue = d}};
}
inline zaEval zaVectorEval(const slVector &v) {
    return {AT_VECTOR, 0, {.vectorValue = v}};
}
// An owned matrix value: a new box holding a copy of `m`.
inline zaEval zaMatrixEval(const slMatrix &m) {
    return {AT_MATRIX, 0, {.matrixValue = zaNewMatrixBox(m)}};
}

// Bytes of the value union a record of `type` uses: the whole record need
// not be present past them (list entries are cut to size).
inline unsigned zaEvalValueBytes(unsigned char type) {
    if (type == AT_VECTOR) return sizeof(slVector);
    return sizeof(void *);
}

int zaRetainEval(zaEval *value);
int zaUnretainEval(zaEval *value);
int xzaRetainEval(zaEval *value);
int xzaUnretainEval(zaEval *value);
int zaCopyEval(const zaEval *source, zaEval *destination);

int zaToInt(zaEval *value, zaEval *result, zaInstance *instance);
int zaToDouble(zaEval *value, zaEval *result, zaInstance *instance);
int zaToType(zaEval *value, unsigned char type, zaEval *result, zaInstance *instance);
int zaEvalTruth(const zaEval *value, zaEval *result, zaInstance *instance);

// The text of an int as zaFormatEvaluation writes it ("%d"), into digits
// (kIntTextSize bytes, not terminated); answers its length.
constexpr size_t kIntTextSize = 12;
size_t zaFormatInt(int n, char *digits);
int zaFormatEvaluation(const zaEval *value, zaInstance *instance, zaEval *result);
int zaPrintEvaluation(const zaEval *value, zaInstance *instance);
int zaEvalPointer(zaEval *value, void **out);
char *zaObjectDescription(zaInstance *instance);

// The engine that receives errors raised while `instance` runs (the engine
// of the instance's class), or null.
zaRuntime *zaEngineOf(zaInstance *instance);
