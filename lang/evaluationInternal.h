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

// The value of an operator node on two int leaves, read in place for an
// active instance; false for any other node and for what the int fast path
// declines (the general path then evaluates the node: its leaves have no side
// effects).
inline bool zaIntLeavesValue(const zaBinaryExp *node, zaInstance *instance, int *value) {
    return node->intLeaves == kBothIntLeaves && zaIntFastPath(node->op, zaReadIntLeaf(node->left, instance),
                                                              zaReadIntLeaf(node->right, instance), value);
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
