// Building, completing, scaling and serialising shapes (see shape.h).
//
// While faces are added, points are found through the shape's index of
// exact coordinates and edges among the edges already made at one of their
// points. slInitNeighbors then derives everything
// else (point planes, edge planes, face side planes, neighbours, feature
// order and mass properties) from the points and face normals alone, so that
// running it again after scaling gives the same result as building the shape
// at the new size.
#include "sim/shape.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "sim/geometry.h"
#include "sim/vclip.h"
#include "sim/volInt.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

// Builds polyhedra from faces and spheres from a radius, scales them, finds where a ray from the
// origin leaves them, and turns them into bytes and back. slAddFace gathers the points and edges
// that faces share; slInitNeighbors then checks that the surface is closed and derives planes,
// adjacency, order and mass. The polyhedron constructors, slScaleShape and slDeserializeShape
// finish through it, while spheres have no features and bypass it. A shape owns its features and
// is reference counted. When the last reference goes, slFreeShape passes any draw list to this
// hook, unless the hook is null.
void (*gShapeDrawListRelease)(int drawList) = nullptr;

namespace {

using sl::minus;
using sl::unitCross;

bool isFinite(const slVector &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

slPlane makePlane(const slVector &normal, const slVector &vertex) {
    slPlane plane;
    slPlaneSet(&plane, &normal, &vertex);
    return plane;
}

// The type tag selects the payload to delete, so that the right destructor runs and frees the
// lists inside. The wrapper goes last because the payload is reached through it.
void freeFeature(slFeature *feature) {
    switch (feature->type) {
        case FT_POINT:
            delete feature->point();
            break;
        case FT_EDGE:
            delete feature->edge();
            break;
        case FT_FACE:
            delete feature->face();
            break;
        default:
            break;
    }
    delete feature;
}

// Coordinates compare as numbers, so 0 and -0 name the same point.
slFeature *findOrMakePoint(slShape *shape, const slVector *position) {
    // One call both looks up the position and reserves its slot, which holds null until the new
    // feature is stored below. Matching has no tolerance: corners that differ by a rounding error
    // become separate points, and their edges do not pair up.
    auto [slot, isNew] = shape->pointIndex.try_emplace({position->x, position->y, position->z}, nullptr);
    if (!isNew) return slot->second;
    auto *point = new slPoint;
    point->vertex = *position;
    auto *feature = new slFeature{FT_POINT, point};
    shape->features.push_back(feature);
    slot->second = feature;
    return feature;
}

// The face normal from the first three vertices. When those happen to be
// collinear the normal is taken from the whole polygon (Newell's sum), which
// gives the same direction for any planar face.
slVector faceNormal(slVector **v, int n) {
    slVector normal = unitCross(minus(*v[1], *v[0]), minus(*v[2], *v[1]));
    if (slVectorLength(&normal) != 0.0) return normal;
    // For (0,0,0), (1,0,0), (2,0,0), (0,2,0) the first three points are collinear. Only the step
    // from (2,0,0) to (0,2,0) contributes, adding (2 - 0) * (0 + 2) = 4 to z, which normalises to
    // (0,0,1). If the sum is zero as well, slAddFace refuses the face.
    slVector sum = {0, 0, 0};
    for (int i = 0; i < n; i++) {
        const slVector &a = *v[i], &b = *v[(i + 1) % n];
        sum.x += (a.y - b.y) * (a.z + b.z);
        sum.y += (a.z - b.z) * (a.x + b.x);
        sum.z += (a.x - b.x) * (a.y + b.y);
    }
    slVectorNormalize(&sum);
    return sum;
}

// The four Voronoi planes of an edge from its points and faces.
void setEdgePlanes(slEdge *edge) {
    const slVector &a = edge->points[0]->point()->vertex;
    const slVector &b = edge->points[1]->point()->vertex;
    slVector aToB = minus(b, a), bToA = minus(a, b);
    // Planes 0 and 1 stand at the two ends and point along the edge towards each other, enclosing
    // the slab between the end points.
    edge->voronoi[0] = makePlane(aToB, a);
    edge->voronoi[1] = makePlane(bToA, b);
    // Planes 2 and 3 contain the edge and point away from their face. For a face with normal
    // (0,0,1) lying on the +y side of an edge from (0,0,0) to (1,0,0), the cross product with
    // (-1,0,0) gives (0,-1,0).
    if (edge->faces[0])
        edge->voronoi[2] = makePlane(unitCross(edge->faces[0]->face()->plane.normal, bToA), a);
    // The second face runs along the edge from B to A.
    if (edge->faces[1])
        edge->voronoi[3] = makePlane(unitCross(edge->faces[1]->face()->plane.normal, aToB), b);
}

// Takes over the shape and frees it on failure, so a constructor can return the result directly
// and its caller gets either a complete shape or null.
slShape *finishOrFree(slShape *shape, double density) {
    if (slInitNeighbors(shape, density)) return shape;
    slFreeShape(shape);
    return nullptr;
}

// A disc or cone needs at least three sides, and its cap holds one vertex a
// side: more than the mass computation takes per face is refused before the
// points are made, so a wild count cannot exhaust the memory first.
bool validSideCount(int sides) {
    if (sides >= 3 && sides < kPolyhedronMaxFaceVertices) return true;
    slMessage(MSG_ALWAYS, "cannot make a shape of %d sides: from 3 to %d are possible\n", sides,
              kPolyhedronMaxFaceVertices - 1);
    return false;
}

}  // namespace

// Normalises the plane's own copy of the normal, so callers may pass a vector of any non-zero
// length, such as the difference of two points.
void slPlaneSet(slPlane *plane, const slVector *normal, const slVector *vertex) {
    plane->normal = *normal;
    slVectorNormalize(&plane->normal);
    plane->vertex = *vertex;
}

// Orders edges, then faces, then points. Points must come last because slInitNeighbors treats
// every feature from firstPoint onwards as a point.
int slFeatureSort(const slFeature *a, const slFeature *b) {
    auto rank = [](const slFeature *f) { return f->type == FT_EDGE ? 0 : f->type == FT_FACE ? 1 : 2; };
    return rank(a) - rank(b);
}

slShape *slNewShape() {
    auto *shape = new slShape;
    shape->features.reserve(8);
    return shape;
}

// slAddFace calls this once per face corner, so until slInitNeighbors recounts, edgeCount holds
// the number of faces at the point. On an ordinary closed surface that equals the number of edges,
// 3 at a cube corner, which makes it a good reserve size there.
slFeature *slAddPoint(slShape *shape, const slVector *position) {
    slFeature *feature = findOrMakePoint(shape, position);
    feature->point()->edgeCount++;
    return feature;
}

slFeature *slAddEdge(slShape *shape, slFeature *face, const slVector *a, const slVector *b) {
    if (!face || face->type != FT_FACE) return nullptr;
    slFeature *pa = findOrMakePoint(shape, a);
    slFeature *pb = findOrMakePoint(shape, b);
    const slVector &normal = face->face()->plane.normal;

    // Searching one point's list is enough, because a new edge is registered with both of its
    // points.
    for (slFeature *feature : pa->point()->edges) {
        slEdge *edge = feature->edge();
        bool same = (edge->points[0] == pa && edge->points[1] == pb) ||
                    (edge->points[0] == pb && edge->points[1] == pa);
        if (!same) continue;
        // A further face still replaces the second one, but the flag stays set and makes
        // slInitNeighbors refuse the shape.
        if (edge->faces[1]) shape->malformed = true;
        edge->faces[1] = face;
        // Here a and b follow the second face's order, normally the reverse of the edge's own, so
        // the formula used for the first face again gives a plane pointing away from the face.
        edge->voronoi[3] = makePlane(unitCross(normal, minus(*a, *b)), *a);
        return feature;
    }

    auto *edge = new slEdge;
    edge->points[0] = pa;
    edge->points[1] = pb;
    edge->faces[0] = face;
    edge->voronoi[1] = makePlane(minus(*a, *b), *b);
    edge->voronoi[0] = makePlane(minus(*b, *a), *a);
    edge->voronoi[2] = makePlane(unitCross(normal, minus(*a, *b)), *a);
    auto *feature = new slFeature{FT_EDGE, edge};
    shape->features.push_back(feature);
    pa->point()->edges.push_back(feature);
    pb->point()->edges.push_back(feature);
    return feature;
}

slFeature *slAddFace(slShape *shape, slVector **v, int n) {
    if (!shape || n < 3) return nullptr;
    if (shape->completed) {
        slMessage(MSG_ALWAYS, "slAddFace: the shape is already complete\n");
        return nullptr;
    }
    // Every check on the vertices runs before the shape is touched, so a refused face leaves no
    // stray points or edges behind.
    for (int i = 0; i < n; i++) {
        if (!isFinite(*v[i])) {
            slMessage(MSG_ALWAYS, "slAddFace: face vertex %d is not a finite number\n", i);
            return nullptr;
        }
        for (int j = 0; j < i; j++) {
            if (slVectorCompare(v[i], v[j]) == 0) {
                slMessage(MSG_ALWAYS, "slAddFace: face uses the vertex (%g, %g, %g) twice\n", v[i]->x,
                          v[i]->y, v[i]->z);
                return nullptr;
            }
        }
    }
    slVector normal = faceNormal(v, n);
    if (slVectorLength(&normal) == 0.0) {
        slMessage(MSG_ALWAYS, "slAddFace: face vertices lie on one line\n");
        return nullptr;
    }

    auto *face = new slFace;
    face->edgeCount = n;
    slPlaneSet(&face->plane, &normal, v[1]);

    slVector origin = {0, 0, 0};
    // The origin is taken to lie inside the shape, so a normal pointing towards it is turned
    // round. A face at y = 1 with normal (0,-1,0) has the origin at distance +1 and becomes
    // (0,1,0). The vertex order is reversed too, in the caller's array, because the cross products
    // for edge and side planes need winding and normal to agree.
    if (slPlaneDistance(&face->plane, &origin) > 0.0) {
        slVectorMul(&normal, -1.0, &normal);
        std::reverse(v, v + n);
        slPlaneSet(&face->plane, &normal, v[1]);
    }

    face->voronoi.resize(n);
    face->edges.resize(n);
    face->points.resize(n);
    // The extra last slot is for the face itself, which slInitNeighbors stores after the
    // neighbours across each edge.
    face->neighbors.resize(n + 1);
    auto *feature = new slFeature{FT_FACE, face};

    for (int i = 0; i < n; i++) face->points[i] = slAddPoint(shape, v[i]);
    for (int i = 0; i < n; i++) {
        const slVector *a = v[i], *b = v[(i + 1) % n];
        face->edges[i] = slAddEdge(shape, feature, a, b);
        face->voronoi[i] = makePlane(unitCross(normal, minus(*b, *a)), *a);
    }

    shape->features.push_back(feature);
    return feature;
}

// Can run again on a completed shape, as slScaleShape does, because the points' lists are cleared
// and rebuilt and the planes overwritten. The order matters: the edge pass fills the lists of the
// points, the sort fixes firstPoint, and the last pass needs both. On a null return the shape
// still belongs to the caller.
slShape *slInitNeighbors(slShape *shape, double density) {
    shape->density = density;

    // An open or malformed surface is refused before anything changes, so
    // the missing faces can still be added.
    for (slFeature *feature : shape->features) {
        if (feature->type != FT_EDGE) continue;
        slEdge *edge = feature->edge();
        if (!edge->points[0] || !edge->points[1] || !edge->faces[0] || !edge->faces[1]) {
            slMessage(MSG_ALWAYS,
                      "error initializing shape neighbors: edge %p is missing adjacent features\n",
                      static_cast<void *>(feature));
            return nullptr;
        }
    }
    if (shape->malformed) {
        slMessage(MSG_ALWAYS,
                  "error initializing shape neighbors: an edge is shared by more than two faces\n");
        return nullptr;
    }
    if (shape->features.empty()) {
        slMessage(MSG_ALWAYS, "error initializing shape neighbors: the shape has no faces\n");
        return nullptr;
    }

    for (slFeature *feature : shape->features) {
        if (feature->type != FT_POINT) continue;
        slPoint *point = feature->point();
        point->edges.clear();
        point->faces.clear();
        point->voronoi.clear();
        point->edges.reserve(point->edgeCount);
        point->voronoi.reserve(point->edgeCount);
        point->edgeCount = 0;
        // max starts from its present value and can only grow here, which is why slScaleShape
        // zeroes it first.
        shape->max.x = std::max(shape->max.x, point->vertex.x);
        shape->max.y = std::max(shape->max.y, point->vertex.y);
        shape->max.z = std::max(shape->max.z, point->vertex.z);
    }

    for (slFeature *feature : shape->features) {
        if (feature->type != FT_EDGE) continue;
        slEdge *edge = feature->edge();
        slPoint *a = edge->points[0]->point(), *b = edge->points[1]->point();
        a->edges.push_back(feature);
        // Both lists grow together, so voronoi[i] belongs to edges[i]. The plane points from the
        // edge's other end towards this point, which puts the region nearest the point in front of
        // it.
        a->voronoi.push_back(makePlane(minus(a->vertex, b->vertex), a->vertex));
        a->edgeCount++;
        b->edges.push_back(feature);
        b->voronoi.push_back(makePlane(minus(b->vertex, a->vertex), b->vertex));
        b->edgeCount++;
        setEdgePlanes(edge);
    }

    // Only pointers move, so links between features stay valid, and a stable sort keeps faces in
    // the order they were added. A cube gets edges at 0 to 11, faces at 12 to 17 and points from
    // 18, so its firstPoint is 18.
    std::stable_sort(shape->features.begin(), shape->features.end(),
                     [](const slFeature *x, const slFeature *y) { return slFeatureSort(x, y) < 0; });

    for (slFeature *feature : shape->features) {
        if (feature->type != FT_FACE) continue;
        slFace *face = feature->face();
        for (int i = 0; i < face->edgeCount; i++) {
            slEdge *edge = face->edges[i]->edge();
            bool isSecond = edge->faces[1] == feature && edge->faces[0] != feature;
            face->neighbors[i] = isSecond ? edge->faces[0] : edge->faces[1];
            // The side plane through the edge, pointing into the face. The
            // edge runs from A to B in the face that made it and the other
            // way round in the second face.
            const slVector &a = edge->points[0]->point()->vertex;
            const slVector &b = edge->points[1]->point()->vertex;
            slVector along = isSecond ? minus(a, b) : minus(b, a);
            face->voronoi[i] = makePlane(unitCross(face->plane.normal, along), b);
        }
        face->neighbors[face->edgeCount] = feature;
    }

    shape->firstPoint = static_cast<int>(shape->features.size());
    for (size_t i = 0; i < shape->features.size(); i++) {
        if (shape->features[i]->type == FT_POINT) {
            shape->firstPoint = static_cast<int>(i);
            break;
        }
    }

    for (size_t i = static_cast<size_t>(shape->firstPoint); i < shape->features.size(); i++) {
        slPoint *point = shape->features[i]->point();
        // Each edge offers both of its faces, so a cube corner with three edges sees six entries
        // and keeps three.
        for (slFeature *edgeFeature : point->edges) {
            for (slFeature *face : edgeFeature->edge()->faces) {
                if (std::find(point->faces.begin(), point->faces.end(), face) == point->faces.end()) {
                    point->faces.push_back(face);
                }
            }
        }
    }

    // A non-zero result means failure. completed is set only after success, and from then on
    // slAddFace refuses more faces.
    if (slSetMassProperties(shape, density) != 0) return nullptr;
    shape->completed = true;
    return shape;
}

slShape *slNewCube(const slVector *size, double density) {
    double a = size->x / 2, b = size->y / 2, c = size->z / 2;
    // In the index, bit 0 selects -y, bit 1 -z and bit 2 -x, so p[5] is (-a, -b, c). The table
    // below uses each of the 12 edges in exactly two faces, which closes the surface.
    slVector p[8] = {{a, b, c},  {a, -b, c},  {a, b, -c},  {a, -b, -c},
                     {-a, b, c}, {-a, -b, c}, {-a, b, -c}, {-a, -b, -c}};
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 1, 0}, {6, 7, 5, 4},
                                    {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    slShape *shape = slNewShape();
    for (const auto &face : faces) {
        slVector *v[4] = {&p[face[0]], &p[face[1]], &p[face[2]], &p[face[3]]};
        slAddFace(shape, v, 4);
    }
    return finishOrFree(shape, density);
}

slShape *slNewNGonDisc(int sides, double radius, double height, double density) {
    if (!validSideCount(sides)) return nullptr;
    std::vector<slVector> top(sides), bottom(sides);
    for (int i = 0; i < sides; i++) {
        // Each corner is computed once and the faces below point at these same values, so the
        // exact matching in findOrMakePoint joins caps and sides. The axis is y; 4 sides give
        // angles of 0, 90, 180 and 270 degrees.
        double angle = 2 * std::numbers::pi * i / sides;
        top[i] = {radius * std::cos(angle), height / 2, radius * std::sin(angle)};
        bottom[i] = {top[i].x, -height / 2, top[i].z};
    }
    slShape *shape = slNewShape();
    std::vector<slVector *> v(sides);
    // The caps face opposite ways, so they are listed in opposite directions. v is refilled for
    // the second one because slAddFace may reverse it. Six sides make 18 edges, 8 faces and 12
    // points in all.
    for (int i = 0; i < sides; i++) v[i] = &top[sides - 1 - i];
    slAddFace(shape, v.data(), sides);
    for (int i = 0; i < sides; i++) v[i] = &bottom[i];
    slAddFace(shape, v.data(), sides);
    for (int i = 0; i < sides; i++) {
        int next = (i + 1) % sides;
        slVector *quad[4] = {&top[next], &bottom[next], &bottom[i], &top[i]};
        slAddFace(shape, quad, 4);
    }
    return finishOrFree(shape, density);
}

slShape *slNewNGonCone(int sides, double radius, double height, double density) {
    if (!validSideCount(sides)) return nullptr;
    std::vector<slVector> base(sides);
    for (int i = 0; i < sides; i++) {
        double angle = 2 * std::numbers::pi * i / sides;
        base[i] = {radius * std::cos(angle), -height / 2, radius * std::sin(angle)};
    }
    slVector apex = {0, height, 0};
    slShape *shape = slNewShape();
    std::vector<slVector *> v(sides);
    for (int i = 0; i < sides; i++) v[i] = &base[i];
    slAddFace(shape, v.data(), sides);
    // Neighbouring triangles share a slanted edge and each shares one edge with the base, so five
    // sides make 10 edges, 6 faces and 6 points.
    for (int i = 0; i < sides; i++) {
        slVector *triangle[3] = {&apex, &base[(i + 1) % sides], &base[i]};
        slAddFace(shape, triangle, 3);
    }
    return finishOrFree(shape, density);
}

void slSphereInertiaMatrix(double radius, double mass, slMatrix *out) {
    slMatrixZero(out);
    out->m[0] = out->m[4] = out->m[8] = mass * (radius * radius + radius * radius) / 12.0;
}

// The mass is given directly instead of being derived from a density. The feature list stays
// empty, and slInitNeighbors would refuse that as having no faces, so code that needs features has
// to check the type first.
slShape *slNewSphere(double radius, double mass) {
    slShape *shape = slNewShape();
    shape->type = ST_SPHERE;
    shape->radius = radius;
    shape->mass = mass;
    slVectorSet(&shape->max, radius, radius, radius);
    slSphereInertiaMatrix(radius, mass, &shape->inertia);
    return shape;
}

void slFreeShape(slShape *shape) {
    if (!shape) return;
    // Each holder calls this once for its reference; the features are destroyed only when the last
    // one is given up.
    if (--shape->referenceCount > 0) return;
    for (slFeature *feature : shape->features) freeFeature(feature);
    if (shape->drawList && gShapeDrawListRelease) gShapeDrawListRelease(shape->drawList);
    slHandleForget(shape);
    delete shape;
}

slShape *slScaleShape(slShape *shape, const slVector *scale) {
    // Only x scales a sphere, so there y and z need merely be finite. For a polyhedron a zero
    // would divide by zero in the normals below, and a negative scale could mirror it and set the
    // winding against the normals.
    if (!isFinite(*scale) || scale->x <= 0 ||
        (shape->type != ST_SPHERE && (scale->y <= 0 || scale->z <= 0))) {
        slMessage(MSG_ALWAYS, "cannot scale a shape by (%g, %g, %g): scales must be positive numbers\n",
                  scale->x, scale->y, scale->z);
        return nullptr;
    }
    shape->recompile = 1;
    if (shape->type == ST_SPHERE) {
        shape->radius *= scale->x;
        return shape;
    }

    auto scaled = [scale](const slVector &v) {
        return slVector{v.x * scale->x, v.y * scale->y, v.z * scale->z};
    };
    for (slFeature *feature : shape->features) {
        if (feature->type == FT_POINT) {
            feature->point()->vertex = scaled(feature->point()->vertex);
        } else if (feature->type == FT_FACE) {
            // A plane's normal transforms with the inverse scale.
            slPlane &plane = feature->face()->plane;
            // Normal (0.6, 0.8, 0) scaled by (2, 1, 1) becomes (0.3, 0.8, 0). The direction (0.8,
            // -0.6, 0) in that plane becomes (1.6, -0.6, 0), and 0.3 * 1.6 - 0.8 * 0.6 = 0, so the
            // two stay perpendicular. slPlaneSet restores the unit length.
            slVector normal = {plane.normal.x / scale->x, plane.normal.y / scale->y,
                               plane.normal.z / scale->z};
            slVector vertex = scaled(plane.vertex);
            slPlaneSet(&plane, &normal, &vertex);
        }
    }
    slVectorZero(&shape->max);
    return slInitNeighbors(shape, shape->density);
}

int slPointOnShape(slShape *shape, slVector *direction, slVector *out) {
    // Changes the caller's vector to unit length, which makes t below the distance from the
    // origin.
    slVectorNormalize(direction);
    if (shape->type == ST_SPHERE) {
        slVectorMul(direction, shape->radius, out);
        return 0;
    }
    slPosition identity;
    slMatrixIdentity(&identity.rotation);
    slVectorZero(&identity.location);
    for (size_t i = 0; i < shape->features.size(); i++) {
        if (shape->features[i]->type != FT_FACE) continue;
        slFace *face = shape->features[i]->face();
        // Where the ray meets the face's plane. In a cube of size 2 with direction (0,1,0), the
        // top face gives 1 / 1 = 1, the bottom 1 / -1 = -1, which lies behind, and the side faces
        // divide by zero. Written as !(t > 0), the test also rejects a value that is not a number.
        double t = slVectorDot(&face->plane.normal, &face->plane.vertex) /
                   slVectorDot(&face->plane.normal, direction);
        if (std::isinf(t) || !(t > 0)) continue;
        slVector candidate;
        slVectorMul(direction, t, &candidate);
        // A plane is unbounded, so the side planes decide whether the hit lies within the polygon.
        // The result is the face's index in features, which holds only while their order does.
        if (slClipPoint(&candidate, face->voronoi.data(), &identity, face->edgeCount, nullptr, nullptr)) {
            *out = candidate;
            return static_cast<int>(i);
        }
    }
    slVectorZero(out);
    return -1;
}

// ---- the serialised blob ----

namespace {

static_assert(std::endian::native == std::endian::little,
              "the shape blob is written in the machine's byte order");

// Inertia is at byte 0, density at 72, mass at 80, max at 88, the sphere flag at 112, the radius
// at 116 and the face count at 124, ending at 128. slDeserializeShape jumps to fixed offsets, so
// writer and reader must change together.
constexpr int kBlobHeaderSize = 128;

// Does not check for room: slSerializeShape must size the block for exactly what it writes.
struct BlobWriter {
    unsigned char *at;
    void put(const void *data, size_t size) {
        std::memcpy(at, data, size);
        at += size;
    }
    void putInt(int32_t value) { put(&value, sizeof value); }
    void putDouble(double value) { put(&value, sizeof value); }
    void putVector(const slVector &v) {
        putDouble(v.x);
        putDouble(v.y);
        putDouble(v.z);
    }
};

// Reads from a blob of known length; every read checks that the bytes are
// there.
struct BlobReader {
    const unsigned char *blob;
    int64_t length;
    int64_t offset = 0;
    bool get(void *data, int64_t size) {
        // Comparing with the bytes left avoids a sum that could overflow. A failed read moves
        // nothing, neither data nor offset.
        if (size < 0 || length - offset < size) return false;
        std::memcpy(data, blob + offset, static_cast<size_t>(size));
        offset += size;
        return true;
    }
    bool getInt(int32_t *value) { return get(value, sizeof *value); }
    bool getDouble(double *value) { return get(value, sizeof *value); }
};

// Takes over the partly built shape, or null when none exists yet, so that each refusal is a
// single return statement.
slShape *refuseBlob(slShape *shape, const char *why) {
    slMessage(MSG_ALWAYS, "cannot rebuild a shape from data: %s\n", why);
    if (shape) slFreeShape(shape);
    return nullptr;
}

}  // namespace

unsigned char *slSerializeShape(const slShape *shape, int *size) {
    bool sphere = shape->type == ST_SPHERE;
    int64_t total = kBlobHeaderSize;
    int32_t faceCount = 0;
    if (!sphere) {
        for (const slFeature *feature : shape->features) {
            if (feature->type != FT_FACE) continue;
            faceCount++;
            // A count of 4 bytes plus 24 for each vertex: a cube's six quads take 6 * (4 + 96) =
            // 600 bytes, 728 with the header. The writing loop below must visit the same faces.
            total += 4 + 24 * static_cast<int64_t>(feature->face()->edgeCount);
        }
    }
    // The block passes to the caller, with its length in *size.
    auto *blob = static_cast<unsigned char *>(slMalloc(static_cast<size_t>(total)));
    BlobWriter out{blob};
    for (double element : shape->inertia.m) out.putDouble(sphere ? 0.0 : element);
    out.putDouble(shape->density);
    out.putDouble(shape->mass);
    out.putVector(sphere ? slVector{0, 0, 0} : shape->max);
    out.putInt(sphere ? 1 : 0);
    out.putDouble(sphere ? shape->radius : 0.0);
    out.putInt(faceCount);
    if (!sphere) {
        for (const slFeature *feature : shape->features) {
            if (feature->type != FT_FACE) continue;
            const slFace *face = feature->face();
            out.putInt(face->edgeCount);
            // Coordinates are copied bit for bit, so corners shared by several faces match exactly
            // again when the shape is rebuilt.
            for (const slFeature *point : face->points) out.putVector(point->point()->vertex);
        }
    }
    *size = static_cast<int>(total);
    return blob;
}

slShape *slDeserializeShape(const unsigned char *blob, int length) {
    if (!blob) return refuseBlob(nullptr, "no data");
    if (length < kBlobHeaderSize) return refuseBlob(nullptr, "the data is shorter than a shape header");

    BlobReader in{blob, length};
    double density, mass, radius;
    int32_t type, faceCount;
    // The stored inertia and max are skipped, since slNewSphere or slInitNeighbors works them out
    // again. The header reads need no check because the length was tested above.
    in.offset = 72;
    in.getDouble(&density);
    in.getDouble(&mass);
    in.offset = 112;
    in.getInt(&type);
    in.getDouble(&radius);
    in.getInt(&faceCount);

    // Any value other than 1 is read as a polyhedron.
    if (type == 1) {
        if (length != kBlobHeaderSize) return refuseBlob(nullptr, "sphere data has trailing bytes");
        if (!std::isfinite(radius) || !std::isfinite(mass))
            return refuseBlob(nullptr, "sphere radius or mass is not a number");
        return slNewSphere(radius, mass);
    }

    if (!std::isfinite(density)) return refuseBlob(nullptr, "the density is not a number");
    if (faceCount < 0) return refuseBlob(nullptr, "the face count is negative");
    // Every face takes at least 4 bytes, so a face count the data cannot hold
    // is refused before anything is built.
    if (faceCount > (length - kBlobHeaderSize) / 4)
        return refuseBlob(nullptr, "the face count is larger than the data");

    slShape *shape = slNewShape();
    std::vector<slVector> vertices;
    std::vector<slVector *> pointers;
    for (int32_t f = 0; f < faceCount; f++) {
        int32_t n;
        if (!in.getInt(&n)) return refuseBlob(shape, "the data ends inside a face");
        // This bounds the allocation and guarantees the vertex reads below: with 100 bytes left,
        // at most 100 / 24 = 4 vertices pass.
        if (n < 0 || n > (in.length - in.offset) / 24)
            return refuseBlob(shape, "a face vertex count is larger than the data");
        vertices.resize(static_cast<size_t>(n));
        pointers.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; i++) {
            in.getDouble(&vertices[i].x);
            in.getDouble(&vertices[i].y);
            in.getDouble(&vertices[i].z);
            pointers[i] = &vertices[i];
        }
        // slAddFace copies the coordinates, so both vectors can be reused for the next face.
        if (n < 3 || !slAddFace(shape, pointers.data(), n))
            return refuseBlob(shape, "a face is not a valid polygon");
    }
    if (in.offset != in.length) return refuseBlob(shape, "the data has bytes after the last face");
    if (!slInitNeighbors(shape, density)) return refuseBlob(shape, "the faces do not make a complete shape");
    return shape;
}
