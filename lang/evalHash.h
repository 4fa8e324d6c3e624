// Hashes: reference-counted tables from any value to any value.
//
// The key list (and so an archived hash) shows the keys grouped by bucket in
// increasing bucket number, each bucket newest key first; a key's bucket is
// the byte sum of its value modulo 1024 (a reference is summed as its 4-byte
// handle). Keys of different types never match; lists, data, hashes and
// instances are keys by identity. Entries own copies of key and value.
// Like lists, each hash keeps a reference-slot handle for its whole life.
//
// Storage: the entries sit in the order they were added in a few contiguous
// segments (segment s holds 8 << s entries, so a growing hash never moves an
// entry and an entry's address stays valid until the hash is emptied). An
// open-addressing index of (entry number, 32-bit key hash) pairs finds an
// entry; the key hash agrees with the comparison, and the byte sums (which
// collide for every anagram and every short numeric text) play no part in
// finding a key. An int or reference key hashes to its own word, so
// consecutive numbers take consecutive slots; probing mixes in the higher
// bits after the first slot. The bucket order is built only when it is asked
// for, from the entry order: no key is ever removed, so the newest key of a
// bucket is the one added last.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lang/zaEval.h"

struct zaEvalList;

struct zaEvalHashEntry {
    zaEval key;
    zaEval value;
};

struct zaEvalHashSlot;

constexpr unsigned kEvalHashBuckets = 1024;
constexpr unsigned kEvalHashFirstSegmentBits = 3;
constexpr unsigned kEvalHashSegments = 28;

struct zaEvalHash {
    zaEvalHashEntry *segments[kEvalHashSegments];
    uint32_t count;  // entries in use
    int retainCount;
    uint32_t handle;
    uint32_t indexMask;     // index slots - 1, 0 while there is no index
    zaEvalHashSlot *index;  // indexMask + 1 slots
};

// The entry added `position`th (from 0), position < hash->count.
inline zaEvalHashEntry *zaEvalHashEntryAt(const zaEvalHash *hash, uint32_t position) {
    const size_t group = (static_cast<size_t>(position) >> kEvalHashFirstSegmentBits) + 1;
    const unsigned segment = static_cast<unsigned>(std::bit_width(group)) - 1;
    const size_t first = ((size_t{1} << segment) - 1) << kEvalHashFirstSegmentBits;
    return hash->segments[segment] + (position - first);
}

zaEvalHash *zaNewEvalHash();
void zaRetainEvalHash(zaEvalHash *hash);
void zaUnretainEvalHash(zaEvalHash *hash);
void zaFreeEvalHash(zaEvalHash *hash);
// Removes every entry, releasing what the entries held.
void zaEmptyEvalHash(zaEvalHash *hash);
void zaEvalHashStore(zaEvalHash *hash, zaEval *key, const zaEval *value);
void zaEvalHashLookup(zaEvalHash *hash, zaEval *key, zaEval *result);
zaEvalList *zaEvalHashKeys(zaEvalHash *hash);
// The entries in the key list's order.
std::vector<const zaEvalHashEntry *> zaEvalHashEntriesInKeyOrder(const zaEvalHash *hash);
unsigned zaEvalHashFunction(const zaEval *key, unsigned bucketCount);
int zaEvalCompareFunction(const zaEval *key, const zaEval *storedKey);
