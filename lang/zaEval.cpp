// Values: ownership, copies, conversions, truth and text forms.
//
// An owned record releases its string or container count exactly once, in
// zaUnretainEval; every conversion that replaces a value releases the old
// content first. Conversions and formatting report failures through
// zaEvalError to the engine of the running instance and leave the value as it
// was.
#include "lang/zaEval.h"

#include "lang/object.h"
#include "util/handle.h"

// The index of each name is its AT_ code, so the order here must follow the enum in zaEval.h. A
// new type needs an entry here, a larger extent in both declarations and a higher upper bound in
// zaTypeName.
const char *slAtomicTypeStrings[13] = {nullptr,  "NULL",   "int",  "double", "string", "object", "pointer",
                                       "vector", "matrix", "list", "array",  "data",   "hash"};

const char *zaTypeName(int type) {
    // The lower bound leaves out index 0 as well as negatives, because that entry is null and the
    // names go to "%s" in error messages. Code 4 gives "string", while 0 and 13 give "unknown".
    if (type < 1 || type > 12) return "unknown";
    return slAtomicTypeStrings[type];
}

// Defined here because the header only forward-declares zaInstance, and the handle has to be read
// from the record itself.
zaInstanceRef::zaInstanceRef(zaInstance *instance) : handle(instance ? instance->handle : 0) {}

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "lang/data.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

// Both links are tested, so the conversions can pass any instance, null included, and hand the
// answer straight to zaEvalError.
zaRuntime *zaEngineOf(zaInstance *instance) {
    return instance && instance->object ? instance->object->engine : nullptr;
}

slMatrix *zaNewMatrixBox(const slMatrix &m) {
    auto *box = static_cast<slMatrix *>(slMalloc(sizeof(slMatrix)));
    *box = m;
    return box;
}

// Adds one count for a record that is to have a second owner. Strings and matrices carry no count,
// so for them this changes nothing and a second owner needs zaCopyEval instead.
int zaRetainEval(zaEval *value) {
    if (value->borrowed) return 1;
    switch (value->type) {
        case AT_LIST:
            zaRetainEvalList(value->values.listValue);
            break;
        case AT_DATA:
            zaRetainData(value->values.dataValue);
            break;
        case AT_HASH:
            zaRetainEvalHash(value->values.hashValue);
            break;
        default:
            break;
    }
    return 1;
}

// Gives back what an owned record holds but leaves its type and pointer in place. The caller must
// overwrite or abandon the record afterwards, as a second call would release the same content
// again.
int zaUnretainEval(zaEval *value) {
    if (value->borrowed) return 1;
    switch (value->type) {
        case AT_STRING:
            if (value->values.stringValue) slFree(value->values.stringValue);
            break;
        case AT_MATRIX:
            slFree(value->values.matrixValue);
            break;
        case AT_LIST:
            zaUnretainEvalList(value->values.listValue);
            break;
        case AT_DATA:
            zaUnretainData(value->values.dataValue);
            break;
        case AT_HASH:
            zaUnretainEvalHash(value->values.hashValue);
            break;
        default:
            break;
    }
    return 1;
}

int xzaRetainEval(zaEval *value) {
    return zaRetainEval(value);
}
int xzaUnretainEval(zaEval *value) {
    return zaUnretainEval(value);
}

// Overwrites the destination without releasing it, so it must not own anything on entry. Except
// for a borrowed string, the copy is owned and has to be released separately from the source.
int zaCopyEval(const zaEval *source, zaEval *destination) {
    unsigned char type = source->type;
    destination->type = type;
    // A borrowed list, data or hash becomes an owned copy, which is correct because the copy takes
    // a count of its own below. Only the string case sets the flag back.
    destination->borrowed = 0;
    switch (type) {
        case AT_NULL:
            return 1;
        case AT_INT:
        case AT_INSTANCE:
        case AT_POINTER:
        case AT_LIST:
        case AT_DATA:
        case AT_HASH:
        case AT_DOUBLE:
        case AT_VECTOR:
            // Only the part of the union the type uses: list entries keep
            // records cut to that size.
            std::memcpy(&destination->values, &source->values, zaEvalValueBytes(type));
            // The copied bytes are just the pointer, so both records now name the same container.
            // The extra count keeps it alive until both have been released.
            if (type == AT_LIST)
                zaRetainEvalList(destination->values.listValue);
            else if (type == AT_DATA)
                zaRetainData(destination->values.dataValue);
            else if (type == AT_HASH)
                zaRetainEvalHash(destination->values.hashValue);
            return 1;
        case AT_MATRIX:
            // Always a box of its own, so a copy never outlives a shared one.
            destination->values.matrixValue = zaNewMatrixBox(*source->values.matrixValue);
            return 1;
        case AT_STRING:
            // A borrowed string stays borrowed, which saves an allocation but ties the copy to the
            // lifetime of whoever keeps the text. Owned text is duplicated, and a null string
            // stays null.
            if (source->borrowed) {
                destination->borrowed = 1;
                destination->values.stringValue = source->values.stringValue;
            } else {
                destination->values.stringValue =
                    source->values.stringValue ? slStrdup(source->values.stringValue) : nullptr;
            }
            return 1;
        default:
            slMessage(MSG_ALWAYS, "warning: unknown evaluation type (%d) in zaCopyEval\n", type);
            return -1;
    }
}

// Stores a converted number, releasing whatever the value owned before.
static void replaceWithInt(zaEval *value, zaEval *result, int number) {
    // The release comes before the writes because value and result may be the same record, and
    // storing the number first would overwrite the pointer to be released. The number was computed
    // before the call, so it does not depend on the released content. If result is a different
    // record, value still shows its old pointer and must not be read or released again.
    zaUnretainEval(value);
    result->type = AT_INT;
    result->borrowed = 0;
    result->values.intValue = number;
}

static void replaceWithDouble(zaEval *value, zaEval *result, double number) {
    // Same order and same rule for the old record as in replaceWithInt.
    zaUnretainEval(value);
    result->type = AT_DOUBLE;
    result->borrowed = 0;
    result->values.doubleValue = number;
}

// Answers -1 so that a conversion can report and fail in one return statement, with neither record
// touched.
static int conversionError(zaInstance *instance, const char *from, const char *to) {
    zaEvalError(zaEngineOf(instance), ERR_CONVERSION, "cannot convert type \"%s\" to type \"%s\"", from, to);
    return -1;
}

// Converts into result, which may be value itself. On success the old content has been released
// or, for an int, simply copied; on failure -1 is returned and both records are as they were.
int zaToInt(zaEval *value, zaEval *result, zaInstance *instance) {
    zaRuntime *engine = zaEngineOf(instance);
    switch (value->type) {
        // Null is an error here rather than 0, unlike in zaEvalTruth, where it counts as false.
        case AT_NULL:
            zaEvalError(engine, ERR_CONVERSION, "cannot convert NULL expression to type \"int\"");
            return -1;
        case AT_INT:
            if (result != value) *result = *value;
            return 1;
        case AT_DOUBLE: {
            double d = value->values.doubleValue;
            // Casting a double outside the int range is undefined, so the range is tested first.
            // The cast cuts towards zero, which is why the limits lie one past the int range:
            // -2147483648.9 still becomes -2147483648, and 2147483647.9 becomes 2147483647. Beyond
            // that the result saturates, so 3e9 and infinity give INT32_MAX.
            int n = std::isfinite(d) && d < 2147483648.0 && d > -2147483649.0
                        ? static_cast<int>(d)
                        : (d > 0 ? INT32_MAX : INT32_MIN);
            // A NaN fails both the range test and d > 0, which would leave it as INT32_MIN; it is
            // turned into 0 instead.
            if (std::isnan(d)) n = 0;
            replaceWithInt(value, result, n);
            return 1;
        }
        case AT_STRING: {
            const char *text = value->values.stringValue;
            // Parsing stops at the first character that does not fit, without an error: "12abc"
            // gives 12, "3.9" gives 3, and "abc" or a null string gives 0.
            long n = text ? std::strtol(text, nullptr, 10) : 0;
            // long can be wider than int, so the parsed number is clamped before the cast:
            // "3000000000" becomes 2147483647.
            if (n > INT32_MAX) n = INT32_MAX;
            if (n < INT32_MIN) n = INT32_MIN;
            replaceWithInt(value, result, static_cast<int>(n));
            return 1;
        }
        case AT_INSTANCE:
            return conversionError(instance, "object", "int");
        case AT_POINTER:
            return conversionError(instance, "pointer", "int");
        case AT_VECTOR:
            return conversionError(instance, "vector", "int");
        case AT_LIST:
            // A list converts to its number of elements. The count is taken while the arguments
            // are evaluated, before replaceWithInt releases the list.
            replaceWithInt(value, result, zaCountEvalList(value->values.listValue));
            return 1;
        case AT_HASH:
            zaEvalError(engine, ERR_CONVERSION, "cannot convert hash expression to type \"int\"");
            return -1;
        default:
            zaEvalError(engine, ERR_INTERNAL, "unknown atomic type (%d) in zaToInt", value->type);
            return -1;
    }
}

// Follows the same contract as zaToInt: result may be value, and a failure leaves both records
// alone.
int zaToDouble(zaEval *value, zaEval *result, zaInstance *instance) {
    zaRuntime *engine = zaEngineOf(instance);
    switch (value->type) {
        case AT_NULL:
            zaEvalError(engine, ERR_CONVERSION, "cannot convert NULL expression to type \"double\"");
            return -1;
        case AT_INT:
            // The int is read as an argument before the double is written over it in the same
            // union, so converting in place works.
            replaceWithDouble(value, result, value->values.intValue);
            return 1;
        case AT_DOUBLE:
            if (result != value) *result = *value;
            return 1;
        case AT_STRING: {
            const char *text = value->values.stringValue;
            // As with ints, the longest numeric start counts: "1.5kg" gives 1.5, "1e3" gives 1000,
            // and text without a number gives 0.
            replaceWithDouble(value, result, text ? std::strtod(text, nullptr) : 0.0);
            return 1;
        }
        case AT_INSTANCE:
            zaEvalError(engine, ERR_CONVERSION, "cannot convert object expression to type \"double\"");
            return -1;
        case AT_VECTOR:
            zaEvalError(engine, ERR_CONVERSION, "cannot convert vector expression to type \"double\"");
            return -1;
        case AT_LIST:
            replaceWithDouble(value, result, zaCountEvalList(value->values.listValue));
            return 1;
        case AT_HASH:
            zaEvalError(engine, ERR_CONVERSION, "cannot convert hash expression to type \"double\"");
            return -1;
        default:
            zaEvalError(engine, ERR_INTERNAL, "unknown atomic type (%d) in zaToDouble", value->type);
            return -1;
    }
}

// Converts to a type chosen by the caller. Only int, double, instance and pointer can be reached
// from another type; the remaining targets accept just a value that already has that type.
int zaToType(zaEval *value, unsigned char type, zaEval *result, zaInstance *instance) {
    if (value->type == type) {
        // This copies the record without taking a count or duplicating text. With two separate
        // records the ownership moves to result, and only one of them may be released.
        if (result != value) *result = *value;
        return 1;
    }
    switch (type) {
        case AT_INT:
            return zaToInt(value, result, instance);
        case AT_DOUBLE:
            return zaToDouble(value, result, instance);
        case AT_INSTANCE:
            // The int 0 serves as the null object; any other int, and even the double 0.0, is
            // refused. An int owns nothing, so there is nothing to release before the overwrite.
            if (value->type == AT_INT && value->values.intValue == 0) {
                result->type = AT_INSTANCE;
                result->borrowed = 0;
                result->values.instanceValue = nullptr;
                return 1;
            }
            return conversionError(instance, zaTypeName(value->type), "object");
        case AT_POINTER:
            // Going through zaToInt lets every type it accepts stand for a null pointer, provided
            // the number comes out as 0. So 0 and 0.4 pass, while 7 is refused.
            if (zaToInt(value, result, instance) != 1) return -1;
            if (result->values.intValue != 0) return conversionError(instance, "int", "pointer");
            result->type = AT_POINTER;
            result->borrowed = 0;
            result->values.handleValue = 0;
            return 1;
        // A value of the same type has already returned at the top, so what arrives here is a real
        // change of type. Text for other types comes from zaFormatEvaluation, not from this
        // function.
        case AT_STRING:
        case AT_VECTOR:
        case AT_MATRIX:
        case AT_LIST:
        case AT_DATA:
        case AT_HASH:
            return conversionError(instance, zaTypeName(value->type), zaTypeName(type));
        default:
            zaEvalError(zaEngineOf(instance), ERR_INTERNAL, "INTERNAL ERROR: unknown type in zaToType");
            return -1;
    }
}

// Only reads value and releases nothing, so result must be another record when value owns
// something, or that content is lost.
int zaEvalTruth(const zaEval *value, zaEval *result, zaInstance *instance) {
    int truth = 0;
    switch (value->type) {
        case AT_NULL:
            break;
        case AT_INT:
            truth = value->values.intValue != 0;
            break;
        case AT_DOUBLE:
            truth = value->values.doubleValue != 0.0;
            break;
        case AT_STRING:
            // Only a null or empty string is false; the text "0" is true.
            truth = value->values.stringValue && value->values.stringValue[0];
            break;
        case AT_INSTANCE: {
            // The reference is resolved once into a plain pointer. A freed instance reads as null
            // and is false, and so is one that still exists with a status other than IS_ACTIVE.
            zaInstance *target = value->values.instanceValue;
            truth = target && target->status == IS_ACTIVE;
            break;
        }
        case AT_POINTER:
            truth = value->values.handleValue != 0;
            break;
        case AT_DATA:
            truth = value->values.dataValue != nullptr;
            break;
        case AT_HASH:
            truth = value->values.hashValue != nullptr;
            break;
        case AT_VECTOR: {
            const slVector &v = value->values.vectorValue;
            // The squares keep components of opposite sign from cancelling: (3, 0, -3) sums to 0,
            // but its squares sum to 18, so it is true.
            truth = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) != 0.0;
            break;
        }
        case AT_MATRIX:
            // One nonzero element is enough, wherever it stands in the matrix.
            for (double element : value->values.matrixValue->m)
                if (element != 0.0) truth = 1;
            break;
        case AT_LIST:
            truth = value->values.listValue && value->values.listValue->count > 0;
            break;
        default:
            zaEvalError(zaEngineOf(instance), ERR_INTERNAL, "unknown type %d in zaEvalTruth", value->type);
            return -1;
    }
    // Written only after the switch, so an unknown type returns -1 with result untouched.
    result->type = AT_INT;
    result->borrowed = 0;
    result->values.intValue = truth;
    return 1;
}

// ---- text forms ----

static void appendf(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats in two passes, the first only to measure, so text of any length fits without a fixed
// buffer. The measuring pass uses up its argument list, hence the copy; args itself is kept for
// the second pass.
static void appendf(std::string &text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A length of 0 or a formatting error leaves the text as it was.
    if (length > 0) {
        size_t old = text.size();
        // vsnprintf also writes a terminator, so one extra byte is made and then cut off.
        // Appending 3 characters to 5 resizes to 9, writes from offset 5 and ends at 8.
        text.resize(old + static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data() + old, static_cast<size_t>(length) + 1, format, args);
        text.resize(old + static_cast<size_t>(length));
    }
    va_end(args);
}

// "%d" and "%f" without the formatted-output machinery: the same digits.
size_t zaFormatInt(int n, char *digits) {
    // The longest int, -2147483648, takes 11 characters, so kIntTextSize is enough and the
    // conversion cannot run out of room.
    return static_cast<size_t>(std::to_chars(digits, digits + kIntTextSize, n).ptr - digits);
}

static void appendInt(std::string &text, int n) {
    char digits[kIntTextSize];
    text.append(digits, zaFormatInt(n, digits));
}

static void appendFixed(std::string &text, double d) {
    // With a sign, the point and six decimals the longest text is 317 characters, which fits.
    char digits[400];  // the largest double has 309 integer digits
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, d, std::chars_format::fixed, 6);
    // Infinities and NaN go through "%f", so they are spelled as printf spells them. Finite values
    // use the digits already produced: 1.5 gives "1.500000".
    if (!std::isfinite(d) || error != std::errc())
        appendf(text, "%f", d);
    else
        text.append(digits, static_cast<size_t>(end - digits));
}

// Result gets its own heap copy, so the buffer can go out of scope. What result held before is not
// released.
static void setOwnedString(zaEval *result, const std::string &text) {
    result->type = AT_STRING;
    result->borrowed = 0;
    result->values.stringValue = slStrdup(text.c_str());
}

// Declared ahead because it and appendListText call each other: a list formats its elements, and
// an element's formatter handles a list.
int zaDoFormatEvaluation(const zaEval *value, zaInstance *instance, zaEval *result,
                         std::unordered_set<const zaEvalList *> &visitedLists);

// Appends the text of a list. Nested lists are walked with an explicit stack
// of open lists, so any depth of nesting formats without growing the process
// stack; the text goes straight into one buffer. A list met a second time
// anywhere in the value (visitedLists keeps every list opened so far) shows as
// a circular reference. Elements that fail to format are left out; a list
// element never fails.
static void appendListText(const zaEvalList *top, zaInstance *instance, std::string &text,
                           std::unordered_set<const zaEvalList *> &visitedLists) {
    // One level of nesting. `first` stays true until an element has been written, so an element
    // that is left out leaves no stray comma behind.
    struct OpenList {
        const zaEvalListEntry *entry;  // the element being formatted, null once all are done
        bool first;
    };
    std::vector<OpenList> open;
    // Writes the list's opening (or all of its text) and answers whether it was
    // pushed for its elements to follow.
    auto begin = [&](const zaEvalList *list) {
        // The list is recorded before any of its elements are read, so a list that contains itself
        // is recognised when it comes up as its own element.
        if (!visitedLists.insert(list).second) {
            appendf(text, "[circular list reference %p]", static_cast<const void *>(list));
            return false;
        }
        if (!list || list->count == 0) {
            text += "{ }";
            return false;
        }
        text += "{ ";
        open.push_back({list->start, true});
        return true;
    };
    // If nothing was pushed, begin has already written all there is to show.
    if (!begin(top)) return;
    // Each pass handles one element or closes one list. For a list of 1 and a nested list of 2 the
    // passes append "{ ", "1", ", { ", "2", " }" and " }", giving "{ 1, { 2 } }".
    while (!open.empty()) {
        // The entry pointer is copied out rather than held as a reference into the stack, because
        // begin may push and move the stack's storage.
        const zaEvalListEntry *entry = open.back().entry;
        if (!entry) {
            text += " }";
            open.pop_back();
            // The parent moves past the element that just finished, read only now
            // as the element's own formatting could have run script code.
            if (!open.empty()) open.back().entry = open.back().entry->next;
            continue;
        }
        if (entry->value.type == AT_LIST) {
            if (!open.back().first) text += ", ";
            open.back().first = false;
            // If the nested list was pushed, open.back() is now that list, and the parent stays on
            // this element until the nested list closes. If begin wrote everything itself, nothing
            // will close later, so the parent moves on here.
            if (!begin(entry->value.values.listValue)) open.back().entry = entry->next;
            continue;
        }
        zaEval element;
        // The element is passed by address because list entries may be cut to the size of their
        // type; copying a whole zaEval out of one could read past its end.
        if (zaDoFormatEvaluation(&entry->value, instance, &element, visitedLists) == 1) {
            if (!open.back().first) text += ", ";
            open.back().first = false;
            if (element.values.stringValue) text += element.values.stringValue;
            // Needed for owned text; for a string element that was borrowed it does nothing.
            zaUnretainEval(&element);
        }
        open.back().entry = entry->next;
    }
}

// Writes a string record into result without releasing what was there. On an unknown type it
// returns -1 and result stays unset, so callers must check before using or releasing it.
int zaDoFormatEvaluation(const zaEval *value, zaInstance *instance, zaEval *result,
                         std::unordered_set<const zaEvalList *> &visitedLists) {
    std::string text;
    switch (value->type) {
        case AT_NULL:
            text = "(NULL expression)";
            break;
        case AT_INT:
            appendInt(text, value->values.intValue);
            break;
        case AT_DOUBLE:
            appendFixed(text, value->values.doubleValue);
            break;
        case AT_STRING:
            // A string is its own text. Through zaCopyEval a borrowed string stays borrowed, so
            // the result must not outlive the source's text. A null string falls through and
            // becomes an owned empty one.
            if (value->values.stringValue) return zaCopyEval(value, result);
            break;
        case AT_INSTANCE: {
            zaInstance *target = value->values.instanceValue;
            if (!target) {
                text = "0x0 (NULL)";
                break;
            }
            // This can run script code, so formatting an object is more than a read. The returned
            // text belongs to this function and is freed once it has been appended.
            char *description = zaObjectDescription(target);
            // An empty description is treated like none, which avoids a trailing space after the
            // address.
            if (description && *description) {
                appendf(text, "%s (%p) %s", target->object->name, static_cast<void *>(target), description);
            } else {
                appendf(text, "%s (%p)", target->object->name, static_cast<void *>(target));
            }
            if (description) slFree(description);
            break;
        }
        case AT_POINTER: {
            // The address of the record the handle names; a freed record
            // has none left to show.
            uint32_t handle = value->values.handleValue;
            uint8_t kind = slHandleKindOf(handle);
            // Zero is tested before the kind, so a null pointer is reported as null whatever kind
            // the lookup gave.
            if (!handle)
                text = "(NULL pointer)";
            else if (kind == SK_FREE)
                text = "(freed pointer)";
            else
                appendf(text, "%p", slHandleGet(handle, kind));
            break;
        }
        case AT_VECTOR: {
            const slVector &v = value->values.vectorValue;
            if (v.x > 1e10 || v.z > 1e10)
                appendf(text, "(%.5e, %.5e, %.5e)", v.x, v.y, v.z);
            else
                appendf(text, "(%.5f, %.5f, %.5f)", v.x, v.y, v.z);
            break;
        }
        case AT_MATRIX: {
            // The nine elements are shown in storage order, three to a group.
            const double *m = value->values.matrixValue->m;
            appendf(text, "[ (%.5f, %.5f, %.5f), (%.5f, %.5f, %.5f), (%.5f, %.5f, %.5f) ]", m[0], m[1], m[2],
                    m[3], m[4], m[5], m[6], m[7], m[8]);
            break;
        }
        case AT_LIST:
            appendListText(value->values.listValue, instance, text, visitedLists);
            break;
        case AT_ARRAY:
            text = "{ array }";
            break;
        case AT_DATA: {
            // The hex text is handed to result as it is, without another copy, and is released
            // with result. That is why this case returns directly instead of going through
            // setOwnedString.
            char *hex = zaHexEncodeData(value->values.dataValue);
            result->type = AT_STRING;
            result->borrowed = 0;
            result->values.stringValue = hex;
            return 1;
        }
        default:
            zaEvalError(zaEngineOf(instance), ERR_INTERNAL, "unknown atomic type %d in slFormatEvaluation\n",
                        value->type);
            return -1;
    }
    // Shared end of the cases that built their text in the local buffer, including those that left
    // it empty.
    setOwnedString(result, text);
    return 1;
}

// Each call starts with an empty set, so repeated lists are detected within one value only.
// Formatting the same list in two calls writes it out in full both times.
int zaFormatEvaluation(const zaEval *value, zaInstance *instance, zaEval *result) {
    std::unordered_set<const zaEvalList *> visited;
    return zaDoFormatEvaluation(value, instance, result, visited);
}

int zaPrintEvaluation(const zaEval *value, zaInstance *instance) {
    zaEval text;
    // A formatting failure has already been reported, and text is still uninitialised, so it is
    // neither printed nor released. The answer is 1 in that case too: a failed print does not
    // count as a failed evaluation.
    if (zaFormatEvaluation(value, instance, &text) != 1) return 1;
    slMessageText(MSG_ALWAYS, text.values.stringValue);
    zaUnretainEval(&text);
    return 1;
}

// Gives the address of the value inside the record itself, not of a copy. It is usable only while
// the record stays in place and keeps its type. Other types answer -1 and leave *out unchanged.
int zaEvalPointer(zaEval *value, void **out) {
    switch (value->type) {
        case AT_INT:
            *out = &value->values.intValue;
            return 1;
        case AT_DOUBLE:
            *out = &value->values.doubleValue;
            return 1;
        case AT_VECTOR:
            *out = &value->values.vectorValue;
            return 1;
        default:
            return -1;
    }
}

// Answers heap text that the caller must free with slFree, or null when there is no usable
// description.
char *zaObjectDescription(zaInstance *instance) {
    // A class without the method simply has no description; asking for it
    // must not raise the unknown-method error on every print.
    if (!zaFindInstanceMethod(instance->object, "get-description", 0, nullptr)) return nullptr;
    zaEval result;
    // Starting from null makes the release on the failure path harmless if the call stored
    // nothing.
    zaEvalSetNull(&result);
    // A method that answers something other than a string counts as giving no description; its
    // result still has to be released, as it may own a list or other content.
    if (zaCallMethodByName(instance, "get-description", &result) != 1 || result.type != AT_STRING) {
        zaUnretainEval(&result);
        return nullptr;
    }
    if (!result.values.stringValue) return nullptr;
    // The caller frees what it gets, so borrowed text has to be duplicated. Owned text is passed
    // on directly, and result is therefore not released here.
    if (result.borrowed) return slStrdup(result.values.stringValue);
    return result.values.stringValue;
}
