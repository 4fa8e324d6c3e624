// The narrow phase of collision detection: the pair test that decides
// whether two entries' shapes touch and fills a collision record with
// contact points, depths and a normal pointing from entry2's body towards
// entry1's. Shapes are tested in world coordinates through each entry's
// position (rotation, then translation).
//
// Spheres are tested directly. Polyhedron pairs and pairs with a terrain
// report no contact yet: the feature-tracking test and the terrain test are
// still to come, and slTestPair answers CT_DISJOINT for them.
#pragma once

#include "util/quat.h"

struct slPlane;
struct slShape;
struct slPairEntry;
struct slVclipData;
struct slCollision;

enum {
    CT_DISJOINT = 0,
    CT_CONTINUE = 2,
    CT_PENETRATE = 3,
    CT_ERROR = 4,
};

// 1 when the point lies on the non-negative side of all n planes (given in
// the frame of position); otherwise 0 with the index of the first plane it
// lies behind and that signed distance, for the pointers that are not null.
int slClipPoint(const slVector *point, const slPlane *planes, const slPosition *position, int n, int *index,
                double *distance);

// Tests the pair of entries (entryA the higher, entryB the lower). The record
// may be null when only the answer is wanted.
int slTestPair(slPairEntry *pair, slVclipData *data, int entryA, int entryB, slCollision *record);

int slSphereSphereCheck(slVclipData *data, const slShape *shape1, const slPosition *position1, const slShape *shape2,
                        const slPosition *position2, int entryA, int entryB, slCollision *record);

// Appends a point slot to the record and answers its index.
int slNextCollisionPoint(slCollision *record);
