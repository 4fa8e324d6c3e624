// The unary and binary operators of the language. The evaluator (zaEvalExp)
// dispatches ET_BINARY nodes to zaEvalBinaryExp and ET_UNARY nodes to
// zaEvalUnaryExp, which evaluate the operands (OP_AND and OP_OR short-circuit
// on the truth of each side) and apply zaEvalBinaryExpWithEvals or
// zaEvalUnaryExpWithEval to the values.
//
// Ownership: an operator consumes its operands on every path, success or
// failure. Whatever they own (strings, list, data and hash references) is
// released and they are left as owned AT_NULL records, so a caller that
// releases them again does no harm. The result record receives a new value;
// it may be the same record as an operand.
//
// Errors are reported through zaEvalError with the codes 14 (internal), 15
// (type) and 20 (math), or by the value conversions (17, 14) when an operand
// cannot become a number; the operator then answers -1. Two matrix cases
// answer -1 without a message of their own.
#pragma once

#include "lang/expression.h"
#include "lang/zaEval.h"

// Binary operator codes, as stored in an ET_BINARY node.
enum : unsigned char {
    OP_ADD = 1,
    OP_SUB = 2,
    OP_MUL = 3,
    OP_DIV = 4,
    OP_MOD = 5,
    OP_POW = 6,
    OP_EQ = 12,
    OP_NE = 13,
    OP_GT = 14,
    OP_GE = 15,
    OP_LT = 16,
    OP_LE = 17,
    OP_AND = 18,
    OP_OR = 19,
};

// Unary operator codes, as stored in an ET_UNARY node.
enum : unsigned char {
    UOP_NEG = 1,
    UOP_NOT = 2,
};

// The common cases of the integer rules on two 32-bit ints, computed in
// place. False, touching nothing, for whatever needs the general rules: a zero
// or -1 divisor, powers and unknown codes. Where it answers, it gives exactly
// what the integer rules give.
inline bool zaIntFastPath(int op, int a, int b, int *out) {
    const unsigned ua = static_cast<unsigned>(a), ub = static_cast<unsigned>(b);
    switch (op) {
        case OP_ADD:
            *out = static_cast<int>(ua + ub);
            return true;
        case OP_SUB:
            *out = static_cast<int>(ua - ub);
            return true;
        case OP_MUL:
            *out = static_cast<int>(ua * ub);
            return true;
        case OP_DIV:
            if (b == 0 || b == -1) return false;
            *out = a / b;
            return true;
        case OP_MOD:
            if (b == 0 || b == -1) return false;
            *out = a % b;
            return true;
        case OP_EQ:
            *out = a == b;
            return true;
        case OP_NE:
            *out = a != b;
            return true;
        case OP_GT:
            *out = a > b;
            return true;
        case OP_GE:
            *out = a >= b;
            return true;
        case OP_LT:
            *out = a < b;
            return true;
        case OP_LE:
            *out = a <= b;
            return true;
        default:
            return false;
    }
}

// Evaluate an ET_BINARY or ET_UNARY node for the running instance into
// `result`; they answer an evaluation status (1, or the failing status of an
// operand, or -1).
int zaEvalBinaryExp(zaBinaryExp *node, zaInstance *instance, zaEval *result);
int zaEvalUnaryExp(zaUnaryExp *node, zaInstance *instance, zaEval *result);
// zaEvalBinaryExp for a node whose callOperands is kCallBesideCall, for an
// active instance: the left call runs straight into the result, the right one
// into a record of its own, with no C frames between them and the operator
// but this one.
int zaEvalCallBesideCall(zaBinaryExp *node, zaInstance *instance, zaEval *result);
// The rest of a node whose callOperands is kLeafBesideCall once its call ran
// into `result` (`leaf` holds a left leaf, read before the call), for the
// instance active when the node began: what the int fast path of
// zaEvalLeafBesideCall leaves.
int zaApplyBesideIntLeaf(zaBinaryExp *node, zaInstance *instance, int leaf, zaEval *result);

// Applies a binary operator to two evaluated operands. Returns 1 or -1.
int zaEvalBinaryExpWithEvals(zaInstance *instance, int op, zaEval *left, zaEval *right, zaEval *result);

// Applies a unary operator to an evaluated operand. Returns 1 or -1.
int zaEvalUnaryExpWithEval(zaInstance *instance, int op, zaEval *operand, zaEval *result);

// The per-type steps of zaEvalBinaryExpWithEvals, each exactly its branch.
// zaEvalBinaryIntExp works on two AT_INT operands, zaEvalBinaryDoubleExp on two
// AT_DOUBLE operands, zaEvalBinaryStringExp on two strings (OP_EQ and OP_NE),
// zaEvalBinaryVectorExp when one operand is a vector and
// zaEvalBinaryMatrixExp when one is a matrix; zaEvalBinaryEvalListExp
// compares two lists (OP_EQ and OP_NE).
int zaEvalBinaryIntExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance);
int zaEvalBinaryDoubleExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance);
int zaEvalBinaryStringExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance);
int zaEvalBinaryVectorExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance);
int zaEvalBinaryMatrixExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance);
int zaEvalBinaryEvalListExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance);
