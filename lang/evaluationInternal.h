// Pieces of the evaluator shared between its source files: node evaluators
// of the operators and built-in statements, assignable places, and the
// statement runner with its error location.
#pragma once

#include <cstring>

#include "lang/evaluation.h"
#include "lang/operators.h"
#include "lang/runtime.h"

struct zaEvalList;

// Where a variable lives: the current call frame for keywords and locals,
// the running level's storage for instance variables.
inline unsigned char *zaVariableBase(unsigned char local, zaInstance *instance) {
    return local ? reinterpret_cast<unsigned char *>(instance->object->engine->framePointer)
                 : instance->variableStorage;
}

// An int constant or int variable (an operand an operator node marks as an
// int leaf), read in place for an active instance.
inline int zaReadIntLeaf(const zaExp *node, zaInstance *instance) {
    if (node->type == ET_INT) return node->values.intValue;
    const auto *load = static_cast<const zaLoadExp *>(node->values.pointerValue);
    int value;
    std::memcpy(&value, zaVariableBase(load->local, instance) + load->offset, 4);
    return value;
}

// An int leaf of an operator node, read in place for an active instance.
inline int zaReadIntLeaf(const zaIntLeafRef &leaf, zaInstance *instance) {
    if (leaf.place == kLeafConstant) return leaf.value;
    int value;
    std::memcpy(&value, zaVariableBase(leaf.place == kLeafInFrame, instance) + leaf.value, 4);
    return value;
}

// The value of an operator node on two int leaves, read in place for an
// active instance; false for any other node and for what the int fast path
// declines (the general path then evaluates the node: its leaves have no side
// effects).
inline bool zaIntLeavesValue(const zaBinaryExp *node, zaInstance *instance, int *value) {
    return node->intLeaves == kBothIntLeaves &&
           zaIntFastPath(node->op, zaReadIntLeaf(node->leftLeaf, instance),
                         zaReadIntLeaf(node->rightLeaf, instance), value);
}

// The value of an int leaf or of an operator on two int leaves (the
// arguments of a call marked intArguments), for an active instance; false
// for what the int fast path declines.
inline bool zaIntOperandValue(const zaExp *node, zaInstance *instance, int *value) {
    if (node->type == ET_BINARY)
        return zaIntLeavesValue(static_cast<const zaBinaryExp *>(node->values.pointerValue), instance, value);
    *value = zaReadIntLeaf(node, instance);
    return true;
}

// Where an assignment or a loop variable stores: variable storage (address
// and declared type) or a list element's value record. A list-element place
// keeps one reference of its list until released, and its position: code run
// after the place was taken may remove the element, so whoever runs code in
// between finds the element again by position before writing.
struct zaPlace {
    unsigned char *address;
    zaEval *record;
    zaEvalList *heldList;
    int listIndex;
    unsigned char type;
};

int zaEvalPlace(zaExp *node, zaInstance *instance, zaPlace *place);
int zaStoreIntoPlace(zaPlace *place, zaEval *value, zaInstance *instance);
void zaReleasePlace(zaPlace *place);

// A frame slot that owns something, released when the frame is.
struct zaFrameSlot {
    int offset;
    zaVarType *varType;
};

// A keyword's frame slot: its offset and the declared type of its variable.
struct zaKeywordSlot {
    int offset;
    unsigned char type;
};

void zaReleaseVariableOfType(unsigned char *address, const zaVarType *varType);

// Prints "... error in file" for a failing statement and records the
// position in the engine.
void zaLocateError(zaRuntime *engine, const zaExp *statement);
// Runs statements into `result` with the statement-sequence protocol, without
// the active check of zaEvalArray.
int zaRunStatements(slArray *statements, zaInstance *instance, zaEval *result);

int zaEvalLoad(zaLoadExp *load, zaInstance *instance, zaEval *result);
int zaEvalAssignment(zaAssignExp *assign, zaInstance *instance, zaEval *result);
int zaEvalArrayIndex(zaArrayIndexExp *array, zaInstance *instance, zaEval *result);
int zaEvalArrayIndexAssign(zaArrayIndexAssignExp *array, zaInstance *instance, zaEval *result);
int zaEvalVectorExp(zaVectorExp *vector, zaInstance *instance, zaEval *result);
int zaEvalMatrixExp(zaMatrixExp *matrix, zaInstance *instance, zaEval *result);
int zaEvalVectorElementExp(zaVectorElementExp *element, zaInstance *instance, zaEval *result);
int zaEvalVectorElementAssignExp(zaVectorElementAssignExp *element, zaInstance *instance, zaEval *result);
int zaEvalListExp(slList *elements, zaInstance *instance, zaEval *result);
int zaEvalListIndex(zaListIndexExp *element, zaInstance *instance, zaEval *result);
int zaEvalListIndexAssign(zaListIndexAssignExp *element, zaInstance *instance, zaEval *result);
int zaEvalWhile(zaWhileExp *loop, zaInstance *instance, zaEval *result);
int zaEvalFor(zaForExp *loop, zaInstance *instance, zaEval *result);
int zaEvalForeach(zaForeachExp *loop, zaInstance *instance, zaEval *result);
int zaEvalIf(zaIfExp *branch, zaInstance *instance, zaEval *result);

// Built-in statements.
int zaEvalPush(zaPushExp *push, zaInstance *instance, zaEval *result);
int zaEvalPop(zaPopExp *pop, zaInstance *instance, zaEval *result);
int zaEvalSort(zaSortExp *sort, zaInstance *instance);
int zaEvalCopyList(zaExp *operand, zaInstance *instance, zaEval *result);
int zaEvalAll(zaAllExp *all, zaInstance *instance, zaEval *result);
int zaEvalNewInstance(zaInstanceExp *creation, zaInstance *instance, zaEval *result);
int zaEvalFree(zaExp *operand, zaInstance *instance, zaEval *result);
int zaEvalPrint(zaPrintExp *print, zaInstance *instance, zaEval *result);
int zaEvalRandExp(zaExp *operand, zaInstance *instance, zaEval *result);
int zaEvalDie(zaExp *operand, zaInstance *instance, zaEval *result);
int zaEvalLength(zaExp *operand, zaInstance *instance, zaEval *result);

// zaEvalExp for the nodes inner loops meet most: int constants and int or
// double variables are read in place and operator nodes go straight to their
// evaluator, skipping the general dispatch; everything else, and any node
// met without an active running instance, takes zaEvalExp. The result is
// exactly zaEvalExp's.
inline int zaEvalOperand(zaExp *node, zaInstance *instance, zaEval *result) {
    if (node && instance && instance->status == IS_ACTIVE) {
        switch (node->type) {
            case ET_INT:
                result->type = AT_INT;
                result->borrowed = 0;
                result->values.intValue = node->values.intValue;
                return EV_OK;
            case ET_LOAD: {
                const auto *load = static_cast<const zaLoadExp *>(node->values.pointerValue);
                const unsigned char *address = zaVariableBase(load->local, instance) + load->offset;
                if (load->type == AT_INT) {
                    result->type = AT_INT;
                    result->borrowed = 0;
                    std::memcpy(&result->values.intValue, address, 4);
                    return EV_OK;
                }
                if (load->type == AT_DOUBLE) {
                    result->type = AT_DOUBLE;
                    result->borrowed = 0;
                    std::memcpy(&result->values.doubleValue, address, 8);
                    return EV_OK;
                }
                break;
            }
            case ET_BINARY:
                return zaEvalBinaryExp(static_cast<zaBinaryExp *>(node->values.pointerValue), instance,
                                       result);
            case ET_ASSIGN:
                zaEvalSetNull(result);
                return zaEvalAssignment(static_cast<zaAssignExp *>(node->values.pointerValue), instance,
                                        result);
            case ET_METHOD:
                zaEvalSetNull(result);
                return zaEvalMethodCall(static_cast<zaMethodExp *>(node->values.pointerValue), instance,
                                        result);
            default:
                break;
        }
    }
    return zaEvalExp(node, instance, result);
}

// ---- the statement runner ----
//
// Inline, so that a call runs its method's statements without a C frame of
// their own (zaRunStatements is the same runner out of line): deep recursion
// pays for every nested frame in mispredicted returns.

// Evaluates a condition into its truth (0 or 1) through an operand record;
// answers the status.
int zaEvalConditionInRecord(zaExp *condition, zaInstance *instance, int *truth);

// A comparison of two int leaves is computed in place, with no records.
inline int zaEvalCondition(zaExp *condition, zaInstance *instance, int *truth) {
    if (condition && condition->type == ET_BINARY && instance && instance->status == IS_ACTIVE) {
        int value;
        if (zaIntLeavesValue(static_cast<zaBinaryExp *>(condition->values.pointerValue), instance, &value)) {
            *truth = value != 0;
            return EV_OK;
        }
    }
    return zaEvalConditionInRecord(condition, instance, truth);
}

// An operator node marked kLeafBesideCall, for an active instance: the call
// runs straight into `result` (a left leaf read before it), and an int it
// gives meets the leaf through the int fast path; anything else goes to
// zaApplyBesideIntLeaf. What zaEvalBinaryExp gives, with no operand records
// and no C frames of the operator's own.
__attribute__((always_inline)) inline int zaEvalLeafBesideCall(zaBinaryExp *node, zaInstance *instance,
                                                               zaEval *result) {
    const bool leafOnLeft = node->intLeaves == kLeftIntLeaf;
    const int leaf = leafOnLeft ? zaReadIntLeaf(node->leftLeaf, instance) : 0;
    zaExp *callNode = leafOnLeft ? node->right : node->left;
    zaEvalSetNull(result);
    int status =
        zaEvalMethodCall(static_cast<zaMethodExp *>(callNode->values.pointerValue), instance, result);
    if (__builtin_expect(status != EV_OK, 0)) {
        zaUnretainEval(result);
        zaEvalSetNull(result);
        return status;
    }
    if (result->type == AT_INT && (leafOnLeft || instance->status == IS_ACTIVE)) {
        const int other = result->values.intValue;
        const int a = leafOnLeft ? leaf : other;
        const int b = leafOnLeft ? other : zaReadIntLeaf(node->rightLeaf, instance);
        if (zaIntFastPath(node->op, a, b, &result->values.intValue)) {
            result->borrowed = 0;
            return EV_OK;
        }
    }
    return zaApplyBesideIntLeaf(node, instance, leaf, result);
}

// A return statement: its value into `result`, and 0, the status that ends
// the method, once it is there.
__attribute__((always_inline)) inline int zaRunReturn(zaExp *value, zaInstance *instance, zaEval *result) {
    if (!value) return EV_RETURN;
    // Most returned values are computed by an operator (`n * (self f x)`):
    // straight to it, as zaEvalOperand would send it.
    int status;
    if (value->type == ET_BINARY && instance && instance->status == IS_ACTIVE) {
        auto *node = static_cast<zaBinaryExp *>(value->values.pointerValue);
        if (node->callOperands == kLeafBesideCall)
            status = zaEvalLeafBesideCall(node, instance, result);
        else if (node->callOperands == kCallBesideCall)
            status = zaEvalCallBesideCall(node, instance, result);
        else
            status = zaEvalBinaryExp(node, instance, result);
    } else {
        status = zaEvalOperand(value, instance, result);
    }
    return status == EV_OK ? EV_RETURN : status;
}

// An if statement. A missing branch (an if without else) and a return as the
// branch run here, as zaEvalExp would run them.
__attribute__((always_inline)) inline int zaRunIf(zaIfExp *branch, zaInstance *instance, zaEval *result) {
    int truth = 0;
    int status = zaEvalCondition(branch->test, instance, &truth);
    if (status != EV_OK) return status;
    zaExp *code = truth ? branch->trueCode : branch->falseCode;
    if (instance && instance->status == IS_ACTIVE) {
        if (!code) {
            zaEvalSetNull(result);
            return EV_OK;
        }
        if (code->type == ET_RETURN) {
            zaEvalSetNull(result);
            return zaRunReturn(static_cast<zaExp *>(code->values.pointerValue), instance, result);
        }
        if (code->type == ET_CODE_ARRAY)
            return zaEvalArray(static_cast<slArray *>(code->values.pointerValue), instance, result);
    }
    return zaEvalExp(code, instance, result);
}

// Runs statements in order into `result`; locates a -1 failure once. What
// zaRunStatements does.
__attribute__((always_inline)) inline int zaRunStatementsInline(slArray *statements, zaInstance *instance,
                                                                zaEval *result) {
    if (statements) {
        for (int i = 0; i < statements->count; i++) {
            auto *statement = static_cast<zaExp *>(statements->data[i]);
            if (!statement) continue;
            int status;
            if (statement->type == ET_RETURN && instance) {
                // What zaEvalExp does for a return or an if, one C frame
                // less: they are the statements of most short methods.
                zaEvalSetNull(result);
                status = zaRunReturn(static_cast<zaExp *>(statement->values.pointerValue), instance, result);
            } else if (instance && instance->status == IS_ACTIVE) {
                if (statement->type == ET_IF) {
                    zaEvalSetNull(result);
                    status =
                        zaRunIf(static_cast<zaIfExp *>(statement->values.pointerValue), instance, result);
                } else {
                    // Assignments and calls without the general dispatch.
                    status = zaEvalOperand(statement, instance, result);
                }
            } else {
                status = zaEvalExp(statement, instance, result);
            }
            if (status == EV_OK) {
                // Most statements (ifs, assignments, calls of methods that
                // return nothing) leave null: no release test for it.
                if (result->type != AT_NULL && zaEvalOwnsSomething(result)) zaUnretainEval(result);
                continue;
            }
            if (status == EV_RETURN) return EV_RETURN;
            zaUnretainEval(result);
            zaEvalSetNull(result);
            if (status == EV_FAILED) zaLocateError(zaEngineOf(instance), statement);
            return EV_FAILED_LOCATED;
        }
    }
    zaEvalSetNull(result);
    return EV_OK;
}
