/*
 * Checks how shapes are built from faces, measured, scaled, queried, and turned into bytes and
 * back. Helpers generate face lists for cubes, prisms, pyramids and bipyramids; buildShape adds
 * them to an empty shape and completes it, which links neighbours and computes mass, inertia and
 * the boundary planes. Results are compared with closed formulas, with equal shapes built another
 * way, and with a separate sum over tetrahedra. Faces can be added only until completion succeeds,
 * and a failed completion leaves the shape with the caller.
 */
#include "sim/shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "sim/volInt.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"
#include "util/memory.h"

namespace {

using orvextest::MessageCapture;

struct Counts {
    int points = 0, edges = 0, faces = 0;
};

// Tallies the features by type; whatever is neither a point nor an edge counts as a face.
Counts countFeatures(const slShape *shape) {
    Counts c;
    for (const slFeature *f : shape->features) {
        if (f->type == FT_POINT)
            c.points++;
        else if (f->type == FT_EDGE)
            c.edges++;
        else
            c.faces++;
    }
    return c;
}

struct ShapeDeleter {
    // Drops one reference, so a test can hand the shape it created to a ShapePtr and return early
    // from a failed ASSERT without a leak.
    void operator()(slShape *s) const { slFreeShape(s); }
};
using ShapePtr = std::unique_ptr<slShape, ShapeDeleter>;

void expectInertia(const slShape *shape, double xx, double yy, double zz, double tolerance = 1e-9) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            // The diagonal is picked by row and everything off it must be 0, so this suits only
            // shapes whose main axes lie along x, y and z.
            double expected = r != c ? 0.0 : r == 0 ? xx : r == 1 ? yy : zz;
            EXPECT_NEAR(shape->inertia(r, c), expected, tolerance) << r << "," << c;
        }
    }
}

TEST(Shape, UnitCube) {
    slVector size = {1, 1, 1};
    ShapePtr cube(slNewCube(&size, 1.0));
    ASSERT_TRUE(cube);
    Counts c = countFeatures(cube.get());
    EXPECT_EQ(c.points, 8);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.faces, 6);
    EXPECT_NEAR(cube->mass, 1.0, 1e-12);
    expectInertia(cube.get(), 1.0 / 6, 1.0 / 6, 1.0 / 6);
    // Half the side, since the cube is centred on the origin.
    EXPECT_EQ(cube->max.x, 0.5);
    EXPECT_EQ(cube->max.y, 0.5);
    EXPECT_EQ(cube->max.z, 0.5);
    EXPECT_EQ(cube->referenceCount, 1);
    // Edges, then faces, then points.
    EXPECT_EQ(cube->firstPoint, 18);
    EXPECT_EQ(cube->features[0]->type, FT_EDGE);
    EXPECT_EQ(cube->features[12]->type, FT_FACE);
}

TEST(Shape, BoxOfDensityHalf) {
    slVector size = {2, 4, 6};
    ShapePtr box(slNewCube(&size, 0.5));
    ASSERT_TRUE(box);
    // Mass is 2 * 4 * 6 * 0.5 = 24. The moments are 24 * (16 + 36) / 12 = 104, 24 * (4 + 36) / 12
    // = 80 and 24 * (4 + 16) / 12 = 40.
    EXPECT_NEAR(box->mass, 24.0, 1e-9);
    expectInertia(box.get(), 104, 80, 40);
}

using Face = std::vector<slVector>;

// Declared early because a test above the definition already needs it.
void expectConsistentPlanes(const slShape *shape);

// Adds the faces in the given vertex order and completes the shape; null when
// completion fails (the shape is then freed).
ShapePtr buildShape(std::vector<Face> faces, double density = 1.0) {
    slShape *shape = slNewShape();
    for (Face &face : faces) {
        std::vector<slVector *> pointers;
        // Takes the addresses of the vertices inside the face, so the loop variables have to be
        // references; pointers to copies would dangle before slAddFace reads them.
        for (slVector &v : face) pointers.push_back(&v);
        slAddFace(shape, pointers.data(), static_cast<int>(pointers.size()));
    }
    // A failed completion does not free the shape, so it is freed here.
    if (!slInitNeighbors(shape, density)) {
        slFreeShape(shape);
        return nullptr;
    }
    return ShapePtr(shape);
}

std::vector<Face> cubeFaces(double half) {
    double a = half;
    // The index spells out the corner: bit 0 set means -y, bit 1 means -z and bit 2 means -x. Each
    // row of the order table lists four corners that share one such bit, going round the side: 0,
    // 1, 3, 2 is the +x side. The last row is the -y side.
    slVector p[8] = {{a, a, a},  {a, -a, a},  {a, a, -a},  {a, -a, -a},
                     {-a, a, a}, {-a, -a, a}, {-a, a, -a}, {-a, -a, -a}};
    int order[6][4] = {{0, 1, 3, 2}, {4, 5, 1, 0}, {6, 7, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::vector<Face> faces;
    for (auto &o : order) faces.push_back({p[o[0]], p[o[1]], p[o[2]], p[o[3]]});
    return faces;
}

// Rings of n points at the given heights and radii, capped below by the
// first ring and above by the last ring or, when given, an apex.
std::vector<Face> ringFaces(int n, const std::vector<double> &heights, const std::vector<double> &radii,
                            const double *apexHeight = nullptr) {
    // With n points per ring and k rings this gives n * k points and n * (k - 1) side faces plus
    // two caps, or one cap and n triangles when there is an apex, which adds one more point.
    std::vector<std::vector<slVector>> rings;
    for (size_t r = 0; r < heights.size(); r++) {
        std::vector<slVector> ring;
        for (int i = 0; i < n; i++) {
            double angle = 2 * std::numbers::pi * i / n;
            ring.push_back({radii[r] * std::cos(angle), heights[r], radii[r] * std::sin(angle)});
        }
        rings.push_back(ring);
    }
    std::vector<Face> faces = {rings.front()};
    for (size_t r = 0; r + 1 < rings.size(); r++) {
        for (int i = 0; i < n; i++) {
            // Wraps round, so the last side face closes the ring on its first point.
            int j = (i + 1) % n;
            faces.push_back({rings[r][i], rings[r][j], rings[r + 1][j], rings[r + 1][i]});
        }
    }
    if (apexHeight) {
        slVector apex = {0, *apexHeight, 0};
        for (int i = 0; i < n; i++) faces.push_back({rings.back()[i], rings.back()[(i + 1) % n], apex});
    } else {
        // Both caps run round in the same direction, so seen from outside one is clockwise and the
        // other is not; completion has to orient the faces itself.
        faces.push_back(rings.back());
    }
    return faces;
}

std::vector<Face> bipyramidFaces(int n) {
    slVector top = {0, 1, 0}, bottom = {0, -1, 0};
    std::vector<Face> faces;
    for (int i = 0; i < n; i++) {
        // Taking i + 1 modulo n gives the closing vertex exactly the coordinates of the first one.
        // An angle of 2 pi would give a sine slightly off 0, and so a different point. The body
        // has 2n faces and n + 2 points.
        double a0 = 2 * std::numbers::pi * i / n, a1 = 2 * std::numbers::pi * ((i + 1) % n) / n;
        slVector p0 = {std::cos(a0), 0, std::sin(a0)}, p1 = {std::cos(a1), 0, std::sin(a1)};
        faces.push_back({p0, p1, top});
        faces.push_back({p1, p0, bottom});
    }
    return faces;
}

// Returns the normals in feature order, so two lists can be compared entry by entry only when both
// shapes had their faces added in the same order.
std::vector<slVector> faceNormals(const slShape *shape) {
    std::vector<slVector> normals;
    for (const slFeature *f : shape->features) {
        if (f->type == FT_FACE) normals.push_back(f->face()->plane.normal);
    }
    return normals;
}

TEST(Shape, ReversedFacesGiveTheSameShape) {
    std::vector<Face> faces = cubeFaces(0.5);
    ShapePtr forward = buildShape(faces);
    for (Face &face : faces) std::reverse(face.begin(), face.end());
    ShapePtr reversed = buildShape(faces);
    ASSERT_TRUE(forward && reversed);
    Counts c = countFeatures(reversed.get());
    EXPECT_EQ(c.points, 8);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.faces, 6);
    EXPECT_NEAR(reversed->mass, forward->mass, 1e-12);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(reversed->inertia.m[i], forward->inertia.m[i], 1e-12);
    std::vector<slVector> a = faceNormals(forward.get()), b = faceNormals(reversed.get());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(slVectorCompare(&a[i], &b[i]), 0) << i;
    // Every normal faces away from the origin.
    for (const slFeature *f : reversed->features) {
        if (f->type != FT_FACE) continue;
        // The plane's vertex lies on the face, so its dot product with the normal is the distance
        // of the plane from the origin, positive when the normal points away. This works because
        // the origin is inside the cube.
        EXPECT_GT(slVectorDot(&f->face()->plane.normal, &f->face()->plane.vertex), 0);
    }
}

TEST(Shape, AddFaceNeedsThreeVertices) {
    slShape *shape = slNewShape();
    slVector a = {1, 0, 0}, b = {0, 1, 0};
    slVector *v[2] = {&a, &b};
    EXPECT_EQ(slAddFace(shape, v, 2), nullptr);
    EXPECT_TRUE(shape->features.empty());
    slFreeShape(shape);
}

TEST(Shape, OpenSurfaceFailsToComplete) {
    std::vector<Face> faces = cubeFaces(0.5);
    // Removes the -y side, which leaves four edges with only one face each. The message names one
    // of them, so the test matches only the text around that name.
    faces.pop_back();
    MessageCapture messages;
    EXPECT_FALSE(buildShape(faces));
    EXPECT_NE(messages.text.find("error initializing shape neighbors: edge "), std::string::npos);
    EXPECT_NE(messages.text.find(" is missing adjacent features\n"), std::string::npos);
}

TEST(Shape, MissingFaceCanBeAddedAfterAFailedCompletion) {
    std::vector<Face> faces = cubeFaces(0.5);
    slShape *shape = slNewShape();
    // Returns what slAddFace returns and keeps nothing, since the vertices stay in the list of
    // faces outside.
    auto add = [shape](Face &face) {
        std::vector<slVector *> v;
        for (slVector &p : face) v.push_back(&p);
        return slAddFace(shape, v.data(), static_cast<int>(v.size()));
    };
    for (size_t i = 0; i + 1 < faces.size(); i++) add(faces[i]);
    {
        MessageCapture messages;
        // Five sides are an open surface, so completion fails, but the shape must stay usable for
        // another try.
        EXPECT_EQ(slInitNeighbors(shape, 1), nullptr);
    }
    add(faces.back());
    EXPECT_EQ(slInitNeighbors(shape, 1), shape);
    Counts c = countFeatures(shape);
    // Still 12 edges: the failed try must not have left doubled edges or neighbours behind.
    EXPECT_EQ(c.edges, 12);
    EXPECT_NEAR(shape->mass, 1, 1e-12);
    expectConsistentPlanes(shape);
    slFreeShape(shape);
}

TEST(Shape, CompletedShapeTakesNoMoreFaces) {
    slVector size = {1, 1, 1};
    ShapePtr cube(slNewCube(&size, 1));
    slVector a = {3, 0, 0}, b = {3, 1, 0}, c = {3, 0, 1};
    slVector *v[3] = {&a, &b, &c};
    MessageCapture messages;
    EXPECT_EQ(slAddFace(cube.get(), v, 3), nullptr);
    EXPECT_EQ(messages.text, "slAddFace: the shape is already complete\n");
    // The refused face must leave no trace, so the count stays at 6.
    EXPECT_EQ(countFeatures(cube.get()).faces, 6);
}

TEST(Shape, EmptyShapeFailsToComplete) {
    MessageCapture messages;
    EXPECT_FALSE(buildShape({}));
    EXPECT_EQ(messages.text, "error initializing shape neighbors: the shape has no faces\n");
}

TEST(Shape, FaceUsedTwiceFailsToComplete) {
    std::vector<Face> faces = cubeFaces(0.5);
    // Each edge of the first side now has three faces: its two proper ones and the copy.
    faces.push_back(faces[0]);
    MessageCapture messages;
    EXPECT_FALSE(buildShape(faces));
    EXPECT_EQ(messages.text,
              "error initializing shape neighbors: an edge is shared by more than two faces\n");
}

TEST(Shape, MassComputationLimits) {
    struct Case {
        const char *what;
        std::vector<Face> faces;
        bool completes;
    };
    double apex = 2;
    std::vector<Case> cases;
    // 3 rings of 66 points and the apex make 199 points; 2 * 66 sides, 66 triangles and the base
    // make 199 faces. Both limits are met exactly.
    cases.push_back({"199 points, 199 faces", ringFaces(66, {-1, 0, 1}, {1, 1.3, 1}, &apex), true});
    // 4 * 50 = 200 points but only 152 faces, so it is the point limit that refuses this one.
    cases.push_back({"200 points", ringFaces(50, {-1.5, -0.5, 0.5, 1.5}, {1, 1.5, 1.5, 1}), false});
    cases.push_back({"198 faces", bipyramidFaces(99), true});
    // 2 * 100 = 200 faces but only 102 points, so here it is the face limit.
    cases.push_back({"200 faces", bipyramidFaces(100), false});
    const char *kTooLarge =
        "shape is too large for the mass computation (at most 199 points, 199 faces and 99 vertices per "
        "face)\n";
    for (Case &c : cases) {
        // Made anew in each round: captures share one sink, and the end of one unhooks it, so two
        // must not be alive together.
        MessageCapture messages;
        EXPECT_EQ(static_cast<bool>(buildShape(c.faces)), c.completes) << c.what;
        EXPECT_EQ(messages.text, c.completes ? "" : kTooLarge) << c.what;
    }

    struct Disc {
        int sides;
        const char *message;
    } discs[] = {{2, "cannot make a shape of 2 sides: from 3 to 99 are possible\n"},
                 {3, ""},
                 {98, ""},
                 {99, ""},
                 {100, "cannot make a shape of 100 sides: from 3 to 99 are possible\n"},
                 {0x7fffffff, "cannot make a shape of 2147483647 sides: from 3 to 99 are possible\n"}};
    for (const Disc &d : discs) {
        MessageCapture messages;
        slShape *disc = slNewNGonDisc(d.sides, 1.0, 0.5, 1.0);
        // An empty message marks a number of sides that must work.
        bool completes = !*d.message;
        EXPECT_EQ(disc != nullptr, completes) << d.sides;
        EXPECT_EQ(messages.text, d.message);
        if (disc) {
            // The n-gon prism's volume: n/2 r^2 sin(2 pi/n) h.
            double volume = d.sides / 2.0 * std::sin(2 * std::numbers::pi / d.sides) * 0.5;
            // For 3 sides of radius 1 the formula gives 1.5 * sin(120 degrees) * 0.5, about 0.65.
            EXPECT_NEAR(disc->mass, volume, 1e-9) << d.sides;
        }
        // Also reached with null, for the numbers of sides that were refused.
        slFreeShape(disc);
    }
    MessageCapture messages;
    EXPECT_EQ(slNewNGonCone(2, 1, 1, 1), nullptr);
    EXPECT_EQ(slNewNGonCone(-1, 1, 1, 1), nullptr);
    EXPECT_EQ(messages.text,
              "cannot make a shape of 2 sides: from 3 to 99 are possible\n"
              "cannot make a shape of -1 sides: from 3 to 99 are possible\n");
}

TEST(Shape, ConeKeepsItsOriginButInertiaIsAboutTheCentreOfMass) {
    // A square cone: base 2 x 2 (corners at radius sqrt 2) at y = -1/2, apex
    // at y = 1. Volume 4 * 1.5 / 3 = 2; the centre of mass lies a quarter of
    // the height above the base.
    slShape *cone = slNewNGonCone(4, std::sqrt(2.0), 1.0, 1.0);
    // The base is 1.5 below the apex, so the centre of mass is at y = -0.5 + 1.5 / 4 = -0.125. A
    // cone moved to be centred there would have its apex at 1.125, not at 1.
    ASSERT_NE(cone, nullptr);
    EXPECT_NEAR(cone->mass, 2.0, 1e-12);
    // Square pyramid about its centre of mass: Iyy = m (a^2 + b^2) / 20 with
    // the base rotated 45 degrees, and Ixx = Izz = m (b^2 / 20 + 3 h^2 / 80).
    double m = 2, side = 2, h = 1.5;
    // In numbers, 2 * 8 / 20 = 0.8 about y, and 2 * (0.2 + 0.084375) = 0.56875 about x and z.
    EXPECT_NEAR(cone->inertia(1, 1), m * (side * side + side * side) / 20, 1e-12);
    EXPECT_NEAR(cone->inertia(0, 0), m * (side * side / 20 + 3 * h * h / 80), 1e-12);
    EXPECT_NEAR(cone->inertia(2, 2), cone->inertia(0, 0), 1e-12);
    // The base is still where it was built.
    EXPECT_EQ(cone->max.y, 1.0);
    slFreeShape(cone);
}

TEST(Shape, PointOnShape) {
    slVector size = {1, 1, 1};
    ShapePtr cube(slNewCube(&size, 1));
    slVector direction = {3, 0, 0}, out;
    // Follows the direction from the origin to the surface and returns the index of the face it
    // leaves through. The direction is normalized in place, so 3 reads 1 afterwards.
    int face = slPointOnShape(cube.get(), &direction, &out);
    EXPECT_GE(face, 0);
    EXPECT_EQ(cube->features[static_cast<size_t>(face)]->type, FT_FACE);
    EXPECT_NEAR(out.x, 0.5, 1e-12);
    EXPECT_NEAR(out.y, 0, 1e-12);
    EXPECT_NEAR(out.z, 0, 1e-12);
    EXPECT_EQ(direction.x, 1.0);

    slVector diagonal = {1, 2, 0};
    slPointOnShape(cube.get(), &diagonal, &out);
    // The ray (1, 2, 0) reaches the side y = 0.5 at a quarter of its length, where x is only 0.25,
    // so it leaves through the top.
    EXPECT_NEAR(out.x, 0.25, 1e-12);
    EXPECT_NEAR(out.y, 0.5, 1e-12);

    ShapePtr sphere(slNewSphere(2, 1));
    slVector up = {0, 0, 5};
    // A sphere has no faces, so the index is 0 and the point is the direction scaled to the
    // radius.
    EXPECT_EQ(slPointOnShape(sphere.get(), &up, &out), 0);
    EXPECT_NEAR(out.z, 2, 1e-12);
    EXPECT_NEAR(out.x, 0, 1e-12);
}

TEST(Shape, SphereInertia) {
    ShapePtr sphere(slNewSphere(1, 6));
    EXPECT_EQ(sphere->type, ST_SPHERE);
    // A sphere is given its mass directly, as the second argument, so no density is recorded.
    EXPECT_EQ(sphere->density, 0);
    EXPECT_EQ(sphere->max.z, 1);
    expectInertia(sphere.get(), 1, 1, 1, 0);
}

TEST(Shape, ScalingRecomputesMassAndPlanes) {
    slVector unit = {1, 1, 1}, twice = {2, 2, 2};
    ShapePtr cube(slNewCube(&unit, 1));
    ASSERT_EQ(slScaleShape(cube.get(), &twice), cube.get());
    // Mass grows with the volume, 2 * 2 * 2 = 8, and the recompile mark tells users of the shape
    // that its geometry changed.
    EXPECT_NEAR(cube->mass, 8, 1e-12);
    EXPECT_EQ(cube->recompile, 1);
    EXPECT_EQ(cube->max.x, 1.0);

    // Shrinking shrinks the recorded extent too.
    slVector half = {0.25, 0.25, 0.25};
    // Factors apply to the present size, not the original one: the extent goes from 1 to 0.25 and
    // the mass from 8 to 8 / 64 = 0.125.
    slScaleShape(cube.get(), &half);
    EXPECT_EQ(cube->max.x, 0.25);
    EXPECT_NEAR(cube->mass, 0.125, 1e-12);

    // A cone stretched along y is the cone of twice the height, slanted faces
    // included.
    slShape *stretched = slNewNGonCone(7, 1, 1, 1);
    slVector tall = {1, 2, 1};
    ASSERT_EQ(slScaleShape(stretched, &tall), stretched);
    ShapePtr built(slNewNGonCone(7, 1, 2, 1));
    EXPECT_NEAR(stretched->mass, built->mass, 1e-12);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(stretched->inertia.m[i], built->inertia.m[i], 1e-12);
    std::vector<slVector> a = faceNormals(stretched), b = faceNormals(built.get());
    // Slanted normals are the hard part. Multiplying a normal by the factors tilts it the wrong
    // way, so it has to be derived again from the moved vertices or scaled by the inverse factors.
    // Both cones list their faces in the same order, so the entries match up.
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(slVectorDist(&a[i], &b[i]), 0, 1e-12);
    slFreeShape(stretched);

    MessageCapture messages;
    slVector flat = {1, 0, 1};
    // A factor of 0 would flatten the body to no volume; it is refused before anything changes, as
    // the mass shows.
    EXPECT_EQ(slScaleShape(cube.get(), &flat), nullptr);
    EXPECT_NEAR(cube->mass, 0.125, 1e-12);

    ShapePtr sphere(slNewSphere(1, 1));
    slVector sphereScale = {3, 5, 7};
    slScaleShape(sphere.get(), &sphereScale);
    // A sphere stays a sphere: only the x factor is used, and 5 and 7 are ignored.
    EXPECT_EQ(sphere->radius, 3);
}

// Every face's side planes hold the face, every edge's end planes hold the
// edge, and every point's planes point away from its edges.
void expectConsistentPlanes(const slShape *shape) {
    const double tolerance = 1e-9;
    for (const slFeature *f : shape->features) {
        if (f->type == FT_FACE) {
            const slFace *face = f->face();
            // The side planes point inwards, so a corner of the face is on its plane or in front
            // of it. The tolerance covers corners that lie on the plane itself.
            for (const slPlane &plane : face->voronoi) {
                for (const slFeature *p : face->points)
                    EXPECT_GE(slPlaneDistance(&plane, &p->point()->vertex), -tolerance);
            }
            for (int i = 0; i < face->edgeCount; i++) EXPECT_NE(face->neighbors[i], f);
            // The neighbour list has one entry more than the face has edges, and the last one is
            // the face itself.
            EXPECT_EQ(face->neighbors[static_cast<size_t>(face->edgeCount)], f);
        } else if (f->type == FT_EDGE) {
            const slEdge *edge = f->edge();
            const slVector &a = edge->points[0]->point()->vertex, &b = edge->points[1]->point()->vertex;
            // End plane 0 faces the second point and end plane 1 the first, so the edge lies in
            // front of both.
            EXPECT_GT(slPlaneDistance(&edge->voronoi[0], &b), 0);
            EXPECT_GT(slPlaneDistance(&edge->voronoi[1], &a), 0);
            // The face boundaries point away from their faces.
            for (int k = 0; k < 2; k++) {
                // The edge's planes 2 and 3 belong to its faces 0 and 1, in that order.
                const slFace *face = edge->faces[k]->face();
                for (const slFeature *p : face->points) {
                    EXPECT_LE(slPlaneDistance(&edge->voronoi[2 + k], &p->point()->vertex), tolerance);
                }
            }
        } else {
            const slPoint *point = f->point();
            // The planes run parallel to the list of edges, one for each. On a closed surface as
            // many faces as edges meet at a point.
            EXPECT_EQ(point->edges.size(), point->voronoi.size());
            EXPECT_EQ(point->faces.size(), point->edges.size());
            for (size_t i = 0; i < point->edges.size(); i++) {
                const slEdge *edge = point->edges[i]->edge();
                // The point may be stored at either end of the edge; the other end must lie
                // strictly behind the plane.
                const slFeature *other = edge->points[0] == f ? edge->points[1] : edge->points[0];
                EXPECT_LT(slPlaneDistance(&point->voronoi[i], &other->point()->vertex), 0);
            }
        }
    }
}

TEST(Shape, VoronoiPlanesOfReadyMadeShapes) {
    slVector size = {1, 2, 3};
    ShapePtr cube(slNewCube(&size, 1)), disc(slNewNGonDisc(9, 2, 0.5, 1)), cone(slNewNGonCone(5, 1, 3, 1));
    expectConsistentPlanes(cube.get());
    expectConsistentPlanes(disc.get());
    expectConsistentPlanes(cone.get());
}

TEST(Shape, SidePlanesFollowTheFaceWhereverTheOriginIs) {
    // A prism over an obtuse triangle, with the origin inside it but beyond
    // the side plane at the obtuse corner of the bottom face.
    slVector tri[3] = {{1, -0.5, 0}, {11, -0.5, 0}, {-4, 0.5, 0}};
    std::vector<Face> faces;
    Face front, back;
    for (const slVector &p : tri) {
        front.push_back({p.x, p.y, 1});
        back.push_back({p.x, p.y, -1});
    }
    faces.push_back(front);
    faces.push_back(back);
    for (int i = 0; i < 3; i++) {
        // Each side is a rectangle over one edge of the triangle; the modulo closes the last edge
        // on the first corner.
        const slVector &p = tri[i], &q = tri[(i + 1) % 3];
        faces.push_back({{p.x, p.y, 1}, {q.x, q.y, 1}, {q.x, q.y, -1}, {p.x, p.y, -1}});
    }
    ShapePtr prism = buildShape(faces);
    ASSERT_TRUE(prism);
    expectConsistentPlanes(prism.get());
    // The triangle has base 10 and height 1, so area 5, and the prism is 2 deep: mass 10 at
    // density 1.
    EXPECT_NEAR(prism->mass, 0.5 * 10 * 1 * 2, 1e-9);
}

// ---- the blob ----

std::vector<unsigned char> serialize(const slShape *shape) {
    int size = 0;
    unsigned char *blob = slSerializeShape(shape, &size);
    std::vector<unsigned char> bytes(blob, blob + size);
    // The bytes come from the library's allocator, so they are copied out and released with
    // slFree, not with delete.
    slFree(blob);
    return bytes;
}

// A heap copy of exactly the given bytes, so that the sanitizer build sees a
// read even one byte past their end.
std::unique_ptr<unsigned char[]> exactCopy(const std::vector<unsigned char> &bytes) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

template <typename T>
void poke(std::vector<unsigned char> &bytes, size_t offset, T value) {
    // Copied bytewise because offsets such as 132 are not aligned for a double. Nothing checks the
    // range: the caller keeps offset and size within the bytes.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(Shape, BlobSizesAndRoundTrip) {
    ShapePtr sphere(slNewSphere(1.5, 3));
    std::vector<unsigned char> sphereBytes = serialize(sphere.get());
    EXPECT_EQ(sphereBytes.size(), 128u);
    int32_t type;
    double radius;
    // The type is at 112, followed directly by the radius at 116, which is again not aligned for a
    // double.
    std::memcpy(&type, &sphereBytes[112], 4);
    std::memcpy(&radius, &sphereBytes[116], 8);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(radius, 1.5);
    ShapePtr sphereBack(slDeserializeShape(sphereBytes.data(), 128));
    ASSERT_TRUE(sphereBack);
    EXPECT_EQ(sphereBack->type, ST_SPHERE);
    EXPECT_EQ(sphereBack->radius, 1.5);
    EXPECT_EQ(sphereBack->mass, 3);

    slVector size = {1, 2, 3};
    ShapePtr cube(slNewCube(&size, 2));
    std::vector<unsigned char> bytes = serialize(cube.get());
    // A 128-byte header, then for each of the 6 faces a 4-byte count and 4 vertices of 24 bytes:
    // 128 + 6 * 100 = 728. The face count ends the header at 124, and the first face's count is at
    // 128.
    ASSERT_EQ(bytes.size(), 728u);
    double density, mass;
    int32_t faces, firstCount;
    std::memcpy(&density, &bytes[72], 8);
    std::memcpy(&mass, &bytes[80], 8);
    std::memcpy(&faces, &bytes[124], 4);
    std::memcpy(&firstCount, &bytes[128], 4);
    EXPECT_EQ(density, 2);
    EXPECT_EQ(mass, cube->mass);
    EXPECT_EQ(faces, 6);
    EXPECT_EQ(firstCount, 4);

    // The stored mass is not read back: it is recomputed from the faces.
    poke(bytes, 80, 999.0);
    ShapePtr back(slDeserializeShape(bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->mass, cube->mass, 1e-12);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(back->inertia.m[i], cube->inertia.m[i], 1e-12);
    // Equal bytes also cover what is not compared one by one, such as the order of the faces and
    // their vertices.
    EXPECT_EQ(serialize(back.get()), serialize(cube.get()));
}

TEST(Shape, MalformedBlobsAreRefused) {
    slVector size = {1, 1, 1};
    ShapePtr cube(slNewCube(&size, 1));
    const std::vector<unsigned char> good = serialize(cube.get());

    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"shorter than a header", std::vector<unsigned char>(good.begin(), good.begin() + 127)});
    cases.push_back({"cut inside a face", std::vector<unsigned char>(good.begin(), good.end() - 10)});
    // A face takes 100 bytes, so this cut removes the last one whole and ends at a clean boundary;
    // only the count in the header gives it away.
    cases.push_back({"cut between faces", std::vector<unsigned char>(good.begin(), good.end() - 100)});
    auto withInt = [&good](size_t offset, int32_t value) {
        auto bytes = good;
        poke(bytes, offset, value);
        return bytes;
    };
    cases.push_back({"one face too many", withInt(124, 7)});
    cases.push_back({"huge face count", withInt(124, 0x7fffffff)});
    cases.push_back({"negative face count", withInt(124, -1)});
    // All the bytes are there, but 100 of them remain unread after five faces.
    cases.push_back({"one face too few", withInt(124, 5)});
    // 0x40000000 vertices of 24 bytes are a multiple of 2^32, so a size worked out in 32 bits
    // would wrap to 0 and pass a length check.
    cases.push_back({"huge vertex count", withInt(128, 0x40000000)});
    cases.push_back({"negative vertex count", withInt(128, -4)});
    cases.push_back({"vertex count one too many", withInt(128, 5)});
    {
        auto bytes = good;
        // Byte 132 is the x coordinate of the first vertex, right after the first face's count.
        poke(bytes, 132, std::nan(""));
        cases.push_back({"vertex not a number", bytes});
    }
    {
        auto bytes = good;
        bytes.push_back(0);
        cases.push_back({"trailing byte", bytes});
    }
    {
        ShapePtr sphere(slNewSphere(1, 1));
        auto bytes = serialize(sphere.get());
        bytes.resize(200);
        cases.push_back({"sphere with trailing bytes", bytes});
    }

    for (Case &c : cases) {
        MessageCapture messages;
        auto copy = exactCopy(c.bytes);
        slShape *shape = slDeserializeShape(copy.get(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(shape, nullptr) << c.what;
        EXPECT_NE(messages.text.find("cannot rebuild a shape from data: "), std::string::npos) << c.what;
        // Does nothing when the data was refused as expected; should a case fail, it keeps the
        // shape from leaking.
        slFreeShape(shape);
    }
    MessageCapture messages;
    EXPECT_EQ(slDeserializeShape(nullptr, 128), nullptr);
}

TEST(Shape, MutatedBlobsNeverReadPastTheirEnd) {
    ShapePtr disc(slNewNGonDisc(5, 1, 0.5, 1));
    const std::vector<unsigned char> good = serialize(disc.get());
    // The seed is fixed and only raw generator output is used, so each run makes the same changes
    // and a failure can be repeated.
    std::mt19937 random(99);
    MessageCapture messages;
    int rebuilt = 0;
    for (int round = 0; round < 1500; round++) {
        std::vector<unsigned char> bytes = good;
        // Cut, then overwrite a few bytes, often in the counts.
        if (random() % 4 == 0) bytes.resize(random() % good.size());
        int changes = static_cast<int>(random() % 4);
        for (int c = 0; c < changes && !bytes.empty(); c++) {
            // One change in three goes to bytes 124 to 131, the face count and the first vertex
            // count, which decide how far the reader goes.
            size_t at = random() % 3 == 0 ? 124 + random() % 8 : random() % bytes.size();
            // The blob may have been cut shorter than 124 bytes, so an offset aimed at the counts
            // can lie past the end.
            if (at < bytes.size()) bytes[at] = static_cast<unsigned char>(random());
        }
        auto copy = exactCopy(bytes);
        slShape *shape = slDeserializeShape(copy.get(), static_cast<int>(bytes.size()));
        if (shape) rebuilt++;
        slFreeShape(shape);
    }
    // Both bounds matter: if nothing were rebuilt the faces would hardly be read, and if
    // everything were, no damage would have been noticed.
    EXPECT_GT(rebuilt, 0);
    EXPECT_LT(rebuilt, 1500);
}

// ---- mass properties against tetrahedra ----

struct MassReference {
    double mass = 0;
    slVector centre = {0, 0, 0};
    slMatrix inertia = {};
};

// Sums the tetrahedra from an inside point to each face's triangle fan. For a
// tetrahedron with vertices p0..p3 and volume V, the integral of x_i x_j is
// V/20 (sum_k p_k,i p_k,j + s_i s_j) with s the sum of the vertices.
MassReference tetrahedraReference(const std::vector<Face> &faces, const slVector &inside, double density) {
    double volume = 0, first[3] = {0, 0, 0}, second[3][3] = {};
    for (const Face &face : faces) {
        // A face of m vertices is split into m - 2 triangles that share its first vertex, which is
        // right for convex faces.
        for (size_t i = 1; i + 1 < face.size(); i++) {
            const slVector *p[4] = {&inside, &face[0], &face[i], &face[i + 1]};
            slVector e1, e2, e3, cross;
            slVectorSub(p[1], p[0], &e1);
            slVectorSub(p[2], p[0], &e2);
            slVectorSub(p[3], p[0], &e3);
            slVectorCross(&e1, &e2, &cross);
            // The absolute value makes the winding of the face irrelevant. It also means that the
            // given point must really be inside a convex shape; from outside, some volumes would
            // have to be subtracted.
            double v = std::fabs(slVectorDot(&cross, &e3)) / 6;
            double q[4][3], s[3] = {0, 0, 0};
            for (int k = 0; k < 4; k++) {
                q[k][0] = p[k]->x;
                q[k][1] = p[k]->y;
                q[k][2] = p[k]->z;
                for (int a = 0; a < 3; a++) s[a] += q[k][a];
            }
            volume += v;
            for (int a = 0; a < 3; a++) {
                // A tetrahedron's centroid is the mean of its four corners, s / 4, weighted here
                // by its volume.
                first[a] += v * s[a] / 4;
                for (int b = 0; b < 3; b++) {
                    double sum = s[a] * s[b];
                    for (int k = 0; k < 4; k++) sum += q[k][a] * q[k][b];
                    second[a][b] += v / 20 * sum;
                }
            }
        }
    }
    MassReference ref;
    ref.mass = density * volume;
    double c[3] = {first[0] / volume, first[1] / volume, first[2] / volume};
    ref.centre = {c[0], c[1], c[2]};
    for (int a = 0; a < 3; a++) {
        for (int b = 0; b < 3; b++) {
            // Second moments about the centre of mass.
            double central = density * (second[a][b] - volume * c[a] * c[b]);
            // Holds the negated second moments for now; the diagonal is completed below.
            ref.inertia(a, b) = -central;
        }
    }
    double trace = 0;
    for (int a = 0; a < 3; a++) trace += -ref.inertia(a, a);
    // Turns second moments into moments of inertia: the xx entry becomes -Sxx + (Sxx + Syy + Szz)
    // = Syy + Szz. The trace has to be summed in full first, since this loop overwrites the
    // diagonal it comes from.
    for (int a = 0; a < 3; a++) ref.inertia(a, a) += trace;
    return ref;
}

TEST(Shape, MassPropertiesMatchTetrahedraForRandomConvexShapes) {
    std::mt19937 random(20261220);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 24; round++) {
        // A prism, a pyramid or a box, stretched, turned and moved a little
        // (the origin stays inside).
        int kind = round % 3;
        // Between 3 and 11 sides, as the random number stays below 1.
        int sides = 3 + static_cast<int>(unit(random) * 9);
        double apex = 1 + unit(random);
        std::vector<Face> faces = kind == 0   ? ringFaces(sides, {-0.5, 0.7}, {1, 1})
                                  : kind == 1 ? ringFaces(sides, {-0.5}, {1}, &apex)
                                              : cubeFaces(0.5);
        slVector axis = {unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5};
        slVectorNormalize(&axis);
        slMatrix rotation;
        slRotationMatrix(&axis, unit(random) * 6.28, &rotation);
        slVector stretch = {0.5 + 2 * unit(random), 0.5 + 2 * unit(random), 0.5 + 2 * unit(random)};
        slVector shift = {0.2 * (unit(random) - 0.5), 0.2 * (unit(random) - 0.5), 0.2 * (unit(random) - 0.5)};
        for (Face &face : faces) {
            for (slVector &v : face) {
                // Stretching comes before turning, so the body is stretched along its own axes. A
                // corner shared by several faces is stored in each of them, and the same
                // arithmetic gives the same result for each copy, so the faces still meet.
                slVector stretched = {v.x * stretch.x, v.y * stretch.y, v.z * stretch.z}, turned;
                slVectorXform(&rotation, &stretched, &turned);
                slVectorAdd(&turned, &shift, &v);
            }
        }
        double density = 0.25 + unit(random) * 3;
        ShapePtr shape = buildShape(faces, density);
        ASSERT_TRUE(shape) << round;
        expectConsistentPlanes(shape.get());

        // The shift is where the old origin ended up, so it is a point inside the moved body, as
        // the sum over tetrahedra needs.
        MassReference ref = tetrahedraReference(faces, shift, density);
        // The tolerance is relative to the mass, because density and stretch make the bodies
        // differ widely in weight.
        EXPECT_NEAR(shape->mass, ref.mass, 1e-9 * ref.mass) << round;
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(shape->inertia.m[i], ref.inertia.m[i], 1e-9 * ref.mass) << round << " " << i;
    }
}

}  // namespace
