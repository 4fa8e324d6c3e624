// The broad phase of collision detection: entries, their bounding boxes kept
// as sorted lists of box ends on each axis, and one pair record for every two
// entries.
//
// An entry is a link of a multibody, a stationary object or a terrain (in the
// collision data), or a whole world object (in the proximity data of the
// neighbour check). Entry i's maximum end on an axis is bound entry 2i and
// its minimum end 2i + 1; each end reads its coordinate in place through a
// pointer into the owner's box, so moving a body needs no copy. The lists are
// re-sorted by insertion sort on every pass: bodies move little between
// steps, and every swap of a minimum end past another entry's maximum end
// toggles that pair's overlap bit for the axis.
//
// The pair of entries a and b lives in row max(a, b), column min(a, b) of
// `pairRows`. Invariant: a pair is in `candidates` exactly when its low four
// flag bits are all set (overlap on x, y and z, and PF_DETECT), and then
// candidates[candidateIndex] is that pair.
#pragma once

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
    int number = 0;                  // the entry index
    slBoundEntry *sameAs = nullptr;  // the end directly below when exactly equal
    unsigned char isMax = 0;
    unsigned char isNaN = 0;
    double *value = nullptr;  // the coordinate, read in place
};

struct slPairEntry {
    slFeature *feature1 = nullptr;  // closest feature of the higher entry
    slFeature *feature2 = nullptr;  // closest feature of the lower entry
    int candidateIndex = -1;
    int indexHigh = 0;
    int indexLow = 0;
    unsigned char flags = PF_DETECT;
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

struct slVclipData {
    std::vector<slBoundEntry *> boundListX, boundListY, boundListZ;
    std::vector<slBoundEntry> boundEntriesX, boundEntriesY, boundEntriesZ;

    std::vector<slShape *> shapes;
    std::vector<slPosition *> positions;
    std::vector<slWorldObject *> objects;
    std::vector<slLink *> links;

    std::vector<slCollision *> collisions;  // records reused from pass to pass
    int collisionCount = 0;

    // Row i holds i pair records, one per lower entry j < i; row 0 is empty.
    std::vector<std::vector<slPairEntry>> pairRows;

    std::vector<slPairEntry *> candidates;
    int candidateCount = 0;

    int entryCount = 0;
    int entryCapacity = 0;

    slPairEntry *pair(int a, int b) { return a > b ? &pairRows[a][b] : &pairRows[b][a]; }
};

slVclipData *slInitVclipData();
void slReinitVclipData(slVclipData *data, int count);
void slFreeClipData(slVclipData *data);

void slAddBoundingBoxForVectors(slVclipData *data, int entry, slVector *max, slVector *min);
int slAddStationaryBoundingBox(slVclipData *data, slStationary *stationary, int entry);
int slAddMultibodyBoundingBox(slVclipData *data, slWorldObject *object, slMultibody *multibody, int first);
void slVclipDataAddPairEntry(slWorld *world, int a, int b);

void slInitBoundSort(slVclipData *data);
void slInitBoundSortList(std::vector<slBoundEntry *> &list, int count, slVclipData *data, int axisBit);
void slIsort(slVclipData *data, std::vector<slBoundEntry *> &list, int count, int axisBit);
void slAddCollisionCandidate(slVclipData *data, slPairEntry *pair);
void slRemoveCollisionCandidate(slVclipData *data, slPairEntry *pair);
slCollision *slNextCollisionEntry(slVclipData *data);
// One detection pass: re-sorts the three axes, then (unless pruneOnly) tests
// every candidate pair. Answers the number of collisions found, or -1 when
// the narrow phase failed. The second and third arguments are not used.
int slVclip(slVclipData *data, double unused1, int unused2, int pruneOnly, int boundsOnly);
