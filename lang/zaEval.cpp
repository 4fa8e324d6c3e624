// Values: ownership, copies, conversions, truth and text forms.
//
// An owned record releases its string or container count exactly once, in
// zaUnretainEval; every conversion that replaces a value releases the old
// content first. Conversions and formatting report failures through
// zaEvalError to the engine of the running instance and leave the value as it
// was.
#include "lang/zaEval.h"

#include "lang/object.h"
#include "lang/zaEvalSlot.h"

const char *slAtomicTypeStrings[13] = {nullptr, "NULL", "int",  "double", "string", "object", "pointer",
                                       "vector", "matrix", "list", "array", "data", "hash"};

const char *zaTypeName(int type) {
    if (type < 1 || type > 12) return "unknown";
    return slAtomicTypeStrings[type];
}

zaInstanceRef::zaInstanceRef(zaInstance *instance) : handle(instance ? instance->handle : 0) {}

zaInstance *zaInstanceRef::get() const { return static_cast<zaInstance *>(zaSlotGet(handle, SK_INSTANCE)); }
