// The broad phase of collision detection: entries, their bounding boxes kept
// as sorted lists of box ends on each axis, and the state of the pairs of
// entries that need one.
//
// An entry is a link of a multibody, a stationary object or a terrain (in the
// collision data), or a whole world object (in the proximity data of the
// neighbour check). Entry i's maximum end on an axis is end 2i and its
// minimum end 2i + 1; each end reads its coordinate in place through a
// pointer into the owner's box, so moving a body needs no copy. The lists are
// re-sorted by insertion sort on every pass: bodies move little between
// steps. Ends are ordered by value and, at equal values, every minimum end
// before every maximum end, so touching boxes overlap and the order alone
// says which intervals overlap: each end's place in its list is kept, and two
// entries overlap on an axis exactly when each one's minimum end lies below
// the other's maximum end.
//
// A pair whose boxes overlap on all three axes and that takes part in
// detection is a candidate. The sort finds the moments this changes: a
// minimum end passing a maximum end of another entry, where the two already
// overlap on the other two axes. Swaps that change nothing look nothing up.
//
// Pair records exist only where a pair's state differs from what follows
// from its two entries: for candidates (their closest features, their place
// in `candidates`), and for pairs whose flags were set by hand (`pair`,
// joints between neighbouring links). The flags of every other pair follow
// from the pair rules that slInitPairRules takes from the world: the kinds
// of the two objects, whether they are simulated, and the check callback's
// answer for their two classes, asked once per pair of classes. Memory is
// therefore proportional to the entries and the overlapping or flagged pairs.
// Invariant: a pair is in `candidates` exactly when its boxes overlap on all
// three axes and its flags have PF_DETECT, and then
// candidates[candidateIndex] is its record.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "util/quat.h"

struct slFeature;
struct slShape;
struct slLink;
struct slWorld;
struct slWorldObject;
struct slMultibody;
struct slStationary;

enum {
    PF_X_OVERLAP = 1,
    PF_Y_OVERLAP = 2,
    PF_Z_OVERLAP = 4,
    PF_DETECT = 8,
    PF_CALLBACK = 16,
};

// All three overlap bits and PF_DETECT: the pair is a candidate.
constexpr unsigned char PF_CANDIDATE_BITS = PF_X_OVERLAP | PF_Y_OVERLAP | PF_Z_OVERLAP | PF_DETECT;

struct slBoundEntry {
    double value = 0;         // the coordinate as of the last sort (NaN sorts as -infinity)
    int number = 0;           // the entry index
    unsigned char isMax = 0;  // 1 for the maximum end, 0 for the minimum end
    unsigned char isNaN = 0;  // the coordinate was not a number at the last sort
    // Order among equal values: minimum ends first; among ends that are not
    // numbers maximum ends first, so that such a box overlaps nothing.
    unsigned char tie = 0;
};

// One axis: the sorted ends, and by end number the coordinate each reads and
// its place in the list.
struct slBoundAxis {
    std::vector<slBoundEntry> list;
    std::vector<double *> sources;
    std::vector<int> rank;
};

struct slPairEntry {
    slFeature *feature1 = nullptr;  // closest feature of the higher entry
    slFeature *feature2 = nullptr;  // closest feature of the lower entry
    int candidateIndex = -1;
    int indexHigh = 0;
    int indexLow = 0;
    unsigned char flags = PF_DETECT;  // PF_DETECT and PF_CALLBACK; overlaps: slPairFlags
    // Flags set by hand: the record stays when the pair stops overlapping.
    bool pinned = false;
};

// The result of a pair test: contact points with their depths (negative for
// penetration) and a unit normal pointing from entry2's body towards entry1's.
struct slCollision {
    slVector normal = {0, 0, 0};
    double distance = 0;
    std::vector<slVector> points;
    std::vector<double> depths;
    // Wider than 16 bits: a large shape deep in a fine terrain gives more
    // than 32767 points, and a 16-bit capacity would overflow when doubled.
    int pointCount = 0;
    int pointCapacity = 0;
    int entry1 = 0;
    int entry2 = 0;
};

// What the flags of a pair without a record follow from (slInitPairRules).
// Without rules every pair takes part in detection.
struct slPairRules {
    struct Entry {
        unsigned char type = 0;           // of the entry's world object; 0 for none
        bool physical = false;            // not a multibody, or one with physics on
        const void *multibody = nullptr;  // the entry's multibody, for pairs within one
        bool selfCollisions = false;      // that multibody handles collisions between its links
        int key = -1;                     // the class of the object's instance; -1 when none is asked
    };
    bool active = false;
    bool resolve = false;
    std::vector<Entry> entries;
    // The check callback's answer for each pair of classes (lower key first).
    std::unordered_map<uint64_t, bool> answers;
};

struct slVclipData {
    slBoundAxis axes[3];  // x, y, z

    std::vector<slShape *> shapes;
    std::vector<slPosition *> positions;
    std::vector<slWorldObject *> objects;
    std::vector<slLink *> links;

    std::vector<slCollision *> collisions;  // records reused from pass to pass
    int collisionCount = 0;

    // The pair records, by slPairKey; elements keep their address.
    std::unordered_map<uint64_t, slPairEntry> pairs;
    slPairRules rules;

    std::vector<slPairEntry *> candidates;
    int candidateCount = 0;

    int entryCount = 0;
    int entryCapacity = 0;

    // The record of entries a and b, made (with the flags that follow from
    // the rules, and pinned) when the pair has none.
    slPairEntry *pair(int a, int b);
};

inline uint64_t slPairKey(int a, int b) {
    int hi = a > b ? a : b, lo = a > b ? b : a;
    return (static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | static_cast<uint32_t>(lo);
}

// The record of a pair, or null when it has none.
slPairEntry *slFindPair(slVclipData *data, int a, int b);
// The whole flags of a pair: PF_DETECT and PF_CALLBACK from its record or the
// rules, and the overlap bits from the current order of the lists.
unsigned char slPairFlags(const slVclipData *data, int a, int b);
// Snapshots the pair rules of the world's collision data (after its entries
// are registered), asking the check callback once for each pair of classes,
// and drops every pair record; sets the world's detectCollisions when some
// pair is switched on.
void slInitPairRules(slWorld *world);

slVclipData *slInitVclipData();
void slReinitVclipData(slVclipData *data, int count);
void slFreeClipData(slVclipData *data);

void slAddBoundingBoxForVectors(slVclipData *data, int entry, slVector *max, slVector *min);
int slAddStationaryBoundingBox(slVclipData *data, slStationary *stationary, int entry);
int slAddMultibodyBoundingBox(slVclipData *data, slWorldObject *object, slMultibody *multibody, int first);

void slInitBoundSort(slVclipData *data);
// Re-sorts one axis (0 x, 1 y, 2 z) from its previous order, adding and
// removing candidates as pairs begin and stop overlapping.
void slIsort(slVclipData *data, int axis);
void slAddCollisionCandidate(slVclipData *data, slPairEntry *pair);
void slRemoveCollisionCandidate(slVclipData *data, slPairEntry *pair);
slCollision *slNextCollisionEntry(slVclipData *data);
// One detection pass: re-sorts the three axes, then (unless pruneOnly) tests
// every candidate pair. Answers the number of collisions found, or -1 when
// the narrow phase failed. The second and third arguments are not used.
int slVclip(slVclipData *data, double unused1, int unused2, int pruneOnly, int boundsOnly);
