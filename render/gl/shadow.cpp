// Stencil shadow volumes: each shape's silhouette swept away from the light
// is counted into the stencil buffer (depth-pass: front faces add, back faces
// take away), and the lit colours are drawn only where the count is zero.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/gl/glInternal.h"

namespace {

// Scales the point about the shape's own origin before rotating and moving it, so the volume
// stands slightly outside the surface: a local (1, 0, 0) becomes (1.01, 0, 0).
void toWorld(const slPosition *position, const slVector &local, slVector *out) {
    slVector scaled;
    slVectorMul(&local, 1.01, &scaled);
    slVectorXform(&position->rotation, &scaled, out);
    slVectorAdd(out, &position->location, out);
}

void vertex(const slVector &v) {
    glVertex3d(v.x, v.y, v.z);
}

int edgeIndexInFace(const slFace *face, const slFeature *edge) {
    for (size_t i = 0; i < face->edges.size(); ++i)
        if (face->edges[i] == edge) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Finds the edges between a face turned to the light and one turned away, and draws a quad from
// each along the light direction. The light position is used as a direction, the same for every
// point, so a zero vector gives no volume.
void slShadowVolumeForShape(const slCamera *camera, const slShape *shape, const slPosition *position) {
    if (shape->type == ST_SPHERE) {
        slShadowVolumeForSphere(camera, shape, position);
        return;
    }
    slVector light = camera->lightPosition;
    if (slVectorLength(&light) == 0) return;
    slVectorNormalize(&light);
    const slVector &far = camera->lightPosition;
    glBegin(GL_QUADS);
    for (const slFeature *feature : shape->features) {
        if (feature->type != FT_EDGE) continue;
        const slEdge *edge = feature->edge();
        if (!edge->faces[0] || !edge->faces[1]) continue;
        slVector n1, n2;
        // Normals are only rotated; the location does not change a direction.
        slVectorXform(&position->rotation, &edge->faces[0]->face()->plane.normal, &n1);
        slVectorXform(&position->rotation, &edge->faces[1]->face()->plane.normal, &n2);
        const double a = slVectorDot(&n1, &light), b = slVectorDot(&n2, &light);
        // An edge counts when its faces lie on opposite sides, or when one is edge-on and the
        // other lit. For a cube lit straight from above, the top has a = 1, the sides 0 and the
        // bottom -1: the four top edges are taken, the four bottom ones and the upright ones are
        // not, so the outline is drawn once.
        if (!(a * b < 0 || (a * b == 0 && a + b > 0))) continue;
        // The order follows the face that faces the light, so every quad of
        // the volume winds the same way.
        const slFace *lit = (a > 0 ? edge->faces[0] : edge->faces[1])->face();
        const int at = edgeIndexInFace(lit, feature);
        const slFeature *first = edge->points[0], *second = edge->points[1];
        // Tells whether the lit face lists the edge from its first point. If so, q is the first
        // point and p the second; otherwise they swap.
        const bool forward = at >= 0 && lit->points[static_cast<size_t>(at)] == first;
        slVector p, q;
        toWorld(position, (forward ? second : first)->point()->vertex, &p);
        toWorld(position, (forward ? first : second)->point()->vertex, &q);
        slVector farP, farQ;
        // Sweeps away from the light by subtracting its position: with the light at (0, 10, 0),
        // the point (1, 2, 0) goes to (1, -8, 0).
        slVectorSub(&p, &far, &farP);
        slVectorSub(&q, &far, &farQ);
        vertex(q);
        vertex(farQ);
        vertex(farP);
        vertex(p);
    }
    glEnd();
}

int slShadowVolumeSphereSegments(double radius) {
    // A radius of 1 gives 5, raised to 10; a radius of 3 gives 15; from 6 up the count stays at
    // 30.
    return std::clamp(static_cast<int>(radius * 5), 10, 30);
}

// A sphere has no edges to test, so its outline is a ring around the centre, square to the light.
// The ring's sides are swept away from the light and its lit end is closed by a polygon.
void slShadowVolumeForSphere(const slCamera *camera, const slShape *shape, const slPosition *position) {
    slVector direction = camera->lightPosition;
    if (slVectorLength(&direction) == 0) return;
    slVectorNormalize(&direction);
    slVector far;
    slVectorMul(&camera->lightPosition, 100, &far);
    // Two vectors across the light direction, from the axis it is least
    // aligned with.
    const slVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const slVector *least = &axes[0];
    for (const slVector &axis : axes)
        if (std::fabs(slVectorDot(&axis, &direction)) < std::fabs(slVectorDot(least, &direction)))
            least = &axis;
    slVector u, v;
    slVectorCross(&direction, least, &u);
    slVectorNormalize(&u);
    // Needs no normalizing, as direction and u are perpendicular unit vectors. Seen from the
    // light, the ring from u towards v runs counterclockwise, which makes the cap and the side
    // quads front-facing on the outside.
    slVectorCross(&direction, &u, &v);
    const int n = slShadowVolumeSphereSegments(shape->radius);
    // The extra point repeats the first at a full turn, so the last quad closes the ring without
    // wrapping the index. The cap leaves it out.
    std::vector<slVector> ring(static_cast<size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        // The factor 1.05 makes up for the flat segments: with 10 of them, the middle of each lies
        // at 1.05 * cos(18 degrees), about 0.999 of the radius.
        const double angle = 2 * std::numbers::pi * k / n, r = 1.05 * shape->radius;
        slVector &point = ring[static_cast<size_t>(k)];
        point = {position->location.x + r * (std::cos(angle) * u.x + std::sin(angle) * v.x),
                 position->location.y + r * (std::cos(angle) * u.y + std::sin(angle) * v.y),
                 position->location.z + r * (std::cos(angle) * u.z + std::sin(angle) * v.z)};
    }
    glBegin(GL_QUADS);
    for (int k = 0; k < n; ++k) {
        const slVector &a = ring[static_cast<size_t>(k)], &b = ring[static_cast<size_t>(k) + 1];
        slVector farA, farB;
        slVectorSub(&a, &far, &farA);
        slVectorSub(&b, &far, &farB);
        vertex(a);
        vertex(farA);
        vertex(farB);
        vertex(b);
    }
    glEnd();
    glBegin(GL_POLYGON);
    for (int k = 0; k < n; ++k) vertex(ring[static_cast<size_t>(k)]);
    glEnd();
}

// Needs the scene's depths already in the depth buffer, since the volumes are tested against them
// without writing any. A surface inside one volume has its front face before it and its back face
// behind, so it counts 1; a surface beyond the volume counts 1 - 1 = 0 and is lit.
void slRenderShadowVolume(slWorld *world, slCamera *camera) {
    const unsigned volumes =
        DM_SHADOW_VOLUMES | DM_NO_STENCIL | DM_NO_REFLECT | DM_NO_LIGHTING | DM_NO_TERRAIN;
    glClear(GL_STENCIL_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
    glEnable(GL_CULL_FACE);

    // Front faces are added first because GL_DECR stops at zero: taking away first would lose
    // those steps and leave lit pixels with a count.
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glCullFace(GL_BACK);
    slRenderObjects(world, camera, false, volumes);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    glCullFace(GL_FRONT);
    slRenderObjects(world, camera, false, volumes);

    slDrawLights(camera, false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glCullFace(GL_BACK);
    // The objects are drawn again at the depths they already have, which GL_LESS would reject.
    glDepthFunc(GL_LEQUAL);
    // The counts must stay unchanged from here on, as the lit and the shadowed passes both test
    // them.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_EQUAL, 0, 0xFFFFFFFF);
    slRenderObjects(world, camera, false, DM_OPAQUE_ONLY | DM_NO_STENCIL | DM_NO_REFLECT);
    slRenderObjects(world, camera, false, DM_TRANSLUCENT_ONLY | DM_NO_STENCIL | DM_NO_REFLECT);
    slRenderBillboards(world, camera, 0);

    // Now the shadowed pixels. Opaque objects are not drawn again here, so these pixels keep their
    // earlier colour beneath the billboards and translucent objects.
    glStencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFF);
    slRenderBillboards(world, camera, 0);
    slDrawLights(camera, true);
    slRenderObjects(world, camera, false, DM_TRANSLUCENT_ONLY | DM_NO_STENCIL | DM_NO_REFLECT);

    glDepthFunc(GL_LESS);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_LIGHTING);
}
