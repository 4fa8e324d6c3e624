// Polyhedral mass properties (see volInt.h).
//
// With the face's projection axes A and B and its normal axis C, the sums over
// the projected edges give the projection integrals P of 1, a, b, a^2, ab,
// b^2, a^3, a^2 b, a b^2 and b^3. The face integrals F over the face itself
// follow from them with the plane equation (c = -(na a + nb b + w) / nc), and
// the volume integrals T are the sums over faces of the normal component
// times the matching face integral.
#include "sim/volInt.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "sim/shape.h"
#include "util/error.h"

namespace {

// Works out the volume, mass and inertia of a closed polyhedron, and fills the fixed-size record
// this needs from a shape or from a text file. For a shape the path starts in slSetMassProperties:
// the points and face planes are copied into the record, compVolumeIntegrals adds up the faces,
// and the sums become a mass and an inertia matrix. Each face goes through compFaceIntegrals,
// which first has compProjectionIntegrals walk its edges. The integration helpers keep no state;
// the one thing reused is a record per thread, whose counts are reset before each filling.
enum { X = 0, Y = 1, Z = 2 };

struct ProjectionIntegrals {
    double P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
};

struct FaceIntegrals {
    double Fa = 0, Fb = 0, Fc = 0, Faa = 0, Fbb = 0, Fcc = 0, Faaa = 0, Fbbb = 0, Fccc = 0, Faab = 0,
           Fbbc = 0, Fcca = 0;
};

// TP[i] pairs axis i with the next axis in cyclic order. A face can therefore add its terms
// without looking up names: with A = Y and B = Z, the integral of ab belongs in TP[Y], the yz
// entry.
struct VolumeIntegrals {
    double T0 = 0;
    double T1[3] = {0, 0, 0};
    double T2[3] = {0, 0, 0};
    double TP[3] = {0, 0, 0};  // xy, yz, zx
};

// Walks the outline once and adds each edge's share of ten line integrals, so no triangulation is
// needed. The results are signed: positive when the vertices run counter-clockwise in the A-B
// plane. For the unit square (0,0), (1,0), (1,1), (0,1) only the second edge adds to P1, with db *
// C1 = 1 * 2, and the final division by 2 gives the area 1.
ProjectionIntegrals compProjectionIntegrals(const slPolyhedron &poly, const slPolyhedronFace &f, int A,
                                            int B) {
    ProjectionIntegrals p;
    for (int i = 0; i < f.numVerts; i++) {
        const double *v0 = poly.verts[f.verts[i]];
        // The remainder joins the last vertex back to the first; the line integrals hold only for
        // a closed outline.
        const double *v1 = poly.verts[f.verts[(i + 1) % f.numVerts]];
        double a0 = v0[A], b0 = v0[B], a1 = v1[A], b1 = v1[B];
        double da = a1 - a0, db = b1 - b0;
        double a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
        double b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
        double a1_2 = a1 * a1, a1_3 = a1_2 * a1;
        double b1_2 = b1 * b1, b1_3 = b1_2 * b1;

        // Each sum is built from the one before. Ca, for instance, is a1^2 + a1 a0 + a0^2, which
        // equals (a1^3 - a0^3) / (a1 - a0) without the division, so an edge with a1 = a0 needs no
        // special case.
        double C1 = a1 + a0;
        double Ca = a1 * C1 + a0_2, Caa = a1 * Ca + a0_3, Caaa = a1 * Caa + a0_4;
        double Cb = b1 * (b1 + b0) + b0_2, Cbb = b1 * Cb + b0_3, Cbbb = b1 * Cbb + b0_4;
        double Cab = 3 * a1_2 + 2 * a1 * a0 + a0_2, Kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
        double Caab = a0 * Cab + 4 * a1_3, Kaab = a1 * Kab + 4 * a0_3;
        double Cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
        double Kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;

        p.P1 += db * C1;
        p.Pa += db * Ca;
        p.Paa += db * Caa;
        p.Paaa += db * Caaa;
        p.Pb += da * Cb;
        p.Pbb += da * Cbb;
        p.Pbbb += da * Cbbb;
        p.Pab += db * (b1 * Cab + b0 * Kab);
        p.Paab += db * (b1 * Caab + b0 * Kaab);
        p.Pabb += da * (a1 * Cabb + a0 * Kabb);
    }
    p.P1 /= 2.0;
    p.Pa /= 6.0;
    p.Paa /= 12.0;
    p.Paaa /= 20.0;
    // The integrals summed with da instead of db come out with the opposite sign, hence the
    // negative divisors. On the unit square Pb collects -1 * 3, and -3 / -6 gives 0.5.
    p.Pb /= -6.0;
    p.Pbb /= -12.0;
    p.Pbbb /= -20.0;
    p.Pab /= 24.0;
    p.Paab /= 60.0;
    p.Pabb /= -60.0;
    return p;
}

FaceIntegrals compFaceIntegrals(const slPolyhedron &poly, const slPolyhedronFace &f, int A, int B, int C) {
    ProjectionIntegrals p = compProjectionIntegrals(poly, f, A, B);
    const double *n = f.norm;
    double w = f.w;
    // n[C] keeps its sign on purpose. A face looking down the negative C axis has a clockwise
    // projection and negative P values, and the negative k1 makes its area positive again. The
    // caller picks C as the largest component, at least 0.577 for a unit normal, so k1 stays below
    // about 1.74 in size.
    double k1 = 1 / n[C], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
    double na = n[A], nb = n[B];

    FaceIntegrals F;
    F.Fa = k1 * p.Pa;
    F.Fb = k1 * p.Pb;
    F.Fc = -k2 * (na * p.Pa + nb * p.Pb + w * p.P1);

    F.Faa = k1 * p.Paa;
    F.Fbb = k1 * p.Pbb;
    F.Fcc = k3 * (na * na * p.Paa + 2 * na * nb * p.Pab + nb * nb * p.Pbb +
                  w * (2 * (na * p.Pa + nb * p.Pb) + w * p.P1));

    F.Faaa = k1 * p.Paaa;
    F.Fbbb = k1 * p.Pbbb;
    F.Fccc =
        -k4 * (na * na * na * p.Paaa + 3 * na * na * nb * p.Paab + 3 * na * nb * nb * p.Pabb +
               nb * nb * nb * p.Pbbb + 3 * w * (na * na * p.Paa + 2 * na * nb * p.Pab + nb * nb * p.Pbb) +
               w * w * (3 * (na * p.Pa + nb * p.Pb) + w * p.P1));

    F.Faab = k1 * p.Paab;
    F.Fbbc = -k2 * (na * p.Pabb + nb * p.Pbbb + w * p.Pbb);
    F.Fcca = k3 * (na * na * p.Paaa + 2 * na * nb * p.Paab + nb * nb * p.Pabb +
                   w * (2 * (na * p.Paa + nb * p.Pab) + w * p.Pa));
    return F;
}

VolumeIntegrals compVolumeIntegrals(const slPolyhedron &poly) {
    VolumeIntegrals T;
    for (int i = 0; i < poly.numFaces; i++) {
        const slPolyhedronFace &f = poly.faces[i];
        double nx = std::fabs(f.norm[X]), ny = std::fabs(f.norm[Y]), nz = std::fabs(f.norm[Z]);
        int C = (nx > ny && nx > nz) ? X : (ny > nz) ? Y : Z;
        // Taking A and B cyclically after C (C = Y gives A = Z, B = X) keeps the three axes
        // right-handed, which the signs in both helpers rely on.
        int A = (C + 1) % 3, B = (A + 1) % 3;

        FaceIntegrals F = compFaceIntegrals(poly, f, A, B, C);
        const double *n = f.norm;
        // The volume is the surface integral of x times n[X], so the conditional picks the face
        // integral that stands for x. On the unit cube the face x = 1 has w = -1 and Fc = 1, the
        // face x = 0 gives 0, and T0 becomes 1.
        T.T0 += n[X] * (A == X ? F.Fa : B == X ? F.Fb : F.Fc);
        T.T1[A] += n[A] * F.Faa;
        T.T1[B] += n[B] * F.Fbb;
        T.T1[C] += n[C] * F.Fcc;
        T.T2[A] += n[A] * F.Faaa;
        T.T2[B] += n[B] * F.Fbbb;
        T.T2[C] += n[C] * F.Fccc;
        T.TP[A] += n[A] * F.Faab;
        T.TP[B] += n[B] * F.Fbbc;
        T.TP[C] += n[C] * F.Fcca;
    }
    for (int j = 0; j < 3; j++) {
        // These divisors belong to the antiderivatives x^2 / 2, x^3 / 3 and x^2 y / 2 behind the
        // surface integrals.
        T.T1[j] /= 2;
        T.T2[j] /= 3;
        T.TP[j] /= 2;
    }
    return T;
}

}  // namespace

int slFindPointNumber(const slShape *shape, const slFeature *point) {
    int number = 0;
    for (const slFeature *feature : shape->features) {
        if (feature->type != FT_POINT) continue;
        if (feature == point) return number;
        number++;
    }
    return -1;
}

// On -1 the record is left partly filled and must not be integrated.
int slConvertShapeToPolyhedron(const slShape *shape, slPolyhedron *poly) {
    poly->numVerts = 0;
    poly->numFaces = 0;
    // The number of each point, as slFindPointNumber counts them.
    std::unordered_map<const slFeature *, int> numbers;
    for (size_t i = static_cast<size_t>(shape->firstPoint); i < shape->features.size(); i++) {
        const slFeature *feature = shape->features[i];
        if (feature->type != FT_POINT) continue;
        // Tested before the point is stored, so the 200th point is refused: 199 + 1 >= 200.
        if (poly->numVerts + 1 >= kPolyhedronMaxVertices) return -1;
        numbers[feature] = poly->numVerts;
        const slVector &v = feature->point()->vertex;
        double *slot = poly->verts[poly->numVerts++];
        slot[X] = v.x;
        slot[Y] = v.y;
        slot[Z] = v.z;
    }
    for (const slFeature *feature : shape->features) {
        if (feature->type != FT_FACE) continue;
        const slFace *face = feature->face();
        if (poly->numFaces + 1 >= kPolyhedronMaxFaces) return -1;
        if (face->edgeCount >= kPolyhedronMaxFaceVertices) return -1;
        slPolyhedronFace &f = poly->faces[poly->numFaces++];
        f.poly = poly;
        f.norm[X] = face->plane.normal.x;
        f.norm[Y] = face->plane.normal.y;
        f.norm[Z] = face->plane.normal.z;
        const slVector &a = face->edges[0]->edge()->points[0]->point()->vertex;
        // Derived from a vertex of the face, so that the plane equation gives zero there.
        f.w = -slVectorDot(&face->plane.normal, &a);
        f.numVerts = face->edgeCount;
        for (int j = 0; j < face->edgeCount; j++) {
            auto found = numbers.find(face->points[static_cast<size_t>(j)]);
            if (found == numbers.end()) return -1;
            f.verts[j] = found->second;
        }
    }
    return 0;
}

int slSetMassProperties(slShape *shape, double density) {
    // The record is large (about 94 KB): one per thread, made when the thread
    // first needs it rather than held in the thread's own storage, which
    // every thread, the main one at start-up included, would clear at its
    // start; filled afresh for each shape.
    static thread_local std::unique_ptr<slPolyhedron> record;
    if (!record) record = std::make_unique<slPolyhedron>();
    slPolyhedron *poly = record.get();
    if (slConvertShapeToPolyhedron(shape, poly) != 0) {
        slMessage(MSG_ALWAYS,
                  "shape is too large for the mass computation (at most %d points, %d faces and %d vertices "
                  "per face)\n",
                  kPolyhedronMaxVertices - 1, kPolyhedronMaxFaces - 1, kPolyhedronMaxFaceVertices - 1);
        return -1;
    }

    VolumeIntegrals T = compVolumeIntegrals(*poly);
    // The negated comparison also refuses a T0 that is not a number, as a face with a zero normal
    // can produce. A surface turned inside out gives a negative T0 and is refused too.
    if (!(T.T0 > 0) || !std::isfinite(T.T0)) {
        slMessage(MSG_ALWAYS, "shape encloses no volume; its mass cannot be computed\n");
        return -1;
    }

    double mass = density * T.T0;
    double r[3] = {T.T1[X] / T.T0, T.T1[Y] / T.T0, T.T1[Z] / T.T0};

    double J[3][3];
    J[X][X] = density * (T.T2[Y] + T.T2[Z]);
    J[Y][Y] = density * (T.T2[Z] + T.T2[X]);
    J[Z][Z] = density * (T.T2[X] + T.T2[Y]);
    J[X][Y] = J[Y][X] = -density * T.TP[X];
    J[Y][Z] = J[Z][Y] = -density * T.TP[Y];
    J[Z][X] = J[X][Z] = -density * T.TP[Z];

    // Moves the moments from the shape's origin to the centre of mass by the parallel axis
    // theorem. For the unit cube with density 1, J[X][X] starts at 2/3, loses 0.25 + 0.25 and ends
    // at 1/6, while J[X][Y] goes from -1/4 to 0.
    J[X][X] -= mass * (r[Y] * r[Y] + r[Z] * r[Z]);
    J[Y][Y] -= mass * (r[Z] * r[Z] + r[X] * r[X]);
    J[Z][Z] -= mass * (r[X] * r[X] + r[Y] * r[Y]);
    J[X][Y] = J[Y][X] += mass * r[X] * r[Y];
    J[Y][Z] = J[Z][Y] += mass * r[Y] * r[Z];
    J[Z][X] = J[X][Z] += mass * r[Z] * r[X];

    // The shape is written only after both checks have passed, which keeps it unchanged on
    // failure.
    shape->mass = mass;
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++) shape->inertia(row, column) = J[row][column];
    }
    return 0;
}

// The first bad read or count clears ok, which stops the loops, and both outcomes reach the single
// fclose. A failure can leave the record partly filled.
int readPolyhedron(const char *path, slPolyhedron *poly) {
    FILE *file = std::fopen(path, "r");
    if (!file) {
        slMessage(MSG_ALWAYS, "i/o error\n");
        return -1;
    }
    bool ok = std::fscanf(file, "%d", &poly->numVerts) == 1 && poly->numVerts >= 0 &&
              poly->numVerts <= kPolyhedronMaxVertices;
    if (ok) slMessage(MSG_ALWAYS, "Reading in %d vertices\n", poly->numVerts);
    for (int i = 0; ok && i < poly->numVerts; i++) {
        ok =
            std::fscanf(file, "%lf %lf %lf", &poly->verts[i][X], &poly->verts[i][Y], &poly->verts[i][Z]) == 3;
    }
    ok = ok && std::fscanf(file, "%d", &poly->numFaces) == 1 && poly->numFaces >= 0 &&
         poly->numFaces <= kPolyhedronMaxFaces;
    if (ok) slMessage(MSG_ALWAYS, "Reading in %d faces\n", poly->numFaces);
    for (int i = 0; ok && i < poly->numFaces; i++) {
        slPolyhedronFace &f = poly->faces[i];
        f.poly = poly;
        // At least three vertices are required because the normal below is taken from the first
        // three.
        ok = std::fscanf(file, "%d", &f.numVerts) == 1 && f.numVerts >= 3 &&
             f.numVerts <= kPolyhedronMaxFaceVertices;
        for (int j = 0; ok && j < f.numVerts; j++) {
            // The range check must come before the index is used to fetch a vertex.
            ok = std::fscanf(file, "%d", &f.verts[j]) == 1 && f.verts[j] >= 0 && f.verts[j] < poly->numVerts;
        }
        if (!ok) break;
        // The normal from the first three vertices, as the method's reader does.
        const double *a = poly->verts[f.verts[0]], *b = poly->verts[f.verts[1]], *c = poly->verts[f.verts[2]];
        slVector ab = {b[X] - a[X], b[Y] - a[Y], b[Z] - a[Z]}, bc = {c[X] - b[X], c[Y] - b[Y], c[Z] - b[Z]},
                 n;
        // The cross product points outwards when the vertices run counter-clockwise seen from
        // outside. The first three must not lie on one line, or it has no direction.
        slVectorCross(&ab, &bc, &n);
        slVectorNormalize(&n);
        f.norm[X] = n.x;
        f.norm[Y] = n.y;
        f.norm[Z] = n.z;
        f.w = -(n.x * a[X] + n.y * a[Y] + n.z * a[Z]);
    }
    std::fclose(file);
    if (!ok) {
        slMessage(MSG_ALWAYS, "i/o error\n");
        return -1;
    }
    return 0;
}
