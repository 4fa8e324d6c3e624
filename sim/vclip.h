// The narrow phase of collision detection: the pair test that decides
// whether two entries' shapes touch and fills a collision record with
// contact points, depths (negative for penetration) and a unit normal
// pointing from entry2's body towards entry1's.
//
// Polyhedron pairs are tested by feature tracking: each pair keeps its two
// closest features (a point, edge or face of each shape) from the previous
// test; a feature test checks whether each feature lies in the other's
// Voronoi region and otherwise moves one of them to a neighbour behind the
// violated plane, so coherent motion needs very few steps. Spheres are tested
// directly. Everything is computed in world coordinates: a shape's point or
// plane is carried through its entry's position (rotation, then translation)
// when used. Pairs with a terrain go to the terrain's own test.
#pragma once

#include "util/quat.h"

struct slPlane;
struct slShape;
struct slFeature;
struct slPairEntry;
struct slVclipData;
struct slCollision;

enum {
    CT_DISJOINT = 0,
    CT_CONTINUE = 2,
    CT_PENETRATE = 3,
    CT_ERROR = 4,
};

// 1 when the world point lies on the non-negative side of all n planes
// (given in the frame of position; a point on a plane is inside); otherwise 0
// with the index of the first plane it lies behind and that signed distance,
// for the pointers that are not null.
int slClipPoint(const slVector *point, const slPlane *planes, const slPosition *position, int n, int *index,
                double *distance);
// As slClipPoint, but reports the plane the point lies furthest behind.
int slClipPointMax(const slVector *point, const slPlane *planes, const slPosition *position, int n,
                   int *index, double *distance);

// Clips the segment X(l) = b + l (a - b), 0 <= l <= 1, against n planes.
// Answers 1 when [lower, upper] is the part on the non-negative side of every
// plane; the planes that cut each end are reported (-1 for an end not cut).
// Answers 0 when no part is inside.
int slClipEdgePoints(const slVector *a, const slVector *b, const slPlane *planes, const slPosition *position,
                     int n, int *upperPlane, int *lowerPlane, double *upperParameter, double *lowerParameter);
// The same for an edge feature (a its point A, b its point B) in its position.
int slClipEdge(const slFeature *edge, const slPosition *edgePosition, const slPlane *planes,
               const slPosition *planesPosition, int n, int *upperPlane, int *lowerPlane,
               double *upperParameter, double *lowerParameter);
// The distance from the point to the line through a and b, and the closest
// point of the line.
double slPointLineDist(const slVector *a, const slVector *b, const slVector *point, slVector *closest);

// Tests the pair of entries (entryA the higher, entryB the lower). The record
// may be null when only the answer is wanted.
int slTestPair(slPairEntry *pair, slVclipData *data, int entryA, int entryB, slCollision *record);
// The exhaustive fallback: every feature of one shape against every feature
// of the other; the pair's features are not changed.
int slTestPairAllFeatures(slPairEntry *pair, slVclipData *data, int entryA, int entryB, slCollision *record);

int slSphereSphereCheck(slVclipData *data, const slShape *shape1, const slPosition *position1,
                        const slShape *shape2, const slPosition *position2, int entryA, int entryB,
                        slCollision *record);
// The sphere against a polyhedron, walking from the polyhedron's closest
// feature. swapped says that the polyhedron is entryA.
int slSphereShapeCheck(slVclipData *data, const slShape *sphere, const slPosition *spherePosition,
                       const slShape *polyhedron, const slPosition *polyhedronPosition,
                       slFeature **closestFeature, int swapped, int entryA, int entryB, slCollision *record);

// Contact points of two touching polyhedra from their closest features;
// answers the number of points in the record.
int slCountFaceCollisionPoints(slCollision *record, slFeature *feature1, slFeature *feature2,
                               const slPosition *position1, const slPosition *position2,
                               const slShape *shape1, const slShape *shape2);
void slFindCollisionFaces(const slShape *shape1, const slPosition *position1, slFeature **feature1,
                          const slShape *shape2, const slPosition *position2, slFeature **feature2);
void slFaceFaceCollisionPoints(slCollision *record, const slFeature *faceA, const slPosition *positionA,
                               const slFeature *faceB, const slPosition *positionB);

// Appends a point slot to the record and answers its index.
int slNextCollisionPoint(slCollision *record);
