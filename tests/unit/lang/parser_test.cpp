// The grammar and its actions: the trees built for statements (precedence,
// associativity, assignments, calls), the declarations made in classes and
// methods, the messages of parse errors, and the limits that keep deep or long
// input from overflowing the stack.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "lang/expression.h"
#include "lang/functions/internal.h"
#include "lang/namespace.h"
#include "lang/object.h"
#include "lang/zamolex.h"
#include "lang/zamoparse.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

// Shared by the tests in this file as the target of their captures. Several tests compare it for
// exact equality after more than one capture, so those comparisons rely on a capture holding no
// text from an earlier one.
std::string gMessages;

// An engine with the text parsed into it; messages are collected.
struct Parsed {
    // Owned by the struct from construction to destruction. Objects, methods, variables and trees
    // reached through it must not be used after the Parsed goes out of scope.
    oxEngine *engine = oxNewZaEngine();
    int result = 0;
    std::string messages;

    // The result is kept rather than asserted, because many tests expect the parse to fail. The
    // default name "t.tz" is the one that the expected messages and file checks repeat.
    explicit Parsed(const std::string &text, const char *name = "t.tz") {
        {
            // The inner block ends the capture before the text is copied, so the copy is taken
            // once the capture has finished its work and later engine calls are not collected by
            // it.
            orvextest::MessageCapture capture(gMessages);
            result = oxParseBuffer(engine, text.c_str(), name);
        }
        messages = gMessages;
    }
    ~Parsed() { oxFreeZaEngine(engine); }

    zaObject *object(const char *name) const { return zaFindObject(engine->objects, name); }
    // The last argument of the lookup is the number of keywords, so 0 finds only methods declared
    // without any. A method such as "go with-count ... and-name ..." has to be looked up directly
    // with 2. An unknown class gives null instead of a lookup on a null object.
    zaMethod *method(const char *objectName, const char *name) const {
        zaObject *o = object(objectName);
        return o ? zaFindInstanceMethodNoSuper(o, name, 0) : nullptr;
    }
    // Goes through the symbol table of the class, so the answer is the declaration with its offset
    // and type, not a value. A name that is not a variable there gives null.
    zaVar *variable(const char *objectName, const char *name) const {
        zaSymbol *symbol = zaObjectLookup(object(objectName), name, SYM_VARIABLE);
        return symbol ? static_cast<zaVar *>(symbol->data) : nullptr;
    }
};

// Turns the operator codes stored in binary nodes into source spelling. The codes are not
// contiguous: 6 is followed by 12. A code without a case gives "?", which makes the comparison
// with an expected tree fail visibly.
const char *operatorName(int op) {
    switch (op) {
        case 1:
            return "+";
        case 2:
            return "-";
        case 3:
            return "*";
        case 4:
            return "/";
        case 5:
            return "%";
        case 6:
            return "^";
        case 12:
            return "==";
        case 13:
            return "!=";
        case 14:
            return ">";
        case 15:
            return ">=";
        case 16:
            return "<";
        case 17:
            return "<=";
        case 18:
            return "&&";
        case 19:
            return "||";
        default:
            return "?";
    }
}

// Declared ahead because show and showArray call each other: a block or a print holds an array of
// expressions, and each of those may hold further arrays.
std::string show(const zaExp *e);

// Each element brings its own leading space, so callers add none: "(print" plus two elements
// becomes "(print 1 2)". A null or empty array adds nothing.
std::string showArray(const slArray *array) {
    std::string out;
    for (int i = 0; array && i < array->count; i++) out += " " + show(static_cast<zaExp *>(array->data[i]));
    return out;
}

// A tree as a compact S-expression; variables show as @offset.
std::string show(const zaExp *e) {
    // Optional parts are stored as null pointers and must still show up in the text: "return."
    // gives "(return null)", and an "if" without "else" ends in "null".
    if (!e) return "null";
    // Read before the kind is known, but used only by the cases whose value is a pointer. Integers
    // and doubles read their own member of the same value instead.
    void *p = e->values.pointerValue;
    switch (e->type) {
        case ET_INT:
            return std::to_string(e->values.intValue);
        // The %g format drops trailing zeros, so 3.5 shows as "3.5" where std::to_string would
        // give "3.500000". A whole double such as 2.0 shows as "2", just like an integer.
        case ET_DOUBLE: {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", e->values.doubleValue);
            return buffer;
        }
        // Constants and strings show only their kind. A test that cares about the value must look
        // into the node or the define itself.
        case ET_CONSTANT:
            return "const";
        case ET_STRING:
            return "str";
        // Only the offset is shown, not where it counts from. Instance variables and method locals
        // both have offsets starting at 0, so "@0" may be self in one tree and a keyword's
        // variable in another.
        case ET_LOAD:
            return "@" + std::to_string(static_cast<zaLoadExp *>(p)->offset);
        case ET_ASSIGN: {
            auto *a = static_cast<zaAssignExp *>(p);
            return "(= @" + std::to_string(a->offset) + " " + show(a->expression) + ")";
        }
        case ET_BINARY: {
            auto *b = static_cast<zaBinaryExp *>(p);
            return std::string("(") + operatorName(b->op) + " " + show(b->left) + " " + show(b->right) + ")";
        }
        // Code 1 is negation and every other code is shown as "not", so a new unary operator needs
        // its own branch here before a test can tell it apart.
        case ET_UNARY: {
            auto *u = static_cast<zaUnaryExp *>(p);
            return std::string(u->op == 1 ? "(neg " : "(not ") + show(u->exp) + ")";
        }
        case ET_VECTOR: {
            auto *v = static_cast<zaVectorExp *>(p);
            return "(vec " + show(v->x) + " " + show(v->y) + " " + show(v->z) + ")";
        }
        case ET_VECTOR_ELEMENT: {
            auto *v = static_cast<zaVectorElementExp *>(p);
            return "(elem " + show(v->exp) + " " + std::to_string(v->element) + ")";
        }
        // The assigned value comes before the element number. Elements count from 0, so "v::y =
        // 2." reads "(elem= @24 2 1)": vector at 24, value 2, element 1.
        case ET_VECTOR_ELEMENT_ASSIGN: {
            auto *v = static_cast<zaVectorElementAssignExp *>(p);
            return "(elem= " + show(v->exp) + " " + show(v->assignment) + " " + std::to_string(v->element) +
                   ")";
        }
        case ET_MATRIX:
            return "matrix";
        // Spaces go between the items only, so an empty list, stored as a null pointer, shows as
        // "{}" and three items as "{1 2 3}".
        case ET_LIST: {
            std::string out = "{";
            for (auto *l = static_cast<slList *>(p); l; l = l->next) {
                out += show(static_cast<zaExp *>(l->data)) + (l->next ? " " : "");
            }
            return out + "}";
        }
        case ET_LIST_INDEX: {
            auto *l = static_cast<zaListIndexExp *>(p);
            return "(index " + show(l->listExp) + " " + show(l->index) + ")";
        }
        case ET_LIST_INDEX_ASSIGN: {
            auto *l = static_cast<zaListIndexAssignExp *>(p);
            return "(index= " + show(l->listExp) + " " + show(l->index) + " " + show(l->assignment) + ")";
        }
        // The array is named by its offset and not by an expression, unlike the list index above,
        // which can take its list from any expression node.
        case ET_ARRAY_INDEX: {
            auto *a = static_cast<zaArrayIndexExp *>(p);
            return "(aindex @" + std::to_string(a->offset) + " " + show(a->index) + ")";
        }
        case ET_ARRAY_INDEX_ASSIGN: {
            auto *a = static_cast<zaArrayIndexAssignExp *>(p);
            return "(aindex= @" + std::to_string(a->offset) + " " + show(a->index) + " " +
                   show(a->assignment) + ")";
        }
        // Marks an operand that a compound assignment needs twice. "l{x} *= 2." shows as "(index=
        // (dup @16) (dup @8) (* (index @16 @8) 2))": the list and the index appear bare in the
        // read and wrapped in the write.
        case ET_DUPLICATE:
            return "(dup " + show(static_cast<zaExp *>(p)) + ")";
        // The value comes before the list, in the order of the source "push 1 onto l". The same
        // node serves both ends of the list, and the flag picks the word.
        case ET_PUSH: {
            auto *u = static_cast<zaPushExp *>(p);
            return std::string(u->front ? "(prepend " : "(push ") + show(u->exp) + " " + show(u->listExp) +
                   ")";
        }
        case ET_POP: {
            auto *u = static_cast<zaPopExp *>(p);
            return std::string(u->front ? "(unprepend " : "(pop ") + show(u->listExp) + ")";
        }
        // The method is held by name and not as an expression, so it is appended as plain text.
        // The parser does not need a method of that name to exist: the Tester class has no
        // "compare".
        case ET_SORT: {
            auto *s = static_cast<zaSortExp *>(p);
            return "(sort " + show(s->listExp) + " " + s->methodName + ")";
        }
        case ET_COPYLIST:
            return "(copylist " + show(static_cast<zaExp *>(p)) + ")";
        case ET_WHILE: {
            auto *w = static_cast<zaWhileExp *>(p);
            return "(while " + show(w->condition) + " " + show(w->statement) + ")";
        }
        // Either branch can be null. Empty braces after the colon give a null true branch, as in
        // "if x: {} else x = 2.", and a missing "else" gives a null false branch.
        case ET_IF: {
            auto *i = static_cast<zaIfExp *>(p);
            return "(if " + show(i->test) + " " + show(i->trueCode) + " " + show(i->falseCode) + ")";
        }
        case ET_FOR: {
            auto *f = static_cast<zaForExp *>(p);
            return "(for " + show(f->first) + " " + show(f->condition) + " " + show(f->iteration) + " " +
                   show(f->statement) + ")";
        }
        case ET_FOREACH: {
            auto *f = static_cast<zaForeachExp *>(p);
            return "(foreach " + show(f->assignment) + " " + show(f->listExp) + " " + show(f->statement) +
                   ")";
        }
        // A braced block keeps its array even with one statement inside: "{ y = x. }" shows as "[
        // (= @12 @8) ]". The first space comes from showArray.
        case ET_CODE_ARRAY:
            return "[" + showArray(static_cast<slArray *>(p)) + " ]";
        case ET_PRINT: {
            auto *pr = static_cast<zaPrintExp *>(p);
            return std::string(pr->newline ? "(print" : "(printf") + showArray(pr->expressions) + ")";
        }
        case ET_RETURN:
            return "(return " + show(static_cast<zaExp *>(p)) + ")";
        case ET_DIE:
            return "(die " + show(static_cast<zaExp *>(p)) + ")";
        case ET_FREE:
            return "(free " + show(static_cast<zaExp *>(p)) + ")";
        case ET_RANDOM:
            return "(random " + show(static_cast<zaExp *>(p)) + ")";
        case ET_LENGTH:
            return "(length " + show(static_cast<zaExp *>(p)) + ")";
        case ET_SUPER:
            return "super";
        // The count is itself an expression. Plain "new Tester" gets the count 1 from the parser,
        // while "3 new Tester" shows 3.
        case ET_INSTANCE: {
            auto *i = static_cast<zaInstanceExp *>(p);
            return std::string("(new ") + i->name + " " + show(i->count) + ")";
        }
        case ET_ALL:
            return std::string("(all ") + static_cast<zaAllExp *>(p)->name + ")";
        // Arguments are printed in stored order, which is the reverse of the source: "self foo
        // with-a 1 with-b 2." gives "(call @0 foo with-b:2 with-a:1)". The object can also be
        // "super", which has a node of its own.
        case ET_METHOD: {
            auto *m = static_cast<zaMethodExp *>(p);
            std::string out = "(call " + show(m->objectExp) + " " + m->methodName;
            for (int i = 0; m->arguments && i < m->arguments->count; i++) {
                auto *k = static_cast<zaKeyword *>(m->arguments->data[i]);
                out += std::string(" ") + k->keyword + ":" + show(k->expression);
            }
            return out + ")";
        }
        // Kinds without a case show as their number instead of failing, so an unexpected node is
        // still readable in a failed comparison. Calls of internal functions (ET_FUNC) end up here
        // too, which is why their test walks the nodes by hand.
        default:
            return "kind" + std::to_string(e->type);
    }
}

// A method body inside a class with a few variables: self @0, super @4,
// x @8 (int), y @12 (int), l @16 (list), v @24 (vector), a @48 (3 ints).
std::string inClass(const std::string &body) {
    return "@define HEADER 1.\n"
           "NULL : Tester {\n"
           "+ variables:\n"
           "  x (int).\n  y (int).\n  l (list).\n  v (vector).\n  a (3 ints).\n"
           "+ to run:\n" +
           body + "\n}\n";
}

// One statement in source form and the text that show must give for it.
struct TreeCase {
    const char *statement;
    const char *tree;
};

class ParserTrees : public ::testing::TestWithParam<TreeCase> {};

// The assertions stop before a pointer is followed: a failed parse prints its messages, and a
// missing method ends the test. The body must be exactly one statement, so a case with two has to
// wrap them in braces, which count as one.
TEST_P(ParserTrees, Build) {
    Parsed parsed(inClass(GetParam().statement));
    ASSERT_EQ(parsed.result, 0) << parsed.messages;
    zaMethod *run = parsed.method("Tester", "run");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->code->count, 1);
    EXPECT_EQ(show(static_cast<zaExp *>(run->code->data[0])), GetParam().tree) << GetParam().statement;
}

// Operators group in ways that may surprise. "*" and "^" share a level and group from the left, so
// 2 * 3 ^ 2 is (2 * 3) ^ 2 = 36, and 2 ^ 3 ^ 2 is 8 ^ 2 = 64. "==" and "<" share a level too,
// while "&&" binds tighter than "||". Assignment groups from the right. "x += 2." and "x++."
// become plain assignments of a sum. An "else" belongs to the nearest "if", and its colon is
// optional.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserTrees,
    ::testing::Values(
        TreeCase{"x = 2 * 3 ^ 2.", "(= @8 (^ (* 2 3) 2))"},
        TreeCase{"x = 2 ^ 3 ^ 2.", "(= @8 (^ (^ 2 3) 2))"},
        TreeCase{"x = 10 - 3 - 2.", "(= @8 (- (- 10 3) 2))"},
        TreeCase{"x = 1 + 2 * 3.", "(= @8 (+ 1 (* 2 3)))"},
        TreeCase{"x = y == 1 < 2.", "(= @8 (< (== @12 1) 2))"},
        TreeCase{"x = y || x && 1 == 2.", "(= @8 (|| @12 (&& @8 (== 1 2))))"},
        TreeCase{"x = y = 3.", "(= @8 (= @12 3))"},
        TreeCase{"x = - y + !x.", "(= @8 (+ (neg @12) (not @8)))"}, TreeCase{"x += 2.", "(= @8 (+ @8 2))"},
        TreeCase{"x %= 2.", "(= @8 (% @8 2))"}, TreeCase{"x ^= 2.", "(= @8 (^ @8 2))"},
        TreeCase{"x /= 2.", "(= @8 (/ @8 2))"}, TreeCase{"x++.", "(= @8 (+ @8 1))"},
        TreeCase{"x--.", "(= @8 (- @8 1))"}, TreeCase{"v::y = 2.", "(elem= @24 2 1)"},
        TreeCase{"v::z -= 2.", "(elem= @24 (- (elem (dup @24) 2) 2) 2)"},
        TreeCase{"l{1} = 2.", "(index= @16 1 2)"},
        TreeCase{"l{x} *= 2.", "(index= (dup @16) (dup @8) (* (index @16 @8) 2))"},
        TreeCase{"a[1] = 5.", "(aindex= @48 1 5)"},
        TreeCase{"a[x] += 5.", "(aindex= @48 (dup @8) (+ (aindex @48 @8) 5))"},
        TreeCase{"x = a[2] + v::x + l{0}::z.",
                 "(= @8 (+ (+ (aindex @48 2) (elem @24 0)) (elem (index @16 0) 2)))"},
        TreeCase{"self foo with-a 1 with-b 2.", "(call @0 foo with-b:2 with-a:1)"},
        TreeCase{"self foo.", "(call @0 foo)"}, TreeCase{"x = self foo.", "(= @8 (call @0 foo))"},
        TreeCase{"x = (self foo) + 1.", "(= @8 (+ (call @0 foo) 1))"},
        TreeCase{"print 1, \"s\", 2.5.", "(print 1 str 2.5)"}, TreeCase{"printf x.", "(printf @8)"},
        TreeCase{"return.", "(return null)"}, TreeCase{"return x.", "(return @8)"},
        TreeCase{"die \"no\".", "(die str)"}, TreeCase{"free x.", "(free @8)"},
        TreeCase{"l = { 1, 2, 3 }.", "(= @16 {1 2 3})"}, TreeCase{"l = { }.", "(= @16 {})"},
        TreeCase{"push 1 onto l.", "(push 1 @16)"},
        TreeCase{"prepend x + 1 onto l.", "(prepend (+ @8 1) @16)"},
        TreeCase{"x = pop l.", "(= @8 (pop @16))"}, TreeCase{"x = unprepend l.", "(= @8 (unprepend @16))"},
        TreeCase{"sort l with compare.", "(sort @16 compare)"},
        TreeCase{"l = copylist l.", "(= @16 (copylist @16))"}, TreeCase{"x = |l|.", "(= @8 (length @16))"},
        TreeCase{"x = random[10].", "(= @8 (random 10))"},
        TreeCase{"x = new Tester.", "(= @8 (new Tester 1))"},
        TreeCase{"l = 3 new Tester.", "(= @16 (new Tester 3))"},
        TreeCase{"l = all Tester.", "(= @16 (all Tester))"}, TreeCase{"super foo.", "(call super foo)"},
        TreeCase{"v = (1, 2, 3.5).", "(= @24 (vec 1 2 3.5))"},
        TreeCase{"while x < 3: x++.", "(while (< @8 3) (= @8 (+ @8 1)))"},
        TreeCase{"if x: y = 1. else y = 2.", "(if @8 (= @12 1) (= @12 2))"},
        TreeCase{"if x: if y: x = 1. else: x = 2.", "(if @8 (if @12 (= @8 1) (= @8 2)) null)"},
        TreeCase{"if x: {} else x = 2.", "(if @8 null (= @8 2))"},
        TreeCase{"for x = 0, x < 3, x++: { y = x. }",
                 "(for (= @8 0) (< @8 3) (= @8 (+ @8 1)) [ (= @12 @8) ])"},
        TreeCase{"foreach x in l: print x.", "(foreach @8 @16 (print @8))"},
        TreeCase{"{ x = 1. y = 2. }", "[ (= @8 1) (= @12 2) ]"}));

TEST(Parser, DeclaresClassesVariablesAndMethods) {
    Parsed parsed(
        "@define SIZE 10.\n"
        "@define SIZE 20.\n"
        "@define NAME \"abc\".\n"
        "Controller Root.\n"
        "NULL : Root [version 2.0] {\n"
        "+ variables:\n"
        "  a, b (int).\n"
        "  other (Root object).\n"
        "  many (4 Root objects).\n"
        "+ to go with-count n (int) and-name s (string):\n"
        "  local (double).\n"
        "  a = SIZE + n.\n"
        "  b = caller.\n"
        "  print s, local, other, many[0].\n"
        "}\n"
        "Root : Leaf (aka Alias) { }\n"
        "Leaf : Bare {\n # only a comment\n}\n");
    ASSERT_EQ(parsed.result, 0) << parsed.messages;
    EXPECT_STREQ(parsed.engine->controllerName, "Root");
    zaObject *root = parsed.object("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_FLOAT_EQ(root->version, 2.0f);
    // "a, b (int)." declares b first.
    zaVar *a = parsed.variable("Root", "a"), *b = parsed.variable("Root", "b");
    zaVar *many = parsed.variable("Root", "many"), *other = parsed.variable("Root", "other");
    // Guards the dereferences below: a variable that was not found ends the test here instead of
    // crashing it.
    ASSERT_TRUE(a && b && many && other);
    // The first 8 bytes of an instance hold self and super, 4 each, so the first declared variable
    // gets offset 8 and the next int 12.
    EXPECT_EQ(b->offset, 8);
    EXPECT_EQ(a->offset, 12);
    EXPECT_EQ(many->varType->type, AT_ARRAY);
    EXPECT_EQ(many->varType->arrayCount, 4);
    EXPECT_STREQ(other->varType->objectName, "Root");

    // The 2 is the number of keywords in the header of "go".
    zaMethod *go = zaFindInstanceMethodNoSuper(root, "go", 2);
    ASSERT_NE(go, nullptr);
    // The keywords come back in source order here, unlike the arguments of a call, which are
    // stored reversed.
    EXPECT_STREQ(zaKeywordAt(go, 0)->keyword, "with-count");
    EXPECT_STREQ(zaKeywordAt(go, 1)->keyword, "and-name");
    EXPECT_EQ(go->line, 10);
    EXPECT_STREQ(go->file, "t.tz");
    // Three statements: two assignments and the print. The declaration "local (double)." is not
    // code and adds none.
    ASSERT_EQ(go->code->count, 3);
    // The first @define stays.
    EXPECT_EQ(show(static_cast<zaExp *>(go->code->data[0])), "(= @12 (+ 10 @0))");
    auto *first = static_cast<zaExp *>(go->code->data[0]);
    EXPECT_EQ(first->line, 12);
    EXPECT_STREQ(first->file, "t.tz");

    zaObject *leaf = parsed.object("Leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->parent, root);
    // A class without a version counts as 1.0; the test of version requirements below depends on
    // the same default.
    EXPECT_FLOAT_EQ(leaf->version, 1.0f);
    // The alias leads to the very same object and not to a copy, so the pointers must be equal.
    EXPECT_EQ(parsed.object("Alias"), leaf);
    EXPECT_NE(parsed.object("Bare"), nullptr);
    zaSymbol *name = zaNsLookup(parsed.engine->defines, "NAME");
    ASSERT_NE(name, nullptr);
    // The stored text of a string define still includes its quotation marks.
    EXPECT_STREQ(static_cast<zaEval *>(name->data)->values.stringValue, "\"abc\"");
}

// Defines may hold whole vectors and matrices, including a negative component. Using such a name
// in a method gives a single constant node instead of a vector built from three expressions.
TEST(Parser, DefinesVectorAndMatrixConstants) {
    Parsed parsed(
        "@define UP (0, 1.5, -2).\n"
        "@define I [(1, 0, 0), (0, 1, 0), (0, 0, 1)].\n"
        "NULL : A { + variables: v (vector). m (matrix). + to f: v = UP. m = I. }\n");
    ASSERT_EQ(parsed.result, 0) << parsed.messages;
    auto *up = static_cast<zaEval *>(zaNsLookup(parsed.engine->defines, "UP")->data);
    EXPECT_EQ(up->type, AT_VECTOR);
    EXPECT_DOUBLE_EQ(up->values.vectorValue.y, 1.5);
    EXPECT_DOUBLE_EQ(up->values.vectorValue.z, -2);
    auto *identity = static_cast<zaEval *>(zaNsLookup(parsed.engine->defines, "I")->data);
    EXPECT_EQ(identity->type, AT_MATRIX);
    // The nine numbers lie in one flat array, three to a triple. Index 4 is the middle of the
    // second triple, a 1 on the diagonal, and index 3 is the 0 before it.
    EXPECT_DOUBLE_EQ(identity->values.matrixValue->m[4], 1);
    EXPECT_DOUBLE_EQ(identity->values.matrixValue->m[3], 0);
    zaMethod *f = parsed.method("A", "f");
    EXPECT_EQ(show(static_cast<zaExp *>(f->code->data[0])), "(= @8 const)");
}

// The name becomes part of the test's name, so GoogleTest needs it to be unique within the table
// and made of letters, digits or underscores. The code is the error type that the engine must hold
// after the parse.
struct ErrorCase {
    const char *name;
    const char *source;
    const char *messages;
    int code;
};

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

// The messages are compared as a whole, so an extra message, a missing one or a changed line
// number fails the case.
TEST_P(ParserErrors, Report) {
    Parsed parsed(GetParam().source);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.messages, GetParam().messages);
    EXPECT_EQ(parsed.engine->errorType, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParserErrors,
    ::testing::Values(
        ErrorCase{
            "MissingPeriod", "NULL : A {\n+ to f:\n  print 1\n  print 2.\n}\n",
            "Parse Error: parse error in file \"t.tz\" at line 4 near \"print\" at line 4 of file \"t.tz\"\n",
            1},
        ErrorCase{"DieWithoutMessage", "NULL : A { + to f: die. }\n",
                  "Syntax Error: 'die' requires an error message string at line 1 of file \"t.tz\"\n", 2},
        ErrorCase{"PushWithoutOnto", "NULL : A { + variables: l (list). + to f: push 1 into l. }\n",
                  "Syntax Error: Expecting \"onto <expression>\" after \"push\" operator at line 1 of file "
                  "\"t.tz\"\n",
                  2},
        ErrorCase{"PrependWithoutOnto", "NULL : A { + variables: l (list). + to f: prepend 1 into l. }\n",
                  "Syntax Error: Expecting \"onto <expression>\" after \"append\" operator at line 1 of file "
                  "\"t.tz\"\n",
                  2},
        ErrorCase{"SortWithoutWith", "NULL : A { + variables: l (list). + to f: sort l by m. }\n",
                  "Syntax Error: Expecting \"with <method_name>\" after \"sort\" operator at line 1 of file "
                  "\"t.tz\"\n",
                  2},
        ErrorCase{"ClassNameNeedsObject", "NULL : A { + variables: b (A int). }\n",
                  "Syntax Error: Expected \"object\" after class name at line 1 of file \"t.tz\"\n", 2},
        ErrorCase{"ClassNameNeedsObjects", "NULL : A { + variables: b (3 A ints). }\n",
                  "Syntax Error: Expected \"objects\" after class name at line 1 of file \"t.tz\"\n", 2},
        ErrorCase{"NegativeArraySize", "NULL : A { + variables: b (-3 ints). }\n",
                  "Syntax Error: Invalid array size -3 at line 1 of file \"t.tz\"\n", 2},
        ErrorCase{"VectorElementOfExpression",
                  "NULL : A { + variables: v (vector). + to f: (v + v)::x += 1. }\n",
                  "Syntax Error: Invalid vector element assignment at line 1 of file \"t.tz\"\n", 2},
        ErrorCase{"UnknownVariable", "NULL : A {\n+ to f:\n  q = 1.\n  r = 2.\n}\n",
                  "Unknown Symbol Error: Unable to locate variable \"q\" for object \"A\" at line 3 of file "
                  "\"t.tz\"\n"
                  "Unable to locate variable \"r\" for object \"A\" at line 4 of file \"t.tz\"\n",
                  4},
        ErrorCase{"UnknownInternalFunction", "NULL : A { + to f: nothing-here(1, 2). }\n",
                  "Unknown Function Error: Internal function \"nothing-here\" not found at line 1 of file "
                  "\"t.tz\"\n",
                  5},
        ErrorCase{"UnknownParent", "Missing : A { }\n",
                  "Unknown Object Error: Cannot locate parent class \"Missing\" for definition of class "
                  "\"A\" at line "
                  "1 of file \"t.tz\"\n",
                  6},
        ErrorCase{"ClassTwice", "NULL : A { }\nNULL : A { }\n",
                  "Redefinition Error: Class \"A\" already defined at line 2 of file \"t.tz\"\n", 7},
        ErrorCase{
            "AliasTaken", "NULL : A { }\nNULL : B (aka A) { }\n",
            "Redefinition Error: Class \"A\" (defined here as alias for \"B\") already defined at line 2 of "
            "file \"t.tz\"\n",
            7},
        ErrorCase{
            "InstanceVariableTwice", "NULL : A { + variables: a (int). a (double). }\n",
            "Redefinition Error: Redefinition of symbol \"a\" in class \"A\" at line 1 of file \"t.tz\"\n"
            "warning: unused class variable \"a\" in class A\n",
            7},
        ErrorCase{
            "LocalTwice", "NULL : A { + to f: a (int). a (double). }\n",
            "Redefinition Error: Redefinition of symbol \"a\" in method \"f\" at line 1 of file \"t.tz\"\n",
            7},
        ErrorCase{
            "CallerKeyword", "NULL : A { + to f with-x caller (int): }\n",
            "Redefinition Error: Symbol \"caller\" redefined in method \"f\" at line 1 of file \"t.tz\"\n",
            7},
        ErrorCase{
            "MethodNamedLikeVariable", "NULL : A { + variables: f (int). + to f: }\n",
            "Redefinition Error: Symbol \"f\" already defined for class \"A\" at line 1 of file \"t.tz\"\n",
            7},
        ErrorCase{"ControllerTwice", "@define HEADER 1.\nController A.\nController B.\nNULL : A { }\n",
                  "Redefinition Error: Redefinition of \"Controller\" object at line 3 of file \"t.tz\"\n"
                  "Error defining \"Controller\" object at line 3 of file \"t.tz\"\n",
                  7},
        ErrorCase{"InitCalled", "NULL : A { + to f: self init. }\n",
                  "Syntax Error: Method 'init' may not be called manually at line 1 of file \"t.tz\"\n", 2},
        ErrorCase{"NotAnArray", "NULL : A { + variables: a (int). + to f: a[1] = 2. }\n",
                  "Type Error: Variable \"a\" is not an array at line 1 of file \"t.tz\"\n", 8},
        ErrorCase{"KeywordDefault", "NULL : A { + to f with-x x (int, 3): }\n",
                  "Syntax Error: Default value for keyword \"with-x\" is not supported at line 1 of file "
                  "\"t.tz\"\n",
                  2},
        ErrorCase{"UnterminatedString", "NULL : A { + to f: print \"abc\n}\n",
                  "Parse Error: unterminated string constant in file \"t.tz\" at line 1 near \"\"abc\" at "
                  "line 1 of "
                  "file \"t.tz\"\n"
                  "parse error in file \"t.tz\" at line 1 near \"\" at line 1 of file \"t.tz\"\n",
                  1},
        ErrorCase{
            "BracketsAroundLaterKeyword", "NULL : A { + to f a x (int) [b y (int)]: }\n",
            "Parse Error: parse error in file \"t.tz\" at line 1 near \"[\" at line 1 of file \"t.tz\"\n", 1},
        ErrorCase{
            "LocalAfterStatement", "NULL : A { + to f: print 1. a (int). }\n",
            "Parse Error: parse error in file \"t.tz\" at line 1 near \"int\" at line 1 of file \"t.tz\"\n",
            1},
        ErrorCase{
            "SecondVariablesSection", "NULL : A {\n+ variables:\n a (int).\n+ variables:\n b (int).\n}\n",
            "Parse Error: parse error in file \"t.tz\" at line 4 near \"+ variables\" at line 4 of file "
            "\"t.tz\"\n",
            1},
        ErrorCase{
            "Synchronized", "NULL : A { + to f: synchronized x. }\n",
            "Parse Error: parse error in file \"t.tz\" at line 1 near \"synchronized\" at line 1 of file "
            "\"t.tz\"\n",
            1}),
    [](const ::testing::TestParamInfo<ErrorCase> &param) { return std::string(param.param.name); });

// Stands in for an internal function. The test only parses calls to it and never runs them, so its
// result has no effect.
int addNothing(zaEval *, zaEval *, zaInstance *) {
    return 1;
}

TEST(Parser, InternalFunctionCallsAreCheckedAgainstTheirDeclaration) {
    oxEngine *engine = oxNewZaEngine();
    // The types after the function are the return type, then one for each argument, and a 0 that
    // ends the list. "test-add" therefore takes two arguments, the "expected 2" of the message
    // below, and "test-none" takes none.
    ASSERT_EQ(zaNewZamoCall(engine->internalFunctions, "test-add", addNothing, AT_INT, AT_INT, AT_INT, 0), 0);
    ASSERT_EQ(zaNewZamoCall(engine->internalFunctions, "test-none", addNothing, AT_INT, 0), 0);
    {
        // One capture spans both parses, so the exact comparison below also shows that the good
        // source produced no message.
        orvextest::MessageCapture capture(gMessages);
        EXPECT_EQ(
            oxParseBuffer(engine,
                          "NULL : A { + variables: x (int). + to f: x = test-add(1, x) + test-none(). }\n",
                          "good.tz"),
            0);
        EXPECT_EQ(oxParseBuffer(engine, "NULL : B { + variables: x (int). + to f: x = test-add(1, 2, 3). }\n",
                                "bad.tz"),
                  1);
    }
    EXPECT_EQ(
        gMessages,
        "Function Prototype Error: invalid number of arguments to internal method \"test-add\": expected 2, "
        "got 3 at line 1 of file \"bad.tz\"\n");
    // Class A is still in the engine although the second parse failed.
    zaMethod *f = zaFindInstanceMethodNoSuper(zaFindObject(engine->objects, "A"), "f", 0);
    ASSERT_NE(f, nullptr);
    // Walks from the assignment to the sum and then to the call on its left, since show has no
    // text for internal calls.
    auto *assign = static_cast<zaAssignExp *>(static_cast<zaExp *>(f->code->data[0])->values.pointerValue);
    auto *sum = static_cast<zaBinaryExp *>(assign->expression->values.pointerValue);
    ASSERT_EQ(sum->left->type, ET_FUNC);
    auto *call = static_cast<zaCCallExp *>(sum->left->values.pointerValue);
    // These arguments are stored in source order: the number 1 first, then the load of x.
    ASSERT_EQ(call->arguments->count, 2);
    EXPECT_EQ(static_cast<zaExp *>(call->arguments->data[0])->type, ET_INT);
    EXPECT_EQ(static_cast<zaExp *>(call->arguments->data[1])->type, ET_LOAD);
    EXPECT_EQ(sum->right->type, ET_FUNC);
    oxFreeZaEngine(engine);
}

// An unknown variable does not end the parse on the spot. The rest of the method is still read, so
// its other errors are reported together, and the parse stops before the next method.
TEST(Parser, ErrorInMethodStillReportsLaterMessagesOfThatMethodOnly) {
    Parsed parsed("NULL : A {\n+ to f:\n q = 1.\n r = 2.\n+ to g:\n s = 3.\n}\n");
    EXPECT_EQ(parsed.result, 1);
    EXPECT_NE(parsed.messages.find("\"r\""), std::string::npos);
    EXPECT_EQ(parsed.messages.find("\"s\""), std::string::npos);
    // The method with the error was stored before the parse failed; g was never read.
    EXPECT_NE(parsed.method("A", "f"), nullptr);
    EXPECT_EQ(parsed.method("A", "g"), nullptr);
}

// Each case writes a small library class to disk, loads it through "@use" with a requirement and
// checks whether the version is accepted.
TEST(Parser, VersionRequirementOfUse) {
    struct Case {
        const char *declared;
        const char *requirement;
        bool passes;
    };
    // Two cases declare no version and so test the default of 1.0: it fails "> 1.5" and passes "==
    // 1.0". The last case has neither a version nor a requirement and must pass.
    for (const Case &c : {Case{"[version 1.0]", "[version > 1.5]", false}, Case{"", "[version > 1.5]", false},
                          Case{"[version 2.0]", "[version > 1.5]", true}, Case{"", "[version == 1.0]", true},
                          Case{"[version 2.0]", "[version <= 1.5]", false}, Case{"", "", true}}) {
        oxEngine *engine = oxNewZaEngine();
        // mkdtemp overwrites the X characters in place, so this must be a writable array, made
        // afresh in each round.
        char directory[] = "/tmp/orvex-use-XXXXXX";
        ASSERT_NE(mkdtemp(directory), nullptr);
        std::string libPath = std::string(directory) + "/Lib.tz";
        FILE *lib = std::fopen(libPath.c_str(), "w");
        std::fprintf(lib, "NULL : Lib %s { }\n", c.declared);
        // The file has to be closed before the parse, because buffered text might otherwise not be
        // on disk when the engine reads it.
        std::fclose(lib);
        oxAddSearchPath(engine, directory);
        // Sim inherits from Lib, so a passing case also shows that the class was really loaded.
        // Without a requirement the directive reads "@use Lib ." with a blank before the period.
        std::string sim = std::string("@use Lib ") + c.requirement + ".\nLib : Sim { }\n";
        int result = 0;
        {
            orvextest::MessageCapture capture(gMessages);
            result = oxParseBuffer(engine, sim.c_str(), "sim.tz");
        }
        EXPECT_EQ(result == 0, c.passes) << c.declared << " " << c.requirement;
        if (!c.passes) {
            EXPECT_EQ(gMessages,
                      "Incompatible File Version: Incompatible file version for class \"Lib\" at line 1 "
                      "of file \"sim.tz\"\n");
        }
        oxFreeZaEngine(engine);
        // The file goes first, since rmdir removes only empty directories.
        std::remove(libPath.c_str());
        rmdir(directory);
    }
}

// Input far deeper or longer than any program: refused with a message, and
// neither the parse nor freeing what was built overflows the stack.
TEST(Parser, DeepAndLongInputIsRefusedCleanly) {
    // The chain has no brackets, but additions group from the left: each "+ 1" takes everything
    // before it as its left operand. 200000 terms would thus make a tree about 200000 levels deep,
    // which the depth limit on expressions refuses.
    std::string chain = "x = 1";
    for (int i = 0; i < 200000; i++) chain += " + 1";
    Parsed longChain(inClass(chain + "."));
    EXPECT_EQ(longChain.result, 1);
    // The messages are cut to 400 characters so that a failure does not flood the test output.
    EXPECT_NE(longChain.messages.find("Expression nested more than 1000 levels deep"), std::string::npos)
        << longChain.messages.substr(0, 400);

    // A different limit stops this one. No parenthesis can be completed until the innermost one
    // closes, so the parser's own stack fills up before there is a deep tree to measure.
    std::string nested = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ".";
    Parsed deep(inClass(nested));
    EXPECT_EQ(deep.result, 1);
    EXPECT_NE(deep.messages.find("parser stack overflow"), std::string::npos) << deep.messages.substr(0, 400);

    // Nests through a prefix operator instead of parentheses. Only the refusal is checked, not
    // which of the limits gave it.
    std::string negations = "x = " + std::string(100000, '!') + "1.";
    Parsed unary(inClass(negations));
    EXPECT_EQ(unary.result, 1);

    // Lines of megabytes: one string literal, one run of blanks.
    Parsed longString(inClass("print \"" + std::string(5 << 20, 'a') + "\"." + std::string(5 << 20, ' ')));
    // Length alone is no reason to refuse: the literal and the blanks are 5242880 characters each,
    // yet the tree is a single print of one string.
    EXPECT_EQ(longString.result, 0) << longString.messages.substr(0, 400);

    // Just within the limit is fine.
    std::string fits = "x = 1";
    // Ties the test to the real constant, so it follows a change of the limit. The 10 spare levels
    // leave room for the nodes around the chain, such as the assignment.
    for (int i = 0; i < kMaxExpressionDepth - 10; i++) fits += " + 1";
    Parsed ok(inClass(fits + "."));
    EXPECT_EQ(ok.result, 0) << ok.messages.substr(0, 400);
}

// A typed statement finds its variables through the class of the controller: "x" resolves to
// offset 8 only because the controller is an instance of A. Parsed does no more than parse a
// buffer, so the test has to build the controller and the input method itself.
TEST(Parser, TypedStatementIsParsedInTheControllersContext) {
    Parsed parsed("@define HEADER 1.\nController A.\nNULL : A { + variables: x (int). }\n");
    ASSERT_EQ(parsed.result, 0) << parsed.messages;
    oxEngine *engine = parsed.engine;
    // Without a controller there is no context: the statement is refused silently.
    EXPECT_EQ(oxParseSingleStatement(engine, "x = 3\n"), 1);

    // The method must exist and be stored in the controller's class under this name before a
    // statement is parsed. The test of loading below finds the same arrangement made by
    // oxLoadFiles.
    zaObject *controllerClass = parsed.object("A");
    engine->userInputMethod =
        zaNewMethod("internal-user-input-method", slListToArray(nullptr), "<user-input>", 0);
    ASSERT_EQ(zaStoreInstanceMethod(controllerClass, "internal-user-input-method", engine->userInputMethod),
              0);
    // A bare instance with only its class and handle filled in. That is enough here because the
    // statements are parsed and never run.
    auto *controller = static_cast<zaInstance *>(slMalloc(sizeof(zaInstance)));
    controller->object = controllerClass;
    controller->handle = slHandleNew(SK_INSTANCE, controller);
    engine->controller = controller;

    // The final period may be left out: the three inputs end in a newline, in nothing and in a
    // period, and all are accepted.
    EXPECT_EQ(oxParseSingleStatement(engine, "x = 3\n"), 0);
    // The engine holds the tree of the latest statement only, so it is checked before the next one
    // is parsed.
    EXPECT_EQ(show(engine->singleStatement), "(= @8 3)");
    EXPECT_STREQ(engine->singleStatement->file, "<user input>");
    EXPECT_EQ(oxParseSingleStatement(engine, "print 1 + 1"), 0);
    EXPECT_EQ(show(engine->singleStatement), "(print (+ 1 1))");
    EXPECT_EQ(oxParseSingleStatement(engine, "x = 4."), 0);
    EXPECT_EQ(show(engine->singleStatement), "(= @8 4)");

    {
        orvextest::MessageCapture capture(gMessages);
        // The first input is well formed but names an unknown variable; the second already breaks
        // the grammar. The two kinds of failure give different messages.
        EXPECT_EQ(oxParseSingleStatement(engine, "nope = 4"), 1);
        EXPECT_EQ(oxParseSingleStatement(engine, "x = = 4"), 1);
    }
    // A failed statement leaves null behind, not the tree of "x = 4." parsed before it, so a
    // caller cannot run an old statement by mistake.
    EXPECT_EQ(engine->singleStatement, nullptr);
    EXPECT_EQ(
        gMessages,
        "Unknown Symbol Error: Unable to locate variable \"nope\" for object \"A\" at line 1 of file \"<user "
        "input>\"\n"
        "Parse Error: parse error in file \"<user input>\" at line 1 near \"=\" at line 1 of file \"<user "
        "input>\"\n");
    // The test built this instance, so it takes it away from the engine before freeing it. The
    // engine is freed later, when "parsed" goes out of scope, and would otherwise still point to
    // released memory.
    engine->controller = nullptr;
    slHandleFree(controller->handle);
    slFree(controller);
}

// A simulation with @path, @use, @include, @define and a Controller whose
// class comes from the class path loads, each file parsed once and in order.
TEST(Loading, SimulationWithDirectivesLoads) {
    // The paths below are relative, so the test moves to the data folder. The working directory
    // belongs to the whole process and is put back at the end for the tests that follow.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(ORVEX_TEST_DATA "/../scripts/load"), 0);
    oxEngine *engine = oxNewZaEngine();
    oxAddSearchPath(engine, "lib/directives/classes");
    char *text = slUtilReadFile("lib/directives/simulation.tz");
    ASSERT_NE(text, nullptr);
    int result = 0;
    {
        orvextest::MessageCapture capture(gMessages);
        result = oxLoadFiles(engine, text, "lib/directives/simulation.tz");
    }
    slFree(text);
    // Here 1 means success, the opposite of oxParseBuffer, which returns 0 when all is well.
    EXPECT_EQ(result, 1) << gMessages;
    EXPECT_EQ(gMessages, "");
    EXPECT_STREQ(engine->controllerName, "Runner");
    zaObject *runner = zaFindObject(engine->objects, "Runner");
    zaObject *part = zaFindObject(engine->objects, "Part");
    zaObject *car = zaFindObject(engine->objects, "Car");
    ASSERT_TRUE(runner && part && car && zaFindObject(engine->objects, "Wheel"));
    EXPECT_EQ(part->parent, runner);
    EXPECT_EQ(car->parent, runner);
    EXPECT_FLOAT_EQ(runner->version, 1.5f);
    // Each file once, as named in its directive, the newest first.
    std::string tracks;
    // The head of the list is the file parsed last. Comparing the joined names checks order and
    // count at once: a file parsed a second time would add its name again.
    for (slList *t = engine->parseTracks; t; t = t->next)
        tracks += std::string(static_cast<char *>(t->data)) + " ";
    EXPECT_EQ(tracks, "Wheel.tz parts.tz Runner.tz lib/directives/simulation.tz ");
    ASSERT_NE(engine->userInputMethod, nullptr);
    // Loading stores the method for typed statements in the controller's class, here Runner, and
    // the engine keeps a pointer to the same method.
    EXPECT_EQ(zaFindInstanceMethodNoSuper(runner, "internal-user-input-method", 0), engine->userInputMethod);
    zaMethod *go = zaFindInstanceMethodNoSuper(car, "go", 0);
    ASSERT_NE(go, nullptr);
    EXPECT_STREQ(go->file, "lib/directives/simulation.tz");
    // Again the second slot after self and super, so "go" sets the variable at offset 12 to 5.
    EXPECT_EQ(show(static_cast<zaExp *>(go->code->data[0])), "(= @12 5)");
    oxFreeZaEngine(engine);
    ASSERT_EQ(chdir(previous), 0);
}

TEST(Loading, FindFileSearchesThePathMostRecentFirst) {
    oxEngine *engine = oxNewZaEngine();
    // Both arrays start from the same template, and mkdtemp fills in each so that the two
    // directories differ.
    char first[] = "/tmp/orvex-find-XXXXXX", second[] = "/tmp/orvex-find-XXXXXX";
    ASSERT_TRUE(mkdtemp(first) && mkdtemp(second));
    // Puts an empty file of the same name in both directories, so that only the search order
    // decides which one is found.
    for (const char *directory : {first, second}) {
        FILE *f = std::fopen((std::string(directory) + "/both.tz").c_str(), "w");
        std::fclose(f);
    }
    oxAddSearchPath(engine, first);
    oxAddSearchPath(engine, second);
    char *found = oxFindFile(engine, "both.tz", nullptr);
    // A std::string must not be built from a null pointer, so a failed search is turned into an
    // empty text and shows up as a plain mismatch.
    EXPECT_EQ(std::string(found ? found : ""), std::string(second) + "/both.tz");
    // The caller owns the path that was found and releases it with slFree; the same goes for the
    // output path below.
    slFree(found);
    // An existing absolute path is answered unchanged.
    std::string absolute = std::string(first) + "/both.tz";
    found = oxFindFile(engine, absolute.c_str(), nullptr);
    EXPECT_EQ(std::string(found ? found : ""), absolute);
    slFree(found);
    // An empty name and a name found nowhere both give null, so callers must check before using
    // the result.
    EXPECT_EQ(oxFindFile(engine, "", nullptr), nullptr);
    EXPECT_EQ(oxFindFile(engine, "no-such-file.tz", nullptr), nullptr);
    char *output = oxOutputPath(engine, "out.txt");
    // The test sets no directory for output, and the result is then the name behind a slash.
    EXPECT_STREQ(output, "/out.txt");
    slFree(output);
    for (const char *directory : {first, second}) {
        std::remove((std::string(directory) + "/both.tz").c_str());
        rmdir(directory);
    }
    oxFreeZaEngine(engine);
}

// Inputs that once crashed, leaked or hung the parser: each must load or fail
// with a message, and leave nothing behind (the sanitizer build checks).
TEST(Parser, KnownBadInputsFailCleanly) {
    std::string folder = ORVEX_TEST_DATA "/parse_crashers";
    // Counts the files tried, so that an empty folder fails the test instead of passing with
    // nothing checked. A missing folder makes the iterator throw.
    int seen = 0;
    for (const auto &file : std::filesystem::directory_iterator(folder)) {
        char *text = slUtilReadFile(file.path().c_str());
        ASSERT_NE(text, nullptr) << file.path();
        oxEngine *engine = oxNewZaEngine();
        int result = 0;
        {
            orvextest::MessageCapture capture(gMessages);
            // Only the file name is passed on, so messages do not depend on where the test data
            // lies.
            result = oxLoadFiles(engine, text, file.path().filename().c_str());
        }
        // A result of 1 means the file loaded. The one outcome that is refused is a failure
        // without any message.
        EXPECT_TRUE(result == 1 || !gMessages.empty()) << file.path();
        oxFreeZaEngine(engine);
        slFree(text);
        seen++;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
