// A chained hash table of untyped key/value pointers with caller-supplied hash
// and compare functions. Each bucket is an slList of slHashEntry records, the
// newest entry first. A key is stored once: storing an equal key again is
// refused, never replaced. The table owns its entry records, never the keys or
// values, which stay the caller's to free.
#pragma once

#include "util/list.h"

using slHashFunction = unsigned int (*)(const void *key, unsigned int bucketCount);
// Answers 0 when the two keys are equal.
using slCompareFunction = int (*)(const void *a, const void *b);

struct slHashEntry {
    void *value;
    void *key;
};

struct slHash {
    unsigned int bucketCount;
    slList **buckets;
    slHashFunction hashFunction;
    slCompareFunction compareFunction;
};

slHash *slNewHash(unsigned int bucketCount, slHashFunction hashFunction, slCompareFunction compareFunction);
void *slHashData(slHash *hash, void *key, void *value);
void *slDehashDataAndKey(const slHash *hash, const void *key, void **storedKeyOut);
slList *slHashKeys(const slHash *hash);
slList *slHashValues(const slHash *hash);
void slFreeHash(slHash *hash);

unsigned int slHashPointer(const void *key, unsigned int bucketCount);
int slCompPointer(const void *a, const void *b);
unsigned int slHashString(const void *text, unsigned int bucketCount);
int slCompString(const void *a, const void *b);
