// The narrow phase checked against peers on random poses of convex pairs:
// an exact separating-axis test (for two polyhedra the smallest overlap over
// the face normals and the edge-edge axes is the true penetration depth, and
// a positive gap on some axis proves them apart) and FCL, whose GJK gives
// distances and the answer for spheres. Cubes, discs, cones, spheres and
// random hulls are tried fresh (the pair starting from the shapes' first
// features) and tracked along moving sequences (keeping the features from
// step to step).
#include <LinearMath/btConvexHullComputer.h>
#include <gtest/gtest.h>

#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "tests/unit/message_capture.h"
#include "tests/unit/sim/two_entries.h"

namespace {

using orvextest::MessageCapture;

struct PeerShape {
    slShape *shape = nullptr;
    std::shared_ptr<fcl::CollisionGeometryd> geometry;
    std::vector<slVector> points;            // body frame
    std::vector<slVector> normals;           // face normals, body frame
    std::vector<slVector> directions;        // edge directions, each once
    std::vector<std::pair<int, int>> edges;  // point indices
    std::vector<std::vector<int>> faces;     // point indices, counter-clockwise from outside
    double size = 0;                         // the distance of the farthest point from the origin
};

bool parallel(const slVector &a, const slVector &b) {
    slVector c;
    slVectorCross(&a, &b, &c);
    return slVectorLength(&c) < 1e-9;
}

PeerShape describe(slShape *shape) {
    PeerShape peer;
    peer.shape = shape;
    if (shape->type == ST_SPHERE) {
        peer.geometry = std::make_shared<fcl::Sphered>(shape->radius);
        peer.size = shape->radius;
        return peer;
    }
    std::vector<slFeature *> pointFeatures;
    for (slFeature *feature : shape->features) {
        if (feature->type == FT_POINT) {
            pointFeatures.push_back(feature);
            peer.points.push_back(feature->point()->vertex);
            peer.size = std::max(peer.size, slVectorLength(&feature->point()->vertex));
        }
    }
    auto indexOf = [&](const slFeature *point) {
        return static_cast<int>(std::find(pointFeatures.begin(), pointFeatures.end(), point) -
                                pointFeatures.begin());
    };
    auto vertices = std::make_shared<std::vector<fcl::Vector3d>>();
    for (const slVector &p : peer.points) vertices->emplace_back(p.x, p.y, p.z);
    auto faces = std::make_shared<std::vector<int>>();
    int faceCount = 0;
    for (slFeature *feature : shape->features) {
        if (feature->type == FT_FACE) {
            const slFace *face = feature->face();
            peer.normals.push_back(face->plane.normal);
            faces->push_back(face->edgeCount);
            peer.faces.emplace_back();
            for (const slFeature *point : face->points) {
                faces->push_back(indexOf(point));
                peer.faces.back().push_back(indexOf(point));
            }
            faceCount++;
        } else if (feature->type == FT_EDGE) {
            peer.edges.emplace_back(indexOf(feature->edge()->points[0]), indexOf(feature->edge()->points[1]));
            slVector d;
            slVectorSub(&feature->edge()->points[0]->point()->vertex,
                        &feature->edge()->points[1]->point()->vertex, &d);
            slVectorNormalize(&d);
            bool seen = false;
            for (const slVector &other : peer.directions) seen = seen || parallel(d, other);
            if (!seen) peer.directions.push_back(d);
        }
    }
    peer.geometry = std::make_shared<fcl::Convexd>(vertices, faceCount, faces);
    return peer;
}

slShape *randomHull(std::mt19937 &random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> count(6, 14);
    std::vector<btVector3> cloud;
    int n = count(random);
    double scale = 0.3 + 0.7 * std::fabs(unit(random));
    for (int i = 0; i < n; i++)
        cloud.emplace_back(scale * unit(random), scale * unit(random), scale * unit(random));
    btConvexHullComputer hull;
    hull.compute(&cloud[0].x(), sizeof(btVector3), n, 0, 0);
    // The hull's centroid becomes the origin, which must lie inside.
    btVector3 centre(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); i++) centre += hull.vertices[i];
    centre /= hull.vertices.size();
    slShape *shape = slNewShape();
    for (int f = 0; f < hull.faces.size(); f++) {
        std::vector<slVector> corners;
        const btConvexHullComputer::Edge *start = &hull.edges[hull.faces[f]], *edge = start;
        do {
            btVector3 v = hull.vertices[edge->getSourceVertex()] - centre;
            corners.push_back({v.x(), v.y(), v.z()});
            edge = edge->getNextEdgeOfFace();
        } while (edge != start);
        std::vector<slVector *> pointers;
        for (slVector &corner : corners) pointers.push_back(&corner);
        slAddFace(shape, pointers.data(), static_cast<int>(pointers.size()));
    }
    if (!slInitNeighbors(shape, 1.0)) {
        slFreeShape(shape);
        return nullptr;
    }
    return shape;
}

slShape *randomShape(std::mt19937 &random, int kind) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> sides(3, 32);
    switch (kind) {
        case 0: {
            slVector size = {0.2 + unit(random), 0.2 + unit(random), 0.2 + unit(random)};
            return slNewCube(&size, 1.0);
        }
        case 1:
            return slNewNGonDisc(sides(random), 0.2 + unit(random), 0.1 + 0.5 * unit(random), 1.0);
        case 2:
            return slNewNGonCone(sides(random), 0.2 + unit(random), 0.2 + unit(random), 1.0);
        case 3:
            return slNewSphere(0.2 + unit(random), 1.0);
        default:
            return randomHull(random);
    }
}

slPosition randomPose(std::mt19937 &random, double spread) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    slPosition position;
    slVector axis = {unit(random), unit(random), unit(random)};
    slVectorNormalize(&axis);
    slRotationMatrix(&axis, 3.2 * unit(random), &position.rotation);
    position.location = {spread * unit(random), spread * unit(random), spread * unit(random)};
    return position;
}

slVector toWorld(const slPosition &position, const slVector &v) {
    slVector out;
    slVectorXform(&position.rotation, &v, &out);
    slVectorAdd(&out, &position.location, &out);
    return out;
}

// The smallest overlap of the two polyhedra over the separating-axis
// candidates: the penetration depth when positive, a proof of separation
// when negative.
double separatingAxisOverlap(const PeerShape &a, const slPosition &pa, const PeerShape &b,
                             const slPosition &pb) {
    std::vector<slVector> worldA, worldB;
    for (const slVector &p : a.points) worldA.push_back(toWorld(pa, p));
    for (const slVector &p : b.points) worldB.push_back(toWorld(pb, p));
    auto overlapOn = [&](slVector axis) {
        double length = slVectorLength(&axis);
        if (length < 1e-9) return 1e300;
        slVectorMul(&axis, 1 / length, &axis);
        double minA = 1e300, maxA = -1e300, minB = 1e300, maxB = -1e300;
        for (const slVector &p : worldA) {
            double d = slVectorDot(&p, &axis);
            minA = std::min(minA, d);
            maxA = std::max(maxA, d);
        }
        for (const slVector &p : worldB) {
            double d = slVectorDot(&p, &axis);
            minB = std::min(minB, d);
            maxB = std::max(maxB, d);
        }
        return std::min(maxA - minB, maxB - minA);
    };
    double smallest = 1e300;
    for (const slVector &n : a.normals) {
        slVector w;
        slVectorXform(&pa.rotation, &n, &w);
        smallest = std::min(smallest, overlapOn(w));
    }
    for (const slVector &n : b.normals) {
        slVector w;
        slVectorXform(&pb.rotation, &n, &w);
        smallest = std::min(smallest, overlapOn(w));
    }
    for (const slVector &da : a.directions) {
        slVector wa;
        slVectorXform(&pa.rotation, &da, &wa);
        for (const slVector &db : b.directions) {
            slVector wb, c;
            slVectorXform(&pb.rotation, &db, &wb);
            slVectorCross(&wa, &wb, &c);
            smallest = std::min(smallest, overlapOn(c));
        }
    }
    return smallest;
}

double segmentGap(const slVector &p0, const slVector &p1, const slVector &q0, const slVector &q1) {
    // Closest points of two segments by the clamped parameters of their lines.
    slVector d1, d2, r;
    slVectorSub(&p1, &p0, &d1);
    slVectorSub(&q1, &q0, &d2);
    slVectorSub(&p0, &q0, &r);
    double a = slVectorDot(&d1, &d1), e = slVectorDot(&d2, &d2), f = slVectorDot(&d2, &r);
    double c = slVectorDot(&d1, &r), b = slVectorDot(&d1, &d2), denominator = a * e - b * b;
    double best = 1e300;
    auto at = [&](double sp, double tq) {
        slVector x = {p0.x + sp * d1.x - q0.x - tq * d2.x, p0.y + sp * d1.y - q0.y - tq * d2.y,
                      p0.z + sp * d1.z - q0.z - tq * d2.z};
        best = std::min(best, slVectorLength(&x));
    };
    // Interior minimum, then each end against the other segment.
    if (denominator > 1e-14) {
        double sp = (b * f - c * e) / denominator, tq = (a * f - b * c) / denominator;
        if (sp >= 0 && sp <= 1 && tq >= 0 && tq <= 1) at(sp, tq);
    }
    for (double sp : {0.0, 1.0}) at(sp, std::clamp((b * sp + f) / e, 0.0, 1.0));
    for (double tq : {0.0, 1.0}) at(std::clamp((b * tq - c) / a, 0.0, 1.0), tq);
    return best;
}

// The distance of two disjoint convex polyhedra: the least over edge pairs
// and over points against the faces they lie over.
double exactGap(const PeerShape &a, const slPosition &pa, const PeerShape &b, const slPosition &pb) {
    std::vector<slVector> worldA, worldB;
    for (const slVector &p : a.points) worldA.push_back(toWorld(pa, p));
    for (const slVector &p : b.points) worldB.push_back(toWorld(pb, p));
    double best = 1e300;
    for (auto [i, j] : a.edges) {
        for (auto [k, l] : b.edges)
            best = std::min(best, segmentGap(worldA[static_cast<size_t>(i)], worldA[static_cast<size_t>(j)],
                                             worldB[static_cast<size_t>(k)], worldB[static_cast<size_t>(l)]));
    }
    auto pointsOverFaces = [&](const std::vector<slVector> &points, const PeerShape &shape,
                               const std::vector<slVector> &corners) {
        for (const std::vector<int> &face : shape.faces) {
            const slVector &v0 = corners[static_cast<size_t>(face[0])];
            slVector e1, e2, n;
            slVectorSub(&corners[static_cast<size_t>(face[1])], &v0, &e1);
            slVectorSub(&corners[static_cast<size_t>(face[2])], &v0, &e2);
            slVectorCross(&e1, &e2, &n);
            slVectorNormalize(&n);
            for (const slVector &p : points) {
                bool inside = true;
                for (size_t k = 0; k < face.size() && inside; k++) {
                    const slVector &u = corners[static_cast<size_t>(face[k])];
                    const slVector &w = corners[static_cast<size_t>(face[(k + 1) % face.size()])];
                    slVector edge, toP, c;
                    slVectorSub(&w, &u, &edge);
                    slVectorSub(&p, &u, &toP);
                    slVectorCross(&edge, &toP, &c);
                    inside = slVectorDot(&c, &n) >= 0;
                }
                if (!inside) continue;
                slVector offset;
                slVectorSub(&p, &v0, &offset);
                best = std::min(best, std::fabs(slVectorDot(&offset, &n)));
            }
        }
    };
    pointsOverFaces(worldA, b, worldB);
    pointsOverFaces(worldB, a, worldA);
    return best;
}

fcl::Transform3d transformOf(const slPosition &position) {
    fcl::Transform3d transform = fcl::Transform3d::Identity();
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) transform.linear()(r, c) = position.rotation(r, c);
    }
    transform.translation() = fcl::Vector3d(position.location.x, position.location.y, position.location.z);
    return transform;
}

double fclDistance(const PeerShape &a, const slPosition &pa, const PeerShape &b, const slPosition &pb) {
    fcl::CollisionObjectd oa(a.geometry, transformOf(pa)), ob(b.geometry, transformOf(pb));
    fcl::DistanceRequestd request;
    request.gjk_solver_type = fcl::GST_INDEP;
    fcl::DistanceResultd result;
    fcl::distance(&oa, &ob, request, result);
    return result.min_distance;
}

bool fclCollide(const PeerShape &a, const slPosition &pa, const PeerShape &b, const slPosition &pb) {
    fcl::CollisionObjectd oa(a.geometry, transformOf(pa)), ob(b.geometry, transformOf(pb));
    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    return fcl::collide(&oa, &ob, request, result) > 0;
}

// Two entries of a collision record for the pair under test, with what the
// peers know of their shapes (owned).
struct PeerPair : orvextest::TwoEntries {
    PeerShape peers[2];

    ~PeerPair() { clear(); }
    void clear() {
        for (PeerShape &peer : peers) {
            slFreeShape(peer.shape);
            peer = PeerShape();
        }
    }
    void set(slShape *high, slShape *low) {
        clear();
        peers[1] = describe(high);
        peers[0] = describe(low);
        setEntryShapes(low, high);
    }
    void restart() { restartPair(); }
    int test() { return testPair(&record); }
    // Two random shapes of random kinds; false when a hull could not be made.
    bool setRandom(std::mt19937 &random) {
        std::uniform_int_distribution<int> kind(0, 4);
        slShape *high = randomShape(random, kind(random)), *low = randomShape(random, kind(random));
        if (!high || !low) {
            slFreeShape(high);
            slFreeShape(low);
            return false;
        }
        set(high, low);
        return true;
    }
};

struct Tally {
    int poses = 0, colliding = 0, compared = 0, distances = 0, shallow = 0, shallowWithin = 0;
    double worstDistance = 0;
};

// Checks one pose of the pair against the peers.
void checkPose(PeerPair &pair, Tally &tally, const char *how, int index) {
    const PeerShape &a = pair.peers[1], &b = pair.peers[0];
    const slPosition &pa = pair.positions[1], &pb = pair.positions[0];
    int result = pair.test();
    ASSERT_NE(result, CT_ERROR);
    bool collides = result == CT_PENETRATE;
    tally.poses++;
    tally.colliding += collides;
    bool polyhedra = a.shape->type != ST_SPHERE && b.shape->type != ST_SPHERE;
    double gap = fclDistance(a, pa, b, pb);
    if (polyhedra) {
        // FCL's distance of two hulls is a few millimetres off at times.
        if (gap > 1e-6) gap = exactGap(a, pa, b, pb);
        double overlap = separatingAxisOverlap(a, pa, b, pb);
        if (std::fabs(overlap) < 1e-7) return;  // touching: either answer holds
        tally.compared++;
        EXPECT_EQ(collides, overlap > 0) << how << " " << index << " overlap " << overlap;
        if (overlap < 1e-3 && gap < 1e-3) return;
        EXPECT_EQ(collides, fclCollide(a, pa, b, pb)) << how << " " << index << " overlap " << overlap;
        if (collides && overlap < 0.05) {
            // A shallow contact: the deepest point's depth along the contact
            // normal against the true penetration depth. Contacts come from
            // faces, so where the shapes meet edge on edge the depth is the
            // one along a face normal, which can be several times deeper.
            double depth = -pair.record.distance;
            tally.shallow++;
            tally.shallowWithin += std::fabs(depth - overlap) <= 0.2 * overlap + 1e-6;

            EXPECT_LE(depth, 10 * overlap + 1e-6) << how << " " << index;
        }
    } else {
        if (std::fabs(gap) < 1e-6) return;
        tally.compared++;
        bool expected = fclCollide(a, pa, b, pb);
        EXPECT_EQ(collides, expected) << how << " " << index << " gap " << gap;
    }
    if (collides) {
        EXPECT_GT(pair.record.pointCount, 0) << how << " " << index;
        EXPECT_NEAR(slVectorLength(&pair.record.normal), 1.0, 1e-9) << how << " " << index;
    } else if (gap > 1e-6) {
        tally.distances++;
        tally.worstDistance = std::max(tally.worstDistance, std::fabs(pair.record.distance - gap));
        // Hull faces are planar to about a micrometre.
        EXPECT_NEAR(pair.record.distance, gap, 1e-5) << how << " " << index;
    }
}

TEST(NarrowPhasePeers, RandomConvexPairsAgreeWithSeparatingAxesAndFcl) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    PeerPair pair;
    Tally fresh, tracked;
    MessageCapture messages(25);
    // Fresh poses: 60 pairs of shapes, 100 poses each.
    for (int shapes = 0; shapes < 60; shapes++) {
        if (!pair.setRandom(random)) continue;
        double spread = 0.9 * (pair.peers[0].size + pair.peers[1].size);
        for (int pose = 0; pose < 100; pose++) {
            pair.positions[1] = randomPose(random, spread);
            pair.positions[0] = randomPose(random, 0);
            pair.restart();
            checkPose(pair, fresh, "fresh", shapes * 100 + pose);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    // Tracked sequences: 60 pairs of shapes, each swept through the other in
    // 80 steps while both turn.
    for (int shapes = 0; shapes < 60; shapes++) {
        if (!pair.setRandom(random)) continue;
        double reach = 1.2 * (pair.peers[0].size + pair.peers[1].size);
        slVector axes[2], from = {unit(random), unit(random), unit(random)};
        slVectorNormalize(&from);
        for (slVector &axis : axes) {
            axis = {unit(random), unit(random), unit(random)};
            slVectorNormalize(&axis);
        }
        slVector offset = {0.3 * unit(random), 0.3 * unit(random), 0.3 * unit(random)};
        for (int step = 0; step <= 80; step++) {
            double t = step / 80.0;
            slRotationMatrix(&axes[0], 2 * t, &pair.positions[0].rotation);
            slRotationMatrix(&axes[1], 1 + 3 * t, &pair.positions[1].rotation);
            slVectorZero(&pair.positions[0].location);
            double along = reach * (1 - 2 * t);
            pair.positions[1].location = {from.x * along + offset.x, from.y * along + offset.y,
                                          from.z * along + offset.z};
            checkPose(pair, tracked, "tracked", shapes * 100 + step);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    EXPECT_GE(fresh.poses + tracked.poses, 10000);
    EXPECT_GT(fresh.colliding, 1000);
    EXPECT_GT(tracked.colliding, 1000);
    EXPECT_GT(fresh.distances + tracked.distances, 3000);
    // How often a shallow contact shows the penetration depth within 20 %
    // (the contact faces are not always the ones across the least
    // penetration; see the depth bound above).
    int shallow = fresh.shallow + tracked.shallow, within = fresh.shallowWithin + tracked.shallowWithin;
    EXPECT_GT(shallow, 200);
    RecordProperty("shallowContactsWithin20Percent",
                   std::to_string(within) + " of " + std::to_string(shallow));
    size_t loops = 0;
    for (size_t at = messages.text.find("feature loop"); at != std::string::npos;
         at = messages.text.find("feature loop", at + 1))
        loops++;
    RecordProperty("featureLoops", std::to_string(loops));
    // The walk may meet a cycle in a degenerate pose; it must stay rare.
    EXPECT_LE(loops, 5u);
    RecordProperty("worstDistanceError",
                   std::to_string(std::max(fresh.worstDistance, tracked.worstDistance)));
}

}  // namespace
