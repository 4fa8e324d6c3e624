// The pair test of the narrow phase (see vclip.h).
//
// A clip test gets its two features by reference and answers CT_CONTINUE
// after moving one of them, CT_DISJOINT when they are the closest features of
// two separate shapes, or CT_PENETRATE when one shape reaches into the other
// (then the record, if any, is filled). Mixed tests take their features in
// their own order (an edge before a point, a point before a face, an edge
// before a face); `swapped` then says that the first feature belongs to the
// lower entry.
#include "sim/vclip.h"
#include "sim/physicsConstants.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>

#include "sim/geometry.h"
#include "sim/shape.h"
#include "sim/terrain.h"
#include "sim/vclipData.h"
#include "util/error.h"

namespace {

using sl::dot;
using sl::minus;

slVector toWorld(const slPosition *position, const slVector &v) {
    slVector out;
    slVectorXform(&position->rotation, &v, &out);
    slVectorAdd(&out, &position->location, &out);
    return out;
}

slVector normalToWorld(const slPosition *position, const slVector &n) {
    slVector out;
    slVectorXform(&position->rotation, &n, &out);
    return out;
}

// The signed distance of a world point from a plane given in position's frame.
// A null position: the plane and the point are in one frame already.
double planeDistance(const slPlane &plane, const slPosition *position, const slVector &x) {
    if (!position) return slPlaneDistance(&plane, &x);
    slVector local, offset;
    slVectorSub(&x, &position->location, &offset);
    slVectorInvXform(&position->rotation, &offset, &local);
    return slPlaneDistance(&plane, &local);
}

// The clipping of slClipEdgePoints on the two ends' signed distances from
// each plane, which `distances(i, &da, &db)` gives for plane i.
template <class Distances>
int slClipEdgeDistances(Distances distances, int n, int *upperPlane, int *lowerPlane, double *upperParameter,
                        double *lowerParameter) {
    *lowerParameter = 0.0;
    *upperParameter = 1.0;
    *lowerPlane = *upperPlane = -1;
    for (int i = 0; i < n; i++) {
        double da, db;
        distances(i, &da, &db);
        if (da < 0 && db < 0) {
            *lowerPlane = *upperPlane = i;
            return 0;
        }
        if (db < 0) {
            double lambda = db / (db - da);
            if (lambda > *lowerParameter) {
                *lowerParameter = lambda;
                *lowerPlane = i;
                if (*lowerParameter > *upperParameter) return 0;
            }
        } else if (da < 0) {
            double lambda = db / (db - da);
            if (lambda < *upperParameter) {
                *upperParameter = lambda;
                *upperPlane = i;
                if (*upperParameter < *lowerParameter) return 0;
            }
        }
    }
    return 1;
}

// The pose of frame `from` seen in frame `to`: carries a point given in
// `from` into `to` with one rotation and one translation.
slPosition relativePosition(const slPosition *from, const slPosition *to) {
    slPosition relative;
    slMatrix inverse;
    slMatrixTranspose(&to->rotation, &inverse);
    slMatrixMulMatrix(&inverse, &from->rotation, &relative.rotation);
    slVector offset;
    slVectorSub(&from->location, &to->location, &offset);
    slVectorXform(&inverse, &offset, &relative.location);
    return relative;
}

slVector pointOf(const slFeature *feature, const slPosition *position) {
    return toWorld(position, feature->point()->vertex);
}

// X(l) = b + l (a - b)
slVector alongSegment(const slVector &a, const slVector &b, double lambda) {
    return {b.x + lambda * (a.x - b.x), b.y + lambda * (a.y - b.y), b.z + lambda * (a.z - b.z)};
}

// The neighbour of an edge behind its Voronoi plane i.
slFeature *edgeNeighbor(const slEdge *edge, int plane) {
    return plane < 2 ? edge->points[plane] : edge->faces[plane - 2];
}

// The face of the shape above which the world point lies highest (first on
// ties).
// The faces of a completed shape: its features are sorted edges, faces,
// points.
std::span<slFeature *const> facesOf(const slShape *shape) {
    auto begin = std::partition_point(shape->features.begin(), shape->features.end(),
                                      [](const slFeature *f) { return f->type == FT_EDGE; });
    auto end = std::partition_point(begin, shape->features.end(),
                                    [](const slFeature *f) { return f->type == FT_FACE; });
    return {shape->features.data() + (begin - shape->features.begin()), static_cast<size_t>(end - begin)};
}

slFeature *highestFace(const slShape *shape, const slPosition *position, const slVector &x,
                       double *distance) {
    slVector offset, local;
    slVectorSub(&x, &position->location, &offset);
    slVectorInvXform(&position->rotation, &offset, &local);
    slFeature *best = nullptr;
    double bestDistance = -DBL_MAX;
    for (slFeature *feature : facesOf(shape)) {
        double d = slPlaneDistance(&feature->face()->plane, &local);
        if (d > bestDistance) {
            bestDistance = d;
            best = feature;
        }
    }
    *distance = bestDistance;
    return best;
}

slFeature *leastPenetratedFace(slFeature *feature, std::span<slFeature *const> candidates,
                               const slPosition *position, const slShape *other,
                               const slPosition *otherPosition);

struct ClipContext {
    slVclipData *data;
    int entryA, entryB;  // the higher and the lower entry
    slCollision *record;
};

void addPoint(slCollision *record, const slVector &point, double depth);

// Fills the record for a point or edge of one shape found inside the other.
// featureA and featureB are the features of entryA and entryB after the
// test; faceOwnerIsA says whose face the pair state holds. `deepest` is the
// point the test found inside (or touching) the other shape, `depth` its
// depth: when the contact faces give no point (the faces chosen do not
// overlap where the shapes meet), it becomes the one contact point, so that
// every collision holds the bodies apart.
int reportCollision(ClipContext &context, slFeature *featureA, slFeature *featureB, const slFeature *face,
                    bool faceOwnerIsA, const slVector &deepest, double depth) {
    slCollision *record = context.record;
    if (!record) return CT_PENETRATE;
    slVclipData *data = context.data;
    const slPosition *positionA = data->positions[static_cast<size_t>(context.entryA)];
    const slPosition *positionB = data->positions[static_cast<size_t>(context.entryB)];
    // Pointing from entry2's body towards entry1's; without a face the contact
    // faces found below give the normal.
    slVector faceNormal = {0, 0, 0};
    if (face) {
        faceNormal = normalToWorld(faceOwnerIsA ? positionA : positionB, face->face()->plane.normal);
        if (faceOwnerIsA) slVectorMul(&faceNormal, -1.0, &faceNormal);
    }
    record->normal = faceNormal;
    record->entry1 = context.entryA;
    record->entry2 = context.entryB;
    const slShape *shapeA = data->shapes[static_cast<size_t>(context.entryA)];
    const slShape *shapeB = data->shapes[static_cast<size_t>(context.entryB)];
    if (face) {
        slCountFaceCollisionPoints(record, featureA, featureB, positionA, positionB, shapeA, shapeB);
    } else {
        // Touching features need not border the faces that carry the
        // contact (two edges lying along each other are both on side
        // faces): every face of each shape is a candidate.
        slFeature *faceA = leastPenetratedFace(featureA, facesOf(shapeA), positionA, shapeB, positionB);
        slFeature *faceB = leastPenetratedFace(featureB, facesOf(shapeB), positionB, shapeA, positionA);
        slFaceFaceCollisionPoints(record, faceA, positionA, faceB, positionB);
    }
    if (record->pointCount == 0) {
        if (face) record->normal = faceNormal;
        if (slVectorLength(&record->normal) == 0.0) {
            slVectorSub(&positionA->location, &positionB->location, &record->normal);
            slVectorNormalize(&record->normal);
        }
        addPoint(record, deepest, std::min(depth, 0.0));
        record->distance = std::min(depth, 0.0);
    }
    return CT_PENETRATE;
}

// Closest features closer than this touch: shapes whose closest features
// meet (flush faces, edges lying along each other) count as colliding rather
// than as apart at distance zero.
constexpr double kTouching = 1e-9;

// The closest features of the pair are found, `where` the point of one of
// them nearest the other.
int closestFeatures(ClipContext &context, slFeature *featureA, slFeature *featureB, double distance,
                    const slVector &where) {
    if (distance <= kTouching) return reportCollision(context, featureA, featureB, nullptr, false, where, 0);
    if (context.record) context.record->distance = distance;
    return CT_DISJOINT;
}

// The distance between the segments p0-p1 and q0-q1, and the point of the
// first nearest the second.
double segmentDistance(const slVector &p0, const slVector &p1, const slVector &q0, const slVector &q1,
                       slVector *nearest = nullptr) {
    slVector d1 = minus(p1, p0), d2 = minus(q1, q0), r = minus(p0, q0);
    double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0, t = 0;
    if (a <= 0 && e <= 0) {
        if (nearest) *nearest = p0;
        return slVectorLength(&r);
    }
    if (a <= 0) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        double c = dot(d1, r);
        if (e <= 0) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            double b = dot(d1, d2), denominator = a * e - b * b;
            s = denominator > 0 ? std::clamp((b * f - c * e) / denominator, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    slVector onP = {p0.x + s * d1.x, p0.y + s * d1.y, p0.z + s * d1.z};
    slVector onQ = {q0.x + t * d2.x, q0.y + t * d2.y, q0.z + t * d2.z};
    if (nearest) *nearest = onP;
    return slVectorDist(&onP, &onQ);
}

int slPointPointClip(slFeature **f1, slFeature **f2, const slPosition *p1, const slPosition *p2,
                     ClipContext &context) {
    slPoint *a = (*f1)->point(), *b = (*f2)->point();
    slVector x1 = pointOf(*f1, p1), x2 = pointOf(*f2, p2);
    int plane;
    if (!slClipPoint(&x1, b->voronoi.data(), p2, static_cast<int>(b->voronoi.size()), &plane, nullptr)) {
        *f2 = b->edges[static_cast<size_t>(plane)];
        return CT_CONTINUE;
    }
    if (!slClipPoint(&x2, a->voronoi.data(), p1, static_cast<int>(a->voronoi.size()), &plane, nullptr)) {
        *f1 = a->edges[static_cast<size_t>(plane)];
        return CT_CONTINUE;
    }
    return closestFeatures(context, *f1, *f2, slVectorDist(&x1, &x2), x1);
}

int slEdgePointClip(slFeature **edgeFeature, slFeature **pointFeature, const slPosition *edgePosition,
                    const slPosition *pointPosition, ClipContext &context, bool swapped) {
    slEdge *edge = (*edgeFeature)->edge();
    slPoint *point = (*pointFeature)->point();
    slVector p = pointOf(*pointFeature, pointPosition);
    int plane;
    if (!slClipPoint(&p, edge->voronoi, edgePosition, 4, &plane, nullptr)) {
        *edgeFeature = edgeNeighbor(edge, plane);
        return CT_CONTINUE;
    }

    slVector a = pointOf(edge->points[0], edgePosition), b = pointOf(edge->points[1], edgePosition);
    slVector u = minus(a, b);
    int upper, lower;
    double upperLambda, lowerLambda;
    int inside =
        slClipEdgePoints(&a, &b, point->voronoi.data(), pointPosition,
                         static_cast<int>(point->voronoi.size()), &upper, &lower, &upperLambda, &lowerLambda);
    if (!inside && upper == lower && upper != -1) {
        *pointFeature = point->edges[static_cast<size_t>(upper)];
        return CT_CONTINUE;
    }
    // Where a cut end of the edge still approaches the point, the nearest
    // point of the edge lies beyond that cut: the point moves on, whether or
    // not the rest of the edge is inside its region.
    if (lower != -1 && dot(minus(alongSegment(a, b, lowerLambda), p), u) > 0) {
        *pointFeature = point->edges[static_cast<size_t>(lower)];
        return CT_CONTINUE;
    }
    if (upper != -1 && dot(minus(alongSegment(a, b, upperLambda), p), u) < 0) {
        *pointFeature = point->edges[static_cast<size_t>(upper)];
        return CT_CONTINUE;
    }
    double distance = slPointLineDist(&a, &b, &p, nullptr);
    return swapped ? closestFeatures(context, *pointFeature, *edgeFeature, distance, p)
                   : closestFeatures(context, *edgeFeature, *pointFeature, distance, p);
}

int slPointFaceClip(slFeature **pointFeature, slFeature **faceFeature, const slPosition *pointPosition,
                    const slPosition *facePosition, const slShape *faceShape, ClipContext &context,
                    bool swapped) {
    slPoint *point = (*pointFeature)->point();
    slFace *face = (*faceFeature)->face();
    slVector p = pointOf(*pointFeature, pointPosition);
    int plane;
    if (!slClipPointMax(&p, face->voronoi.data(), facePosition, face->edgeCount, &plane, nullptr)) {
        *faceFeature = face->edges[static_cast<size_t>(plane)];
        return CT_CONTINUE;
    }

    double d = planeDistance(face->plane, facePosition, p);
    for (size_t i = 0; i < point->edges.size(); i++) {
        const slEdge *edge = point->edges[i]->edge();
        const slFeature *other = edge->points[0] == *pointFeature ? edge->points[1] : edge->points[0];
        double w = planeDistance(face->plane, facePosition, pointOf(other, pointPosition));
        if (std::fabs(w) < std::fabs(d) || ((w > 0) != (d > 0))) {
            *pointFeature = point->edges[i];
            return CT_CONTINUE;
        }
    }
    slFeature *featureA = swapped ? *faceFeature : *pointFeature,
              *featureB = swapped ? *pointFeature : *faceFeature;
    if (d > 0) return closestFeatures(context, featureA, featureB, d, p);

    double highest;
    slFeature *best = highestFace(faceShape, facePosition, p, &highest);
    // A point on the face itself touches it; moving to the same face would
    // change nothing.
    bool onThisFace = best == *faceFeature && highest >= 0;
    *faceFeature = best;
    if (highest >= 0 && !onThisFace) return CT_CONTINUE;
    featureA = swapped ? *faceFeature : *pointFeature;
    featureB = swapped ? *pointFeature : *faceFeature;
    return reportCollision(context, featureA, featureB, *faceFeature, swapped, p, highest);
}

// The derivative of the distance from the feature behind an edge's Voronoi
// plane, at the point x moving along u.
double planeDerivative(const slEdge *owner, int plane, const slPosition *ownerPosition, const slVector &x,
                       const slVector &u) {
    if (plane < 2) return dot(minus(x, pointOf(owner->points[plane], ownerPosition)), u);
    const slFace *face = owner->faces[plane - 2]->face();
    slVector n = normalToWorld(ownerPosition, face->plane.normal);
    slVector v = toWorld(ownerPosition, face->plane.vertex);
    return dot(minus(x, v), n) * dot(n, u);
}

// One of the four tests of edge-edge: the clipped edge against two planes of
// the owner, which may move to a neighbour. Answers true when it moved.
bool edgeEdgeStep(const slFeature *clipped, const slPosition *clippedPosition, slFeature **owner,
                  const slPosition *ownerPosition, int firstPlane) {
    const slEdge *edge = (*owner)->edge();
    const slEdge *moving = clipped->edge();
    slVector a = pointOf(moving->points[0], clippedPosition), b = pointOf(moving->points[1], clippedPosition);
    slVector u = minus(a, b);
    int upper, lower;
    double upperLambda, lowerLambda;
    slClipEdgePoints(&a, &b, &edge->voronoi[firstPlane], ownerPosition, 2, &upper, &lower, &upperLambda,
                     &lowerLambda);
    if (upper == -1 && lower == -1) return false;
    if (upper == lower) {
        *owner = edgeNeighbor(edge, firstPlane + upper);
        return true;
    }
    if (lower != -1 &&
        planeDerivative(edge, firstPlane + lower, ownerPosition, alongSegment(a, b, lowerLambda), u) > 0) {
        *owner = edgeNeighbor(edge, firstPlane + lower);
        return true;
    }
    if (upper != -1 &&
        planeDerivative(edge, firstPlane + upper, ownerPosition, alongSegment(a, b, upperLambda), u) < 0) {
        *owner = edgeNeighbor(edge, firstPlane + upper);
        return true;
    }
    return false;
}

int slEdgeEdgeClip(slFeature **e1, slFeature **e2, const slPosition *p1, const slPosition *p2,
                   ClipContext &context) {
    if (edgeEdgeStep(*e2, p2, e1, p1, 0)) return CT_CONTINUE;
    if (edgeEdgeStep(*e2, p2, e1, p1, 2)) return CT_CONTINUE;
    if (edgeEdgeStep(*e1, p1, e2, p2, 0)) return CT_CONTINUE;
    if (edgeEdgeStep(*e1, p1, e2, p2, 2)) return CT_CONTINUE;
    const slEdge *a = (*e1)->edge(), *b = (*e2)->edge();
    slVector nearest;
    double distance = segmentDistance(pointOf(a->points[0], p1), pointOf(a->points[1], p1),
                                      pointOf(b->points[0], p2), pointOf(b->points[1], p2), &nearest);
    return closestFeatures(context, *e1, *e2, distance, nearest);
}

int slEdgeFaceClip(slFeature **edgeFeature, slFeature **faceFeature, const slPosition *edgePosition,
                   const slPosition *facePosition, const slShape *faceShape, ClipContext &context,
                   bool swapped) {
    slEdge *edge = (*edgeFeature)->edge();
    slFace *face = (*faceFeature)->face();
    slVector a = pointOf(edge->points[0], edgePosition), b = pointOf(edge->points[1], edgePosition);
    int upper, lower;
    double upperLambda, lowerLambda;
    int inside = slClipEdgePoints(&a, &b, face->voronoi.data(), facePosition, face->edgeCount, &upper, &lower,
                                  &upperLambda, &lowerLambda);
    if (inside) {
        slVector low = alongSegment(a, b, lowerLambda), up = alongSegment(a, b, upperLambda);
        double dLow = planeDistance(face->plane, facePosition, low);
        double dUp = planeDistance(face->plane, facePosition, up);
        if ((dLow > 0) != (dUp > 0)) {
            // The edge crosses the face; the end below it is inside the other
            // shape.
            slVector inner = dUp > 0 ? low : up;
            *edgeFeature = dUp > 0 ? edge->points[1] : edge->points[0];
            double highest;
            *faceFeature = highestFace(faceShape, facePosition, inner, &highest);
            slFeature *featureA = swapped ? *faceFeature : *edgeFeature;
            slFeature *featureB = swapped ? *edgeFeature : *faceFeature;
            return reportCollision(context, featureA, featureB, *faceFeature, swapped, inner, highest);
        }
        if (std::fabs(dLow) < std::fabs(dUp)) {
            if (lower != -1)
                *faceFeature = face->edges[static_cast<size_t>(lower)];
            else
                *edgeFeature = edge->points[1];
        } else {
            if (upper != -1)
                *faceFeature = face->edges[static_cast<size_t>(upper)];
            else
                *edgeFeature = edge->points[0];
        }
        return CT_CONTINUE;
    }

    // The edge misses the face's region. When one side plane cuts all of it
    // off, the face gives way to that side's edge; otherwise to its edge
    // nearest the edge (a corner chosen by its distance to the edge's line
    // can lead round in a cycle through the neighbouring features).
    if (upper == lower && upper != -1) {
        *faceFeature = face->edges[static_cast<size_t>(upper)];
        return CT_CONTINUE;
    }
    slFeature *nearestEdge = face->edges[0];
    double nearest = DBL_MAX;
    for (slFeature *side : face->edges) {
        double d = segmentDistance(a, b, pointOf(side->edge()->points[0], facePosition),
                                   pointOf(side->edge()->points[1], facePosition));
        if (d < nearest) {
            nearest = d;
            nearestEdge = side;
        }
    }
    *faceFeature = nearestEdge;
    return CT_CONTINUE;
}

// Face against face. A face that crosses the other's plane gives way to its
// edge that crosses it (the edge-face test then finds the crossing); faces
// that do not cross are closest when they are parallel and one lies over the
// other, and otherwise the second gives way to its corner nearest the first's
// plane.
int slFaceFaceClip(slFeature **f1, slFeature **f2, const slPosition *p1, const slPosition *p2,
                   ClipContext &context) {
    slFeature **faces[2] = {f1, f2};
    const slPosition *positions[2] = {p1, p2};
    // Distances of each face's corners from the other face's plane.
    std::vector<double> heights[2];
    for (int side = 0; side < 2; side++) {
        const slFace *face = (*faces[side])->face();
        const slFace *other = (*faces[1 - side])->face();
        for (const slFeature *corner : face->points)
            heights[side].push_back(
                planeDistance(other->plane, positions[1 - side], pointOf(corner, positions[side])));
    }
    for (int side = 0; side < 2; side++) {
        const slFace *face = (*faces[side])->face();
        const std::vector<double> &h = heights[side];
        size_t n = h.size();
        for (size_t i = 0; i < n; i++) {
            if ((h[i] < 0) != (h[(i + 1) % n] < 0)) {
                *faces[side] = face->edges[i];
                return CT_CONTINUE;
            }
        }
    }
    const slFace *a = (*f1)->face(), *b = (*f2)->face();
    slVector nA = normalToWorld(p1, a->plane.normal), nB = normalToWorld(p2, b->plane.normal);
    const std::vector<double> &h2 = heights[1];
    if (dot(nA, nB) < -1 + 1e-12 && h2[0] >= 0) {
        // Parallel and facing: closest when an edge of the second face runs
        // over the first.
        for (const slFeature *edge : b->edges) {
            int upper, lower;
            double upperLambda, lowerLambda;
            if (slClipEdge(edge, p2, a->voronoi.data(), p1, a->edgeCount, &upper, &lower, &upperLambda,
                           &lowerLambda)) {
                slVector x = alongSegment(pointOf(edge->edge()->points[0], p2),
                                          pointOf(edge->edge()->points[1], p2), lowerLambda);
                return closestFeatures(context, *f1, *f2, *std::min_element(h2.begin(), h2.end()), x);
            }
        }
    }
    size_t nearest = 0;
    for (size_t i = 1; i < h2.size(); i++) {
        if (std::fabs(h2[i]) < std::fabs(h2[nearest])) nearest = i;
    }
    *f2 = b->points[nearest];
    return CT_CONTINUE;
}

// One clip test for the current features of a pair; featureA belongs to the
// higher entry.
int clipFeatures(slFeature **featureA, slFeature **featureB, ClipContext &context) {
    slVclipData *data = context.data;
    const slPosition *pa = data->positions[static_cast<size_t>(context.entryA)];
    const slPosition *pb = data->positions[static_cast<size_t>(context.entryB)];
    const slShape *sa = data->shapes[static_cast<size_t>(context.entryA)];
    const slShape *sb = data->shapes[static_cast<size_t>(context.entryB)];
    int ta = (*featureA)->type, tb = (*featureB)->type;

    if (ta == FT_POINT && tb == FT_POINT) return slPointPointClip(featureA, featureB, pa, pb, context);
    if (ta == FT_EDGE && tb == FT_POINT) return slEdgePointClip(featureA, featureB, pa, pb, context, false);
    if (ta == FT_POINT && tb == FT_EDGE) return slEdgePointClip(featureB, featureA, pb, pa, context, true);
    if (ta == FT_POINT && tb == FT_FACE)
        return slPointFaceClip(featureA, featureB, pa, pb, sb, context, false);
    if (ta == FT_FACE && tb == FT_POINT)
        return slPointFaceClip(featureB, featureA, pb, pa, sa, context, true);
    if (ta == FT_EDGE && tb == FT_EDGE) return slEdgeEdgeClip(featureA, featureB, pa, pb, context);
    if (ta == FT_EDGE && tb == FT_FACE) return slEdgeFaceClip(featureA, featureB, pa, pb, sb, context, false);
    if (ta == FT_FACE && tb == FT_EDGE) return slEdgeFaceClip(featureB, featureA, pb, pa, sa, context, true);
    if (ta == FT_FACE && tb == FT_FACE) return slFaceFaceClip(featureA, featureB, pa, pb, context);
    slMessage(MSG_ALWAYS, "INTERNAL ERROR: invalid slFeature types in slTestPair\n");
    return CT_ERROR;
}

}  // namespace

// ---- planes and segments ----

int slClipPoint(const slVector *point, const slPlane *planes, const slPosition *position, int n, int *index,
                double *distance) {
    for (int i = 0; i < n; i++) {
        double d = planeDistance(planes[i], position, *point);
        if (d < 0.0) {
            if (index) *index = i;
            if (distance) *distance = d;
            return 0;
        }
    }
    return 1;
}

int slClipPointMax(const slVector *point, const slPlane *planes, const slPosition *position, int n,
                   int *index, double *distance) {
    int worst = -1;
    double worstDistance = 0.0;
    for (int i = 0; i < n; i++) {
        double d = planeDistance(planes[i], position, *point);
        if (d < worstDistance) {
            worstDistance = d;
            worst = i;
        }
    }
    if (worst == -1) return 1;
    if (index) *index = worst;
    if (distance) *distance = worstDistance;
    return 0;
}

int slClipEdgePoints(const slVector *a, const slVector *b, const slPlane *planes, const slPosition *position,
                     int n, int *upperPlane, int *lowerPlane, double *upperParameter,
                     double *lowerParameter) {
    return slClipEdgeDistances(
        [&](int i, double *da, double *db) {
            *da = planeDistance(planes[i], position, *a);
            *db = planeDistance(planes[i], position, *b);
        },
        n, upperPlane, lowerPlane, upperParameter, lowerParameter);
}

int slClipEdge(const slFeature *edge, const slPosition *edgePosition, const slPlane *planes,
               const slPosition *planesPosition, int n, int *upperPlane, int *lowerPlane,
               double *upperParameter, double *lowerParameter) {
    slVector a = pointOf(edge->edge()->points[0], edgePosition),
             b = pointOf(edge->edge()->points[1], edgePosition);
    return slClipEdgePoints(&a, &b, planes, planesPosition, n, upperPlane, lowerPlane, upperParameter,
                            lowerParameter);
}

double slPointLineDist(const slVector *a, const slVector *b, const slVector *point, slVector *closest) {
    slVector u = minus(*b, *a), toPoint = minus(*point, *a);
    double length2 = dot(u, u);
    double t = length2 > 0 ? dot(toPoint, u) / length2 : 0.0;
    slVector nearest = {a->x + t * u.x, a->y + t * u.y, a->z + t * u.z};
    if (closest) *closest = nearest;
    return slVectorDist(point, &nearest);
}

// ---- contact points ----

int slNextCollisionPoint(slCollision *record) {
    if (record->pointCount == record->pointCapacity) {
        record->pointCapacity = record->pointCapacity ? record->pointCapacity * 2 : 4;
        record->points.resize(static_cast<size_t>(record->pointCapacity));
        record->depths.resize(static_cast<size_t>(record->pointCapacity));
    }
    return record->pointCount++;
}

namespace {

// Whether one of the record's first n points lies at p: a corner of one flush
// face on the corner of the other is found from both sides.
bool alreadyFound(const slCollision *record, int n, const slVector &p) {
    for (int i = 0; i < n; i++) {
        if (slVectorDist(&record->points[static_cast<size_t>(i)], &p) <= kTouching) return true;
    }
    return false;
}

void addPoint(slCollision *record, const slVector &point, double depth) {
    int i = slNextCollisionPoint(record);
    record->points[static_cast<size_t>(i)] = point;
    record->depths[static_cast<size_t>(i)] = depth;
}

// The candidate contact faces of a feature: a point's faces, an edge's two
// faces, a face's neighbours and the face itself.
std::span<slFeature *const> candidateFaces(slFeature *feature) {
    switch (feature->type) {
        case FT_POINT:
            return feature->point()->faces;
        case FT_EDGE:
            return {feature->edge()->faces, 2};
        default:
            return feature->face()->neighbors;
    }
}

}  // namespace

namespace {

// The candidate under which the other shape penetrates least (first on
// ties), or the feature itself when there is no candidate: the face under
// which the sum of the negative distances of the other shape's points is
// nearest 0. A face that the other shape only touches (nothing below it)
// penetrates least of all: for a box resting exactly flush on a floor that is
// the floor's top face, and passing it over would make a side face the
// contact face.
slFeature *leastPenetratedFace(slFeature *feature, std::span<slFeature *const> candidates,
                               const slPosition *position, const slShape *other,
                               const slPosition *otherPosition) {
    // Each face's plane is carried into the other shape's frame, where a
    // point's distance is n . p + c.
    slPosition relative = relativePosition(otherPosition, position);
    const slFeature *const *points = other->features.data() + other->firstPoint;
    size_t pointCount = other->features.size() - static_cast<size_t>(other->firstPoint);
    slFeature *best = feature;
    double bestSum = -DBL_MAX;
    for (slFeature *face : candidates) {
        const slPlane &plane = face->face()->plane;
        slVector n, offset;
        slVectorInvXform(&relative.rotation, &plane.normal, &n);
        slVectorSub(&relative.location, &plane.vertex, &offset);
        double c = slVectorDot(&plane.normal, &offset);
        // The sum only falls: stop once it is no better than the best.
        double sum = 0;
        for (size_t i = 0; i < pointCount && sum > bestSum; i++) {
            double d = slVectorDot(&n, &points[i]->point()->vertex) + c;
            if (d < 0) sum += d;
        }
        if (sum > bestSum) {
            bestSum = sum;
            best = face;
        }
    }
    return best;
}

}  // namespace

void slFindCollisionFaces(const slShape *shape1, const slPosition *position1, slFeature **feature1,
                          const slShape *shape2, const slPosition *position2, slFeature **feature2) {
    if ((*feature1)->type == FT_FACE && (*feature2)->type == FT_FACE) return;
    slFeature *face2 =
        leastPenetratedFace(*feature2, candidateFaces(*feature2), position2, shape1, position1);
    slFeature *face1 =
        leastPenetratedFace(*feature1, candidateFaces(*feature1), position1, shape2, position2);
    *feature1 = face1;
    *feature2 = face2;
}

namespace {
// Scratch of slFaceFaceCollisionPoints, kept from call to call (the
// collision code runs on one thread).
std::vector<slVector> gFaceCorners;
std::vector<double> gCornerSideDistances;
std::vector<double> gSidePlaneTerms;
}  // namespace

void slFaceFaceCollisionPoints(slCollision *record, const slFeature *faceA, const slPosition *positionA,
                               const slFeature *faceB, const slPosition *positionB) {
    if (faceA->type != FT_FACE || faceB->type != FT_FACE) {
        slMessage(MSG_CONSISTENCY, "non-face types in slFaceFaceCollisionPoints\n");
        return;
    }
    const slFace *a = faceA->face(), *b = faceB->face();
    slVector nA = normalToWorld(positionA, a->plane.normal), nB = normalToWorld(positionB, b->plane.normal);
    // Deeper than B's plane is from B's own origin counts as no contact.
    double limit = -std::fabs(slVectorDot(&b->plane.normal, &b->plane.vertex));

    // A's corners are carried into B's frame, and B's into A's, once each;
    // the clipping then needs no transforms.
    slPosition aInB = relativePosition(positionA, positionB), bInA = relativePosition(positionB, positionA);
    auto carry = [](const slPosition &relative, const slVector &p) {
        slVector out;
        slVectorXform(&relative.rotation, &p, &out);
        slVectorAdd(&out, &relative.location, &out);
        return out;
    };

    // Points that lie on the other face (depth 0) are contacts too: faces
    // resting exactly flush must hold each other up. p is in B's frame.
    auto consider = [&](const slVector &p, const char *deepMessage) {
        double d = slPlaneDistance(&b->plane, &p);
        if (d <= 0 && d > limit) {
            if (d < -1) slMessage(MSG_COLLISION, "%s", deepMessage);
            addPoint(record, toWorld(positionB, p), d);
        }
    };

    // Every corner of A against every side plane of B, once: each corner
    // ends two edges.
    size_t corners = static_cast<size_t>(a->edgeCount), sides = static_cast<size_t>(b->edgeCount);
    std::vector<slVector> &cornerAt = gFaceCorners;
    std::vector<double> &sideDistance = gCornerSideDistances;
    cornerAt.resize(corners);
    sideDistance.resize(corners * sides);
    // The side planes as n . x - offset, one array per component, so that
    // the loop below runs over plain arrays.
    std::vector<double> &planeTerms = gSidePlaneTerms;
    planeTerms.resize(4 * sides);
    double *nx = planeTerms.data(), *ny = nx + sides, *nz = ny + sides, *offset = nz + sides;
    for (size_t k = 0; k < sides; k++) {
        const slPlane &side = b->voronoi[k];
        nx[k] = side.normal.x;
        ny[k] = side.normal.y;
        nz[k] = side.normal.z;
        offset[k] = slVectorDot(&side.normal, &side.vertex);
    }
    for (size_t i = 0; i < corners; i++) {
        cornerAt[i] = carry(aInB, a->points[i]->point()->vertex);
        const slVector &c = cornerAt[i];
        double *row = &sideDistance[i * sides];
        for (size_t k = 0; k < sides; k++) row[k] = nx[k] * c.x + ny[k] * c.y + nz[k] * c.z - offset[k];
    }

    for (int i = 0; i < a->edgeCount; i++) {
        const slFeature *edgeFeature = a->edges[static_cast<size_t>(i)];
        const slEdge *edge = edgeFeature->edge();
        int upper, lower;
        double upperLambda, lowerLambda;
        // The edge record runs from its point A to its point B, which are the
        // face's corners i and i + 1 in either order.
        size_t here = static_cast<size_t>(i), next = (here + 1) % corners;
        bool forward = edge->points[0] == a->points[here];
        size_t ia = forward ? here : next, ib = forward ? next : here;
        const slVector &ea = cornerAt[ia], &eb = cornerAt[ib];
        const double *da = &sideDistance[ia * sides], *db = &sideDistance[ib * sides];
        int inside = slClipEdgeDistances(
            [&](int k, double *toA, double *toB) {
                *toA = da[k];
                *toB = db[k];
            },
            b->edgeCount, &upper, &lower, &upperLambda, &lowerLambda);
        const slFeature *corner = a->points[here];
        if (corner == edge->points[0] && upper == -1)
            consider(ea, "point depth less than 1!\n");
        else if (corner == edge->points[1] && lower == -1)
            consider(eb, "point depth less than 1!\n");
        if (inside && upper != -1) consider(alongSegment(ea, eb, upperLambda), "depth less than 1!\n");
        if (inside && lower != -1) consider(alongSegment(ea, eb, lowerLambda), "depth less than 10!\n");
    }

    bool flipped = false;
    int fromA = record->pointCount;
    for (const slFeature *pointFeature : b->points) {
        slVector p = carry(bInA, pointFeature->point()->vertex);
        double d = slPlaneDistance(&a->plane, &p);
        if (d > 0 || !slClipPoint(&p, a->voronoi.data(), nullptr, a->edgeCount, nullptr, nullptr)) continue;
        slVector world = pointOf(pointFeature, positionB);
        if (alreadyFound(record, fromA, world)) continue;
        addPoint(record, world, d);
        flipped = true;
    }

    record->distance = 0;
    for (int i = 0; i < record->pointCount; i++) {
        record->distance = std::min(record->distance, record->depths[static_cast<size_t>(i)]);
    }
    if (flipped)
        slVectorMul(&nA, -1.0, &record->normal);
    else
        record->normal = nB;
    if (record->distance < kDeepContactDepth)
        slMessage(MSG_COLLISION, "Unusually deep collision: %f meters\n", record->distance);
}

int slCountFaceCollisionPoints(slCollision *record, slFeature *feature1, slFeature *feature2,
                               const slPosition *position1, const slPosition *position2,
                               const slShape *shape1, const slShape *shape2) {
    slFindCollisionFaces(shape1, position1, &feature1, shape2, position2, &feature2);
    slFaceFaceCollisionPoints(record, feature1, position1, feature2, position2);
    return record->pointCount;
}

// ---- spheres ----

int slSphereSphereCheck(slVclipData *data, const slShape *shape1, const slPosition *position1,
                        const slShape *shape2, const slPosition *position2, int entryA, int entryB,
                        slCollision *record) {
    const slVector &c1 = position1->location, &c2 = position2->location;
    slVector between = minus(c2, c1);
    double d = slVectorLength(&between) - (shape1->radius + shape2->radius);
    if (d > 0.0) {
        if (record) record->distance = d;
        return CT_DISJOINT;
    }
    if (!record) return CT_PENETRATE;
    slVector u = between;
    slVectorNormalize(&u);
    slVector point;
    slVectorMul(&u, shape1->radius, &point);
    slVectorAdd(&point, &c1, &point);
    addPoint(record, point, d);
    record->distance = d;
    record->entry1 = entryA;
    record->entry2 = entryB;
    slVectorMul(&u, -1.0, &record->normal);
    return CT_PENETRATE;
}

int slSphereShapeCheck(slVclipData *data, const slShape *sphere, const slPosition *spherePosition,
                       const slShape *polyhedron, const slPosition *polyhedronPosition,
                       slFeature **closestFeature, int swapped, int entryA, int entryB, slCollision *record) {
    if (polyhedron->features.empty()) return CT_DISJOINT;
    const slVector &c = spherePosition->location;
    double r = sphere->radius;
    if (!*closestFeature) *closestFeature = polyhedron->features[0];

    const slFeature *rememberedFace = nullptr;
    double rememberedDistance = DBL_MAX;
    double d = 0;
    slVector contact = c, normal = {0, 1, 0};
    bool found = false, isFace = false;
    size_t steps = polyhedron->features.size();
    for (size_t step = 0; step < steps && !found; step++) {
        slFeature *feature = *closestFeature;
        int plane;
        if (feature->type == FT_POINT) {
            const slPoint *point = feature->point();
            if (!slClipPoint(&c, point->voronoi.data(), polyhedronPosition,
                             static_cast<int>(point->voronoi.size()), &plane, nullptr)) {
                *closestFeature = point->edges[static_cast<size_t>(plane)];
                continue;
            }
            slVector p = pointOf(feature, polyhedronPosition);
            normal = minus(c, p);
            d = slVectorLength(&normal) - r;
            slVectorNormalize(&normal);
            contact = p;
        } else if (feature->type == FT_EDGE) {
            const slEdge *edge = feature->edge();
            if (!slClipPoint(&c, edge->voronoi, polyhedronPosition, 4, &plane, nullptr)) {
                *closestFeature = edgeNeighbor(edge, plane);
                continue;
            }
            slVector a = pointOf(edge->points[0], polyhedronPosition),
                     b = pointOf(edge->points[1], polyhedronPosition);
            slVector q;
            d = slPointLineDist(&a, &b, &c, &q) - r;
            normal = minus(c, q);
            slVectorNormalize(&normal);
            contact = q;
        } else {
            const slFace *face = feature->face();
            double planeD = planeDistance(face->plane, polyhedronPosition, c);
            if (!slClipPoint(&c, face->voronoi.data(), polyhedronPosition, face->edgeCount, &plane,
                             nullptr)) {
                if (planeD < rememberedDistance) {
                    rememberedDistance = planeD;
                    rememberedFace = feature;
                }
                *closestFeature = face->edges[static_cast<size_t>(plane)];
                continue;
            }
            if (planeD < 0) {
                // Behind the face: the centre is in another face's region, or
                // inside the polyhedron when it is behind every face.
                double highest;
                slFeature *best = highestFace(polyhedron, polyhedronPosition, c, &highest);
                if (!best) break;
                *closestFeature = best;
                if (highest >= 0) continue;
                face = best->face();
                planeD = highest;
            }
            normal = normalToWorld(polyhedronPosition, face->plane.normal);
            d = planeD - r;
            slVector down;
            slVectorMul(&normal, -r, &down);
            slVectorAdd(&c, &down, &contact);
            isFace = true;
        }
        found = true;
    }

    if (found && !(d < 0 || (isFace && d <= 0))) {
        if (record) record->distance = d;
        return CT_DISJOINT;
    }
    if (!record) return CT_PENETRATE;
    if (!found) {
        // The walk did not settle: the centre counts as inside.
        d = -10;
        contact = c;
        normal = rememberedFace ? normalToWorld(polyhedronPosition, rememberedFace->face()->plane.normal)
                                : minus(c, polyhedronPosition->location);
        slVectorNormalize(&normal);
    }
    addPoint(record, contact, d);
    record->distance = d;
    record->entry1 = entryA;
    record->entry2 = entryB;
    // The normal points from the polyhedron to the sphere; entry1 must be on
    // its far side.
    if (swapped) slVectorMul(&normal, -1.0, &normal);
    record->normal = normal;
    return CT_PENETRATE;
}

// ---- the pair test ----

int slTestPair(slPairEntry *pair, slVclipData *data, int entryA, int entryB, slCollision *record) {
    size_t a = static_cast<size_t>(entryA), b = static_cast<size_t>(entryB);
    if (!data->objects[a] || !data->objects[b]) return CT_DISJOINT;
    slShape *shapeA = data->shapes[a], *shapeB = data->shapes[b];
    if (!shapeA || !shapeB) {
        return slTerrainTestPair(data->objects[a], data->objects[b], shapeA, shapeB, data->positions[a],
                                 data->positions[b], entryA, entryB, record);
    }
    if (record) record->pointCount = 0;

    bool sphereA = shapeA->type == ST_SPHERE, sphereB = shapeB->type == ST_SPHERE;
    if (sphereA && sphereB) {
        return slSphereSphereCheck(data, shapeA, data->positions[a], shapeB, data->positions[b], entryA,
                                   entryB, record);
    }
    if (sphereA) {
        return slSphereShapeCheck(data, shapeA, data->positions[a], shapeB, data->positions[b],
                                  &pair->feature2, 0, entryA, entryB, record);
    }
    if (sphereB) {
        return slSphereShapeCheck(data, shapeB, data->positions[b], shapeA, data->positions[a],
                                  &pair->feature1, 1, entryA, entryB, record);
    }
    if (!pair->feature1 || !pair->feature2) return CT_DISJOINT;

    ClipContext context = {data, entryA, entryB, record};
    // The tests are deterministic: a state seen before in this test means a
    // cycle, which would go on to the step limit and start again next time.
    // The search then finds the right features and keeps them.
    constexpr size_t kTrackedStates = 24;
    std::pair<slFeature *, slFeature *> seen[kTrackedStates];
    size_t seenCount = 0;
    size_t limit = 2 * shapeA->features.size() * shapeB->features.size() + 2;
    for (size_t i = 0; i < limit; i++) {
        std::pair<slFeature *, slFeature *> state = {pair->feature1, pair->feature2};
        if (std::find(seen, seen + seenCount, state) != seen + seenCount) break;
        if (seenCount < kTrackedStates) seen[seenCount++] = state;
        int result = clipFeatures(&pair->feature1, &pair->feature2, context);
        if (result == CT_ERROR) return CT_ERROR;
        if (result != CT_CONTINUE) return result == CT_PENETRATE ? CT_PENETRATE : CT_DISJOINT;
    }
    slMessage(MSG_CONSISTENCY, "warning: vclip feature loop detected, attempting brute force detection\n");
    return slTestPairAllFeatures(pair, data, entryA, entryB, record);
}

int slTestPairAllFeatures(slPairEntry *pair, slVclipData *data, int entryA, int entryB, slCollision *record) {
    const slShape *shapeA = data->shapes[static_cast<size_t>(entryA)];
    const slShape *shapeB = data->shapes[static_cast<size_t>(entryB)];
    const slPosition *positionA = data->positions[static_cast<size_t>(entryA)];
    const slPosition *positionB = data->positions[static_cast<size_t>(entryB)];
    ClipContext context = {data, entryA, entryB, record};
    // A penetration found by any pair of features is one; the features it
    // ends on are kept.
    for (slFeature *fa : shapeA->features) {
        for (slFeature *fb : shapeB->features) {
            slFeature *copyA = fa, *copyB = fb;
            if (clipFeatures(&copyA, &copyB, context) != CT_PENETRATE) continue;
            pair->feature1 = copyA;
            pair->feature2 = copyB;
            return CT_PENETRATE;
        }
    }
    // Apart: the closest features of two convex polyhedra are two edges or a
    // point over a face; the nearest such pair is kept for the next test.
    double best = DBL_MAX;
    slFeature *bestA = pair->feature1, *bestB = pair->feature2;
    slVector where = {0, 0, 0};
    auto consider = [&](double distance, slFeature *fa, slFeature *fb, const slVector &at) {
        if (distance >= best) return;
        best = distance;
        bestA = fa;
        bestB = fb;
        where = at;
    };
    auto pointsOverFaces = [&](const slShape *points, const slPosition *pointsAt, const slShape *faces,
                               const slPosition *facesAt, bool pointsAreA) {
        for (slFeature *point : points->features) {
            if (point->type != FT_POINT) continue;
            slVector p = pointOf(point, pointsAt);
            for (slFeature *face : faces->features) {
                if (face->type != FT_FACE) continue;
                const slFace *f = face->face();
                double d = planeDistance(f->plane, facesAt, p);
                if (d < 0 || !slClipPoint(&p, f->voronoi.data(), facesAt, f->edgeCount, nullptr, nullptr))
                    continue;
                if (pointsAreA)
                    consider(d, point, face, p);
                else
                    consider(d, face, point, p);
            }
        }
    };
    for (slFeature *fa : shapeA->features) {
        if (fa->type != FT_EDGE) continue;
        slVector a0 = pointOf(fa->edge()->points[0], positionA),
                 a1 = pointOf(fa->edge()->points[1], positionA);
        for (slFeature *fb : shapeB->features) {
            if (fb->type != FT_EDGE) continue;
            slVector nearest;
            double d = segmentDistance(a0, a1, pointOf(fb->edge()->points[0], positionB),
                                       pointOf(fb->edge()->points[1], positionB), &nearest);
            consider(d, fa, fb, nearest);
        }
    }
    pointsOverFaces(shapeA, positionA, shapeB, positionB, true);
    pointsOverFaces(shapeB, positionB, shapeA, positionA, false);
    pair->feature1 = bestA;
    pair->feature2 = bestB;
    if (best == DBL_MAX) return CT_DISJOINT;
    return closestFeatures(context, bestA, bestB, best, where);
}
