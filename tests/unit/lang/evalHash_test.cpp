// Hashes: typed key identity, byte-sum buckets, replacement of values, the
// key list, and the references stored values hold.
#include <gtest/gtest.h>

#include <string>

#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang/zaEval.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

zaEval intValue(int n) {
    zaEval value{};
    value.type = AT_INT;
    value.values.intValue = n;
    return value;
}

zaEval stringValue(const char *text) {
    zaEval value{};
    value.type = AT_STRING;
    value.values.stringValue = slStrdup(text);
    return value;
}

zaEval listValue(zaEvalList *list) {
    zaEval value{};
    value.type = AT_LIST;
    value.values.listValue = list;
    zaRetainEvalList(list);
    return value;
}

// Looks a key up (the key record is consumed) and answers the int value, or
// -1 for AT_NULL.
int lookup(zaEvalHash *hash, zaEval key) {
    zaEval result;
    zaEvalHashLookup(hash, &key, &result);
    int answer = result.type == AT_INT ? result.values.intValue : result.type == AT_NULL ? -1 : -2;
    zaUnretainEval(&result);
    return answer;
}

TEST(EvalHash, AnagramKeysShareABucketAndStayApart) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEval ab = stringValue("ab"), ba = stringValue("ba"), one = intValue(1), two = intValue(2);
    EXPECT_EQ(zaEvalHashFunction(&ab, kEvalHashBuckets), zaEvalHashFunction(&ba, kEvalHashBuckets));
    zaEvalHashStore(hash, &ab, &one);
    zaEvalHashStore(hash, &ba, &two);
    EXPECT_EQ(lookup(hash, stringValue("ab")), 1);
    EXPECT_EQ(lookup(hash, stringValue("ba")), 2);
    EXPECT_EQ(lookup(hash, stringValue("abc")), -1);
    zaUnretainEvalHash(hash);
}

TEST(EvalHash, KeysOfDifferentTypesNeverMatch) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEval key = intValue(1), value = intValue(7);
    zaEvalHashStore(hash, &key, &value);
    zaEval doubleKey{};
    doubleKey.type = AT_DOUBLE;
    doubleKey.values.doubleValue = 1.0;
    EXPECT_EQ(lookup(hash, doubleKey), -1);
    EXPECT_EQ(lookup(hash, intValue(1)), 7);
    zaUnretainEvalHash(hash);
}

TEST(EvalHash, StoringTwiceReplacesAndReleasesTheFirstValue) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEvalList *list = zaNewEvalList();
    zaEval key = stringValue("k"), first = listValue(list);
    zaEvalHashStore(hash, &key, &first);
    zaUnretainEval(&first);
    EXPECT_EQ(list->retainCount, 2);
    key = stringValue("k");
    zaEval second = intValue(5);
    zaEvalHashStore(hash, &key, &second);
    EXPECT_EQ(list->retainCount, 1);
    EXPECT_EQ(lookup(hash, stringValue("k")), 5);
    zaEvalList *keys = zaEvalHashKeys(hash);
    EXPECT_EQ(zaCountEvalList(keys), 1);
    zaUnretainEvalList(keys);
    zaUnretainEvalHash(hash);
    zaUnretainEvalList(list);
}

TEST(EvalHash, ListsAreKeysByIdentity) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEvalList *a = zaNewEvalList(), *b = zaNewEvalList();
    zaEval one = intValue(1);
    zaEvalListAppend(a, &one);
    zaEvalListAppend(b, &one);
    zaEval keyA = listValue(a), keyB = listValue(b), value = intValue(3);
    zaEvalHashStore(hash, &keyA, &value);
    EXPECT_EQ(lookup(hash, keyB), -1);
    EXPECT_EQ(lookup(hash, listValue(a)), 3);
    // Releasing the hash releases its stored keys and values.
    EXPECT_EQ(a->retainCount, 2);
    zaUnretainEvalHash(hash);
    EXPECT_EQ(a->retainCount, 1);
    zaUnretainEvalList(a);
    zaUnretainEvalList(b);
}

TEST(EvalHash, KeyListRunsByBucketThenNewestFirst) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEval value = intValue(0);
    for (const char *name : {"b", "ab", "ba", "a"}) {
        zaEval key = stringValue(name);
        zaEvalHashStore(hash, &key, &value);
    }
    zaEvalList *keys = zaEvalHashKeys(hash);
    std::string order;
    for (zaEvalListEntry *e = keys->start; e; e = e->next) order += std::string(e->value.values.stringValue) + " ";
    EXPECT_EQ(order, "a b ba ab ");
    zaUnretainEvalList(keys);
    zaUnretainEvalHash(hash);
}

std::string gMessages;
void collect(const char *text) { gMessages += text; }

TEST(EvalHash, NullKeysShareOneEntryWithAMessage) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEval key{}, one = intValue(1), two = intValue(2);
    key.type = AT_NULL;
    gMessages.clear();
    slSetMessageCallbackFunction(collect);
    zaEvalHashStore(hash, &key, &one);
    key.type = AT_NULL;
    zaEvalHashStore(hash, &key, &two);
    slSetMessageCallbackFunction(slStderrMessageCallback);
    EXPECT_EQ(gMessages, "unknown expression type in zaEvalCompareFunction: 1\n");
    zaEvalList *keys = zaEvalHashKeys(hash);
    EXPECT_EQ(zaCountEvalList(keys), 1);
    zaUnretainEvalList(keys);
    zaUnretainEvalHash(hash);
}

TEST(EvalHash, StoredStringsAreOwned) {
    zaEvalHash *hash = zaNewEvalHash();
    char *text = slStrdup("kept");
    zaEval key = intValue(1), value{};
    value.type = AT_STRING;
    value.borrowed = 1;
    value.values.stringValue = text;
    zaEvalHashStore(hash, &key, &value);
    slFree(text);
    zaEval lookupKey = intValue(1), result;
    zaEvalHashLookup(hash, &lookupKey, &result);
    EXPECT_STREQ(result.values.stringValue, "kept");
    zaUnretainEval(&result);
    zaUnretainEvalHash(hash);
}

}  // namespace
