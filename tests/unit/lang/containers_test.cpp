// Lists, hashes and data blobs: the position cache, key identity and the
// order of the key list, hexadecimal text.
#include <cstring>

#include "lang/data.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang_fixture.h"
#include "util/memory.h"
#include "util/text.h"

namespace {
// The last argument marks the string as borrowed, so a store or lookup that consumes its key does
// not try to free a literal.
zaEval text(const char *s) {
    return langtest::referenceEval(AT_STRING, const_cast<char *>(s), 1);
}
// Answers -1 for any result that is not an int, a missing key included, so the tests here never
// store -1 as a value. The result is not released, which suits int values only. The key is
// consumed, so a caller passing a counted key retains it first.
int lookupInt(zaEvalHash *hash, zaEval key) {
    zaEval result;
    zaEvalHashLookup(hash, &key, &result);
    return result.type == AT_INT ? result.values.intValue : -1;
}
}  // namespace

TEST(EvalHash, KeysOfOneBucketAndOfDifferentTypesStayApart) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEval ab = text("ab"), ba = text("ba");
    // 'a' is 97 and 'b' is 98, so both texts sum to 195 and land in bucket 195 of 1024. Only a
    // comparison of the texts can then tell the two keys apart.
    EXPECT_EQ(zaEvalHashFunction(&ab, 1024), zaEvalHashFunction(&ba, 1024));
    zaEval one = zaIntEval(1), two = zaIntEval(2), three = zaIntEval(3), four = zaIntEval(4);
    zaEvalHashStore(hash, &ab, &one);
    zaEvalHashStore(hash, &ba, &two);
    zaEval intKey = zaIntEval(1);
    zaEvalHashStore(hash, &intKey, &three);
    EXPECT_EQ(lookupInt(hash, text("ab")), 1);
    EXPECT_EQ(lookupInt(hash, text("ba")), 2);
    EXPECT_EQ(lookupInt(hash, zaIntEval(1)), 3);
    EXPECT_EQ(lookupInt(hash, zaDoubleEval(1.0)), -1);  // the double 1.0 is another key
    // The two zeros compare equal but differ in the sign bit: the bytes of 0.0 sum to 0, those of
    // -0.0 to 128.
    zaEval negativeZero = zaDoubleEval(-0.0), zero = zaDoubleEval(0.0);
    zaEvalHashStore(hash, &negativeZero, &four);
    // Equal doubles with different bytes sit in different chains: two keys.
    EXPECT_EQ(lookupInt(hash, zero), -1);
    EXPECT_EQ(lookupInt(hash, zaDoubleEval(-0.0)), 4);
    zaEval again = text("ab");
    zaEvalHashStore(hash, &again, &four);  // a second store replaces the value
    EXPECT_EQ(lookupInt(hash, text("ab")), 4);

    // Keys come out by bucket, each bucket newest first.
    zaEvalList *keys = zaEvalHashKeys(hash);
    std::vector<std::string> texts;
    for (zaEvalListEntry *e = keys->start; e; e = e->next)
        if (e->value.type == AT_STRING) texts.push_back(e->value.values.stringValue);
    // "ba" was added after "ab" and so comes first; storing "ab" again replaced its value without
    // moving it to the front.
    EXPECT_EQ(texts, (std::vector<std::string>{"ba", "ab"}));
    // Five stores gave four entries, since the second "ab" reused the first one's.
    EXPECT_EQ(keys->count, 4);  // ab, ba, 1 and -0.0
    zaUnretainEvalList(keys);
    zaUnretainEvalHash(hash);
}

TEST(EvalHash, ListsAreKeysByIdentityAndValuesAreCounted) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEval first, second;
    first.type = second.type = AT_LIST;
    first.borrowed = second.borrowed = 0;
    first.values.listValue = zaNewEvalList();
    second.values.listValue = zaNewEvalList();
    zaEval one = zaIntEval(1);
    zaRetainEval(&first);  // the store consumes one reference of its key
    zaEvalHashStore(hash, &first, &one);
    zaRetainEval(&second);                   // a lookup consumes its key too
    EXPECT_EQ(lookupInt(hash, second), -1);  // equal contents, another list
    // The count of the first list runs 1 from creation, 2 with the reference the store took over,
    // 3 here, and back to 2 once the lookup has consumed its key.
    zaRetainEval(&first);
    EXPECT_EQ(lookupInt(hash, first), 1);
    EXPECT_EQ(first.values.listValue->retainCount, 2);  // ours and the stored key's
    zaEval key = zaIntEval(9);
    // Unlike a key, a value is not consumed: the hash adds a reference of its own, taking the
    // second list from 1 to 2, and ours must still be released.
    zaEvalHashStore(hash, &key, &second);
    EXPECT_EQ(second.values.listValue->retainCount, 2);
    zaUnretainEvalHash(hash);
    EXPECT_EQ(second.values.listValue->retainCount, 1);
    zaUnretainEval(&first);
    zaUnretainEval(&second);
}

TEST(EvalList, PositionCacheAndGrowth) {
    zaEvalList *list = zaNewEvalList();
    for (int i = 0; i < 16; i++) {
        zaEval v = zaIntEval(i);
        zaEvalListAppend(list, &v);
    }
    EXPECT_EQ(list->indexSize, 144);
    zaEval result;
    ASSERT_EQ(zaDoEvalListIndex(list, 15, &result), 0);
    EXPECT_EQ(result.values.intValue, 15);
    EXPECT_EQ(list->indexTop, 15);
    zaEval front = zaIntEval(-1);
    // Every old entry moves up one place, so position p now holds p - 1. Reading positions 0 to 2
    // shows that the shifted cache still leads to the right entries.
    zaEvalListPrepend(list, &front);
    EXPECT_EQ(list->indexTop, 16);  // the cache is kept, shifted by one
    for (int p = 0; p < 3; p++) {
        ASSERT_EQ(zaDoEvalListIndex(list, p, &result), 0);
        EXPECT_EQ(result.values.intValue, p - 1);
    }
    zaEval v = zaIntEval(99);
    // The list holds 17 entries at this point, so the last valid position is 16. The refused
    // assignment adds nothing, and the append that follows brings the count to 18.
    EXPECT_EQ(zaDoEvalListIndexAssign(list, 18, &v), -1);  // past count + 0
    EXPECT_EQ(zaDoEvalListIndexAssign(list, -1, &v), 0);   // appends
    EXPECT_EQ(list->count, 18);
    ASSERT_EQ(zaEvalListPop(list, &result), 0);
    EXPECT_EQ(result.values.intValue, 99);
    zaEmptyEvalList(list);
    // A pop from an empty list reports -1 and also overwrites the result with null, so the 99
    // popped before does not linger in it.
    EXPECT_EQ(zaEvalListFrontPop(list, &result), -1);
    EXPECT_EQ(result.type, AT_NULL);
    zaUnretainEvalList(list);
}

TEST(EvalList, DeepCopyKeepsSharingAndCycles) {
    zaEvalList *outer = zaNewEvalList();
    zaEval inner;
    inner.type = AT_LIST;
    inner.borrowed = 0;
    inner.values.listValue = zaNewEvalList();
    zaEvalListAppend(outer, &inner);
    zaEvalListAppend(outer, &inner);
    zaEval self;
    self.type = AT_LIST;
    // This record holds no reference of its own, so it is never released below; only the entry
    // appended to the list counts.
    self.borrowed = 1;
    self.values.listValue = outer;
    zaEvalListAppend(outer, &self);
    zaEvalList *copy = zaEvalListDeepCopy(nullptr, outer);
    zaEvalList *a = copy->start->value.values.listValue;
    zaEvalList *b = copy->start->next->value.values.listValue;
    EXPECT_NE(a, inner.values.listValue);
    // Both entries of the original hold the same inner list. Copying each entry separately would
    // give two lists here, and following the self entry without remembering copied lists would
    // never end.
    EXPECT_EQ(a, b);                                     // one copy of the shared list
    EXPECT_EQ(copy->end->value.values.listValue, copy);  // the cycle points at the copy
    // Break both cycles so the counts can free everything.
    zaEval popped;
    // The self entry was appended last, so a pop takes out exactly that one. Releasing the popped
    // value drops the list's reference to itself and leaves only ours.
    zaEvalListPop(copy, &popped);
    zaUnretainEval(&popped);
    zaEvalListPop(outer, &popped);
    zaUnretainEval(&popped);
    zaUnretainEvalList(copy);
    zaUnretainEvalList(outer);
    zaUnretainEval(&inner);
}

TEST(EvalData, HexText) {
    const unsigned char bytes[] = {0, 171, 255};
    zaData *data = zaNewData(bytes, 3);
    char *hex = zaHexEncodeData(data);
    // Each byte becomes two lower-case digits, leading zero included: 0 gives 00, 171 gives ab,
    // 255 gives ff. The text belongs to the caller, who frees it with slFree.
    EXPECT_STREQ(hex, "00abff");
    slFree(hex);
    // Upper and lower case digits may be mixed on the way in, although encoding writes lower case
    // only.
    zaData *decoded = zaHexDecodeData("00ABff");
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->length, 3);
    EXPECT_EQ(std::memcmp(decoded->bytes, bytes, 3), 0);
    langtest::MessageCapture capture;
    // Digits are read in pairs, so a length of three cannot be decoded: the result is nullptr and
    // a warning names the length.
    EXPECT_EQ(zaHexDecodeData("abc"), nullptr);
    EXPECT_EQ(langtest::captured(), "warning: error decoding hex data string (length = 3)\n");
    zaData *empty = zaHexDecodeData("");
    // A blob of length 0 is a success and still has to be released; nullptr is kept for text that
    // cannot be decoded.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    zaUnretainData(empty);
    zaUnretainData(decoded);
    zaUnretainData(data);
}
