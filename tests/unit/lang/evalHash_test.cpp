// Hashes: stored keys and values own their strings even when the records
// passed in borrowed them; null keys share one entry with a message.
#include <gtest/gtest.h>

#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang/zaEval.h"
#include "lang_fixture.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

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
