// Hashes: stored keys and values own their strings even when the records
// passed in borrowed them; null keys share one entry with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "lang/data.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang/zaEval.h"
#include "lang_fixture.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

std::string describe(const zaEval &key) {
    switch (key.type) {
        case AT_INT:
            return "int " + std::to_string(key.values.intValue);
        case AT_DOUBLE:
            return "double " + std::to_string(key.values.doubleValue) +
                   (std::signbit(key.values.doubleValue) ? " (negative)" : "");
        case AT_STRING:
            return std::string("string ") + key.values.stringValue;
        case AT_VECTOR:
            return "vector " + std::to_string(key.values.vectorValue.x);
        case AT_LIST:
            return "list " + std::to_string(key.values.listValue->handle);
        default:
            return "type " + std::to_string(key.type);
    }
}

// The key list's order, worked out from its definition: the sum of the key's
// bytes modulo 1024 picks a bucket, buckets come in increasing order, and
// within a bucket the most recently added key comes first. Storing again
// under a key leaves it where it is.
struct OrderModel {
    struct Key {
        zaEval key;  // borrowed view for comparison
        unsigned bucket;
        int added;
    };
    std::vector<Key> keys;
    std::unordered_set<std::string> known;
    std::deque<std::string> texts;  // storage of the string keys

    static unsigned sum(const void *bytes, size_t length) {
        unsigned total = 0;
        for (size_t i = 0; i < length; i++) total += static_cast<const unsigned char *>(bytes)[i];
        return total % 1024;
    }
    static unsigned bucketOf(const zaEval &key) {
        switch (key.type) {
            case AT_INT:
                return sum(&key.values.intValue, 4);
            case AT_DOUBLE:
                return sum(&key.values.doubleValue, 8);
            case AT_STRING:
                return sum(key.values.stringValue, std::strlen(key.values.stringValue));
            case AT_VECTOR:
                return sum(&key.values.vectorValue, 24);
            case AT_LIST:
                return sum(&key.values.listValue->handle, 4);
            default:
                return 0;
        }
    }
    void add(const zaEval &key) {
        if (known.insert(describe(key)).second)
            keys.push_back({key, bucketOf(key), static_cast<int>(keys.size())});
    }
    std::vector<zaEval> order() const {
        std::vector<Key> sorted = keys;
        std::sort(sorted.begin(), sorted.end(), [](const Key &a, const Key &b) {
            return a.bucket != b.bucket ? a.bucket < b.bucket : a.added > b.added;
        });
        std::vector<zaEval> out;
        for (const Key &k : sorted) out.push_back(k.key);
        return out;
    }
};

std::vector<std::string> keyListOf(zaEvalHash *hash) {
    std::vector<std::string> out;
    zaEvalList *keys = zaEvalHashKeys(hash);
    for (zaEvalListEntry *entry = keys->start; entry; entry = entry->next)
        out.push_back(describe(entry->value));
    zaUnretainEvalList(keys);
    return out;
}

// A small case worked by hand: "ab", "ba" and the int 195 share bucket 195;
// "b" and the int 98 bucket 98; 0.0 and "" bucket 0, -0.0 bucket 128.
TEST(EvalHash, KeyListFollowsBucketsThenNewestFirst) {
    zaEvalHash *hash = zaNewEvalHash();
    const char *texts[] = {"ab", "b", "ba", "", "ab"};
    zaEval value = zaIntEval(1);
    auto storeText = [&](const char *t) {
        zaEval key = langtest::referenceEval(AT_STRING, const_cast<char *>(t), 1);
        zaEvalHashStore(hash, &key, &value);
    };
    auto store = [&](zaEval key) { zaEvalHashStore(hash, &key, &value); };
    storeText(texts[0]);
    store(zaIntEval(195));
    storeText(texts[1]);
    store(zaDoubleEval(-0.0));
    storeText(texts[2]);
    store(zaDoubleEval(0.0));
    store(zaIntEval(98));
    storeText(texts[3]);
    storeText(texts[4]);  // already there: stays in place
    EXPECT_EQ(keyListOf(hash),
              (std::vector<std::string>{"string ", "double 0.000000", "int 98", "string b",
                                        "double -0.000000 (negative)", "string ba", "int 195", "string ab"}));
    zaUnretainEvalHash(hash);
}

// Thousands of keys of mixed types whose byte sums collide across types,
// stored interleaved, some stored again, across every growth of the table.
TEST(EvalHash, KeyListOrderOfManyCollidingKeys) {
    zaEvalHash *hash = zaNewEvalHash();
    OrderModel model;
    std::vector<zaEvalList *> lists;
    for (int i = 0; i < 24; i++) lists.push_back(zaNewEvalList());
    const int count = 3000;
    auto store = [&](const zaEval &key, int value) {
        model.add(key);
        zaEval copy = key, stored = zaIntEval(value);
        copy.borrowed = 1;
        zaEvalHashStore(hash, &copy, &stored);
    };
    auto text = [&](std::string t) {
        model.texts.push_back(std::move(t));
        return langtest::referenceEval(AT_STRING, model.texts.back().data(), 1);
    };
    for (int i = 0; i < count; i++) {
        store(zaIntEval(i % 7 == 0 ? -i : i), i);
        store(text("k" + std::to_string(i)), i);
        std::string digits = std::to_string(i);
        std::reverse(digits.begin(), digits.end());
        store(text(digits), i);  // anagrams of other keys
        if (i % 3 == 0) store(zaDoubleEval(i * 0.25), i);
        if (i % 5 == 0) store(zaVectorEval(slVector{static_cast<double>(i), 0.0, -1.0}), i);
        if (i % 125 == 0) {
            zaEval list = langtest::referenceEval(AT_LIST, lists[i / 125], 1);
            store(list, i);
        }
        if (i % 11 == 0) store(text("k" + std::to_string(i / 2)), -i);  // again: stays in place
    }
    store(zaDoubleEval(0.0), 1);
    store(zaDoubleEval(-0.0), 2);

    std::vector<std::string> expected;
    for (const zaEval &key : model.order()) expected.push_back(describe(key));
    EXPECT_EQ(keyListOf(hash), expected);
    zaUnretainEvalHash(hash);
    for (zaEvalList *list : lists) zaUnretainEvalList(list);
}

// Values of every type stored, replaced by a value of every other type and
// read back: numbers and references are copied as they stand, strings,
// matrices and containers through the counted copy; each lookup gets its own
// copy and every replaced value is released once (the sanitizer build checks
// the releases).
TEST(EvalHash, ValuesOfEveryTypeReplaceEachOther) {
    zaEvalList *list = zaNewEvalList();
    zaEvalHash *inner = zaNewEvalHash();
    const unsigned char bytes[] = {1, 2};
    zaData *data = zaNewData(bytes, 2);
    char text[] = "text";
    slMatrix m{};
    m.m[4] = 5.5;
    const zaEval values[] = {zaNullEval(),
                             zaIntEval(-7),
                             zaDoubleEval(2.5),
                             zaVectorEval(slVector{1, 2, 3}),
                             langtest::referenceEval(AT_POINTER, text),
                             langtest::referenceEval(AT_STRING, text, 1),
                             langtest::referenceEval(AT_LIST, list, 1),
                             langtest::referenceEval(AT_HASH, inner, 1),
                             langtest::referenceEval(AT_DATA, data, 1),
                             {AT_MATRIX, 1, {.matrixValue = &m}}};
    auto same = [](const zaEval &a, const zaEval &b) {
        if (a.type != b.type) return false;
        switch (a.type) {
            case AT_STRING:
                return std::strcmp(a.values.stringValue, b.values.stringValue) == 0 &&
                       a.values.stringValue != b.values.stringValue;
            case AT_MATRIX:
                return a.values.matrixValue->m[4] == b.values.matrixValue->m[4] &&
                       a.values.matrixValue != b.values.matrixValue;
            case AT_VECTOR:
                return a.values.vectorValue.z == b.values.vectorValue.z;
            case AT_DOUBLE:
                return a.values.doubleValue == b.values.doubleValue;
            case AT_NULL:
                return true;
            case AT_INT:
            case AT_POINTER:
                return a.values.intValue == b.values.intValue;
            default:
                return a.values.listValue == b.values.listValue;
        }
    };
    zaEvalHash *hash = zaNewEvalHash();
    for (const zaEval &first : values)
        for (const zaEval &second : values) {
            zaEval key = zaIntEval(first.type * 100 + second.type), result;
            zaEvalHashStore(hash, &key, &first);
            key = zaIntEval(first.type * 100 + second.type);
            zaEvalHashStore(hash, &key, &second);
            key = zaIntEval(first.type * 100 + second.type);
            zaEvalHashLookup(hash, &key, &result);
            EXPECT_EQ(result.borrowed, 0);
            EXPECT_TRUE(same(result, second)) << int{first.type} << " replaced by " << int{second.type};
            zaUnretainEval(&result);
        }
    EXPECT_EQ(list->retainCount, 1 + 10);  // ours and one per key whose last value is the list
    zaUnretainEvalHash(hash);
    EXPECT_EQ(list->retainCount, 1);
    EXPECT_EQ(inner->retainCount, 1);
    EXPECT_EQ(data->retainCount, 1);
    zaUnretainEvalList(list);
    zaUnretainEvalHash(inner);
    zaUnretainData(data);
}

// Int keys are placed by their own low bits: keys that agree in those bits
// (multiples of a power of two, negative and positive) all collide at first
// and must still be found, absent neighbours included, across every growth.
TEST(EvalHash, IntKeysSharingTheirLowBitsAreAllFound) {
    for (int stride : {1, -3, 1024, 65536, 1 << 24}) {
        zaEvalHash *hash = zaNewEvalHash();
        const int count = stride == 1 << 24 ? 127 : 3000;  // no key beyond the int range
        for (int i = 0; i < count; i++) {
            zaEval key = zaIntEval(i * stride), value = zaIntEval(i);
            zaEvalHashStore(hash, &key, &value);
        }
        int wrong = 0;
        for (int i = 0; i < count; i++) {
            zaEval key = zaIntEval(i * stride), result;
            zaEvalHashLookup(hash, &key, &result);
            if (result.type != AT_INT || result.values.intValue != i) wrong++;
            key = zaIntEval(i * stride + (stride == 1 ? count : 1));
            zaEvalHashLookup(hash, &key, &result);
            if (result.type != AT_NULL) wrong++;
        }
        EXPECT_EQ(wrong, 0) << "stride " << stride;
        EXPECT_EQ(hash->count, static_cast<uint32_t>(count));
        zaUnretainEvalHash(hash);
    }
}

TEST(EvalHash, StoredStringsAreOwned) {
    zaEvalHash *hash = zaNewEvalHash();
    char *text = slStrdup("kept");
    zaEval key = langtest::referenceEval(AT_STRING, text, 1);
    zaEval value = langtest::referenceEval(AT_STRING, text, 1);
    zaEvalHashStore(hash, &key, &value);
    slFree(text);
    zaEvalList *keys = zaEvalHashKeys(hash);
    ASSERT_EQ(keys->count, 1);
    EXPECT_STREQ(keys->start->value.values.stringValue, "kept");
    zaEval lookupKey = langtest::referenceEval(AT_STRING, const_cast<char *>("kept"), 1), result;
    zaEvalHashLookup(hash, &lookupKey, &result);
    ASSERT_EQ(result.type, AT_STRING);
    EXPECT_STREQ(result.values.stringValue, "kept");
    zaUnretainEval(&result);
    zaUnretainEvalList(keys);
    zaUnretainEvalHash(hash);
}

// Owned keys are consumed: a new key's text is taken over by the entry, a key
// already present is released. Nothing is freed twice or lost (checked by
// the sanitizer build).
TEST(EvalHash, ConsumedOwnedKeys) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEval one = zaIntEval(1), two = zaIntEval(2);
    zaEval key = langtest::referenceEval(AT_STRING, slStrdup("k"));
    zaEvalHashStore(hash, &key, &one);
    key = langtest::referenceEval(AT_STRING, slStrdup("k"));
    zaEvalHashStore(hash, &key, &two);
    key = langtest::referenceEval(AT_STRING, slStrdup("k"));
    zaEval result;
    zaEvalHashLookup(hash, &key, &result);
    ASSERT_EQ(result.type, AT_INT);
    EXPECT_EQ(result.values.intValue, 2);
    zaEvalList *keys = zaEvalHashKeys(hash);
    ASSERT_EQ(keys->count, 1);
    EXPECT_STREQ(keys->start->value.values.stringValue, "k");
    zaUnretainEvalList(keys);
    zaUnretainEvalHash(hash);
}

TEST(EvalHash, NullKeysShareOneEntryWithAMessage) {
    zaEvalHash *hash = zaNewEvalHash();
    zaEval key = zaNullEval(), one = zaIntEval(1), two = zaIntEval(2);
    {
        langtest::MessageCapture capture;
        zaEvalHashStore(hash, &key, &one);
        key = zaNullEval();
        zaEvalHashStore(hash, &key, &two);
    }
    EXPECT_EQ(langtest::captured(), "unknown expression type in zaEvalCompareFunction: 1\n");
    zaEvalList *keys = zaEvalHashKeys(hash);
    EXPECT_EQ(keys->count, 1);
    zaUnretainEvalList(keys);
    zaUnretainEvalHash(hash);
}

}  // namespace
