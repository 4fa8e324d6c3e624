#include "util/hash.h"

#include <cstdint>
#include <cstring>

#include "util/memory.h"

namespace {
unsigned int bucketOf(const slHash *hash, const void *key) {
    return hash->hashFunction(key, hash->bucketCount) % hash->bucketCount;
}
}  // namespace

slHash *slNewHash(unsigned int bucketCount, slHashFunction hashFunction, slCompareFunction compareFunction) {
    slHash *hash = static_cast<slHash *>(slMalloc(sizeof(slHash)));
    hash->bucketCount = bucketCount ? bucketCount : 1;
    hash->buckets = static_cast<slList **>(slMalloc(sizeof(slList *) * hash->bucketCount));
    hash->hashFunction = hashFunction;
    hash->compareFunction = compareFunction;
    return hash;
}

void *slHashData(slHash *hash, void *key, void *value) {
    if (!hash->hashFunction || !hash->compareFunction) return nullptr;
    slList *&bucket = hash->buckets[bucketOf(hash, key)];
    for (slList *cell = bucket; cell; cell = cell->next)
        if (hash->compareFunction(key, static_cast<slHashEntry *>(cell->data)->key) == 0) return nullptr;
    slHashEntry *entry = static_cast<slHashEntry *>(slMalloc(sizeof(slHashEntry)));
    entry->key = key;
    entry->value = value;
    bucket = slListPrepend(bucket, entry);
    return value;
}

void *slDehashDataAndKey(const slHash *hash, const void *key, void **storedKeyOut) {
    if (storedKeyOut) *storedKeyOut = nullptr;
    if (!hash->hashFunction || !hash->compareFunction) return nullptr;
    for (slList *cell = hash->buckets[bucketOf(hash, key)]; cell; cell = cell->next) {
        slHashEntry *entry = static_cast<slHashEntry *>(cell->data);
        if (hash->compareFunction(key, entry->key) != 0) continue;
        if (storedKeyOut) *storedKeyOut = entry->key;
        return entry->value;
    }
    return nullptr;
}

namespace {
// Walks the buckets upwards and each bucket from the front, prepending, so the
// list starts with the last bucket's last entry.
slList *collect(const slHash *hash, bool keys) {
    slList *result = nullptr;
    for (unsigned int b = 0; b < hash->bucketCount; b++) {
        for (slList *cell = hash->buckets[b]; cell; cell = cell->next) {
            slHashEntry *entry = static_cast<slHashEntry *>(cell->data);
            result = slListPrepend(result, keys ? entry->key : entry->value);
        }
    }
    return result;
}
}  // namespace

slList *slHashKeys(const slHash *hash) {
    return collect(hash, true);
}

slList *slHashValues(const slHash *hash) {
    return collect(hash, false);
}

void slFreeHash(slHash *hash) {
    if (!hash) return;
    for (unsigned int b = 0; b < hash->bucketCount; b++) {
        for (slList *cell = hash->buckets[b]; cell; cell = cell->next) slFree(cell->data);
        slListFree(hash->buckets[b]);
    }
    slFree(hash->buckets);
    slFree(hash);
}

unsigned int slHashPointer(const void *key, unsigned int bucketCount) {
    // The four low-order bytes of the address, summed as unsigned bytes.
    uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    unsigned int sum = (low & 0xff) + ((low >> 8) & 0xff) + ((low >> 16) & 0xff) + (low >> 24);
    return sum % bucketCount;
}

int slCompPointer(const void *a, const void *b) {
    // Ordered comparison rather than a difference: a difference of 64-bit
    // addresses cut to an int could read as 0 for distinct keys.
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

unsigned int slHashString(const void *text, unsigned int bucketCount) {
    // Bytes are taken as signed 8-bit values; the 32-bit sum wraps as two's
    // complement and is then read as unsigned.
    uint32_t sum = 0;
    for (const char *c = static_cast<const char *>(text); *c; c++)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*c)));
    return sum % bucketCount;
}

int slCompString(const void *a, const void *b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}
