// Values: ownership of copies, conversions, truth and text forms.
#include <cmath>
#include <cstdio>
#include <vector>

#include "lang/data.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang/operators.h"
#include "lang/zaEval.h"
#include "lang_fixture.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

using langtest::captured;
using langtest::instanceEval;
using langtest::LangTest;
using langtest::MessageCapture;
using langtest::referenceEval;

namespace {
// The value owns a heap copy of the text, so a test must either release it or pass it to a
// conversion that consumes it.
zaEval ownedString(const char *text) {
    zaEval value = referenceEval(AT_STRING, slStrdup(text));
    return value;
}

// The new list takes its own hold on each element it appends, so a caller that made a counted
// element still releases that element itself. An empty initializer gives a list with no elements,
// not a null one.
zaEval listOf(std::initializer_list<zaEval> elements) {
    zaEval value = referenceEval(AT_LIST, zaNewEvalList());
    for (const zaEval &e : elements) zaEvalListAppend(value.values.listValue, &e);
    return value;
}

// Turns the evaluator's text into a std::string so that tests can compare it directly. A refused
// value yields "<failed>" and a null text yields an empty string. The characters are copied before
// zaUnretainEval gives up the text they came from.
std::string format(const zaEval &value, zaInstance *instance) {
    zaEval text;
    if (zaFormatEvaluation(&value, instance, &text) != 1) return "<failed>";
    std::string out = text.values.stringValue ? text.values.stringValue : "";
    zaUnretainEval(&text);
    return out;
}
}  // namespace

// Gives each test a live instance of a class named "Thing", which the conversion, truth and format
// calls take as their context.
class Values : public LangTest {
protected:
    zaInstance *instance = nullptr;
    void SetUp() override {
        LangTest::SetUp();
        zaObject *object = makeClass("Thing");
        instance = zaMakeNewInstance(object, nullptr);
    }
    void TearDown() override {
        // The instance goes first, while everything the base fixture set up is still in place.
        dispose(instance);
        LangTest::TearDown();
    }
};

// Only the leading part of a text that reads as a number counts, after any spaces, and a text
// without one gives 0. In "  -7.9e1x" the integer reading stops at the point and gives -7, while
// the double reading also takes the exponent and gives -79.
TEST_F(Values, StringToNumberConversions) {
    struct Case {
        const char *text;
        int asInt;
        double asDouble;
    };
    for (Case c :
         {Case{"12abc", 12, 12.0}, Case{"abc", 0, 0.0}, Case{"  -7.9e1x", -7, -79.0}, Case{"", 0, 0.0}}) {
        // Two separate copies are needed because each conversion writes its result over its own
        // source and consumes the text.
        zaEval a = ownedString(c.text), b = ownedString(c.text);
        ASSERT_EQ(zaToInt(&a, &a, instance), 1);  // the owned text is freed (sanitizer build checks)
        EXPECT_EQ(a.type, AT_INT);
        EXPECT_EQ(a.values.intValue, c.asInt) << c.text;
        ASSERT_EQ(zaToDouble(&b, &b, instance), 1);
        EXPECT_EQ(b.values.doubleValue, c.asDouble) << c.text;
    }
}

TEST_F(Values, NumberAndListConversions) {
    zaEval d = zaDoubleEval(-2.7);
    ASSERT_EQ(zaToInt(&d, &d, instance), 1);
    EXPECT_EQ(d.values.intValue, -2);

    zaEval list = listOf({zaIntEval(1), zaIntEval(2), zaIntEval(3)});
    zaEvalList *held = list.values.listValue;
    // This second reference keeps the list alive after its value has been overwritten by the
    // integer. The count goes from 1 to 2 here and must be back at 1 after the conversion.
    zaRetainEvalList(held);
    ASSERT_EQ(zaToInt(&list, &list, instance), 1);
    EXPECT_EQ(list.values.intValue, 3);
    EXPECT_EQ(held->retainCount, 1);  // the conversion released its reference
    zaUnretainEvalList(held);

    // Zero is accepted as an instance and becomes the null one, whereas 5 is refused in the next
    // test.
    zaEval zero = zaIntEval(0);
    ASSERT_EQ(zaToType(&zero, AT_INSTANCE, &zero, instance), 1);
    EXPECT_EQ(zero.type, AT_INSTANCE);
    EXPECT_EQ(static_cast<zaInstance *>(zero.values.instanceValue), nullptr);
}

// A refusal returns -1, shows a message and leaves the type as it was, even though source and
// target are the same value. The wording depends on the pair of types: some name the source type
// in quotes, others call it an expression, and a target that zaToType does not know gives an
// internal error.
TEST_F(Values, RefusedConversionsReportAndKeepTheValue) {
    struct Case {
        zaEval value;
        unsigned char type;
        const char *message;
    };
    zaEval null;
    zaEvalSetNull(&null);
    // The hash has no container behind it and is marked as borrowed, so there is nothing to
    // release afterwards.
    zaEval hash = referenceEval(AT_HASH, nullptr, 1);
    for (Case c :
         {Case{zaIntEval(5), AT_INSTANCE, "cannot convert type \"int\" to type \"object\"\n"},
          Case{zaVectorEval({1, 2, 3}), AT_STRING, "cannot convert type \"vector\" to type \"string\"\n"},
          Case{null, AT_INT, "cannot convert NULL expression to type \"int\"\n"},
          Case{zaVectorEval({1, 2, 3}), AT_DOUBLE, "cannot convert vector expression to type \"double\"\n"},
          Case{hash, AT_INT, "cannot convert hash expression to type \"int\"\n"},
          Case{zaIntEval(7), AT_POINTER, "cannot convert type \"int\" to type \"pointer\"\n"},
          Case{zaIntEval(7), AT_ARRAY, "INTERNAL ERROR: unknown type in zaToType\n"}}) {
        MessageCapture capture;
        // Works on a copy so that the type can still be compared with the untouched case.
        zaEval value = c.value;
        EXPECT_EQ(zaToType(&value, c.type, &value, instance), -1);
        // A trace may follow the message, so the text is cut where its heading starts. If there is
        // no heading, find returns npos and substr keeps the whole text.
        EXPECT_EQ(captured().substr(0, captured().find("orvex engine tack trace:")), c.message);
        EXPECT_EQ(value.type, c.value.type);
    }
    EXPECT_EQ(engine->errorType, 17);  // the first error stays recorded
    EXPECT_STREQ(engine->errorMessage, "cannot convert type \"int\" to type \"object\"");
}

// Empty texts, empty lists and all-zero vectors or matrices are false. An instance is judged by
// its status as well as by being there, which the second half shows by changing only that field.
TEST_F(Values, Truth) {
    zaEval empty = ownedString("");
    zaEval text = ownedString("x");
    zaEval emptyList = listOf({});
    zaEval zeroVector = zaVectorEval({0, 0, 0});
    zaEval zeroMatrix = zaMatrixEval(slMatrix{});
    zaEval object = instanceEval(instance);
    struct Case {
        const zaEval *value;
        int truth;
    };
    for (Case c : {Case{&empty, 0}, Case{&text, 1}, Case{&emptyList, 0}, Case{&zeroVector, 0},
                   Case{&zeroMatrix, 0}, Case{&object, 1}}) {
        zaEval result;
        ASSERT_EQ(zaEvalTruth(c.value, &result, instance), 1);
        EXPECT_EQ(result.values.intValue, c.truth);
    }
    instance->status = IS_RELEASED;
    zaEval result;
    zaEvalTruth(&object, &result, instance);
    EXPECT_EQ(result.values.intValue, 0);
    // Restored so that TearDown disposes of an active instance. The object value is not released
    // here, because the fixture looks after the instance.
    instance->status = IS_ACTIVE;
    zaUnretainEval(&empty);
    zaUnretainEval(&text);
    zaUnretainEval(&emptyList);
    zaUnretainEval(&zeroMatrix);
}

TEST_F(Values, TextForms) {
    zaEval d = zaDoubleEval(2.5);
    zaEval m = zaMatrixEval({{0, 1, 2, 3, 4, 5, 6, 7, 8}});
    zaEval null;
    zaEvalSetNull(&null);
    zaEval pointer = referenceEval(AT_POINTER, nullptr);
    zaEval nothing = instanceEval(nullptr);
    EXPECT_EQ(format(zaIntEval(-3), instance), "-3");
    EXPECT_EQ(format(d, instance), "2.500000");
    EXPECT_EQ(format(null, instance), "(NULL expression)");
    EXPECT_EQ(format(pointer, instance), "(NULL pointer)");
    EXPECT_EQ(format(nothing, instance), "0x0 (NULL)");
    // One notation is chosen for the whole vector. In these cases a large positive x or z switches
    // all three numbers to exponent form, while a large y or a large negative x leaves them in
    // fixed form with five decimals.
    EXPECT_EQ(format(zaVectorEval({2e10, 1, 1}), instance), "(2.00000e+10, 1.00000e+00, 1.00000e+00)");
    EXPECT_EQ(format(zaVectorEval({1, 1, 3e10}), instance), "(1.00000e+00, 1.00000e+00, 3.00000e+10)");
    EXPECT_EQ(format(zaVectorEval({1, 2e10, 1}), instance), "(1.00000, 20000000000.00000, 1.00000)");
    EXPECT_EQ(format(zaVectorEval({-2e10, 0, 0}), instance), "(-20000000000.00000, 0.00000, 0.00000)");
    EXPECT_EQ(format(m, instance),
              "[ (0.00000, 1.00000, 2.00000), (3.00000, 4.00000, 5.00000), (6.00000, 7.00000, 8.00000) ]");
    zaUnretainEval(&m);
    zaEval a = ownedString("a");
    zaEval list = listOf({zaIntEval(1), a});
    // The list keeps its own hold on the text, so it still prints "a" after this release.
    zaUnretainEval(&a);
    EXPECT_EQ(format(list, instance), "{ 1, a }");
    zaEval empty = listOf({});
    EXPECT_EQ(format(empty, instance), "{ }");
    zaUnretainEval(&list);
    zaUnretainEval(&empty);
    // The length is passed explicitly because the first byte is zero, where a text function would
    // stop. Each byte becomes two lowercase hex digits, leading zeros included.
    zaData *data = zaNewData("\x00\xab\xff", 3);
    zaEval blob = referenceEval(AT_DATA, data);
    EXPECT_EQ(format(blob, instance), "00abff");
    // The value took over the only reference to the data, so one release is enough and blob must
    // not be released as well.
    zaUnretainData(data);
}

// Numbers are written without printf but must read exactly as "%d" and "%f"
// would write them: halfway cases, huge and tiny values, signs, non-finite.
TEST_F(Values, NumberTextsMatchFormattedOutput) {
    // The fractions over 128 are exact ties at six decimals, which go to the even digit in the
    // default rounding mode: 1/128 is 0.0078125 and prints as 0.007812, while 3/128 is 0.0234375
    // and prints as 0.023438.
    std::vector<double> doubles = {0.0,
                                   -0.0,
                                   1.0 / 128,
                                   3.0 / 128,
                                   -5.0 / 128,
                                   0.5e-6,
                                   2.5e-7,
                                   1e-300,
                                   0.1,
                                   2.675,
                                   123456.0000005,
                                   1e15,
                                   9007199254740993.0,
                                   1.7976931348623157e308,
                                   -1e300,
                                   HUGE_VAL,
                                   -HUGE_VAL,
                                   std::nan("")};
    // A fixed seed gives the same 2000 numbers on every run, so a failure can be repeated. The
    // multiplication is meant to wrap, which is well defined for unsigned values.
    unsigned seed = 12345;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 1103515245u + 12345u;
        // The remainder is cast to int before 20 is subtracted, since an unsigned result could not
        // go below zero. Exponents run from -20 to 19.
        double scale = std::pow(10.0, static_cast<int>(seed % 40) - 20);
        // The whole part runs from -1000001 to 1000001, so both signs occur, and dividing by 7
        // fills the low digits.
        doubles.push_back((static_cast<double>(seed % 2000003) - 1000001.0) * scale / 7.0);
    }
    for (double d : doubles) {
        // The largest double has 309 digits before the point. With a sign, the point, six decimals
        // and the terminator that makes 318 characters, so 400 is enough.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", d);
        EXPECT_EQ(format(zaDoubleEval(d), instance), expected) << d;
    }
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int. Its
    // negation does not fit either, so a digit writer cannot simply flip the sign first.
    for (int n : {0, -1, 7, 2147483647, -2147483647 - 1})
        EXPECT_EQ(format(zaIntEval(n), instance), std::to_string(n));
}

TEST_F(Values, InstanceTextUsesClassNameAndAddress) {
    zaEval object = instanceEval(instance);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Thing (%p)", static_cast<void *>(instance));
    MessageCapture capture;  // no get-description: no description and no error
    EXPECT_EQ(format(object, instance), expected);
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(engine->errorType, 0);
}

// A list already met in the same text is replaced by a marker with its address. That holds for
// plain repetition as well as for a real cycle: the second inner is only a repeat, yet it gets the
// marker.
TEST_F(Values, CircularAndRepeatedListsShownOnce) {
    zaEval inner = listOf({zaIntEval(7)});
    zaEval outer = listOf({inner, inner});
    char expected[128];
    std::snprintf(expected, sizeof expected, "{ { 7 }, [circular list reference %p] }",
                  static_cast<void *>(inner.values.listValue));
    EXPECT_EQ(format(outer, instance), expected);

    zaEval self = listOf({zaIntEval(1)});
    // The list now holds a reference to itself on top of the one held by the test, so its count is
    // 2.
    zaEvalListAppend(self.values.listValue, &self);
    std::snprintf(expected, sizeof expected, "{ 1, [circular list reference %p] }",
                  static_cast<void *>(self.values.listValue));
    EXPECT_EQ(format(self, instance), expected);
    zaUnretainEval(&inner);
    zaUnretainEval(&outer);
    // The self-containing list can never be freed by counting; break the cycle.
    zaEval last;
    zaEvalListPop(self.values.listValue, &last);
    // Drops the reference the list had to itself. The next line drops the test's own, and only
    // then can the list be freed.
    zaUnretainEval(&last);
    zaUnretainEval(&self);
}

// An element that cannot be formatted is skipped together with its separator, so neither the
// leading nor the trailing hash leaves a stray comma. The list holding only a hash prints two
// spaces, while the truly empty one prints one.
TEST_F(Values, FailingElementsLeftOutAtEveryDepth) {
    zaEval hash = referenceEval(AT_HASH, zaNewEvalHash());
    zaEval onlyHash = listOf({hash});
    zaEval empty = listOf({});
    zaEval middle = listOf({zaIntEval(2), hash, empty});
    zaEval outer = listOf({hash, zaIntEval(1), onlyHash, middle, hash});
    MessageCapture capture;
    // A list that is not empty keeps its two spaces even when no element shows.
    EXPECT_EQ(format(outer, instance), "{ 1, {  }, { 2, { } } }");
    // Goes through pointers so that the variables themselves are released, not copies. Each list
    // has its own hold on its elements, so the order does not matter.
    for (zaEval *v : {&hash, &onlyHash, &empty, &middle, &outer}) zaUnretainEval(v);
}

// Formatting a hash fails and reports its type, but printing it still returns 1, so callers cannot
// use that result to detect a missing text.
TEST_F(Values, HashHasNoTextAndPrintStillSucceeds) {
    zaEval hash = referenceEval(AT_HASH, zaNewEvalHash());
    MessageCapture capture;
    EXPECT_EQ(zaPrintEvaluation(&hash, instance), 1);
    EXPECT_EQ(captured().substr(0, captured().find("orvex")),
              "unknown atomic type 12 in slFormatEvaluation\n\n");
    zaUnretainEval(&hash);
}

TEST_F(Values, CopiesShareBorrowedTextsAndCountContainers) {
    // A local array, not heap memory: freeing it through a value would be an error, which makes
    // the borrowed flag matter.
    char text[] = "shared";
    zaEval borrowed = referenceEval(AT_STRING, text, 1);
    zaEval copy;
    // The copy has the same address and the same flag, so neither value owns the characters.
    ASSERT_EQ(zaCopyEval(&borrowed, &copy), 1);
    EXPECT_EQ(copy.borrowed, 1);
    EXPECT_EQ(copy.values.stringValue, text);
    zaUnretainEval(&copy);  // must not free the shared text

    zaEval list = listOf({});
    // Copying a list does not duplicate its elements. Both values point to one container whose
    // count rises from 1 to 2, so each of them needs its own release.
    ASSERT_EQ(zaCopyEval(&list, &copy), 1);
    EXPECT_EQ(list.values.listValue->retainCount, 2);
    zaUnretainEval(&copy);
    zaUnretainEval(&list);

    zaEval bad;
    // Type 0 is not a known type, so the copy is refused with -1 and a warning.
    bad.type = 0;
    MessageCapture capture;
    EXPECT_EQ(zaCopyEval(&bad, &copy), -1);
    EXPECT_EQ(captured(), "warning: unknown evaluation type (0) in zaCopyEval\n");
}

// A pointer value is its record's handle: it shows the record's address
// while the record lives, compares and hashes by identity, and names nothing
// once the owner has freed the record.
TEST_F(Values, PointersShowTheirRecordAndKeepTheirIdentity) {
    // Plain ints serve as records because only their addresses matter here.
    int record = 0, other = 0;
    zaEval pointer = zaHandleEval(SK_SHAPE, &record);
    zaEval same = zaHandleEval(SK_SHAPE, &record);
    zaEval different = zaHandleEval(SK_SHAPE, &other);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void *>(&record));
    EXPECT_EQ(format(pointer, instance), address);
    // Asking twice for the same address gives the same handle, and this is what equality and
    // hashing rest on.
    EXPECT_EQ(same.values.handleValue, pointer.values.handleValue);

    // The operands are taken by value, so the operator uses up the lambda's copies and the test
    // can go on using its own pointers.
    auto equal = [this](zaEval left, zaEval right) {  // the operator consumes its operands
        zaEval result;
        EXPECT_EQ(zaEvalBinaryExpWithEvals(instance, OP_EQ, &left, &right, &result), 1);
        return result.values.intValue;
    };
    EXPECT_EQ(equal(same, pointer), 1);
    EXPECT_EQ(equal(different, pointer), 0);

    zaEvalHash *hash = zaNewEvalHash();
    zaEval one = zaIntEval(1), two = zaIntEval(2), found;
    zaEvalHashStore(hash, &pointer, &one);
    zaEvalHashStore(hash, &different, &two);
    // The lookup uses a different value with the same handle. Finding 1, not 2, shows that the key
    // is the record's identity.
    zaEvalHashLookup(hash, &same, &found);
    EXPECT_EQ(found.type, AT_INT);
    EXPECT_EQ(found.values.intValue, 1);
    zaUnretainEvalHash(hash);

    // Stands for the owner freeing the record. The value keeps its handle, but the handle no
    // longer leads to an address.
    slHandleForget(&record);
    EXPECT_EQ(format(pointer, instance), "(freed pointer)");
    zaEval truth;
    ASSERT_EQ(zaEvalTruth(&pointer, &truth, instance), 1);
    EXPECT_EQ(truth.values.intValue, 1);  // not null, though nothing is left to use
    // Both ints are about to go out of scope, so neither may stay registered under its address.
    slHandleForget(&other);
}
