// Mass properties of polyhedral shapes by volume integration.
//
// The volume integrals of 1, x, y, z, x^2, y^2, z^2, xy, yz and zx over the
// polyhedron are turned by the divergence theorem into integrals over its
// faces, and each face integral into an integral over the face's projection
// onto the coordinate plane where it is largest; those reduce to sums over
// the projected edges. The method needs the faces' vertices counter-clockwise
// seen from outside and their outward unit normals, which completed shapes
// have.
//
// The computation reads a fixed-size polyhedron record, so a shape must fit
// it: at most 199 points, 199 faces and 99 vertices per face.
#pragma once

#include "util/vector.h"

struct slShape;
struct slFeature;

constexpr int kPolyhedronMaxVertices = 200;
constexpr int kPolyhedronMaxFaces = 200;
constexpr int kPolyhedronMaxFaceVertices = 100;

struct slPolyhedron;

struct slPolyhedronFace {
    int numVerts = 0;
    double norm[3] = {0, 0, 0};
    double w = 0;  // norm . x + w = 0 on the face
    int verts[kPolyhedronMaxFaceVertices] = {};
    slPolyhedron *poly = nullptr;
};

struct slPolyhedron {
    int numVerts = 0;
    int numFaces = 0;
    double verts[kPolyhedronMaxVertices][3] = {};
    slPolyhedronFace faces[kPolyhedronMaxFaces];
};

// Sets the shape's mass and inertia (about the centre of mass, in the shape's
// frame) for the given density; answers 0, or -1 leaving the shape unchanged
// when it does not fit the polyhedron record or encloses no volume.
int slSetMassProperties(slShape *shape, double density);
int slConvertShapeToPolyhedron(const slShape *shape, slPolyhedron *polyhedron);
// The index of a point among the shape's point features, or -1.
int slFindPointNumber(const slShape *shape, const slFeature *point);
// Reads the method's plain text format; answers 0, or -1 with "i/o error"
// when the file cannot be read.
int readPolyhedron(const char *path, slPolyhedron *polyhedron);
