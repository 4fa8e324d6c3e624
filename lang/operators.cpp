// Operators on value records.
//
// zaEvalBinaryExpWithEvals picks the rules by the operand types, in a fixed
// order: two ints, then anything with a matrix, then anything with a vector,
// then string and list equality, and finally numeric promotion (a string
// reads as the double in its text, a list as its element count) into the
// integer or the double rules. Ints wrap in 32-bit two's complement and
// integer division truncates toward zero; doubles follow IEEE arithmetic,
// and their comparisons answer the double 1.0 or 0.0.
//
// Every path ends in `finish`, which releases what the operands still own,
// leaves them AT_NULL and stores the new value in the result. Results are
// built in a local record first, so the result may be an operand.
//
// Two ints or two doubles, the common case, first try a fast path that
// writes the number straight into the result: such operands own nothing, so
// there is nothing to release. It hands zero (and, for ints, -1) divisors,
// int powers and unknown codes to the general rules, so both always agree.
//
// Objects, pointers, data and hashes meet the integer rules by identity: each
// contributes a word naming its record (0 for a null reference), so two
// values are equal exactly when they name the same record, and a reference
// equals 0 when it is null. The words are 64 bits wide because records are;
// arithmetic on them keeps the low 32 bits.
#include "lang/operators.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "lang/evaluationInternal.h"
#include "util/matrix.h"

namespace {

void operatorError(zaInstance *instance, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void operatorError(zaInstance *instance, int code, const char *format, ...) {
    char message[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    zaEvalError(zaEngineOf(instance), code, "%s", message);
}

void releaseOperand(zaEval *value) {
    if (zaEvalOwnsSomething(value)) zaUnretainEval(value);
    zaEvalSetNull(value);
}

// Releases both operands and stores `value` as the result; returns `status`.
int finish(zaEval *left, zaEval *right, zaEval *result, const zaEval &value, int status) {
    releaseOperand(left);
    if (right != left) releaseOperand(right);
    *result = value;
    return status;
}

int fail(zaEval *left, zaEval *right, zaEval *result) {
    return finish(left, right, result, zaNullEval(), EV_FAILED);
}

bool isComparison(int op) {
    return op >= OP_EQ && op <= OP_LE;
}

template <typename T>
bool compare(int op, T a, T b) {
    switch (op) {
        case OP_EQ:
            return a == b;
        case OP_NE:
            return a != b;
        case OP_GT:
            return a > b;
        case OP_GE:
            return a >= b;
        case OP_LT:
            return a < b;
        default:
            return a <= b;
    }
}

// Low 32 bits of a 64-bit result, as two's complement.
int wrap(uint64_t value) {
    return static_cast<int>(static_cast<uint32_t>(value));
}

// The conversion a C cast makes on this platform's hardware: values outside
// the int range, and NaN, become INT_MIN.
int truncateToInt(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
    return static_cast<int>(value);
}

// The integer rules on two words (ints, or identity words of references).
int integerRules(int op, int64_t a, int64_t b, zaEval *left, zaEval *right, zaEval *result,
                 zaInstance *instance) {
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    switch (op) {
        case OP_ADD:
            return finish(left, right, result, zaIntEval(wrap(ua + ub)), EV_OK);
        case OP_SUB:
            return finish(left, right, result, zaIntEval(wrap(ua - ub)), EV_OK);
        case OP_MUL:
            return finish(left, right, result, zaIntEval(wrap(ua * ub)), EV_OK);
        case OP_DIV:
            if (b == 0) {
                operatorError(instance, ERR_MATH, "division by zero error");
                return fail(left, right, result);
            }
            // The most negative value divided by -1 wraps to itself.
            if (b == -1) return finish(left, right, result, zaIntEval(wrap(0 - ua)), EV_OK);
            return finish(left, right, result, zaIntEval(wrap(static_cast<uint64_t>(a / b))), EV_OK);
        case OP_MOD:
            if (b == 0) {
                operatorError(instance, ERR_MATH, "modulus by zero error");
                return fail(left, right, result);
            }
            if (b == -1) return finish(left, right, result, zaIntEval(0), EV_OK);
            return finish(left, right, result, zaIntEval(wrap(static_cast<uint64_t>(a % b))), EV_OK);
        case OP_POW:
            return finish(left, right, result,
                          zaIntEval(truncateToInt(std::pow(static_cast<double>(a), static_cast<double>(b)))),
                          EV_OK);
        default:
            if (isComparison(op))
                return finish(left, right, result, zaIntEval(compare(op, a, b) ? 1 : 0), EV_OK);
            operatorError(instance, ERR_INTERNAL,
                          "unknown binary expression operator (%d) in zaEvalBinaryIntExp", op);
            return fail(left, right, result);
    }
}

// The word a value contributes to the integer rules, or false for a type that
// has none.
bool identityWord(const zaEval *value, int64_t *word) {
    switch (value->type) {
        case AT_NULL:
            *word = 0;
            return true;
        case AT_INT:
            *word = value->values.intValue;
            return true;
        case AT_INSTANCE:
            // The handle, not the record's address: the handles of freed
            // instances that protection keeps all name one record of their
            // class, yet stay distinct. A reference that no longer resolves
            // is null.
            *word = value->values.instanceValue.get()
                        ? static_cast<int64_t>(value->values.instanceValue.handle)
                        : 0;
            return true;
        case AT_POINTER:
            *word = value->values.handleValue;  // the same record always has the same handle
            return true;
        case AT_DATA:
            *word = static_cast<int64_t>(reinterpret_cast<intptr_t>(value->values.dataValue));
            return true;
        case AT_HASH:
            *word = static_cast<int64_t>(reinterpret_cast<intptr_t>(value->values.hashValue));
            return true;
        default:
            return false;
    }
}

const char *textOf(const zaEval *value) {
    return value->values.stringValue ? value->values.stringValue : "";
}

// Replaces a string operand by the double read from its text.
void stringToDouble(zaEval *value) {
    const double number = std::strtod(textOf(value), nullptr);
    zaUnretainEval(value);
    *value = zaDoubleEval(number);
}

// Replaces a list operand by its element count.
void listToCount(zaEval *value) {
    const int count = value->values.listValue ? zaCountEvalList(value->values.listValue) : 0;
    zaUnretainEval(value);
    *value = zaIntEval(count);
}

// Two elements at the same position are equal: OP_EQ applied to copies of
// them, so the lists themselves are never changed; a failing comparison
// counts as unequal.
bool elementsEqual(zaInstance *instance, const zaEval *x, const zaEval *y) {
    zaEval left, right, outcome;
    zaCopyEval(x, &left);
    zaCopyEval(y, &right);
    zaEvalSetNull(&outcome);
    const bool equal = zaEvalBinaryExpWithEvals(instance, OP_EQ, &left, &right, &outcome) == EV_OK &&
                       ((outcome.type == AT_INT && outcome.values.intValue != 0) ||
                        (outcome.type == AT_DOUBLE && outcome.values.doubleValue != 0.0));
    zaUnretainEval(&outcome);
    return equal;
}

// Nested lists are compared with an explicit stack of the pairs still being
// walked, so any depth of nesting compares without growing the process
// stack. A pair met again while it is still on that stack (lists that contain
// themselves) counts as equal, so the comparison ends, and answers what it
// would for the lists unrolled. The first unequal pair at any depth makes the
// whole comparison unequal.
bool listsEqual(zaInstance *instance, const zaEvalList *a, const zaEvalList *b) {
    using ListPair = std::pair<const zaEvalList *, const zaEvalList *>;
    struct OpenPair {
        ListPair lists;
        const zaEvalListEntry *x, *y;  // the elements being compared
    };
    std::vector<OpenPair> open;
    std::set<ListPair> beingCompared;
    enum class Start { kEqual, kUnequal, kOpened };
    auto begin = [&](const zaEvalList *p, const zaEvalList *q) {
        if (p == q) return Start::kEqual;
        const int countP = zaCountEvalList(p), countQ = zaCountEvalList(q);
        if (countP != countQ) return Start::kUnequal;
        if (countP == 0) return Start::kEqual;
        if (!beingCompared.emplace(p, q).second) return Start::kEqual;
        open.push_back({{p, q}, p->start, q->start});
        return Start::kOpened;
    };
    const Start top = begin(a, b);
    if (top != Start::kOpened) return top == Start::kEqual;
    while (!open.empty()) {
        OpenPair &pair = open.back();
        if (!pair.x || !pair.y) {
            beingCompared.erase(pair.lists);
            open.pop_back();
            if (!open.empty()) {
                open.back().x = open.back().x->next;
                open.back().y = open.back().y->next;
            }
            continue;
        }
        const zaEval &x = pair.x->value, &y = pair.y->value;
        if (x.type == AT_LIST && y.type == AT_LIST) {
            const Start inner = begin(x.values.listValue, y.values.listValue);
            if (inner == Start::kUnequal) return false;
            if (inner == Start::kOpened) continue;
        } else if (!elementsEqual(instance, &x, &y)) {
            return false;
        }
        open.back().x = open.back().x->next;
        open.back().y = open.back().y->next;
    }
    return true;
}

// out = s * M
slMatrix scaled(const slMatrix &m, double s) {
    slMatrix out;
    slMatrixMulScalar(&m, s, &out);
    return out;
}

// The inverse of m; a matrix without one gives NaN elements, as a division by
// zero does.
slMatrix inverse(const slMatrix &m) {
    slMatrix out;
    if (slMatrixInvert(&m, &out) != 0) {
        for (double &e : out.m) e = NAN;
    }
    return out;
}

// The common cases of the integer and double rules, computed straight into
// the result: two ints or two doubles own nothing, so there is nothing to
// release. They answer false, touching nothing, for whatever needs the
// general rules: a zero (or, for ints, -1) divisor, int powers and unknown
// codes.
inline bool intFastPath(int op, int a, int b, zaEval *result) {
    int value;
    if (!zaIntFastPath(op, a, b, &value)) return false;
    result->type = AT_INT;
    result->borrowed = 0;
    result->values.intValue = value;
    return true;
}

inline bool doubleFastPath(int op, double a, double b, zaEval *result) {
    double value;
    switch (op) {
        case OP_ADD:
            value = a + b;
            break;
        case OP_SUB:
            value = a - b;
            break;
        case OP_MUL:
            value = a * b;
            break;
        case OP_DIV:
            if (b == 0.0) return false;
            value = a / b;
            break;
        case OP_EQ:
            value = a == b ? 1.0 : 0.0;
            break;
        case OP_NE:
            value = a != b ? 1.0 : 0.0;
            break;
        case OP_GT:
            value = a > b ? 1.0 : 0.0;
            break;
        case OP_GE:
            value = a >= b ? 1.0 : 0.0;
            break;
        case OP_LT:
            value = a < b ? 1.0 : 0.0;
            break;
        case OP_LE:
            value = a <= b ? 1.0 : 0.0;
            break;
        default:
            return false;
    }
    result->type = AT_DOUBLE;
    result->borrowed = 0;
    result->values.doubleValue = value;
    return true;
}

// Two ints or two doubles through the fast paths; false for everything else.
inline bool numbersFastPath(int op, const zaEval *left, const zaEval *right, zaEval *result) {
    if (left->type == AT_INT && right->type == AT_INT)
        return intFastPath(op, left->values.intValue, right->values.intValue, result);
    if (left->type == AT_DOUBLE && right->type == AT_DOUBLE)
        return doubleFastPath(op, left->values.doubleValue, right->values.doubleValue, result);
    return false;
}

}  // namespace

int zaEvalBinaryIntExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance) {
    return integerRules(op, left->values.intValue, right->values.intValue, left, right, result, instance);
}

int zaEvalBinaryDoubleExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance) {
    const double a = left->values.doubleValue, b = right->values.doubleValue;
    switch (op) {
        case OP_ADD:
            return finish(left, right, result, zaDoubleEval(a + b), EV_OK);
        case OP_SUB:
            return finish(left, right, result, zaDoubleEval(a - b), EV_OK);
        case OP_MUL:
            return finish(left, right, result, zaDoubleEval(a * b), EV_OK);
        case OP_DIV:
            if (b == 0.0) {
                operatorError(instance, ERR_MATH, "Division by zero error");
                return fail(left, right, result);
            }
            return finish(left, right, result, zaDoubleEval(a / b), EV_OK);
        case OP_MOD:
            if (b == 0.0) {
                operatorError(instance, ERR_MATH, "Modulus by zero error");
                return fail(left, right, result);
            }
            return finish(left, right, result, zaDoubleEval(std::fmod(a, b)), EV_OK);
        case OP_POW:
            return finish(left, right, result, zaDoubleEval(std::pow(a, b)), EV_OK);
        default:
            if (isComparison(op))
                return finish(left, right, result, zaDoubleEval(compare(op, a, b) ? 1.0 : 0.0), EV_OK);
            operatorError(instance, ERR_INTERNAL,
                          "unknown binary expression operator (%d) in zaEvalBinaryDoubleExp", op);
            return fail(left, right, result);
    }
}

int zaEvalBinaryStringExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance) {
    const int order = std::strcmp(textOf(left), textOf(right));
    if (op == OP_EQ) return finish(left, right, result, zaIntEval(order == 0 ? 1 : 0), EV_OK);
    if (op == OP_NE) return finish(left, right, result, zaIntEval(order), EV_OK);
    operatorError(instance, ERR_INTERNAL, "unknown binary expression operator (%d) in zaEvalBinaryStringExp",
                  op);
    return fail(left, right, result);
}

int zaEvalBinaryEvalListExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance) {
    if (op != OP_EQ && op != OP_NE) {
        operatorError(instance, ERR_INTERNAL,
                      "unknown binary expression operator (%d) in zaEvalBinaryEvalListExp", op);
        return fail(left, right, result);
    }
    const bool equal = listsEqual(instance, left->values.listValue, right->values.listValue);
    return finish(left, right, result, zaIntEval((op == OP_EQ) == equal ? 1 : 0), EV_OK);
}

int zaEvalBinaryVectorExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance) {
    if (op != OP_MUL && op != OP_DIV) {
        if (left->type != AT_VECTOR || right->type != AT_VECTOR) {
            operatorError(instance, ERR_TYPE,
                          "expected type \"vector\" for vector binary operation evaluation");
            return fail(left, right, result);
        }
        const slVector &a = left->values.vectorValue, &b = right->values.vectorValue;
        slVector out;
        switch (op) {
            case OP_ADD:
                slVectorAdd(&a, &b, &out);
                return finish(left, right, result, zaVectorEval(out), EV_OK);
            case OP_SUB:
                slVectorSub(&a, &b, &out);
                return finish(left, right, result, zaVectorEval(out), EV_OK);
            case OP_EQ:
                return finish(left, right, result, zaIntEval(a.x == b.x && a.y == b.y && a.z == b.z ? 1 : 0),
                              EV_OK);
            default:
                operatorError(instance, ERR_INTERNAL,
                              "unknown binary expression operator (%d) in zaEvalBinaryVectorExp", op);
                return fail(left, right, result);
        }
    }

    const bool vectorOnLeft = left->type == AT_VECTOR;
    zaEval *vector = vectorOnLeft ? left : right;
    zaEval *scalar = vectorOnLeft ? right : left;
    if (scalar->type != AT_DOUBLE && zaToDouble(scalar, scalar, instance) != EV_OK) {
        if (vectorOnLeft && op == OP_MUL) {
            operatorError(
                instance, ERR_TYPE,
                "expected type \"double\" for right expression in vector multiplication evaluation");
        } else if (op == OP_MUL) {
            operatorError(instance, ERR_TYPE,
                          "expected type \"vector\" for left expression in vector multiplication evaluation");
        } else {
            operatorError(instance, ERR_TYPE,
                          "expected type \"vector\" for left expression in vector division evaluation");
        }
        return fail(left, right, result);
    }
    const double s = scalar->values.doubleValue;
    slVector out;
    if (op == OP_MUL) {
        slVectorMul(&vector->values.vectorValue, s, &out);
    } else {
        if (s == 0.0) {
            operatorError(instance, ERR_MATH, "division by zero error in vector division");
            return fail(left, right, result);
        }
        slVectorMul(&vector->values.vectorValue, 1.0 / s, &out);
    }
    return finish(left, right, result, zaVectorEval(out), EV_OK);
}

int zaEvalBinaryMatrixExp(int op, zaEval *left, zaEval *right, zaEval *result, zaInstance *instance) {
    if (left->type == AT_MATRIX && right->type == AT_MATRIX) {
        const slMatrix &a = *left->values.matrixValue, &b = *right->values.matrixValue;
        slMatrix out{};
        switch (op) {
            case OP_ADD:
                for (int i = 0; i < 9; i++) out.m[i] = a.m[i] + b.m[i];
                return finish(left, right, result, zaMatrixEval(out), EV_OK);
            case OP_SUB:
                for (int i = 0; i < 9; i++) out.m[i] = a.m[i] - b.m[i];
                return finish(left, right, result, zaMatrixEval(out), EV_OK);
            case OP_MUL:
                slMatrixMulMatrix(&a, &b, &out);
                return finish(left, right, result, zaMatrixEval(out), EV_OK);
            case OP_DIV: {
                const slMatrix divisor = inverse(b);
                slMatrixMulMatrix(&a, &divisor, &out);
                return finish(left, right, result, zaMatrixEval(out), EV_OK);
            }
            case OP_EQ:
                return finish(left, right, result, zaIntEval(slMatrixCompare(&a, &b)), EV_OK);
            case OP_NE:
                return finish(left, right, result, zaIntEval(slMatrixCompare(&a, &b) ? 0 : 1), EV_OK);
            default:
                operatorError(instance, ERR_INTERNAL, "invalid matrix binary operator (%d)", op);
                return fail(left, right, result);
        }
    }

    if (left->type == AT_VECTOR || right->type == AT_VECTOR) {
        if (op != OP_MUL) return fail(left, right, result);
        slVector out;
        if (left->type == AT_MATRIX) {
            slVectorXform(left->values.matrixValue, &right->values.vectorValue, &out);
        } else {
            // v . M is the transpose of M applied to v.
            slVectorInvXform(right->values.matrixValue, &left->values.vectorValue, &out);
        }
        return finish(left, right, result, zaVectorEval(out), EV_OK);
    }

    const bool matrixOnLeft = left->type == AT_MATRIX;
    zaEval *matrix = matrixOnLeft ? left : right;
    zaEval *scalar = matrixOnLeft ? right : left;
    if (scalar->type != AT_DOUBLE && zaToDouble(scalar, scalar, instance) != EV_OK)
        return fail(left, right, result);
    const double s = scalar->values.doubleValue;
    const slMatrix &m = *matrix->values.matrixValue;
    if (op == OP_MUL) return finish(left, right, result, zaMatrixEval(scaled(m, s)), EV_OK);
    if (op == OP_DIV) {
        const slMatrix out = matrixOnLeft ? scaled(m, 1.0 / s) : scaled(inverse(m), s);
        return finish(left, right, result, zaMatrixEval(out), EV_OK);
    }
    return fail(left, right, result);
}

int zaEvalBinaryExpWithEvals(zaInstance *instance, int op, zaEval *left, zaEval *right, zaEval *result) {
    zaEval number;
    if (numbersFastPath(op, left, right, &number)) {
        // The operands are consumed like on every other path; the result may
        // be one of them.
        zaEvalSetNull(left);
        zaEvalSetNull(right);
        result->type = number.type;
        result->borrowed = 0;
        std::memcpy(&result->values, &number.values, sizeof(double));
        return EV_OK;
    }
    if (left->type == AT_INT && right->type == AT_INT)
        return zaEvalBinaryIntExp(op, left, right, result, instance);
    if (left->type == AT_MATRIX || right->type == AT_MATRIX)
        return zaEvalBinaryMatrixExp(op, left, right, result, instance);
    if (left->type == AT_VECTOR || right->type == AT_VECTOR)
        return zaEvalBinaryVectorExp(op, left, right, result, instance);

    const bool equality = op == OP_EQ || op == OP_NE;
    if (equality && left->type == AT_STRING && right->type == AT_STRING)
        return zaEvalBinaryStringExp(op, left, right, result, instance);
    if (equality && left->type == AT_LIST && right->type == AT_LIST)
        return zaEvalBinaryEvalListExp(op, left, right, result, instance);

    for (zaEval *operand : {left, right}) {
        if (operand->type == AT_STRING)
            stringToDouble(operand);
        else if (operand->type == AT_LIST)
            listToCount(operand);
    }

    if (left->type != AT_DOUBLE && right->type != AT_DOUBLE) {
        int64_t a = 0, b = 0;
        for (const zaEval *operand : {left, right}) {
            int64_t ignored;
            if (!identityWord(operand, &ignored)) {
                operatorError(instance, ERR_INTERNAL,
                              "unknown expression type (%d) in zaEvalBinaryExpWithEvals", operand->type);
                return fail(left, right, result);
            }
        }
        identityWord(left, &a);
        identityWord(right, &b);
        return integerRules(op, a, b, left, right, result, instance);
    }

    for (zaEval *operand : {left, right}) {
        if (operand->type != AT_DOUBLE && zaToDouble(operand, operand, instance) != EV_OK)
            return fail(left, right, result);
    }
    return zaEvalBinaryDoubleExp(op, left, right, result, instance);
}

int zaEvalUnaryExpWithEval(zaInstance *instance, int op, zaEval *operand, zaEval *result) {
    if (operand->type == AT_STRING) stringToDouble(operand);

    if (op == UOP_NOT) {
        zaEval truth;
        zaEvalSetNull(&truth);
        if (zaEvalTruth(operand, &truth, instance) != EV_OK) return fail(operand, operand, result);
        return finish(operand, operand, result, zaIntEval(truth.values.intValue ? 0 : 1), EV_OK);
    }
    if (op != UOP_NEG) {
        operatorError(instance, ERR_INTERNAL, "unknown unary operator (%d) in zaEvalUnaryExp", op);
        return fail(operand, operand, result);
    }

    switch (operand->type) {
        case AT_INT:
            return finish(operand, operand, result,
                          zaIntEval(wrap(0 - static_cast<uint64_t>(operand->values.intValue))), 1);
        case AT_DOUBLE:
            return finish(operand, operand, result, zaDoubleEval(-operand->values.doubleValue), EV_OK);
        case AT_VECTOR: {
            slVector out;
            slVectorMul(&operand->values.vectorValue, -1.0, &out);
            return finish(operand, operand, result, zaVectorEval(out), EV_OK);
        }
        case AT_LIST:
        case AT_INSTANCE:
        case AT_POINTER:
            operatorError(instance, ERR_TYPE,
                          "type \"%s\" unexpected during evaluation of unary operator \"-\"",
                          zaTypeName(operand->type));
            return fail(operand, operand, result);
        default:
            operatorError(instance, ERR_INTERNAL, "unknown expression type (%d) in zaEvalUnaryExp",
                          operand->type);
            return fail(operand, operand, result);
    }
}

namespace {

// Evaluates a side of a logical operator and takes its truth.
int truthOfSide(zaExp *side, zaInstance *instance, bool *truth) {
    zaEval value, test;
    zaEvalSetNull(&test);
    const int status = zaEvalExp(side, instance, &value);
    if (status != EV_OK) {
        zaUnretainEval(&value);
        return status;
    }
    const int tested = zaEvalTruth(&value, &test, instance);
    zaUnretainEval(&value);
    if (tested != EV_OK) return EV_FAILED;
    *truth = test.values.intValue != 0;
    return EV_OK;
}

// OP_AND and OP_OR: the right side runs only when the left does not decide.
__attribute__((noinline)) int evalLogical(zaBinaryExp *node, zaInstance *instance, zaEval *result) {
    const bool decidingTruth = node->op == OP_OR;
    bool truth = false;
    int status = truthOfSide(node->left, instance, &truth);
    if (status != EV_OK) return status;
    if (truth != decidingTruth) {
        status = truthOfSide(node->right, instance, &truth);
        if (status != EV_OK) return status;
    }
    *result = zaIntEval(truth ? 1 : 0);
    return EV_OK;
}

__attribute__((noinline)) int releaseFailedOperands(zaEval *left, zaEval *right, int status) {
    zaUnretainEval(left);
    if (right) zaUnretainEval(right);
    return status;
}

// An operand of an operator node without int leaves, most often a call
// (`(self f x) + (self f y)`): for an active instance a call goes straight
// to its evaluator, as zaEvalOperand would send it; the rest goes through it.
inline int evalOperatorOperand(zaExp *node, zaInstance *instance, zaEval *result) {
    if (node && node->type == ET_METHOD && instance && instance->status == IS_ACTIVE) {
        zaEvalSetNull(result);
        return zaEvalMethodCall(static_cast<zaMethodExp *>(node->values.pointerValue), instance, result);
    }
    return zaEvalOperand(node, instance, result);
}

// Applies the operator to its operand records: the number fast paths first,
// then the rules.
inline int applyToRecords(zaBinaryExp *node, zaInstance *instance, zaEval *left, zaEval *right,
                          zaEval *result) {
    if (numbersFastPath(node->op, left, right, result)) return EV_OK;
    return zaEvalBinaryExpWithEvals(instance, node->op, left, right, result);
}

// The rest of an operator with one int leaf once its other operand ran into
// `other`: a right leaf is read now (evaluated as any operand is, for its
// message, when the left operand released the instance), and an int goes
// straight to the int fast path.
inline int applyBesideIntLeaf(zaBinaryExp *node, zaInstance *instance, int leaf, zaEval *other,
                              zaEval *result) {
    const bool leafOnLeft = node->intLeaves == kLeftIntLeaf;
    if (!leafOnLeft) {
        if (__builtin_expect(instance->status != IS_ACTIVE, 0)) {
            zaEval right;
            int status = zaEvalOperand(node->right, instance, &right);
            if (status != EV_OK) return releaseFailedOperands(other, &right, status);
            return applyToRecords(node, instance, other, &right, result);
        }
        leaf = zaReadIntLeaf(node->rightLeaf, instance);
    }
    if (other->type == AT_INT) {
        const int a = leafOnLeft ? leaf : other->values.intValue;
        const int b = leafOnLeft ? other->values.intValue : leaf;
        if (intFastPath(node->op, a, b, result)) return EV_OK;
    }
    zaEval leafValue = zaIntEval(leaf);
    return leafOnLeft ? zaEvalBinaryExpWithEvals(instance, node->op, &leafValue, other, result)
                      : zaEvalBinaryExpWithEvals(instance, node->op, other, &leafValue, result);
}

// A node with one int leaf: the leaf is read in place, at its turn (the left
// one before the right operand runs, the right one after the left operand
// ran).
int evalWithOneIntLeaf(zaBinaryExp *node, zaInstance *instance, zaEval *result) {
    const bool leafOnLeft = node->intLeaves == kLeftIntLeaf;
    int leaf = 0;
    zaEval other;
    if (leafOnLeft) leaf = zaReadIntLeaf(node->leftLeaf, instance);
    // The other operand is most often a call (`1 + (self f x)`) or another
    // operator: straight to its evaluator, as zaEvalOperand would go for the
    // active instance.
    zaExp *otherNode = leafOnLeft ? node->right : node->left;
    int status;
    if (otherNode && otherNode->type == ET_METHOD) {
        zaEvalSetNull(&other);
        status =
            zaEvalMethodCall(static_cast<zaMethodExp *>(otherNode->values.pointerValue), instance, &other);
    } else if (otherNode && otherNode->type == ET_BINARY) {
        status =
            zaEvalBinaryExp(static_cast<zaBinaryExp *>(otherNode->values.pointerValue), instance, &other);
    } else {
        status = zaEvalOperand(otherNode, instance, &other);
    }
    if (__builtin_expect(status != EV_OK, 0)) return releaseFailedOperands(&other, nullptr, status);
    return applyBesideIntLeaf(node, instance, leaf, &other, result);
}

// An operator node marked kCallBesideCall, for an active instance: the left
// call runs straight into `result`, the right one into a record of its own
// (as any operand does when the left call released the instance), and two
// ints meet through the int fast path; anything else goes to the operator
// rules. What zaEvalBinaryExp gives, with no C frames of the operator's own.
inline int callBesideCall(zaBinaryExp *node, zaInstance *instance, zaEval *result) {
    zaEvalSetNull(result);
    int status =
        zaEvalMethodCall(static_cast<zaMethodExp *>(node->left->values.pointerValue), instance, result);
    zaEval right;
    if (__builtin_expect(status == EV_OK, 1)) {
        if (__builtin_expect(instance->status == IS_ACTIVE, 1)) {
            zaEvalSetNull(&right);
            status = zaEvalMethodCall(static_cast<zaMethodExp *>(node->right->values.pointerValue), instance,
                                      &right);
        } else {
            status = zaEvalOperand(node->right, instance, &right);
        }
        if (__builtin_expect(status != EV_OK, 0)) zaUnretainEval(&right);
    }
    if (__builtin_expect(status != EV_OK, 0)) {
        zaUnretainEval(result);
        zaEvalSetNull(result);
        return status;
    }
    if (result->type == AT_INT && right.type == AT_INT &&
        zaIntFastPath(node->op, result->values.intValue, right.values.intValue, &result->values.intValue)) {
        result->borrowed = 0;
        return EV_OK;
    }
    return zaEvalBinaryExpWithEvals(instance, node->op, result, &right, result);
}

// Every operator node but the int-leaf fast path: operands evaluated into
// records, then the rules.
__attribute__((noinline)) int evalBinaryInRecords(zaBinaryExp *node, zaInstance *instance, zaEval *result) {
    zaEvalSetNull(result);
    if (__builtin_expect(node->op == OP_AND || node->op == OP_OR, 0))
        return evalLogical(node, instance, result);
    if ((node->intLeaves == kLeftIntLeaf || node->intLeaves == kRightIntLeaf) && instance &&
        instance->status == IS_ACTIVE)
        return evalWithOneIntLeaf(node, instance, result);
    zaEval left, right;
    int status = evalOperatorOperand(node->left, instance, &left);
    if (__builtin_expect(status != EV_OK, 0)) return releaseFailedOperands(&left, nullptr, status);
    status = evalOperatorOperand(node->right, instance, &right);
    if (__builtin_expect(status != EV_OK, 0)) return releaseFailedOperands(&left, &right, status);
    return applyToRecords(node, instance, &left, &right, result);
}

}  // namespace

int zaEvalBinaryExp(zaBinaryExp *node, zaInstance *instance, zaEval *result) {
    // Two int leaves need no operand records; what the int fast path
    // declines takes the general path (the leaves have no side effects).
    int value;
    if (instance && instance->status == IS_ACTIVE && zaIntLeavesValue(node, instance, &value)) {
        result->type = AT_INT;
        result->borrowed = 0;
        result->values.intValue = value;
        return EV_OK;
    }
    return evalBinaryInRecords(node, instance, result);
}

int zaEvalCallBesideCall(zaBinaryExp *node, zaInstance *instance, zaEval *result) {
    return callBesideCall(node, instance, result);
}

int zaApplyBesideIntLeaf(zaBinaryExp *node, zaInstance *instance, int leaf, zaEval *result) {
    zaEval other = *result;
    return applyBesideIntLeaf(node, instance, leaf, &other, result);
}

int zaEvalUnaryExp(zaUnaryExp *node, zaInstance *instance, zaEval *result) {
    const int status = zaEvalExp(node->exp, instance, result);
    if (status != EV_OK) return status;
    return zaEvalUnaryExpWithEval(instance, node->op, result, result);
}
