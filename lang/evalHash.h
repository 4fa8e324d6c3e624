// Hashes: reference-counted tables from any value to any value.
//
// A fixed 1024 buckets; a key's bucket is the byte sum of its value (a
// reference is summed as its 4-byte handle). New keys go to the front of
// their bucket. Keys of different types never match; lists, data, hashes and
// instances are keys by identity. Entries own copies of key and value.
// Like lists, each hash keeps a reference-slot handle for its whole life.
// Byte sums collide a lot (every anagram, every short numeric text), so
// lookups go through a second index keyed by a full hash of the key that
// agrees with the comparison; the chains only keep the order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lang/zaEval.h"

struct zaEvalList;

// One allocation per entry: the value record, then the key record cut after
// the part of the union its type uses (a key is never replaced).
struct zaEvalHashEntry {
    zaEvalHashEntry *next;
    // Place in the exact-key index (see zaEvalHash).
    size_t fullHash;
    zaEvalHashEntry *indexNext;
    zaEval value;
    zaEval key;  // possibly cut short
};

struct zaEvalHashIndex;

struct zaEvalHash {
    zaEvalHashEntry **table;  // 1024 chains
    int retainCount;
    uint32_t handle;
    // Exact-key index over the chains: the chains keep the order the key list
    // shows, the index finds an entry without walking a long chain.
    zaEvalHashIndex *index;
};

constexpr unsigned kEvalHashBuckets = 1024;

zaEvalHash *zaNewEvalHash();
void zaRetainEvalHash(zaEvalHash *hash);
void zaUnretainEvalHash(zaEvalHash *hash);
void zaFreeEvalHash(zaEvalHash *hash);
// Removes every entry, releasing what the entries held.
void zaEmptyEvalHash(zaEvalHash *hash);
void zaEvalHashStore(zaEvalHash *hash, zaEval *key, const zaEval *value);
void zaEvalHashLookup(zaEvalHash *hash, zaEval *key, zaEval *result);
zaEvalList *zaEvalHashKeys(zaEvalHash *hash);
unsigned zaEvalHashFunction(const zaEval *key, unsigned bucketCount);
int zaEvalCompareFunction(const zaEval *key, const zaEval *storedKey);
