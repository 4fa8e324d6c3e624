// Hash tables of values: entries in the order they were added, an
// open-addressing index over them, the byte-sum key order built on demand.
#include "lang/evalHash.h"

#include <cstring>

#include "lang/data.h"
#include "lang/evalList.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

// An index slot: the entry's position + 1 (0 for an empty slot) and the full
// hash of its key, which places the slot again when the index grows.
struct zaEvalHashSlot {
    uint32_t entry;
    uint32_t hash;
};

namespace {
constexpr uint32_t kFirstIndexSlots = 8;

uint32_t finishHash(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

// -0.0 and 0.0 compare equal, so they hash alike.
uint64_t doubleBits(double d) {
    if (d == 0.0) d = 0.0;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

constexpr uint64_t kMix = 0x100000001b3ull;
}  // namespace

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

static bool isWordKey(unsigned char type) {
    return type == AT_INT || type == AT_INSTANCE || type == AT_POINTER || type == AT_LIST ||
           type == AT_HASH || type == AT_DATA;
}

// A hash that agrees with the comparison (keys that compare the same hash
// alike). The key types the comparison does not know hash by their type
// alone and meet in the comparison's message.
static uint32_t keyHash(const zaEval *key) {
    uint64_t h = (key->type + 1) * 0x9e3779b97f4a7c15ull;
    switch (key->type) {
        case AT_INT:
        case AT_INSTANCE:
        case AT_POINTER:
        case AT_LIST:
        case AT_HASH:
        case AT_DATA:
            // The word itself: consecutive numbers take consecutive slots.
            return keyWord(key);
        case AT_DOUBLE:
            h ^= doubleBits(key->values.doubleValue);
            break;
        case AT_STRING:
            if (key->values.stringValue)
                for (const char *c = key->values.stringValue; *c; c++)
                    h = (h ^ static_cast<unsigned char>(*c)) * kMix;
            break;
        case AT_VECTOR: {
            const slVector &v = key->values.vectorValue;
            h = (h ^ doubleBits(v.x)) * kMix;
            h = (h ^ doubleBits(v.y)) * kMix;
            h ^= doubleBits(v.z);
            break;
        }
        case AT_MATRIX:
            for (double e : key->values.matrixValue->m) h = (h ^ doubleBits(e)) * kMix;
            break;
        default:
            break;
    }
    return finishHash(h);
}

zaEvalHash *zaNewEvalHash() {
    auto *hash = static_cast<zaEvalHash *>(slMalloc(sizeof(zaEvalHash)));
    hash->retainCount = 1;
    hash->handle = slHandleNew(SK_HASH, hash);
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
    // Take the entries out first: releasing them may reach this hash again.
    zaEvalHash detached = *hash;
    std::memset(hash->segments, 0, sizeof hash->segments);
    hash->count = 0;
    hash->indexMask = 0;
    hash->index = nullptr;
    for (uint32_t i = 0; i < detached.count; i++) {
        zaEvalHashEntry *entry = zaEvalHashEntryAt(&detached, i);
        zaUnretainEval(&entry->key);
        zaUnretainEval(&entry->value);
    }
    for (zaEvalHashEntry *segment : detached.segments) slFree(segment);
    slFree(detached.index);
}

static void releaseHash(void *record) {
    auto *hash = static_cast<zaEvalHash *>(record);
    zaEmptyEvalHash(hash);
    slHandleFree(hash->handle);
    slFree(hash);
}

void zaFreeEvalHash(zaEvalHash *hash) {
    if (hash) zaReleaseContainer(releaseHash, hash);
}

unsigned zaEvalHashFunction(const zaEval *key, unsigned bucketCount) {
    unsigned sum = 0;
    auto add = [&sum](const void *bytes, size_t length) {
        const auto *b = static_cast<const unsigned char *>(bytes);
        for (size_t i = 0; i < length; i++) sum += b[i];
    };
    switch (key->type) {
        case AT_INT:
        case AT_INSTANCE:
        case AT_POINTER:
        case AT_LIST:
        case AT_DATA:
        case AT_HASH: {
            uint32_t word = keyWord(key);
            add(&word, 4);
            break;
        }
        case AT_DOUBLE:
            add(&key->values.doubleValue, 8);
            break;
        case AT_STRING:
            if (key->values.stringValue)
                for (const char *c = key->values.stringValue; *c; c++) sum += static_cast<unsigned char>(*c);
            break;
        case AT_VECTOR:
            add(&key->values.vectorValue, 24);
            break;
        case AT_MATRIX:
            add(key->values.matrixValue, sizeof(slMatrix));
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

// Whether a stored key is the key looked for. Numbers that compare equal can
// still differ in their bytes (0.0 and -0.0) and so belong to different
// buckets: such keys are the same key only when they share a bucket.
static bool sameKey(const zaEval *key, const zaEval *storedKey) {
    if (key->type != storedKey->type) return false;
    if (isWordKey(key->type)) return keyWord(key) == keyWord(storedKey);
    if (key->type == AT_STRING) {
        const char *a = key->values.stringValue, *b = storedKey->values.stringValue;
        return std::strcmp(a ? a : "", b ? b : "") == 0;
    }
    if (zaEvalCompareFunction(key, storedKey) != 0) return false;
    if (key->type != AT_DOUBLE && key->type != AT_VECTOR && key->type != AT_MATRIX) return true;
    return zaEvalHashFunction(key, kEvalHashBuckets) == zaEvalHashFunction(storedKey, kEvalHashBuckets);
}

// The slots a key hash visits: its low bits first, then steps that bring in
// the higher bits (so keys that agree in their low bits, such as multiples
// of a power of two, part at once) and end in a walk i -> 5i + 1 that
// reaches every slot.
struct Probe {
    uint32_t slot, perturb;
    Probe(uint32_t keyHashValue, uint32_t mask) : slot(keyHashValue & mask), perturb(keyHashValue) {}
    void next(uint32_t mask) {
        perturb >>= 5;
        slot = (slot * 5 + perturb + 1) & mask;
    }
};

static zaEvalHashEntry *findEntry(const zaEvalHash *hash, const zaEval *key, uint32_t keyHashValue) {
    if (!hash->index) return nullptr;
    for (Probe probe(keyHashValue, hash->indexMask);; probe.next(hash->indexMask)) {
        const zaEvalHashSlot &slot = hash->index[probe.slot];
        if (slot.entry == 0) return nullptr;
        if (slot.hash == keyHashValue) {
            zaEvalHashEntry *entry = zaEvalHashEntryAt(hash, slot.entry - 1);
            if (sameKey(key, &entry->key)) return entry;
        }
    }
}

static void placeSlot(zaEvalHashSlot *index, uint32_t mask, zaEvalHashSlot slot) {
    Probe probe(slot.hash, mask);
    while (index[probe.slot].entry != 0) probe.next(mask);
    index[probe.slot] = slot;
}

// Keeps the index at most three quarters full once one more entry is in.
static void reserveSlot(zaEvalHash *hash) {
    const uint64_t slots = hash->index ? uint64_t{hash->indexMask} + 1 : 0;
    if ((uint64_t{hash->count} + 1) * 4 <= slots * 3) return;
    const uint64_t grown = slots ? slots * 2 : kFirstIndexSlots;
    auto *index = static_cast<zaEvalHashSlot *>(slMalloc(sizeof(zaEvalHashSlot) * grown));
    const auto mask = static_cast<uint32_t>(grown - 1);
    for (uint64_t i = 0; i < slots; i++)
        if (hash->index[i].entry != 0) placeSlot(index, mask, hash->index[i]);
    slFree(hash->index);
    hash->index = index;
    hash->indexMask = mask;
}

// Room for the next entry, in the segment that holds its position.
static zaEvalHashEntry *appendEntry(zaEvalHash *hash) {
    const uint32_t position = hash->count;
    const size_t group = (static_cast<size_t>(position) >> kEvalHashFirstSegmentBits) + 1;
    const unsigned segment = static_cast<unsigned>(std::bit_width(group)) - 1;
    if (segment >= kEvalHashSegments) slFatal("a hash of %u keys cannot grow further\n", position);
    if (!hash->segments[segment]) {
        const size_t entries = size_t{1} << (segment + kEvalHashFirstSegmentBits);
        hash->segments[segment] = static_cast<zaEvalHashEntry *>(slMalloc(sizeof(zaEvalHashEntry) * entries));
    }
    hash->count++;
    return zaEvalHashEntryAt(hash, position);
}

// An owned copy of a stored or looked-up value. The types that own nothing
// are copied as they stand; the others (and any type a copy warns about) go
// through the general copy.
static void copyValue(const zaEval *source, zaEval *destination) {
    switch (source->type) {
        case AT_NULL:
        case AT_INT:
        case AT_DOUBLE:
        case AT_VECTOR:
        case AT_INSTANCE:
        case AT_POINTER:
            *destination = *source;
            destination->borrowed = 0;
            return;
        default:
            zaCopyEvalOwned(source, destination);
    }
}

void zaEvalHashStore(zaEvalHash *hash, zaEval *key, const zaEval *value) {
    const uint32_t keyHashValue = keyHash(key);
    zaEvalHashEntry *entry = findEntry(hash, key, keyHashValue);
    if (entry) {
        zaEval copy;
        copyValue(value, &copy);
        if (zaEvalOwnsSomething(&entry->value)) zaUnretainEval(&entry->value);
        entry->value = copy;
        if (zaEvalOwnsSomething(key)) zaUnretainEval(key);
        return;
    }
    reserveSlot(hash);
    entry = appendEntry(hash);
    placeSlot(hash->index, hash->indexMask, {hash->count, keyHashValue});
    copyValue(value, &entry->value);
    if (key->borrowed) {
        zaCopyEvalOwned(key, &entry->key);
    } else {
        // The key is consumed: instead of a copy and a release, the entry
        // takes over what the record owns (the record itself is left as it
        // was, as a released one would be).
        entry->key = *key;
    }
}

void zaEvalHashLookup(zaEvalHash *hash, zaEval *key, zaEval *result) {
    zaEvalHashEntry *entry = findEntry(hash, key, keyHash(key));
    if (entry)
        copyValue(&entry->value, result);
    else
        zaEvalSetNull(result);
    if (zaEvalOwnsSomething(key)) zaUnretainEval(key);
}

std::vector<const zaEvalHashEntry *> zaEvalHashEntriesInKeyOrder(const zaEvalHash *hash) {
    // A counting sort by bucket; walking the entries from the newest puts each
    // bucket's newest key first.
    std::vector<uint16_t> buckets(hash->count);
    std::vector<uint32_t> starts(kEvalHashBuckets + 1, 0);
    for (uint32_t i = 0; i < hash->count; i++) {
        buckets[i] =
            static_cast<uint16_t>(zaEvalHashFunction(&zaEvalHashEntryAt(hash, i)->key, kEvalHashBuckets));
        starts[buckets[i] + 1]++;
    }
    for (unsigned b = 0; b < kEvalHashBuckets; b++) starts[b + 1] += starts[b];
    std::vector<const zaEvalHashEntry *> order(hash->count);
    for (uint32_t i = hash->count; i-- > 0;) order[starts[buckets[i]]++] = zaEvalHashEntryAt(hash, i);
    return order;
}

zaEvalList *zaEvalHashKeys(zaEvalHash *hash) {
    zaEvalList *keys = zaNewEvalList();
    for (const zaEvalHashEntry *entry : zaEvalHashEntriesInKeyOrder(hash))
        zaEvalListAppend(keys, &entry->key);
    return keys;
}
