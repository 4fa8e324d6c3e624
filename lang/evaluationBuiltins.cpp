// The built-in statements: list operations (push, pop, copylist, sort), all,
// new, free, print, die, random and the magnitude of a value.
#include <cmath>
#include <cstdlib>

#include "lang/evalList.h"
#include "lang/evaluationInternal.h"
#include "lang/runtime.h"
#include "util/error.h"

// Evaluates the operands of each statement through zaEvalExp, checks their types, then acts on
// them and hands back an evaluation status. Some functions evaluate straight into result and
// rewrite it in place, while others use a local zaEval, so that result stays free for a different
// value. A local is released with zaUnretainEval even after a failed evaluation, and the release
// comes after the last use of whatever it holds. Type and lookup errors are reported through
// zaEvalError before a failing status is returned.
int zaEvalPush(zaPushExp *push, zaInstance *instance, zaEval *result) {
    int status = zaEvalExp(push->listExp, instance, result);
    if (status != EV_OK) return status;
    zaEval value;
    status = zaEvalExp(push->exp, instance, &value);
    if (status != EV_OK) {
        zaUnretainEval(&value);
        return status;
    }
    zaRuntime *engine = zaEngineOf(instance);
    // The type test waits until both operands have run, so side effects of the pushed expression
    // happen even when the target turns out not to be a list.
    if (result->type != AT_LIST) {
        zaEvalError(engine, ERR_TYPE, "expected type \"list\" in \"push\" evaluation");
        zaUnretainEval(&value);
        return EV_FAILED;
    }
    // A value can carry the type AT_LIST and still have a null list pointer, so this test is
    // separate from the type test.
    if (!result->values.listValue) {
        zaEvalError(engine, ERR_INTERNAL, "pushing onto uninitialized list\n");
        zaUnretainEval(&value);
        return EV_FAILED;
    }
    // The insertion takes over what value holds, which is why no zaUnretainEval follows here as it
    // does on the failure paths.
    zaEvalListInsertTaking(result->values.listValue, &value, push->front != 0);
    return EV_OK;
}

int zaEvalPop(zaPopExp *pop, zaInstance *instance, zaEval *result) {
    zaEval listValue;
    int status = zaEvalExp(pop->listExp, instance, &listValue);
    if (status != EV_OK) {
        zaUnretainEval(&listValue);
        return status;
    }
    if (listValue.type != AT_LIST) {
        zaEvalError(zaEngineOf(instance), ERR_TYPE, "expected type \"list\" during \"pop\" evaluation");
        zaUnretainEval(&listValue);
        return EV_FAILED;
    }
    if (listValue.values.listValue) {
        if (pop->front)
            zaEvalListFrontPop(listValue.values.listValue, result);
        else
            zaEvalListPop(listValue.values.listValue, result);
    }
    // The list is released after the pop because this reference may be the last one keeping it
    // alive.
    zaUnretainEval(&listValue);
    return EV_OK;
}

int zaEvalCopyList(zaExp *operand, zaInstance *instance, zaEval *result) {
    zaEval listValue;
    int status = zaEvalExp(operand, instance, &listValue);
    if (status != EV_OK) {
        zaUnretainEval(&listValue);
        return status;
    }
    if (listValue.type != AT_LIST) {
        zaEvalError(zaEngineOf(instance), ERR_TYPE, "expected type \"list\" during \"copylist\" evaluation");
        zaUnretainEval(&listValue);
        return EV_FAILED;
    }
    result->type = AT_LIST;
    // Clearing borrowed marks the copy as belonging to result, independent of the operand, which
    // is released below.
    result->borrowed = 0;
    result->values.listValue = zaEvalListDeepCopy(instance, listValue.values.listValue);
    zaUnretainEval(&listValue);
    return EV_OK;
}

int zaEvalSort(zaSortExp *sort, zaInstance *instance) {
    zaEval listValue;
    int status = zaEvalExp(sort->listExp, instance, &listValue);
    if (status != EV_OK) {
        zaUnretainEval(&listValue);
        return status;
    }
    zaInstance *level = instance;
    // The lookup asks for a method taking two arguments, the pair being compared. It starts at the
    // running instance and may move level up to the ancestor that defines the method; the
    // comparisons then run on that level.
    zaMethod *method = zaFindInstanceMethod(instance->object, sort->methodName, 2, &level);
    if (!method) {
        zaEvalError(zaEngineOf(instance), ERR_UNKNOWN_METHOD,
                    "object type \"%s\" does not respond to method \"%s\"", instance->object->name,
                    sort->methodName);
        zaUnretainEval(&listValue);
        return EV_FAILED;
    }
    if (listValue.type != AT_LIST) {
        zaEvalError(zaEngineOf(instance), ERR_TYPE, "expected type \"list\" in \"sort\" evaluation");
        zaUnretainEval(&listValue);
        return EV_FAILED;
    }
    status = zaSortEvalList(listValue.values.listValue, level, method);
    zaUnretainEval(&listValue);
    return status;
}

int zaEvalAll(zaAllExp *all, zaInstance *instance, zaEval *result) {
    // The class is looked up by name once and kept in the expression. A failed lookup leaves null
    // there, so the next evaluation searches again.
    if (!all->cachedClass) all->cachedClass = zaFindObject(zaEngineOf(instance)->objects, all->name);
    if (!all->cachedClass) {
        zaEvalError(zaEngineOf(instance), ERR_UNKNOWN_OBJECT,
                    "unknown object type \"%s\" in \"all\" expression\n", all->name);
        return EV_FAILED;
    }
    zaEvalList *list = zaNewEvalList();
    zaForEachListedLevel(all->cachedClass, [list](zaInstance *level) {
        zaEval element;
        element.type = AT_INSTANCE;
        element.borrowed = 0;
        // A listed level may be the ancestor part of a more derived object, so the element refers
        // to the whole object through its base instance.
        element.values.instanceValue = zaBaseInstance(level);
        // Prepending reverses the visiting order: levels visited as A, B, C give the list C, B, A.
        zaEvalListPrepend(list, &element);
    });
    result->type = AT_LIST;
    result->borrowed = 0;
    result->values.listValue = list;
    return EV_OK;
}

int zaEvalNewInstance(zaInstanceExp *creation, zaInstance *instance, zaEval *result) {
    zaRuntime *engine = zaEngineOf(instance);
    if (!creation->cachedClass) creation->cachedClass = zaFindObject(engine->objects, creation->name);
    zaObject *object = creation->cachedClass;
    if (!object) {
        zaEvalError(engine, ERR_UNKNOWN_OBJECT, "unknown object type \"%s\" during new instance evaluation\n",
                    creation->name);
        return EV_FAILED;
    }
    // The class is resolved before the count runs, so an unknown class fails without any side
    // effects of the count expression.
    zaEval count;
    int status = zaEvalExp(creation->count, instance, &count);
    if (status != EV_OK) {
        zaUnretainEval(&count);
        return status;
    }
    if (count.type != AT_INT) {
        zaEvalError(engine, ERR_TYPE, "expected integer count for \"new\" expression\n");
        zaUnretainEval(&count);
        return EV_FAILED;
    }
    // A count of 1 yields the bare instance, not a list of one. Other counts yield a list, and 0
    // or a negative count such as -3 gives an empty one because the loop below does not run.
    if (count.values.intValue == 1) {
        zaInstance *created = zaNewInstance(object);
        if (!created) return EV_FAILED_LOCATED;
        result->type = AT_INSTANCE;
        result->borrowed = 0;
        result->values.instanceValue = created;
        return EV_OK;
    }
    result->type = AT_LIST;
    result->borrowed = 0;
    result->values.listValue = zaNewEvalList();
    for (int i = 0; i < count.values.intValue; i++) {
        zaInstance *created = zaNewInstance(object);
        if (!created) return EV_FAILED_LOCATED;
        zaEval element;
        element.type = AT_INSTANCE;
        element.borrowed = 0;
        element.values.instanceValue = created;
        // The newest instance goes to the front, so a count of 3 lists the third one created
        // first.
        zaEvalListPrepend(result->values.listValue, &element);
    }
    return EV_OK;
}

// Releases one instance named by a value; answers whether it was `running`.
static bool freeOne(const zaEval *value, zaInstance *running) {
    // Reading the reference resolves its handle, and null results both from a reference that was
    // not set and from one whose object is already gone.
    zaInstance *target = value->values.instanceValue;
    if (!target) {
        slMessage(MSG_ALWAYS, "warning: attempt to free uninitialized object\n");
        return false;
    }
    // A value may refer to any level of an object; moving to the base instance makes the status
    // test and the release apply to the object as a whole.
    target = zaBaseInstance(target);
    if (target->status != IS_ACTIVE) {
        slMessage(MSG_ALWAYS, "warning: attempting to free released instance %p of class \"%s\"\n",
                  static_cast<void *>(target), target->object->name);
        return false;
    }
    zaReleaseInstance(target);
    // Both sides are reduced to their base instance, so a method running on an ancestor level
    // still recognises its own object.
    return target == zaBaseInstance(running);
}

int zaEvalFree(zaExp *operand, zaInstance *instance, zaEval *result) {
    zaEval value;
    int status = zaEvalExp(operand, instance, &value);
    if (status != EV_OK) {
        zaUnretainEval(&value);
        return EV_FAILED;
    }
    bool freedSelf = false;
    // Values that are neither an instance nor a non-null list pass through without a message and
    // count as success.
    if (value.type == AT_INSTANCE) {
        freedSelf = freeOne(&value, instance);
    } else if (value.type == AT_LIST && value.values.listValue) {
        // Releasing runs destroy methods, which may change the list: collect first.
        std::vector<zaEval> elements;
        // The collected records copy just the instance reference and take no hold on the object,
        // so they need no release. If an object appears twice, the first pass releases it and the
        // second ends in one of freeOne's warnings.
        for (zaEvalListEntry *entry = value.values.listValue->start; entry; entry = entry->next)
            if (entry->value.type == AT_INSTANCE)
                elements.push_back(
                    zaEval{AT_INSTANCE, 0, {.instanceValue = entry->value.values.instanceValue}});
        // The loop carries on after the running object itself has been freed, so the remaining
        // elements are still released.
        for (const zaEval &element : elements)
            if (freeOne(&element, instance)) freedSelf = true;
    }
    zaUnretainEval(&value);
    zaEvalSetNull(result);
    // Zero tells the running method body that its own object is gone; runMethod turns a body's 0
    // into 1, so the caller of the method sees success.
    return freedSelf ? 0 : 1;
}

int zaEvalPrint(zaPrintExp *print, zaInstance *instance, zaEval *result) {
    // The line goes out whole, after its last value, even when another thread
    // (a network server, the sound mixer) reports something meanwhile.
    slMessageLine line;
    // The expression list may be null, in which case a print can still write its newline.
    int count = print->expressions ? print->expressions->count : 0;
    for (int i = 0; i < count; i++) {
        zaEval value;
        int status = zaEvalExp(static_cast<zaExp *>(print->expressions->data[i]), instance, &value);
        // If the third value fails, the first two have already been passed to slMessage, and the
        // newline is skipped.
        if (status != EV_OK) {
            zaUnretainEval(&value);
            return status;
        }
        // The separator goes before each value but the first, so no trailing space is left.
        if (i > 0) slMessage(MSG_ALWAYS, " ");
        zaPrintEvaluation(&value, instance);
        zaUnretainEval(&value);
    }
    if (print->newline) slMessage(MSG_ALWAYS, "\n");
    zaEvalSetNull(result);
    return EV_OK;
}

static double randomFraction() {
    // The mask keeps the low 15 bits, 0 to 32767, and dividing by 32767 makes both 0.0 and 1.0
    // reachable.
    return static_cast<double>(random() & 32767) / 32767.0;
}

int zaEvalRandExp(zaExp *operand, zaInstance *instance, zaEval *result) {
    int status = zaEvalExp(operand, instance, result);
    if (status != EV_OK) return status;
    switch (result->type) {
        case AT_INT: {
            int n = result->values.intValue;
            // The upper bound is included: n = 5 takes the remainder by 6 and gives 0 to 5, while
            // n = 0 gives 0. Adding 1 as a long avoids int overflow for the largest n where long
            // is wider than int. Negative bounds give 0.
            result->values.intValue = n < 0 ? 0 : static_cast<int>(random() % (static_cast<long>(n) + 1));
            return EV_OK;
        }
        case AT_DOUBLE:
            // The sign is kept, so -2.0 gives a value between -2.0 and 0.
            result->values.doubleValue *= randomFraction();
            return EV_OK;
        case AT_VECTOR: {
            slVector &v = result->values.vectorValue;
            // Each component gets its own draw, so the direction of the vector changes as well as
            // its length.
            v.x *= randomFraction();
            v.y *= randomFraction();
            v.z *= randomFraction();
            return EV_OK;
        }
        default:
            zaEvalError(zaEngineOf(instance), ERR_TYPE,
                        "expected type \"int\", \"double\" or \"vector\" in evaluation of \"random\"");
            zaUnretainEval(result);
            zaEvalSetNull(result);
            return EV_FAILED;
    }
}

// No path returns EV_OK: the statement ends with the operand's failing status or with EV_FAILED
// after its message.
int zaEvalDie(zaExp *operand, zaInstance *instance, zaEval *result) {
    zaEval value;
    int status = zaEvalExp(operand, instance, &value);
    if (status != EV_OK) {
        zaUnretainEval(&value);
        return status;
    }
    zaEval text;
    // Formatting is skipped for strings, so text must start as null for the release at the end to
    // be valid on both branches.
    zaEvalSetNull(&text);
    const char *message = "";
    if (value.type == AT_STRING) {
        if (value.values.stringValue) message = value.values.stringValue;
    } else if (zaFormatEvaluation(&value, instance, &text) == EV_OK && text.values.stringValue) {
        message = text.values.stringValue;
    }
    // message may point into value or text, so both are released after this call. It is passed as
    // an argument, so percent signs in it are not read as format directives.
    zaEvalError(zaEngineOf(instance), ERR_SIMULATION_TRIGGERED,
                "execution stopped from within simulation: %s", message);
    zaUnretainEval(&text);
    zaUnretainEval(&value);
    zaEvalSetNull(result);
    return EV_FAILED;
}

int zaEvalLength(zaExp *operand, zaInstance *instance, zaEval *result) {
    int status = zaEvalExp(operand, instance, result);
    if (status != EV_OK) return status;
    switch (result->type) {
        case AT_INT: {
            // Wraps like the other int arithmetic: the magnitude of the most
            // negative int is itself.
            const int n = result->values.intValue;
            // Unsigned subtraction avoids the signed overflow that negating the most negative int
            // would cause; for -5 it computes 0 - 4294967291, which wraps to 5.
            if (n < 0) result->values.intValue = static_cast<int>(0u - static_cast<unsigned>(n));
            return EV_OK;
        }
        case AT_DOUBLE:
            result->values.doubleValue = std::fabs(result->values.doubleValue);
            return EV_OK;
        case AT_VECTOR: {
            // The vector is copied out first because the double written below shares its storage.
            // For example, (3, 4, 0) becomes the double 5.
            const slVector v = result->values.vectorValue;
            result->type = AT_DOUBLE;
            result->values.doubleValue = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            return EV_OK;
        }
        case AT_LIST: {
            int count = zaCountEvalList(result->values.listValue);
            // The count is taken before this release, which may destroy the list, and the release
            // precedes the retagging because storing the int overwrites the list pointer.
            zaUnretainEval(result);
            result->type = AT_INT;
            result->borrowed = 0;
            result->values.intValue = count;
            return EV_OK;
        }
        default:
            zaEvalError(zaEngineOf(instance), ERR_TYPE, "Cannot give magnitude of %s expression",
                        zaTypeName(result->type));
            // The release follows the message, which still needs the type; setting null then keeps
            // the rejected value from reaching the caller.
            zaUnretainEval(result);
            zaEvalSetNull(result);
            return EV_FAILED;
    }
}
