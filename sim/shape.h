// Shapes: spheres and closed convex polyhedra.
//
// A polyhedron is kept as its features (points, edges and faces) with the
// neighbour relations and Voronoi planes that feature-tracking collision
// detection walks over. Every plane normal points into its feature's own
// region. Faces face outwards with their vertices counter-clockwise seen from
// outside, whatever order the caller gave: the orientation is taken from the
// shape's origin, which must lie inside. Points are shared between faces by
// exact equality of coordinates; an edge is shared by the two faces that
// contain its two points.
//
// A polyhedron is built in two phases: slAddFace any number of times, then
// slInitNeighbors once, which links the features, sorts them (edges, faces,
// points) and computes the mass properties. Shapes are reference counted:
// every link or stationary object holding one owns a reference, and
// slFreeShape releases one.
#pragma once

#include <map>
#include <tuple>
#include <vector>

#include "util/quat.h"

enum { ST_NORMAL = 0, ST_SPHERE = 1 };
enum { FT_POINT = 0, FT_EDGE = 1, FT_FACE = 2 };

struct slPoint;
struct slEdge;
struct slFace;

struct slPlane {
    slVector normal;  // unit length
    slVector vertex;  // a point on the plane
};

struct slFeature {
    int type;
    void *data;  // slPoint, slEdge or slFace by type; owned

    slPoint *point() const { return static_cast<slPoint *>(data); }
    slEdge *edge() const { return static_cast<slEdge *>(data); }
    slFace *face() const { return static_cast<slFace *>(data); }
};

struct slPoint {
    slVector vertex;
    std::vector<slPlane> voronoi;    // one per edge, pointing away from the edge
    int edgeCount = 0;               // faces using the point until completion, then edges
    std::vector<slFeature *> edges;  // while faces are added: the edges made so far
    std::vector<slFeature *> faces;  // each face around the point once
};

struct slEdge {
    // 0 through A along B - A, 1 through B along A - B, 2 and 3 the
    // boundaries towards faces 0 and 1.
    slPlane voronoi[4];
    slFeature *points[2] = {nullptr, nullptr};  // A, B
    slFeature *faces[2] = {nullptr, nullptr};   // the face that made the edge, then the other
};

struct slFace {
    int edgeCount = 0;                   // equal to the vertex count
    slPlane plane;                       // outward normal, through the second vertex
    std::vector<slPlane> voronoi;        // side planes, one per edge, pointing inwards
    std::vector<slFeature *> edges;      // edge i runs from vertex i to vertex i + 1
    std::vector<slFeature *> points;     // in vertex order
    std::vector<slFeature *> neighbors;  // the face across each edge, then the face itself
    unsigned char drawn = 0;
    unsigned char flags = 0;  // FF_* drawing roles
};

// Drawing roles of a face: it catches shadows, it reflects.
enum { FF_SHADOW_CATCHER = 1, FF_REFLECTIVE = 2 };

struct slShape {
    int referenceCount = 1;
    int drawList = 0;
    unsigned char recompile = 0;
    slMatrix inertia = {};
    double mass = 0;
    double density = 0;
    slVector max = {0, 0, 0};
    int type = ST_NORMAL;
    double radius = 0;
    std::vector<slFeature *> features;
    int firstPoint = 0;
    // Set when a face added to the shape cannot be part of a closed convex
    // surface (an edge used by a third face); completion then fails.
    bool malformed = false;
    // Set once slInitNeighbors has completed the shape; no face is added
    // after that.
    bool completed = false;
    // The point features by exact coordinates, for sharing points while
    // faces are added.
    std::map<std::tuple<double, double, double>, slFeature *> pointIndex;
};

// Called with a shape's drawList when a shape with a cached drawing is freed;
// the renderer installs it.
extern void (*gShapeDrawListRelease)(int drawList);

slShape *slNewShape();
slFeature *slAddFace(slShape *shape, slVector **vertices, int n);
slFeature *slAddEdge(slShape *shape, slFeature *face, const slVector *a, const slVector *b);
slFeature *slAddPoint(slShape *shape, const slVector *position);
slShape *slInitNeighbors(slShape *shape, double density);

slShape *slNewCube(const slVector *size, double density);
slShape *slNewNGonDisc(int sides, double radius, double height, double density);
slShape *slNewNGonCone(int sides, double radius, double height, double density);
slShape *slNewSphere(double radius, double mass);
void slSphereInertiaMatrix(double radius, double mass, slMatrix *out);

void slFreeShape(slShape *shape);
slShape *slScaleShape(slShape *shape, const slVector *scale);
int slPointOnShape(slShape *shape, slVector *direction, slVector *out);

// A new blob from slMalloc, freed by the caller with slFree.
unsigned char *slSerializeShape(const slShape *shape, int *size);
// Rebuilds a shape from a blob of the given length, or answers null with a
// message when the blob is short, truncated or inconsistent.
slShape *slDeserializeShape(const unsigned char *blob, int length);

// Sort order of features: edges, then faces, then points.
int slFeatureSort(const slFeature *a, const slFeature *b);

void slPlaneSet(slPlane *plane, const slVector *normal, const slVector *vertex);
// normal . (x - vertex); inline, as the collision tests call it in their
// inner loops.
inline double slPlaneDistance(const slPlane *plane, const slVector *x) {
    const slVector &n = plane->normal, &v = plane->vertex;
    return n.x * (x->x - v.x) + n.y * (x->y - v.y) + n.z * (x->z - v.z);
}
