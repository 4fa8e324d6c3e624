/*
 * Runs the interpreter's binary and unary operators on small hand-built values and checks the
 * status, the result's type and value, the printed messages and the engine's error code. Builders
 * make fresh operands, a fixture supplies a minimal instance linked to an engine, and a global
 * string collects what the error path prints. Tables of cases cover ordinary results and failures,
 * and later tests build expression nodes and evaluate them through zaEvalExp. Two sweeps run
 * operator codes 0 to 20: one compares the number shortcuts with the per-type rules, the other
 * pairs up the operand kinds. Throughout, an operator call consumes its operands and leaves the
 * result for the caller to release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "lang/data.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "lang/object.h"
#include "lang/operators.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

namespace {

// ---- value builders ----

zaEval nullValue() {
    return zaNullEval();
}
zaEval I(int i) {
    return zaIntEval(i);
}
zaEval D(double d) {
    return zaDoubleEval(d);
}
zaEval V(double x, double y, double z) {
    return zaVectorEval({x, y, z});
}

// An owned string: the operator must free it.
zaEval S(const char *text) {
    zaEval v = nullValue();
    // Only the type and the pointer are set here, so the ownership flag stays as zaNullEval left
    // it; a borrowed string has to set the flag itself.
    v.type = AT_STRING;
    v.values.stringValue = static_cast<char *>(slMalloc(std::strlen(text) + 1));
    std::strcpy(v.values.stringValue, text);
    return v;
}

// Elements are given row by row: with 1 to 9, the first row is 1, 2, 3. At most nine may be
// passed, because the copy does not check the size of the array.
zaEval M(std::initializer_list<double> elements) {
    // Zeroed first, so a list shorter than nine leaves the remaining elements at 0.
    slMatrix m{};
    std::copy(elements.begin(), elements.end(), m.m);
    return zaMatrixEval(m);
}

// An owned list reference holding copies of the given values (which are then released).
zaEval L(std::initializer_list<zaEval> elements) {
    zaEval v = nullValue();
    v.type = AT_LIST;
    // A new list starts with one reference, which belongs to the returned value.
    v.values.listValue = zaNewEvalList();
    for (zaEval e : elements) {
        zaEvalListAppend(v.values.listValue, &e);
        // The list keeps its own copy, so the reference that came in with the argument is dropped
        // here. Without this, a string or inner list passed to L would leak.
        zaUnretainEval(&e);
    }
    return v;
}

zaEval pointer(void *p) {
    zaEval v = nullValue();
    v.type = AT_POINTER;
    // The value stores a handle made from the address, not the address itself. Two calls with the
    // same address must give values that compare equal, and a null address must compare equal to
    // 0.
    v.values.handleValue = slHandleOf(SK_POINTER, p);
    return v;
}

// ---- a running instance whose engine receives the errors ----

std::string gMessages;
// A free function cannot reach the fixture, so the text goes to a global. It appends, which lets a
// test see several messages from one call and check their order.
void capture(const char *text) {
    gMessages += text;
}

// Builds the smallest chain an operator needs in order to run and report an error. Handles and
// variable storage are not set up here; a test that needs them sets them and resets them before it
// ends.
class Operators : public testing::Test {
protected:
    void SetUp() override {
        engine = static_cast<oxEngine *>(slMalloc(sizeof(oxEngine)));
        object = static_cast<zaObject *>(slMalloc(sizeof(zaObject)));
        // Operators receive only the instance, so the engine whose errorType the tests read has to
        // be reachable as instance->object->engine.
        object->engine = engine;
        instance = static_cast<zaInstance *>(slMalloc(sizeof(zaInstance)));
        instance->object = object;
        instance->status = IS_ACTIVE;
        // The buffer is global and outlives each fixture, so text left by an earlier test would
        // otherwise show up in this one.
        gMessages.clear();
        slSetMessageCallbackFunction(capture);
    }
    void TearDown() override {
        // Put back the default receiver, so messages printed after this test no longer land in
        // gMessages.
        slSetMessageCallbackFunction(slStderrMessageCallback);
        slFree(instance);
        slFree(object);
        slFree(engine);
    }

    // The first line of what was printed since the last call.
    std::string firstMessageLine() {
        // Without a newline, find returns npos and substr takes the whole text; an empty buffer
        // gives an empty line. Clearing afterwards also drops any further lines, so the next call
        // sees only new output.
        std::string line = gMessages.substr(0, gMessages.find('\n'));
        gMessages.clear();
        return line;
    }

    oxEngine *engine = nullptr;
    zaObject *object = nullptr;
    zaInstance *instance = nullptr;
};

// Compares by the expected type. Types without a case below, such as strings and lists, get only
// the type check, so a table row expecting one of them would not have its contents verified.
void expectSame(const zaEval &actual, const zaEval &expected, const std::string &what) {
    SCOPED_TRACE(what);
    // The type must match before a member of values is read. A failed ASSERT leaves only this
    // helper, so the calling loop still releases its result and goes on to the next case.
    ASSERT_EQ(actual.type, expected.type);
    switch (expected.type) {
        case AT_INT:
            EXPECT_EQ(actual.values.intValue, expected.values.intValue);
            break;
        case AT_DOUBLE:
            // NaN is not equal to itself, so an ordinary comparison would fail even when the
            // result is right.
            if (std::isnan(expected.values.doubleValue)) {
                EXPECT_TRUE(std::isnan(actual.values.doubleValue));
            } else {
                // Allows a few units of rounding in the last place and treats -0.0 and 0.0 as
                // equal. Exact bits are compared in the fast path test instead.
                EXPECT_DOUBLE_EQ(actual.values.doubleValue, expected.values.doubleValue);
            }
            break;
        case AT_VECTOR:
            EXPECT_DOUBLE_EQ(actual.values.vectorValue.x, expected.values.vectorValue.x);
            EXPECT_DOUBLE_EQ(actual.values.vectorValue.y, expected.values.vectorValue.y);
            EXPECT_DOUBLE_EQ(actual.values.vectorValue.z, expected.values.vectorValue.z);
            break;
        case AT_MATRIX:
            // Matrix results may come from an inverse, whose rounding can exceed what
            // EXPECT_DOUBLE_EQ accepts near zero, so a fixed tolerance is used.
            for (int i = 0; i < 9; i++)
                EXPECT_NEAR(actual.values.matrixValue->m[i], expected.values.matrixValue->m[i], 1e-12) << i;
            break;
        default:
            break;
    }
}

// The operands are functions because the operator consumes them: each run builds new ones. The
// expected value is built once with the table, so a matrix there owns memory that the test must
// release at the end.
struct BinaryCase {
    const char *name;
    int op;
    std::function<zaEval()> left, right;
    zaEval expected;
};

TEST_F(Operators, BinaryArithmeticTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integer rules in the first rows: division truncates toward zero, so -7 / 2 is -3, and the
    // remainder takes the sign of the left side, so -7 % 2 is -1 and 7 % -2 is 1. Overflow wraps
    // to 32 bits: 65536 * 65536 is 2^32, which leaves 0. One double operand makes the result a
    // double, comparisons included, so 1 == 1.0 gives 1.0 rather than the int 1.
    const BinaryCase cases[] = {
        // integers
        {"7 / 2", OP_DIV, [] { return I(7); }, [] { return I(2); }, I(3)},
        {"-7 / 2", OP_DIV, [] { return I(-7); }, [] { return I(2); }, I(-3)},
        {"-7 % 2", OP_MOD, [] { return I(-7); }, [] { return I(2); }, I(-1)},
        {"7 % -2", OP_MOD, [] { return I(7); }, [] { return I(-2); }, I(1)},
        {"2 ^ 10", OP_POW, [] { return I(2); }, [] { return I(10); }, I(1024)},
        {"2 ^ -1", OP_POW, [] { return I(2); }, [] { return I(-1); }, I(0)},
        {"-2 ^ 3", OP_POW, [] { return I(-2); }, [] { return I(3); }, I(-8)},
        {"int add wraps", OP_ADD, [] { return I(2147483647); }, [] { return I(1); }, I(-2147483647 - 1)},
        {"int mul wraps", OP_MUL, [] { return I(65536); }, [] { return I(65536); }, I(0)},
        {"min / -1", OP_DIV, [] { return I(-2147483647 - 1); }, [] { return I(-1); }, I(-2147483647 - 1)},
        {"min % -1", OP_MOD, [] { return I(-2147483647 - 1); }, [] { return I(-1); }, I(0)},
        {"3 - 5", OP_SUB, [] { return I(3); }, [] { return I(5); }, I(-2)},
        {"3 < 5", OP_LT, [] { return I(3); }, [] { return I(5); }, I(1)},
        {"3 >= 5", OP_GE, [] { return I(3); }, [] { return I(5); }, I(0)},
        {"5 <= 5", OP_LE, [] { return I(5); }, [] { return I(5); }, I(1)},
        {"5 != 5", OP_NE, [] { return I(5); }, [] { return I(5); }, I(0)},
        // doubles and promotion
        {"7.0 / 2", OP_DIV, [] { return D(7); }, [] { return I(2); }, D(3.5)},
        {"2.0 ^ -1", OP_POW, [] { return D(2); }, [] { return I(-1); }, D(0.5)},
        {"1 == 1.0", OP_EQ, [] { return I(1); }, [] { return D(1); }, D(1.0)},
        {"1 > 1.5", OP_GT, [] { return I(1); }, [] { return D(1.5); }, D(0.0)},
        {"-7.5 % 2", OP_MOD, [] { return D(-7.5); }, [] { return I(2); }, D(-1.5)},
        {"NaN == NaN", OP_EQ, [nan] { return D(nan); }, [nan] { return D(nan); }, D(0.0)},
        {"NaN != 1", OP_NE, [nan] { return D(nan); }, [] { return D(1); }, D(1.0)},
        {"NaN < 1", OP_LT, [nan] { return D(nan); }, [] { return D(1); }, D(0.0)},
        // strings read as numbers
        {"'3' + 4", OP_ADD, [] { return S("3"); }, [] { return I(4); }, D(7.0)},
        {"'1.5' + '2.25'", OP_ADD, [] { return S("1.5"); }, [] { return S("2.25"); }, D(3.75)},
        {"'abc' * 2", OP_MUL, [] { return S("abc"); }, [] { return I(2); }, D(0.0)},
        {"'a' < 'b' reads numbers", OP_LT, [] { return S("1"); }, [] { return S("2"); }, D(1.0)},
        {"'x' == 'x'", OP_EQ, [] { return S("x"); }, [] { return S("x"); }, I(1)},
        {"'x' == 'y'", OP_EQ, [] { return S("x"); }, [] { return S("y"); }, I(0)},
        {"'x' != 'x'", OP_NE, [] { return S("x"); }, [] { return S("x"); }, I(0)},
        // lists
        {"{1,2,3} == 3", OP_EQ,
         [] {
             // Next to a number, a list reads as its element count: three elements equal 3.
             return L({I(1), I(2), I(3)});
         },
         [] { return I(3); }, I(1)},
        {"{1,2} + 1.5", OP_ADD,
         [] {
             // The count 2 is promoted to 2.0 because the other side is a double, and 2.0 + 1.5
             // gives 3.5.
             return L({I(1), I(2)});
         },
         [] { return D(1.5); }, D(3.5)},
        {"{} == {}", OP_EQ, [] { return L({}); }, [] { return L({}); }, I(1)},
        {"{} != {}", OP_NE, [] { return L({}); }, [] { return L({}); }, I(0)},
        {"{'a', 2} == {'a', 2.0}", OP_EQ,
         [] {
             // List equality goes element by element under the usual promotion, so the int 2 here
             // matches the double 2.0 on the other side. The answer is still an int.
             return L({S("a"), I(2)});
         },
         [] {
             return L({S("a"), D(2)});
         },
         I(1)},
        {"{'a'} == {'b'}", OP_EQ, [] { return L({S("a")}); }, [] { return L({S("b")}); }, I(0)},
        {"{1} == {1, 2}", OP_EQ, [] { return L({I(1)}); },
         [] {
             // The first elements match, but the lengths differ, and that alone makes the lists
             // unequal.
             return L({I(1), I(2)});
         },
         I(0)},
        {"nested lists", OP_EQ,
         [] {
             // The inner lists on the two sides are separate objects with the same contents, so a
             // comparison by identity would give 0 here.
             return L({L({I(1)}), I(2)});
         },
         [] {
             return L({L({I(1)}), I(2)});
         },
         I(1)},
        {"nested lists differ", OP_NE, [] { return L({L({I(1)})}); }, [] { return L({L({I(2)})}); }, I(1)},
        {"{1} < {1, 2} by count", OP_LT, [] { return L({I(1)}); },
         [] {
             // Ordering looks at counts, 1 < 2, whereas equality looks at the elements.
             return L({I(1), I(2)});
         },
         I(1)},
        // references by identity
        {"null pointer == 0", OP_EQ, [] { return pointer(nullptr); }, [] { return I(0); }, I(1)},
        {"pointer != 0", OP_NE, [] { return pointer(&gMessages); }, [] { return I(0); }, I(1)},
        {"same pointers", OP_EQ, [] { return pointer(&gMessages); }, [] { return pointer(&gMessages); },
         I(1)},
        {"NULL == 0", OP_EQ, [] { return nullValue(); }, [] { return I(0); }, I(1)},
        // vectors
        {"(1,2,3) * 2", OP_MUL, [] { return V(1, 2, 3); }, [] { return I(2); }, V(2, 4, 6)},
        {"2 * (1,2,3)", OP_MUL, [] { return I(2); }, [] { return V(1, 2, 3); }, V(2, 4, 6)},
        {"'2' * (1,2,3)", OP_MUL, [] { return S("2"); }, [] { return V(1, 2, 3); }, V(2, 4, 6)},
        {"(2,4,6) / 2", OP_DIV, [] { return V(2, 4, 6); }, [] { return D(2); }, V(1, 2, 3)},
        {"2 / (2,4,6)", OP_DIV, [] { return I(2); }, [] { return V(2, 4, 6); }, V(1, 2, 3)},
        {"vector add", OP_ADD, [] { return V(1, 2, 3); }, [] { return V(1, 1, 1); }, V(2, 3, 4)},
        {"vector sub", OP_SUB, [] { return V(1, 2, 3); }, [] { return V(1, 1, 1); }, V(0, 1, 2)},
        {"vector ==", OP_EQ, [] { return V(1, 2, 3); }, [] { return V(1, 2, 3); }, I(1)},
        {"vector == differs", OP_EQ, [] { return V(1, 2, 3); }, [] { return V(1, 2, 4); }, I(0)},
        // matrices
        {"I * v", OP_MUL,
         [] {
             return M({1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         [] { return V(1, 2, 3); }, V(1, 2, 3)},
        {"v * I", OP_MUL, [] { return V(1, 2, 3); },
         [] {
             return M({1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         V(1, 2, 3)},
        {"M * v", OP_MUL,
         [] {
             // The vector on the right acts as a column, so (1,0,0) picks out the first column: 1,
             // 4, 7. Together with the next case this catches a transposed product.
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         [] { return V(1, 0, 0); }, V(1, 4, 7)},
        {"v * M", OP_MUL, [] { return V(1, 0, 0); },
         [] {
             // The vector on the left acts as a row, so (1,0,0) picks out the first row: 1, 2, 3.
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         V(1, 2, 3)},
        {"A * B", OP_MUL,
         [] {
             // The top left element is 1*1 + 2*3 + 0*0 = 7. With the factors swapped it would be
             // 1, so this case also fixes the order of multiplication.
             return M({1, 2, 0, 0, 1, 0, 0, 0, 1});
         },
         [] {
             return M({1, 0, 0, 3, 1, 0, 0, 0, 2});
         },
         M({7, 2, 0, 3, 1, 0, 0, 0, 2})},
        {"A + B", OP_ADD,
         [] {
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         [] {
             return M({1, 1, 1, 1, 1, 1, 1, 1, 1});
         },
         M({2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"A - B", OP_SUB,
         [] {
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         [] {
             return M({1, 1, 1, 1, 1, 1, 1, 1, 1});
         },
         M({0, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"A / A", OP_DIV,
         [] {
             // Dividing by a matrix means multiplying by its inverse. The determinant is 4 * (2*3
             // - 1*1) = 20, so the inverse exists and A / A is the identity up to rounding.
             return M({2, 1, 0, 1, 3, 0, 0, 0, 4});
         },
         [] {
             return M({2, 1, 0, 1, 3, 0, 0, 0, 4});
         },
         M({1, 0, 0, 0, 1, 0, 0, 0, 1})},
        {"A == A", OP_EQ,
         [] {
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         [] {
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         I(1)},
        {"A != A", OP_NE,
         [] {
             // Matrices accept !=, unlike vectors, for which the same operator is an error in
             // BinaryErrors.
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         [] {
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         I(0)},
        {"M * 2", OP_MUL,
         [] {
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         [] { return I(2); }, M({2, 4, 6, 8, 10, 12, 14, 16, 18})},
        {"2 * M", OP_MUL, [] { return D(2); },
         [] {
             return M({1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         M({2, 4, 6, 8, 10, 12, 14, 16, 18})},
        {"M / 2", OP_DIV,
         [] {
             // The divisor is the string "2", read as a number, so each element is halved.
             return M({2, 4, 6, 8, 10, 12, 14, 16, 18});
         },
         [] { return S("2"); }, M({1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"2 / M is 2 M^-1", OP_DIV, [] { return I(2); },
         [] {
             // The inverse of this diagonal is 0.5, 0.25, 0.125, and twice that gives 1, 0.5,
             // 0.25. Vectors follow another rule: 2 / (2,4,6) is (1,2,3), the vector divided by
             // the scalar.
             return M({2, 0, 0, 0, 4, 0, 0, 0, 8});
         },
         M({1, 0, 0, 0, 0.5, 0, 0, 0, 0.25})},
    };
    for (const BinaryCase &t : cases) {
        zaEval left = t.left(), right = t.right(), result = nullValue();
        const int status = zaEvalBinaryExpWithEvals(instance, t.op, &left, &right, &result);
        EXPECT_EQ(status, 1) << t.name << ": " << gMessages;
        // Cleared after each case, so the text shown with a failed status comes from that case
        // alone.
        gMessages.clear();
        expectSame(result, t.expected, t.name);
        // The operands were consumed: nothing is left for the caller to release.
        EXPECT_EQ(left.type, AT_NULL) << t.name;
        EXPECT_EQ(right.type, AT_NULL) << t.name;
        // The result belongs to the caller, and a matrix result holds allocated memory.
        zaUnretainEval(&result);
    }
    for (const BinaryCase &t : cases) {  // the matrices own their boxes
        // The table is const and zaUnretainEval needs a record it can change, so a copy is
        // released; it shares the matrix with the table. This has to wait until the first loop is
        // done, because expectSame reads these matrices.
        zaEval expected = t.expected;
        zaUnretainEval(&expected);
    }
}

// A matrix divided by zero, or by a matrix without an inverse, is not an
// error: the elements become infinite or not-a-number.
TEST_F(Operators, MatrixDivisionsWithoutAnInverseGiveNonFiniteElements) {
    // 1 / 0 is infinite and 0 / 0 is not a number, so elements 0 and 1 cover both outcomes. For
    // plain numbers and vectors a zero divisor is error 20 instead.
    zaEval left = M({1, 0, 0, 0, 0, 0, 0, 0, 0}), right = I(0), result = nullValue();
    ASSERT_EQ(zaEvalBinaryExpWithEvals(instance, OP_DIV, &left, &right, &result), 1);
    ASSERT_EQ(result.type, AT_MATRIX);
    EXPECT_TRUE(std::isinf(result.values.matrixValue->m[0]));
    EXPECT_TRUE(std::isnan(result.values.matrixValue->m[1]));
    zaUnretainEval(&result);

    // The records can be reused without releasing them: the operator consumed both operands, and
    // the result was released above.
    left = M({1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The second row is twice the first, so the determinant is 1*4 - 2*2 = 0. All nine elements
    // must come out as NaN, not a mix with infinities as in the scalar case.
    right = M({1, 2, 3, 2, 4, 6, 0, 0, 1});
    ASSERT_EQ(zaEvalBinaryExpWithEvals(instance, OP_DIV, &left, &right, &result), 1);
    ASSERT_EQ(result.type, AT_MATRIX);
    for (double e : result.values.matrixValue->m) EXPECT_TRUE(std::isnan(e));
    zaUnretainEval(&result);
    EXPECT_EQ(gMessages, "");
}

// For unequal strings, != promises only some non-zero int, not exactly 1. The table compares exact
// values, so this case stands apart from it.
TEST_F(Operators, StringsThatDifferGiveANonZeroInt) {
    zaEval left = S("apple"), right = S("banana"), result = nullValue();
    ASSERT_EQ(zaEvalBinaryExpWithEvals(instance, OP_NE, &left, &right, &result), 1);
    EXPECT_EQ(result.type, AT_INT);
    EXPECT_NE(result.values.intValue, 0);
}

// Both operands point at one array on the stack. Freeing it, even once, would corrupt memory, so
// the operator has to honour the borrowed flag when it consumes them.
TEST_F(Operators, BorrowedStringsAreNotFreed) {
    char text[] = "same";
    zaEval left = nullValue(), right = nullValue(), result = nullValue();
    left.type = right.type = AT_STRING;
    left.borrowed = right.borrowed = 1;
    left.values.stringValue = right.values.stringValue = text;
    ASSERT_EQ(zaEvalBinaryExpWithEvals(instance, OP_EQ, &left, &right, &result), 1);
    EXPECT_EQ(result.values.intValue, 1);
    EXPECT_STREQ(text, "same");
}

// Compares two list values with OP_EQ while keeping a reference of each list.
int equalKeepingLists(zaInstance *instance, zaEval a, zaEval b, zaEvalList **keptA, zaEvalList **keptB) {
    *keptA = a.values.listValue;
    *keptB = b.values.listValue;
    // The extra references must be taken before the call. The operator drops the one held by each
    // operand, and without these the lists would be gone before the caller could inspect them.
    zaRetainEvalList(*keptA);
    zaRetainEvalList(*keptB);
    zaEval result = nullValue();
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns an int.
    EXPECT_EQ(zaEvalBinaryExpWithEvals(instance, OP_EQ, &a, &b, &result), 1);
    EXPECT_EQ(result.type, AT_INT);
    return result.values.intValue;
}

// Comparing must only read the elements. One list is checked at its start and the other at its
// end, so an element taken out or released during the walk would show.
TEST_F(Operators, ComparingListsLeavesTheirElementsInPlace) {
    zaEvalList *listA, *listB;
    EXPECT_EQ(equalKeepingLists(instance, L({S("x"), S("y")}), L({S("x"), S("y")}), &listA, &listB), 1);
    ASSERT_EQ(zaCountEvalList(listA), 2);
    EXPECT_EQ(listA->start->value.type, AT_STRING);
    EXPECT_STREQ(listA->start->value.values.stringValue, "x");
    EXPECT_STREQ(listB->end->value.values.stringValue, "y");
    // The operator released one reference of each list; ours remain.
    EXPECT_EQ(listA->retainCount, 1);
    EXPECT_EQ(listB->retainCount, 1);
    // Drops the last reference, which frees the list and its strings.
    zaUnretainEvalList(listA);
    zaUnretainEvalList(listB);
}

TEST_F(Operators, ListsThatContainThemselvesCompareWithoutEndlessRecursion) {
    zaEval a = L({I(1)}), b = L({I(1)});
    // Each list becomes {1, itself}. A plain element by element walk would find 1 equal to 1, then
    // step into the same pair of lists again without end. The expected answer is that the two are
    // equal.
    zaEvalListAppend(a.values.listValue, &a);
    zaEvalListAppend(b.values.listValue, &b);
    zaEvalList *listA, *listB;
    EXPECT_EQ(equalKeepingLists(instance, a, b, &listA, &listB), 1);
    // Break the cycles so the lists can be freed.
    zaEmptyEvalList(listA);
    zaEmptyEvalList(listB);
    // Emptying removed the list's reference to itself, so this releases the last one. In the other
    // order the count would stay above zero and the list would leak.
    zaUnretainEvalList(listA);
    zaUnretainEvalList(listB);
}

TEST_F(Operators, InstancesCompareByIdentity) {
    // The fixture gives the instance no handle, so one is registered before the instance is placed
    // in a value.
    instance->handle = slHandleNew(SK_INSTANCE, instance);
    // Inside this test the name hides the fixture's member of the same name.
    auto object = [](zaInstance *i) {
        zaEval v = nullValue();
        v.type = AT_INSTANCE;
        v.values.instanceValue = i;
        return v;
    };
    struct Case {
        zaEval left, right;
        int op, expected;
    };
    // A null instance equals the int 0 and a live one does not, so scripts can test a reference
    // against 0.
    const Case cases[] = {
        {object(instance), object(instance), OP_EQ, 1},
        {object(instance), object(nullptr), OP_EQ, 0},
        {object(instance), I(0), OP_EQ, 0},
        {object(nullptr), I(0), OP_EQ, 1},
        {object(instance), I(0), OP_NE, 1},
    };
    // Each case is taken by copy, because the operator writes to its operands and the table is
    // const.
    for (Case t : cases) {
        zaEval result = nullValue();
        ASSERT_EQ(zaEvalBinaryExpWithEvals(instance, t.op, &t.left, &t.right, &result), 1);
        EXPECT_EQ(result.type, AT_INT);
        EXPECT_EQ(result.values.intValue, t.expected);
    }
    // Given back before TearDown frees the instance, so that no handle is left referring to
    // released memory.
    slHandleFree(instance->handle);
    instance->handle = 0;
}

// Describes one call that must return -1. With a null message the test also requires that nothing
// was printed and that the engine's error code stays 0.
struct ErrorCase {
    const char *name;
    int op;
    std::function<zaEval()> left, right;
    int code;
    const char *message;  // the first line printed; null for a silent failure
};

TEST_F(Operators, BinaryErrors) {
    // The wording shows which rule ran: the int rules print "division by zero error" and the
    // double rules "Division by zero error", so 'x' / '0' is seen to go through doubles. Some
    // messages contain operator codes, for instance 13 for OP_NE, 16 for OP_LT and 5 for OP_MOD,
    // so renumbering the operators changes the expected text.
    const ErrorCase cases[] = {
        {"int / 0", OP_DIV, [] { return I(1); }, [] { return I(0); }, 20, "division by zero error"},
        {"int % 0", OP_MOD, [] { return I(1); }, [] { return I(0); }, 20, "modulus by zero error"},
        {"double / 0", OP_DIV, [] { return D(1); }, [] { return I(0); }, 20, "Division by zero error"},
        {"double % 0", OP_MOD, [] { return I(1); }, [] { return D(0); }, 20, "Modulus by zero error"},
        {"'x' / '0'", OP_DIV, [] { return S("x"); }, [] { return S("0"); }, 20, "Division by zero error"},
        {"int op 7", 7, [] { return I(1); }, [] { return I(1); }, 14,
         "unknown binary expression operator (7) in zaEvalBinaryIntExp"},
        {"double op 9", 9, [] { return D(1); }, [] { return I(1); }, 14,
         "unknown binary expression operator (9) in zaEvalBinaryDoubleExp"},
        {"vector + int", OP_ADD, [] { return V(1, 2, 3); }, [] { return I(1); }, 15,
         "expected type \"vector\" for vector binary operation evaluation"},
        {"vector != vector", OP_NE, [] { return V(1, 2, 3); }, [] { return V(1, 2, 3); }, 14,
         "unknown binary expression operator (13) in zaEvalBinaryVectorExp"},
        {"vector < vector", OP_LT, [] { return V(1, 2, 3); }, [] { return V(1, 2, 3); }, 14,
         "unknown binary expression operator (16) in zaEvalBinaryVectorExp"},
        {"vector / 0", OP_DIV, [] { return V(1, 2, 3); }, [] { return I(0); }, 20,
         "division by zero error in vector division"},
        {"0 / vector", OP_DIV, [] { return D(0); }, [] { return V(1, 2, 3); }, 20,
         "division by zero error in vector division"},
        {"double > pointer", OP_GT, [] { return D(1); }, [] { return pointer(nullptr); }, 14,
         "unknown atomic type (6) in zaToDouble"},
        {"matrix % matrix", OP_MOD,
         [] {
             return M({1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         [] {
             return M({1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         14, "invalid matrix binary operator (5)"},
        {"matrix + vector", OP_ADD,
         [] {
             // Adding a vector to a matrix fails with -1 alone: no message and no error code.
             return M({1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         [] { return V(1, 2, 3); }, 0, nullptr},
        {"matrix - 1", OP_SUB,
         [] {
             // A scalar may multiply or divide a matrix but not be subtracted from it; this too
             // fails silently.
             return M({1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         [] { return I(1); }, 0, nullptr},
        {"operand of type code 0", OP_ADD, [] { return nullValue(); },
         [] {
             zaEval v = nullValue();
             // Type code 0 is not the null type, which prints as 1 in the unary messages. The left
             // side is a plain null value, so the 0 in the message comes from this operand.
             v.type = 0;
             return v;
         },
         14, "unknown expression type (0) in zaEvalBinaryExpWithEvals"},
    };
    for (const ErrorCase &t : cases) {
        // The code stays set until something changes it, so it is reset for each case; otherwise a
        // silent failure would show the error of the row before it.
        engine->errorType = 0;
        gMessages.clear();
        zaEval left = t.left(), right = t.right(), result = nullValue();
        EXPECT_EQ(zaEvalBinaryExpWithEvals(instance, t.op, &left, &right, &result), -1) << t.name;
        if (t.message) {
            EXPECT_EQ(firstMessageLine(), t.message) << t.name;
            EXPECT_EQ(engine->errorType, t.code) << t.name;
        } else {
            EXPECT_EQ(gMessages, "") << t.name;
            EXPECT_EQ(engine->errorType, 0) << t.name;
        }
        // Operands are consumed on failure as well, so a caller never has to look at the status to
        // decide whether to release them.
        EXPECT_EQ(left.type, AT_NULL) << t.name;
        EXPECT_EQ(right.type, AT_NULL) << t.name;
        zaUnretainEval(&result);
    }
}

// A failed scalar conversion in a vector product reports the conversion, then
// the product's own message naming the side.
TEST_F(Operators, VectorProductsWithAVectorScalarReportTwice) {
    struct Case {
        int op;
        bool vectorLeft;
        const char *second;
    };
    const Case cases[] = {
        {OP_MUL, true, "expected type \"double\" for right expression in vector multiplication evaluation"},
        {OP_DIV, true, "expected type \"vector\" for left expression in vector division evaluation"},
        {OP_MUL, false, "expected type \"vector\" for left expression in vector multiplication evaluation"},
        {OP_DIV, false, "expected type \"vector\" for left expression in vector division evaluation"},
    };
    for (const Case &t : cases) {
        gMessages.clear();
        zaEval vector = V(1, 2, 3), object = nullValue(), result = nullValue();
        // An object reference cannot become a double, which makes the scalar conversion fail on
        // whichever side it stands.
        object.type = AT_INSTANCE;
        object.values.instanceValue = nullptr;
        // One vector and one object serve both arrangements; only the pointers are swapped.
        zaEval *left = t.vectorLeft ? &vector : &object;
        zaEval *right = t.vectorLeft ? &object : &vector;
        EXPECT_EQ(zaEvalBinaryExpWithEvals(instance, t.op, left, right, &result), -1);
        EXPECT_NE(gMessages.find("cannot convert object expression to type \"double\"\n"), std::string::npos)
            << gMessages;
        EXPECT_NE(gMessages.find(std::string(t.second) + "\n"), std::string::npos) << gMessages;
        // The conversion must be reported first. The two checks above matter here: a missing
        // second message gives npos, the largest position, and this comparison alone would still
        // pass.
        EXPECT_LT(gMessages.find("cannot convert"), gMessages.find(t.second));
    }
}

// Like BinaryCase, the operand is built anew for each run. The expected values are ints, doubles
// and vectors, which own no memory, so the table needs no release at the end.
struct UnaryCase {
    const char *name;
    int op;
    std::function<zaEval()> operand;
    zaEval expected;
};

TEST_F(Operators, UnaryTable) {
    // Negation keeps ints, doubles and vectors in their own type and turns a string into a double.
    // The negated minimum int does not fit in 32 bits and wraps back to itself. Logical not gives
    // the int 0 or 1 for each kind of operand here: a list is false when it has no elements, and
    // the string "0" is false because it reads as the number 0.
    const UnaryCase cases[] = {
        {"-5", UOP_NEG, [] { return I(5); }, I(-5)},
        {"-min wraps", UOP_NEG, [] { return I(-2147483647 - 1); }, I(-2147483647 - 1)},
        {"-2.5", UOP_NEG, [] { return D(2.5); }, D(-2.5)},
        {"-'2.5'", UOP_NEG, [] { return S("2.5"); }, D(-2.5)},
        {"-(1,-2,3)", UOP_NEG, [] { return V(1, -2, 3); }, V(-1, 2, -3)},
        {"!0", UOP_NOT, [] { return I(0); }, I(1)},
        {"!3", UOP_NOT, [] { return I(3); }, I(0)},
        {"!''", UOP_NOT, [] { return S(""); }, I(1)},
        {"!'0' reads a number", UOP_NOT, [] { return S("0"); }, I(1)},
        {"!{}", UOP_NOT, [] { return L({}); }, I(1)},
        {"!{1}", UOP_NOT, [] { return L({I(1)}); }, I(0)},
        {"!(0,0,0)", UOP_NOT, [] { return V(0, 0, 0); }, I(1)},
        {"!NULL", UOP_NOT, [] { return nullValue(); }, I(1)},
    };
    for (const UnaryCase &t : cases) {
        zaEval operand = t.operand(), result = nullValue();
        EXPECT_EQ(zaEvalUnaryExpWithEval(instance, t.op, &operand, &result), 1)
            << t.name << ": " << gMessages;
        expectSame(result, t.expected, t.name);
        EXPECT_EQ(operand.type, AT_NULL) << t.name;
        zaUnretainEval(&result);
    }
    // The operand may be the result record itself.
    zaEval value = I(4);
    // In the loop above the consumed operand ends as null. Here that same record must end up
    // holding -4, so clearing the operand after the result is stored would lose the answer.
    ASSERT_EQ(zaEvalUnaryExpWithEval(instance, UOP_NEG, &value, &value), 1);
    expectSame(value, I(-4), "in place");
}

TEST_F(Operators, UnaryErrors) {
    struct Case {
        int op;
        std::function<zaEval()> operand;
        int code;
        const char *message;
    };
    // Code 15 marks a known type that the operator does not accept, and code 14 a type or operator
    // the evaluator does not recognise. The numbers in the messages are type codes, such as 1 for
    // null, 8 for a matrix and 10 for an array, or the operator code 3.
    const Case cases[] = {
        {UOP_NEG, [] { return L({I(1)}); }, 15,
         "type \"list\" unexpected during evaluation of unary operator \"-\""},
        {UOP_NEG,
         [] {
             zaEval v = nullValue();
             v.type = AT_INSTANCE;
             v.values.instanceValue = nullptr;
             return v;
         },
         15, "type \"object\" unexpected during evaluation of unary operator \"-\""},
        {UOP_NEG, [] { return pointer(nullptr); }, 15,
         "type \"pointer\" unexpected during evaluation of unary operator \"-\""},
        {UOP_NEG, [] { return nullValue(); }, 14, "unknown expression type (1) in zaEvalUnaryExp"},
        {UOP_NEG,
         [] {
             // A matrix cannot be negated by the unary operator, although it can be multiplied by
             // a number.
             return M({1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         14, "unknown expression type (8) in zaEvalUnaryExp"},
        {3, [] { return I(1); }, 14, "unknown unary operator (3) in zaEvalUnaryExp"},
        {UOP_NOT,
         [] {
             // Logical not asks for the truth of its operand, so the error names zaEvalTruth
             // rather than the unary operator.
             zaEval v = nullValue();
             v.type = AT_ARRAY;
             return v;
         },
         14, "unknown type 10 in zaEvalTruth"},
    };
    for (const Case &t : cases) {
        engine->errorType = 0;
        gMessages.clear();
        zaEval operand = t.operand(), result = nullValue();
        EXPECT_EQ(zaEvalUnaryExpWithEval(instance, t.op, &operand, &result), -1) << t.message;
        EXPECT_EQ(firstMessageLine(), t.message);
        EXPECT_EQ(engine->errorType, t.code) << t.message;
        zaUnretainEval(&result);
    }
}

}  // namespace

namespace {

// ---- operator nodes ----

zaExp *intNode(int i) {
    // A node passed to a parent belongs to that parent: the tests call zaFreeExp only on the root
    // of a tree.
    return zaNewIntExp(i, "test.tz", 1);
}

// A node whose evaluation fails with "division by zero error".
zaExp *failingNode() {
    return zaNewBinaryExp(OP_DIV, intNode(1), intNode(0), "test.tz", 2);
}

// An operator node over a variable and a constant: the evaluator reads both
// in place, and the node takes the number fast paths.
zaExp *variableNode(unsigned char type, int offset) {
    auto *load = static_cast<zaLoadExp *>(slMalloc(sizeof(zaLoadExp)));
    // With local set to 0, the offset counts bytes in instance->variableStorage. A value of the
    // given type must be stored there before the node is evaluated.
    load->offset = offset;
    load->local = 0;
    load->type = type;
    return zaNewExp(load, ET_LOAD, "test.tz", 1);
}

struct Outcome {
    int status;
    unsigned char type;
    uint64_t bits;  // the int or the double's bit pattern
    std::string messages;
};

bool operator==(const Outcome &a, const Outcome &b) {
    return a.status == b.status && a.type == b.type && a.bits == b.bits && a.messages == b.messages;
}

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
    // The type is an unsigned char, which a stream would print as a character, so it is converted
    // to int first.
    return out << "status " << o.status << " type " << int(o.type) << " bits " << o.bits << " messages \""
               << o.messages << "\"";
}

// The result is taken by reference on purpose. Callers write the evaluation and the result in one
// argument list, and the record is read only in this body, after the evaluation has filled it.
// Passed by value, it could be copied before that.
Outcome outcomeOf(int status, const zaEval &result) {
    Outcome o{status, result.type, 0, gMessages};
    // Going through uint32_t keeps the sign from spreading into the upper half: -1 becomes
    // 0x00000000FFFFFFFF. Types other than int and double leave the bits at 0.
    if (result.type == AT_INT) o.bits = static_cast<uint32_t>(result.values.intValue);
    if (result.type == AT_DOUBLE) std::memcpy(&o.bits, &result.values.doubleValue, 8);
    // Messages are taken along with the result, so each outcome contains only the text of its own
    // evaluation.
    gMessages.clear();
    return o;
}

// Two ints and two doubles take shortcuts past the general rules, on records
// and in operator nodes. For every operator code and edge values (the most
// negative int over -1, remainders of negatives, zero divisors, signed
// zeros, infinities, NaN) they must give what the per-type rules give: the
// same status, type, bits and messages.
TEST_F(Operators, NumberFastPathsAgreeWithTheGeneralRules) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 46341 is the smallest int whose square, 2147488281, no longer fits in 32 bits, so
    // multiplying it by itself must wrap.
    const int ints[] = {INT_MIN, INT_MIN + 1, -1000003, -7, -2, -1, 0, 1, 2, 3, 7, 46341, 1000003, INT_MAX};
    // 1e308 times 2.0 overflows to infinity, and -1e-308 is below the normal range of a double, so
    // both ends of the range are reached.
    const double doubles[] = {-0.0, 0.0, 1.5, -7.5, 2.0, -1.0, 1e308, -1e-308, inf, -inf, nan};
    // Stands in for the instance's variables: bytes 0 to 3 hold the int operand and bytes 8 to 15
    // the double, which needs the alignment.
    alignas(8) unsigned char storage[16] = {};
    instance->variableStorage = storage;

    for (int op = 0; op <= 20; op++) {
        // Nodes for and/or decide on the left side and may skip the right, so they do not follow
        // the per-type rules. These two codes are compared on records only.
        const bool logical = op == OP_AND || op == OP_OR;
        for (int a : ints) {
            for (int b : ints) {
                const std::string what =
                    std::to_string(a) + " op " + std::to_string(op) + " " + std::to_string(b);
                zaEval left = I(a), right = I(b), result = nullValue();
                gMessages.clear();
                const Outcome expected =
                    outcomeOf(zaEvalBinaryIntExp(op, &left, &right, &result, instance), result);
                // Fresh operands, so that nothing the reference call did to its records can affect
                // the second result.
                left = I(a), right = I(b), result = nullValue();
                EXPECT_EQ(outcomeOf(zaEvalBinaryExpWithEvals(instance, op, &left, &right, &result), result),
                          expected)
                    << what;
                if (logical) continue;
                // Stores the left operand where the variable node will read it; the right operand
                // is a constant inside the tree.
                std::memcpy(storage, &a, 4);
                zaExp *node = zaNewBinaryExp(op, variableNode(AT_INT, 0), intNode(b), "test.tz", 1);
                EXPECT_EQ(outcomeOf(zaEvalExp(node, instance, &result), result), expected)
                    << what << " (node)";
                zaFreeExp(node);
            }
        }
        for (double a : doubles) {
            for (double b : doubles) {
                const std::string what =
                    std::to_string(a) + " op " + std::to_string(op) + " " + std::to_string(b);
                zaEval left = D(a), right = D(b), result = nullValue();
                gMessages.clear();
                const Outcome expected =
                    outcomeOf(zaEvalBinaryDoubleExp(op, &left, &right, &result, instance), result);
                left = D(a), right = D(b), result = nullValue();
                EXPECT_EQ(outcomeOf(zaEvalBinaryExpWithEvals(instance, op, &left, &right, &result), result),
                          expected)
                    << what;
                if (logical) continue;
                std::memcpy(storage + 8, &a, 8);
                zaExp *node = zaNewBinaryExp(op, variableNode(AT_DOUBLE, 8), zaNewDoubleExp(b, "test.tz", 1),
                                             "test.tz", 1);
                // Compared by bits, so a shortcut that loses the sign of a zero or changes a NaN's
                // bits fails here.
                EXPECT_EQ(outcomeOf(zaEvalExp(node, instance, &result), result), expected)
                    << what << " (node)";
                zaFreeExp(node);
            }
        }
    }
    // The storage is a local array that ends with this test, so the instance must not keep
    // pointing at it.
    instance->variableStorage = nullptr;
}

TEST_F(Operators, LogicalNodesEvaluateTheRightSideOnlyWhenNeeded) {
    struct Case {
        int op, left;
        int status;
        int value;  // when the status is 1
    };
    const Case cases[] = {
        {OP_AND, 0, 1, 0},  // decided by the left side: the failing right side never runs
        {OP_OR, 7, 1, 1},
        {OP_AND, 1, -1, 0},  // the right side runs and fails
        {OP_OR, 0, -1, 0},
    };
    for (const Case &t : cases) {
        gMessages.clear();
        // The right side prints an error whenever it runs, so an empty buffer afterwards proves
        // that it was skipped.
        zaExp *node = zaNewBinaryExp(t.op, intNode(t.left), failingNode(), "test.tz", 3);
        zaEval result;
        EXPECT_EQ(zaEvalExp(node, instance, &result), t.status) << t.op << " " << t.left;
        if (t.status == 1) {
            EXPECT_EQ(gMessages, "");
            EXPECT_EQ(result.type, AT_INT);
            // The answer is a truth value and not the deciding operand: 7 or anything gives 1, not
            // 7.
            EXPECT_EQ(result.values.intValue, t.value);
        } else {
            EXPECT_EQ(firstMessageLine(), "division by zero error");
        }
        zaUnretainEval(&result);
        zaFreeExp(node);
    }

    // The truth of each side decides, whatever its type.
    zaExp *both = zaNewBinaryExp(OP_AND, zaNewDoubleExp(0.5, "test.tz", 4), intNode(3), "test.tz", 4);
    // 0.5 counts as true, although truncating it to an int would give 0, and the result is the int
    // 1 rather than the right operand 3.
    zaEval result;
    ASSERT_EQ(zaEvalExp(both, instance, &result), 1);
    EXPECT_EQ(result.type, AT_INT);
    EXPECT_EQ(result.values.intValue, 1);
    zaFreeExp(both);
}

TEST_F(Operators, OperatorNodesEvaluateTheirOperands) {
    zaExp *sum = zaNewBinaryExp(OP_ADD, intNode(2), zaNewDoubleExp(0.5, "test.tz", 1), "test.tz", 1);
    // The sum becomes a child of the negation, so freeing the outer node later releases the whole
    // tree.
    zaExp *negated = zaNewUnaryExp(UOP_NEG, sum, "test.tz", 1);
    zaEval result;
    ASSERT_EQ(zaEvalExp(negated, instance, &result), 1);
    EXPECT_EQ(result.type, AT_DOUBLE);
    // 2 + 0.5 is promoted to the double 2.5 and then negated. These values are exact in binary, so
    // plain equality is enough.
    EXPECT_EQ(result.values.doubleValue, -2.5);
    zaFreeExp(negated);

    // A failing operand's status comes back unchanged and the operator does not run.
    zaExp *failing = zaNewUnaryExp(UOP_NOT, failingNode(), "test.tz", 1);
    EXPECT_EQ(zaEvalExp(failing, instance, &result), -1);
    EXPECT_EQ(firstMessageLine(), "division by zero error");
    zaUnretainEval(&result);
    zaFreeExp(failing);
}

}  // namespace

namespace {

// Every operator code on every pair of operand kinds, invalid type codes
// included: the answer is 1 or -1, both operands are consumed, and nothing is
// leaked or read out of bounds (the sanitizer build checks the last two).
TEST_F(Operators, EveryOperatorOnEveryPairOfTypesIsSafe) {
    instance->handle = slHandleNew(SK_INSTANCE, instance);
    auto reference = [](unsigned char type, void *p) {
        zaEval v = nullValue();
        v.type = type;
        v.values.stringValue = static_cast<char *>(p);  // every reference member shares it
        return v;
    };
    // Each entry is a function because both operands are consumed by each call. Entries own
    // different things: strings, lists, matrices, data and hashes hold memory, while the instance
    // and the engine belong to the fixture and must survive being consumed again and again.
    const std::vector<std::function<zaEval()>> makers = {
        [] { return nullValue(); },
        [] { return I(-3); },
        [] { return D(0.5); },
        [] { return S("2.5"); },
        [this] {
            zaEval v = nullValue();
            v.type = AT_INSTANCE;
            v.values.instanceValue = instance;
            return v;
        },
        [this] { return pointer(engine); },
        [] { return V(1, 2, 3); },
        [] {
            // Upper triangular with determinant 1*1*3 = 3, so it has an inverse and division by it
            // takes the ordinary path.
            return M({1, 2, 0, 0, 1, 0, 0, 0, 3});
        },
        [] {
            // Holds an owned string inside an owned list, so consuming the list must also release
            // what it contains.
            return L({I(1), S("a")});
        },
        [reference] { return reference(AT_ARRAY, nullptr); },
        [reference] { return reference(AT_DATA, zaNewData("ab", 2)); },
        [reference] { return reference(AT_HASH, zaNewEvalHash()); },
        [reference] { return reference(0, nullptr); },
    };
    // The range takes in codes that no rule accepts, such as 7 for ints and 9 for doubles, so the
    // failing paths run with each operand kind too.
    for (int op = 0; op <= 20; op++) {
        for (size_t l = 0; l < makers.size(); l++) {
            for (size_t r = 0; r < makers.size(); r++) {
                zaEval left = makers[l](), right = makers[r](), result = nullValue();
                const int status = zaEvalBinaryExpWithEvals(instance, op, &left, &right, &result);
                EXPECT_TRUE(status == 1 || status == -1) << op << " " << l << " " << r;
                EXPECT_EQ(left.type, AT_NULL);
                EXPECT_EQ(right.type, AT_NULL);
                // Released whatever the status was, so a failed call must leave a record that can
                // be released as well.
                zaUnretainEval(&result);
            }
        }
        // The same codes are reused as unary operators, including numbers such as 3 that are not
        // unary operators at all.
        for (size_t k = 0; k < makers.size(); k++) {
            zaEval operand = makers[k](), result = nullValue();
            const int status = zaEvalUnaryExpWithEval(instance, op, &operand, &result);
            EXPECT_TRUE(status == 1 || status == -1) << op << " " << k;
            EXPECT_EQ(operand.type, AT_NULL);
            zaUnretainEval(&result);
        }
    }
    gMessages.clear();
    slHandleFree(instance->handle);
    instance->handle = 0;
}

}  // namespace
