// Hash tables of values: bucket chains, byte-sum hashing, typed key identity.
#include "lang/evalHash.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "lang/data.h"
#include "lang/evalList.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

// Open chaining over a power-of-two slot array that doubles when the entries
// outnumber the slots.
struct zaEvalHashIndex {
    std::vector<zaEvalHashEntry *> slots = std::vector<zaEvalHashEntry *>(64, nullptr);
    size_t count = 0;

    zaEvalHashEntry *&slotFor(size_t fullHash) { return slots[fullHash & (slots.size() - 1)]; }

    void insert(zaEvalHashEntry *entry) {
        if (++count > slots.size()) {
            std::vector<zaEvalHashEntry *> old(slots.size() * 2, nullptr);
            old.swap(slots);
            for (zaEvalHashEntry *chain : old) {
                while (chain) {
                    zaEvalHashEntry *next = chain->indexNext;
                    zaEvalHashEntry *&slot = slotFor(chain->fullHash);
                    chain->indexNext = slot;
                    slot = chain;
                    chain = next;
                }
            }
        }
        zaEvalHashEntry *&slot = slotFor(entry->fullHash);
        entry->indexNext = slot;
        slot = entry;
    }
};

namespace {
size_t mixDouble(double d) {
    if (d == 0.0) d = 0.0;  // -0.0 and 0.0 are the same key
    return std::hash<double>()(d);
}

// A hash that agrees with zaEvalCompareFunction; false for the key types the
// comparison treats specially (those go through the chains).
bool strongHash(const zaEval *key, uint32_t word, size_t *out) {
    size_t h = key->type * 0x9e3779b97f4a7c15ull;
    switch (key->type) {
        case AT_INT:
        case AT_INSTANCE:
        case AT_POINTER:
        case AT_LIST:
        case AT_HASH:
        case AT_DATA:
            h ^= std::hash<uint32_t>()(word);
            break;
        case AT_DOUBLE:
            h ^= mixDouble(key->values.doubleValue);
            break;
        case AT_STRING:
            h ^= std::hash<std::string_view>()(key->values.stringValue ? key->values.stringValue : "");
            break;
        case AT_VECTOR: {
            const slVector &v = key->values.vectorValue;
            h ^= mixDouble(v.x) + 3 * mixDouble(v.y) + 7 * mixDouble(v.z);
            break;
        }
        case AT_MATRIX:
            for (double e : key->values.matrixValue->m) h = h * 31 + mixDouble(e);
            break;
        default:
            return false;
    }
    *out = h;
    return true;
}
}  // namespace

zaEvalHash *zaNewEvalHash() {
    auto *hash = static_cast<zaEvalHash *>(slMalloc(sizeof(zaEvalHash)));
    hash->table = static_cast<zaEvalHashEntry **>(slMalloc(sizeof(zaEvalHashEntry *) * kEvalHashBuckets));
    hash->retainCount = 1;
    hash->handle = slHandleNew(SK_HASH, hash);
    hash->index = new zaEvalHashIndex;
    return hash;
}

void zaRetainEvalHash(zaEvalHash *hash) {
    if (hash) hash->retainCount++;
}

void zaUnretainEvalHash(zaEvalHash *hash) {
    if (!hash) return;
    hash->retainCount--;
    if (hash->retainCount <= 0) zaFreeEvalHash(hash);
}

void zaEmptyEvalHash(zaEvalHash *hash) {
    for (unsigned b = 0; b < kEvalHashBuckets; b++) {
        zaEvalHashEntry *entry = hash->table[b];
        hash->table[b] = nullptr;
        while (entry) {
            zaEvalHashEntry *next = entry->next;
            zaUnretainEval(&entry->key);
            zaUnretainEval(&entry->value);
            slFree(entry);
            entry = next;
        }
    }
    delete hash->index;
    hash->index = new zaEvalHashIndex;
}

static void releaseHash(void *record) {
    auto *hash = static_cast<zaEvalHash *>(record);
    zaEmptyEvalHash(hash);
    slHandleFree(hash->handle);
    delete hash->index;
    slFree(hash->table);
    slFree(hash);
}

void zaFreeEvalHash(zaEvalHash *hash) {
    if (hash) zaReleaseContainer(releaseHash, hash);
}

// The 4 bytes that stand for a reference or an int key.
static uint32_t keyWord(const zaEval *key) {
    switch (key->type) {
        case AT_INT:
            return static_cast<uint32_t>(key->values.intValue);
        case AT_INSTANCE:
            return key->values.instanceValue.handle;
        case AT_LIST:
            return key->values.listValue ? key->values.listValue->handle : 0;
        case AT_HASH:
            return key->values.hashValue ? key->values.hashValue->handle : 0;
        case AT_DATA:
            return key->values.dataValue ? key->values.dataValue->handle : 0;
        case AT_POINTER:
            return key->values.handleValue;
        default:
            return 0;
    }
}

static unsigned byteSum(const void *bytes, size_t length) {
    unsigned sum = 0;
    const auto *b = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < length; i++) sum += b[i];
    return sum;
}

unsigned zaEvalHashFunction(const zaEval *key, unsigned bucketCount) {
    unsigned sum = 0;
    switch (key->type) {
        case AT_INT:
        case AT_INSTANCE:
        case AT_POINTER:
        case AT_LIST:
        case AT_DATA:
        case AT_HASH: {
            uint32_t word = keyWord(key);
            sum = byteSum(&word, 4);
            break;
        }
        case AT_DOUBLE:
            sum = byteSum(&key->values.doubleValue, 8);
            break;
        case AT_STRING:
            if (key->values.stringValue)
                sum = byteSum(key->values.stringValue, std::strlen(key->values.stringValue));
            break;
        case AT_VECTOR:
            sum = byteSum(&key->values.vectorValue, 24);
            break;
        case AT_MATRIX:
            sum = byteSum(key->values.matrixValue, sizeof(slMatrix));
            break;
        default:
            break;
    }
    return bucketCount ? sum % bucketCount : 0;
}

int zaEvalCompareFunction(const zaEval *key, const zaEval *storedKey) {
    if (key->type != storedKey->type) return 1;
    switch (key->type) {
        case AT_DOUBLE:
            return key->values.doubleValue == storedKey->values.doubleValue ? 0 : 1;
        case AT_STRING: {
            const char *a = key->values.stringValue ? key->values.stringValue : "";
            const char *b = storedKey->values.stringValue ? storedKey->values.stringValue : "";
            return std::strcmp(a, b) == 0 ? 0 : 1;
        }
        case AT_VECTOR: {
            const slVector &a = key->values.vectorValue, &b = storedKey->values.vectorValue;
            return a.x == b.x && a.y == b.y && a.z == b.z ? 0 : 1;
        }
        case AT_MATRIX:
            for (int i = 0; i < 9; i++)
                if (key->values.matrixValue->m[i] != storedKey->values.matrixValue->m[i]) return 1;
            return 0;
        case AT_INT:
        case AT_INSTANCE:
        case AT_LIST:
        case AT_HASH:
        case AT_DATA:
        case AT_POINTER:
            return keyWord(key) == keyWord(storedKey) ? 0 : 1;
        default:
            slMessage(MSG_ALWAYS, "unknown expression type in zaEvalCompareFunction: %d\n", key->type);
            return 0;
    }
}

// Numbers that compare equal can still differ in their bytes (0.0 and -0.0),
// and so sit in different chains: such keys are the same key only when they
// share a chain, as a walk of the key's own chain would find them.
static bool sameChain(const zaEval *key, const zaEval *storedKey) {
    if (key->type != AT_DOUBLE && key->type != AT_VECTOR && key->type != AT_MATRIX) return true;
    return zaEvalHashFunction(key, kEvalHashBuckets) == zaEvalHashFunction(storedKey, kEvalHashBuckets);
}

// Finds the entry of a key. *strongOut, when given, receives whether the key
// has an exact-key hash and *fullHashOut that hash, so a store that adds the
// key hashes it only once.
static zaEvalHashEntry *findEntry(zaEvalHash *hash, const zaEval *key, bool *strongOut = nullptr,
                                  size_t *fullHashOut = nullptr) {
    size_t strong = 0;
    const bool hasStrong = strongHash(key, keyWord(key), &strong);
    if (strongOut) {
        *strongOut = hasStrong;
        *fullHashOut = strong;
    }
    if (hasStrong) {
        for (zaEvalHashEntry *entry = hash->index->slotFor(strong); entry; entry = entry->indexNext)
            if (entry->fullHash == strong && zaEvalCompareFunction(key, &entry->key) == 0 &&
                sameChain(key, &entry->key))
                return entry;
        return nullptr;
    }
    for (zaEvalHashEntry *entry = hash->table[zaEvalHashFunction(key, kEvalHashBuckets)]; entry;
         entry = entry->next)
        if (zaEvalCompareFunction(key, &entry->key) == 0) return entry;
    return nullptr;
}

void zaEvalHashStore(zaEvalHash *hash, zaEval *key, const zaEval *value) {
    bool hasStrong = false;
    size_t fullHash = 0;
    zaEvalHashEntry *entry = findEntry(hash, key, &hasStrong, &fullHash);
    if (entry) {
        zaEval copy;
        zaCopyEvalOwned(value, &copy);
        zaUnretainEval(&entry->value);
        entry->value = copy;
    } else {
        entry = static_cast<zaEvalHashEntry *>(slMalloc(
            offsetof(zaEvalHashEntry, key) + offsetof(zaEval, values) + zaEvalValueBytes(key->type)));
        zaCopyEvalOwned(value, &entry->value);
        if (key->borrowed) {
            zaCopyEvalOwned(key, &entry->key);
        } else {
            // The key is consumed: instead of a copy and a release, the entry
            // takes over what the record owns (the record itself is left as
            // it was, as a released one would be).
            entry->key.type = key->type;
            std::memcpy(&entry->key.values, &key->values, zaEvalValueBytes(key->type));
            key = nullptr;
        }
        unsigned bucket = zaEvalHashFunction(&entry->key, kEvalHashBuckets);
        entry->next = hash->table[bucket];
        hash->table[bucket] = entry;
        entry->fullHash = fullHash;
        if (hasStrong) hash->index->insert(entry);
    }
    if (key) zaUnretainEval(key);
}

void zaEvalHashLookup(zaEvalHash *hash, zaEval *key, zaEval *result) {
    zaEvalHashEntry *entry = findEntry(hash, key);
    if (entry)
        zaCopyEval(&entry->value, result);
    else
        zaEvalSetNull(result);
    zaUnretainEval(key);
}

zaEvalList *zaEvalHashKeys(zaEvalHash *hash) {
    zaEvalList *keys = zaNewEvalList();
    for (unsigned b = 0; b < kEvalHashBuckets; b++)
        for (zaEvalHashEntry *entry = hash->table[b]; entry; entry = entry->next)
            zaEvalListAppend(keys, &entry->key);
    return keys;
}
