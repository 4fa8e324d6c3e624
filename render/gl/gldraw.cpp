// The world as a camera sees it: one frame of stationary objects (compiled
// once into a display list), multibodies, terrains, billboards, patch grids,
// lines, labels and overlay texts, with fog, motion blur, a background
// texture, a mirror reflection and shadows; and picking in selection mode.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "render/gl/glInternal.h"
#include "render/texture.h"
#include "sim/multibody.h"
#include "sim/patch.h"
#include "sim/terrain.h"
#include "util/error.h"
#include "util/list.h"

namespace {

// Process-wide drawing state: the reflection alpha, the unit cube and the
// scroll of the background.
double gReflectionAlpha = 0.75;
// Zero means the cube has not been compiled. initState builds it once, and a recompiling frame
// refills the same list name instead of asking for another.
GLuint gCubeList = 0;
// These sums grow each time drawBackground draws, whichever camera it draws for, so the scroll
// speed is per drawn frame and not per second.
double gBackgroundOffsetX = 0, gBackgroundOffsetY = 0;
// Set while the stationary display list is being compiled: display lists do
// not nest, so a shape without a list of its own is drawn into it directly.
bool gCompiling = false;

// The vertical angle in degrees. Both the picture and the pick in slGLSelect use it; if the two
// differed, a click would land beside the object it shows.
constexpr double kFieldOfView = 40.0;
constexpr double kNear = 0.01;

// The textures of a world uploaded so far, by texture number.
struct WorldTextures {
    // The index is the world's texture number. An entry is 0 where the upload raised an error,
    // which callers treat as no texture.
    std::vector<GLuint> names;
};
// Keyed by the world's address, so slReleaseWorldTextures has to run before a world goes away;
// otherwise another world at the same address would inherit these names.
std::unordered_map<const slWorld *, WorldTextures> gWorldTextures;

// The cube runs from 0 to 1 on each axis, not around its centre, so drawPatches can translate to a
// cell's low corner and scale by the cell's size. The strip's ten vertices make the four sides,
// and the quads add top and bottom, wound outwards for back-face culling.
void compileCube() {
    if (!gCubeList) gCubeList = glGenLists(1);
    glNewList(gCubeList, GL_COMPILE);
    glBegin(GL_QUAD_STRIP);
    glNormal3f(0, 0, -1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 1, 0);
    glVertex3f(1, 0, 0);
    glVertex3f(1, 1, 0);
    glNormal3f(1, 0, 0);
    glVertex3f(1, 0, 1);
    glVertex3f(1, 1, 1);
    glNormal3f(0, 0, 1);
    glVertex3f(0, 0, 1);
    glVertex3f(0, 1, 1);
    glNormal3f(-1, 0, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(0, 1, 0);
    glVertex3f(0, 1, 1);
    glVertex3f(1, 1, 1);
    glVertex3f(1, 1, 0);
    glNormal3f(0, -1, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(1, 0, 0);
    glVertex3f(1, 0, 1);
    glVertex3f(0, 0, 1);
    glEnd();
    glEndList();
}

// The fixed state every frame starts from.
void initState() {
    // Ordinary alpha blending is the resting state. Code that picks another blend function puts
    // this one back, because later passes just enable GL_BLEND and rely on it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glLineWidth(2);
    // A negative offset pulls filled polygons towards the viewer. It has no effect until
    // GL_POLYGON_OFFSET_FILL is enabled; planarShadowPass does that without setting values of its
    // own, so whoever changes the offset must restore these numbers.
    glPolygonOffset(-4, -1);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // With this, glColor sets the ambient and diffuse material, which is why lit shapes need
    // nothing more than color() for their colour. The tracked faces are chosen before the enable,
    // so the current colour does not first leak into another material property.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // Rows are tightly packed. With the default alignment of 4, a three-byte-per-pixel image whose
    // width is not a multiple of 4 would be read skewed.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    slClearErrors("init");
    if (!gCubeList) compileCube();
}

void color(const slVector &c, double alpha) {
    glColor4d(c.x, c.y, c.z, alpha);
}

// ---- shape geometry ----

double facePerimeter(const slFace *face) {
    double perimeter = 0;
    for (int i = 0; i < face->edgeCount; ++i) {
        const slVector &a = face->points[static_cast<size_t>(i)]->point()->vertex;
        const slVector &b = face->points[static_cast<size_t>((i + 1) % face->edgeCount)]->point()->vertex;
        perimeter += slVectorDist(&a, &b);
    }
    return perimeter;
}

// The texture is projected straight down the y axis and repeats every `scale` units: at scale 10,
// x = 25 gives coordinate 2.5. The scale must not be zero, which slRenderShape ensures before it
// gets here.
void texturedVertex(const slVector &v, double scale) {
    glTexCoord2d(v.x / scale, v.z / scale);
    glVertex3d(v.x, v.y, v.z);
}

double trianglePerimeter(const slVector &a, const slVector &b, const slVector &c) {
    return slVectorDist(&a, &b) + slVectorDist(&b, &c) + slVectorDist(&c, &a);
}

void midpoint(const slVector &a, const slVector &b, slVector *out) {
    *out = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

// Large triangles are split in four at their edge midpoints, so that
// per-vertex lighting looks smooth across big faces.
void breakdownTriangle(const slVector &a, const slVector &b, const slVector &c, int level, double scale) {
    // Each split halves the perimeter, so 1000 goes to 500, 250 and then 125, where it stops with
    // 64 triangles. The level limit caps a huge face at 256 pieces per starting triangle.
    if (level >= 4 || trianglePerimeter(a, b, c) < 200) {
        texturedVertex(a, scale);
        texturedVertex(b, scale);
        texturedVertex(c, scale);
        return;
    }
    slVector ab, bc, ca;
    midpoint(a, b, &ab);
    midpoint(b, c, &bc);
    midpoint(c, a, &ca);
    // All four pieces keep the winding of the parent triangle. Reversing one would make back-face
    // culling drop it and leave a hole.
    breakdownTriangle(a, ab, ca, level + 1, scale);
    breakdownTriangle(ab, b, bc, level + 1, scale);
    breakdownTriangle(ca, bc, c, level + 1, scale);
    breakdownTriangle(ab, bc, ca, level + 1, scale);
}

// Draws one face into the current list or straight to the screen. State changes made here are
// recorded in a shape's list, so the flags that count for a listed shape are those passed when it
// was compiled, not those of the frame replaying it.
void drawFace(const slFace *face, int faceMode, double scale, unsigned flags) {
    const bool stencil = (face->flags & FF_SHADOW_CATCHER) && !(flags & DM_NO_STENCIL);
    const bool reflect = (face->flags & FF_REFLECTIVE) && !(flags & DM_NO_REFLECT);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (reflect) {
        // The current colour is set outside the list, so the reflection alpha
        // comes in as the blend constant.
        glEnable(GL_BLEND);
        glBlendColor(0, 0, 0, static_cast<GLfloat>(gReflectionAlpha));
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    }
    // (The shininess is set once per shape, outside its list: a material
    // change per face makes the pipeline flush for every face.)
    glNormal3d(face->plane.normal.x, face->plane.normal.y, face->plane.normal.z);
    // Small faces go out as one polygon, which OpenGL requires to be convex. Larger ones are cut
    // up below so that lighting is computed at more points; any mode other than GL_POLYGON draws
    // just the outline.
    if (faceMode != GL_POLYGON || facePerimeter(face) < 30) {
        glBegin(faceMode == GL_POLYGON ? GL_POLYGON : GL_LINE_LOOP);
        for (slFeature *point : face->points) texturedVertex(point->point()->vertex, scale);
        glEnd();
    } else {
        // The mean of the corners serves as the hub of a triangle fan, and each edge is halved to
        // give better shaped triangles. A square of side 50 has perimeter 200 and becomes eight
        // triangles of perimeter about 85, none of which is split again.
        slVector centre = {0, 0, 0};
        for (slFeature *point : face->points) slVectorAdd(&centre, &point->point()->vertex, &centre);
        // The division cannot be by zero: a face with no edges has perimeter 0 and took the branch
        // above.
        slVectorMul(&centre, 1.0 / face->edgeCount, &centre);
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < face->edgeCount; ++i) {
            const slVector &a = face->points[static_cast<size_t>(i)]->point()->vertex;
            const slVector &b = face->points[static_cast<size_t>((i + 1) % face->edgeCount)]->point()->vertex;
            slVector half;
            midpoint(a, b, &half);
            breakdownTriangle(centre, a, half, 0, scale);
            breakdownTriangle(centre, half, b, 0, scale);
        }
        glEnd();
    }
    if (reflect) {
        glDisable(GL_BLEND);
        // The constant-alpha blending is for this face alone; what follows expects the function
        // set in initState.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (stencil) glDisable(GL_STENCIL_TEST);
}

// A sphere of latitude rings about z, outward normals, texture coordinates
// along longitude and latitude.
void drawSphere(double radius, bool lines, bool textured) {
    // One slice per unit of radius, but at least 16: radius 5 gives 16 slices, radius 40 gives 40.
    const int slices = std::max(16, static_cast<int>(radius)), stacks = slices;
    // Stack 0 is the pole at z = -1 and the last stack the pole at z = +1. The unit direction
    // doubles as the normal and is scaled by the radius for the vertex. glVertex comes last
    // because it captures the normal and texture coordinate set before it.
    auto point = [&](int slice, int stack) {
        const double phi = std::numbers::pi * stack / stacks, theta = 2 * std::numbers::pi * slice / slices;
        const double x = std::sin(phi) * std::cos(theta), y = std::sin(phi) * std::sin(theta),
                     z = -std::cos(phi);
        glNormal3d(x, y, z);
        if (textured) glTexCoord2d(static_cast<double>(slice) / slices, static_cast<double>(stack) / stacks);
        glVertex3d(radius * x, radius * y, radius * z);
    };
    if (lines) {
        // The poles are left out of the rings, where a loop would shrink to a point; the meridians
        // below do reach them.
        for (int stack = 1; stack < stacks; ++stack) {
            glBegin(GL_LINE_LOOP);
            for (int slice = 0; slice < slices; ++slice) point(slice, stack);
            glEnd();
        }
        for (int slice = 0; slice < slices; ++slice) {
            glBegin(GL_LINE_STRIP);
            for (int stack = 0; stack <= stacks; ++stack) point(slice, stack);
            glEnd();
        }
        return;
    }
    for (int stack = 0; stack < stacks; ++stack) {
        glBegin(GL_QUAD_STRIP);
        // Going up to and including `slices` repeats the first meridian with texture coordinate 1
        // instead of 0. This closes the sphere without squeezing the whole texture backwards into
        // the last slice. The upper point comes first so that the quads face outwards.
        for (int slice = 0; slice <= slices; ++slice) {
            point(slice, stack + 1);
            point(slice, stack);
        }
        glEnd();
    }
}

// Draws in whatever colour, scale and depth state the caller has set, and sends neither normals
// nor texture coordinates. A shape without face features yields nothing.
void faceOutlines(const slShape *shape) {
    for (slFeature *feature : shape->features) {
        if (feature->type != FT_FACE) continue;
        glBegin(GL_LINE_LOOP);
        for (slFeature *point : feature->face()->points) {
            const slVector &v = point->point()->vertex;
            glVertex3d(v.x, v.y, v.z);
        }
        glEnd();
    }
}

// The list records the texture binding, face mode, texture scale and the state changes chosen by
// the flags. drawShape does not compare these with the values in use, so changing one of them
// takes effect once shape->recompile or DM_RECOMPILE forces a rebuild. The caller must not be
// compiling another list.
void compileShape(slWorld *world, slShape *shape, int faceMode, GLuint texture, double scale,
                  unsigned flags) {
    if (!shape->drawList) shape->drawList = static_cast<int>(glGenLists(1));
    glNewList(static_cast<GLuint>(shape->drawList), GL_COMPILE);
    slRenderShape(world, shape, faceMode, texture, scale, flags);
    glEndList();
    shape->recompile = 0;
}

// Runs under the object's own matrix, so the axes turn with it. They start at the shape's origin
// and end 0.02 past its maximum extent, with the letters 0.2 further out.
void drawAxis(const slShape *shape) {
    const double x = shape->max.x + 0.02, y = shape->max.y + 0.02;
    glBegin(GL_LINES);
    glVertex3d(0, 0, 0);
    glVertex3d(x, 0, 0);
    glVertex3d(0, 0, 0);
    glVertex3d(0, y, 0);
    glEnd();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    slDrawTextAt("x", {x + 0.2, 0, 0}, viewport);
    slDrawTextAt("y", {0, y + 0.2, 0}, viewport);
}

// The depth of a point in view coordinates (the billboards' sort key).
double viewDepth(const slVector &p) {
    // OpenGL stores matrices by column, so elements 2, 6, 10 and 14 form the third row, which
    // yields the z of a transformed point. The camera looks down negative z: a point 5 units ahead
    // gives -5. This must be read before the object's own matrix is applied, as drawShape does.
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    return m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
}

void drawShape(slWorld *world, slCamera *camera, slShape *shape, const slPosition &position,
               const slVector &c, int textureNumber, double textureScale, int textureMode,
               unsigned char drawFlags, unsigned flags, double bitmapRotation, double alpha) {
    // A sphere with a bitmap or lightmap is drawn as a camera-facing quad. The DM_BILLBOARDS pass
    // collects such spheres and draws nothing; other passes skip them unless DM_BITMAP_SPHERES
    // asks for solid geometry, as picking, outline and vision drawing do.
    const bool sprite = shape->type == ST_SPHERE && textureNumber >= 0 && textureMode != TM_TEXTURE;
    if (sprite) {
        if (flags & DM_BILLBOARDS) {
            slAddBillboard(camera, &c, &position.location, textureNumber, shape->radius, bitmapRotation,
                           alpha, (drawFlags & DO_BOUNDING_BOX) != 0, viewDepth(position.location),
                           textureMode);
            return;
        }
        if (!(flags & DM_BITMAP_SPHERES)) return;
    } else if (flags & DM_BILLBOARDS) {
        return;
    }
    // Only the geometry matters for a volume, so this leaves before colours, lists and matrices
    // are touched.
    if (flags & DM_SHADOW_VOLUMES) {
        slShadowVolumeForShape(camera, shape, &position);
        return;
    }

    // Bitmap and lightmap modes only apply to spheres.
    if (shape->type != ST_SPHERE && textureMode != TM_TEXTURE) textureNumber = -1;
    GLuint texture = sprite ? 0 : slTextureName(world, textureNumber);
    // Outline mode first lays down white surfaces that hide what lies behind them; the lines come
    // after the shape has been drawn.
    if (flags & DM_OUTLINE) {
        glColor4f(1, 1, 1, 0);
    } else if (!texture && !(flags & DM_NO_LIGHTING)) {
        glEnable(GL_LIGHTING);
        color(c, alpha);
        const GLfloat specular[4] = {0.2f, 0.2f, 0.2f, 0}, shininess = 90;
        glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    } else if (!texture) {
        if (!(flags & DM_NO_COLOUR)) color(c, alpha);
    } else if (!(flags & (DM_NO_TEXTURE | DM_BILLBOARDS | DM_OUTLINE))) {
        if (!(flags & DM_NO_LIGHTING)) glEnable(GL_LIGHTING);
        glEnable(GL_TEXTURE_2D);
        if (!(flags & DM_NO_COLOUR)) color(c, alpha);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else {
        // No colour is set here, so the one chosen by the pass stays in force, as the planar
        // shadow needs. Texturing is left disabled, so a texture binding recorded in an existing
        // list does not show.
        texture = 0;
    }

    // A fallback for a shape whose list is missing or stale while the stationary list is open.
    // Normally drawFrame has run a pass that compiled the shape lists just before, and the
    // stationary list then records calls to them.
    const bool direct = gCompiling && (!shape->drawList || shape->recompile);
    if (!direct && (!shape->drawList || shape->recompile || (flags & DM_RECOMPILE)))
        compileShape(world, shape, camera->faceMode, texture, textureScale, flags);

    glPushMatrix();
    slGLMultiplyPosition(position);
    auto callList = [&] {
        if (direct)
            slRenderShape(world, shape, camera->faceMode, texture, textureScale, flags);
        else
            glCallList(static_cast<GLuint>(shape->drawList));
    };
    callList();
    if (flags & DM_OUTLINE) {
        glDisable(GL_LIGHTING);
        glPushMatrix();
        // The second copy is slightly smaller and pushed away from the viewer, so its surface does
        // not fight with the lines drawn next. The offset is then set back to the values
        // planarShadowPass counts on.
        glScalef(0.99f, 0.99f, 0.99f);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 2);
        callList();
        glPolygonOffset(-4, -1);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPopMatrix();
        glColor4f(0, 0, 0, 0.5f);
        // The lines are tested against depth but do not write it, so they cannot hide one another.
        glDepthMask(GL_FALSE);
        // A sphere has no faces to outline: it is drawn whole in black and
        // then a little smaller in white, which leaves its rim.
        if (shape->type == ST_SPHERE) {
            // The sphere was already drawn at exactly this depth, and the default GL_LESS would
            // reject the black copy everywhere.
            glDepthFunc(GL_LEQUAL);
            callList();
            glDepthFunc(GL_LESS);
        } else
            faceOutlines(shape);
        glDepthMask(GL_TRUE);
        if (shape->type == ST_SPHERE) {
            glColor4f(1, 1, 1, 1);
            glDisable(GL_DEPTH_TEST);
            glScalef(0.96f, 0.96f, 0.96f);
            callList();
            glEnable(GL_DEPTH_TEST);
        }
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // The selection mark is the shape's face outlines, enlarged by a tenth. The scale is undone
    // afterwards because the axes drawn next share this matrix.
    if ((drawFlags & DO_BOUNDING_BOX) && !(flags & DM_NO_SELECTION)) {
        glColor4f(0, 0, 0, 0.5f);
        glScalef(1.1f, 1.1f, 1.1f);
        faceOutlines(shape);
        glScalef(1 / 1.1f, 1 / 1.1f, 1 / 1.1f);
    }
    if ((drawFlags & DO_AXIS) && !(flags & DM_NO_AXIS)) drawAxis(shape);
    glPopMatrix();
}

// ---- terrains ----

void terrainVertex(const slTerrain *terrain, int x, int z, bool textured) {
    const double h = terrain->height(x, z);
    // A flat terrain has range 0. Using 1 instead avoids dividing by zero and gives it the valley
    // colour throughout.
    const double range = terrain->heightRange > 0 ? terrain->heightRange : 1;
    // The share of the way from valley to peak: with minimum 2 and range 8, a height of 4 gives
    // 0.25, a quarter of the way to the peak colour. Clamping keeps colours valid when a height
    // lies outside the stored range.
    const double t = std::clamp((h - terrain->minHeight) / range, 0.0, 1.0);
    const slVector &valley = terrain->valleyColor, &peak = terrain->peakColor;
    glColor4d(valley.x + t * (peak.x - valley.x), valley.y + t * (peak.y - valley.y),
              valley.z + t * (peak.z - valley.z), 1);
    // Normals lie in one flat array, with x choosing the row of `side` entries and z the place
    // within it.
    const slVector &n = terrain->vertexNormals[static_cast<size_t>(x) * static_cast<size_t>(terrain->side) +
                                               static_cast<size_t>(z)];
    glNormal3d(n.x, n.y, n.z);
    // The texture repeats every 16 grid cells, whatever the terrain's scale.
    if (textured) glTexCoord2d(x / 16.0, z / 16.0);
    const slVector p = slTerrainPoint(terrain, x, z);
    glVertex3d(p.x, p.y, p.z);
}

// Unlike a shape's list, the terrain's list holds just vertices, with lighting and texture set
// outside it. Whether texture coordinates were recorded still depends on there being a texture at
// compile time.
void drawTerrain(slWorld *world, slWorldObject *object, unsigned flags) {
    auto *terrain = static_cast<slTerrain *>(object->data);
    if (!terrain->initialized) slTerrainInitialize(terrain);
    const GLuint texture = (flags & DM_NO_TEXTURE) ? 0 : slTextureName(world, object->texture);
    if (!(flags & DM_NO_LIGHTING)) {
        glEnable(GL_LIGHTING);
        // The ground may be seen from below, so culling is off and the underside is lit with
        // reversed normals. Both settings are put back at the end because the solid shapes rely on
        // culling.
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    }
    glDisable(GL_CULL_FACE);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    const bool stale = !terrain->drawList || terrain->recompile || (flags & DM_RECOMPILE);
    auto strips = [&] {
        // Each strip joins grid row x to row x + 1, so there is one strip fewer than rows: a side
        // of 3 gives two strips of six vertices, eight triangles in all.
        for (int x = 0; x + 1 < terrain->side; ++x) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int z = 0; z < terrain->side; ++z) {
                terrainVertex(terrain, x, z, texture != 0);
                terrainVertex(terrain, x + 1, z, texture != 0);
            }
            glEnd();
        }
    };
    if (gCompiling && stale) {
        strips();  // lists do not nest: straight into the list being compiled
    } else {
        if (stale) {
            if (!terrain->drawList) terrain->drawList = static_cast<int>(glGenLists(1));
            glNewList(static_cast<GLuint>(terrain->drawList), GL_COMPILE);
            strips();
            glEndList();
            // drawFrame rebuilds the stationary list while it finds this flag set on a terrain, so
            // clearing it here is what ends the rebuilding.
            terrain->recompile = 0;
        }
        glCallList(static_cast<GLuint>(terrain->drawList));
    }
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glDisable(GL_LIGHTING);
}

// ---- scene parts ----

void drawFog(const slWorld *world) {
    glEnable(GL_FOG);
    // Linear fog grows from none at fogStart to full at fogEnd: with 10 and 50, a point at
    // distance 30 is half fogged. The two distances must differ.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, static_cast<GLfloat>(world->fogStart));
    glFogf(GL_FOG_END, static_cast<GLfloat>(world->fogEnd));
    glFogf(GL_FOG_DENSITY, static_cast<GLfloat>(world->fogIntensity));
    const GLfloat fogColor[4] = {static_cast<GLfloat>(world->fogColor.x),
                                 static_cast<GLfloat>(world->fogColor.y),
                                 static_cast<GLfloat>(world->fogColor.z), 1};
    glFogfv(GL_FOG_COLOR, fogColor);
    glHint(GL_FOG_HINT, GL_NICEST);
}

// Expects an identity projection, so that the quad from -1 to 1 fills the viewport exactly. With
// the depth test off it leaves no depth behind, and whatever is drawn later covers it.
void drawBackground(slWorld *world, const slCamera *camera) {
    const GLuint texture = slTextureName(world, world->backgroundTexture);
    if (!texture) return;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    const slVector &c = world->backgroundTextureColor;
    color(c, 1);
    if (world->backgroundIsImage) {
        const GLfloat white[4] = {1, 1, 1, 1};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    } else {
        // The fragment colour and the environment colour are both c, so GL_BLEND yields c whatever
        // the texel's colour. The texture's alpha then decides how strongly that colour covers the
        // cleared background.
        const GLfloat environment[4] = {static_cast<GLfloat>(c.x), static_cast<GLfloat>(c.y),
                                        static_cast<GLfloat>(c.z), 1};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, environment);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    }
    gBackgroundOffsetX += camera->backgroundScrollX;
    gBackgroundOffsetY += camera->backgroundScrollY;
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    // The camera's rotation slides the texture so that the backdrop appears to stand still in the
    // world: ry = 0.5 shifts it by -0.8. Offsets beyond 1 are harmless because the textures are
    // uploaded with GL_REPEAT.
    glTranslated(gBackgroundOffsetX - 1.6 * camera->ry, 1.6 * camera->rx - gBackgroundOffsetY, 0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDepthRange(1, 0.9);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, -0.1f);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, -0.1f);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, -0.1f);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, -0.1f);
    glEnd();
    glDepthRange(0, 1);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Shapes and billboards expect texture times colour, so the environment mode goes back to
    // GL_MODULATE.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

void clearFrame(const slWorld *world, const slCamera *camera) {
    // Without blur the old picture is wiped. With blur it stays, and a translucent sheet of
    // background colour is laid over it, so earlier frames fade step by step.
    if (!camera->blur) {
        if (camera->drawForVision) glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    slPerspective(kFieldOfView, camera->aspect, kNear, camera->zClip);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // The sheet's strength: blurFactor 0 covers half of the old picture per frame, 0.8 covers a
    // tenth and leaves long trails, and 1 covers nothing.
    color(world->backgroundColor, 0.5 - 0.5 * camera->blurFactor);
    glBegin(GL_QUADS);
    // At distance 3 the 40 degree view is about 1.1 high each way, so this quad overfills the
    // window up to an aspect ratio of about 4.5.
    glVertex3f(-5, -4, -3);
    glVertex3f(5, -4, -3);
    glVertex3f(5, 4, -3);
    glVertex3f(-5, 4, -3);
    glEnd();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    // The colour buffer keeps the blurred picture, but depth and stencil must start fresh or the
    // last frame's objects would hide this frame's.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void renderLines(slWorld *world) {
    glLineWidth(1.2f);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    for (slWorldObject *object : world->objects) {
        if (!object || (object->drawFlags & DO_INVISIBLE)) continue;
        const slVector *from = slWorldObjectLocation(object);
        if (!from) continue;
        if ((object->drawFlags & DO_NEIGHBOR_LINES) && object->neighbors) {
            glColor4f(0, 0, 0, 0.5f);
            glBegin(GL_LINES);
            for (int i = 0; i < object->neighbors->count; ++i) {
                auto *neighbor = static_cast<slWorldObject *>(object->neighbors->data[i]);
                const slVector *to = neighbor ? slWorldObjectLocation(neighbor) : nullptr;
                // Both ends are sent together or not at all. A single stray vertex would pair up
                // with the next line's start and shift the lines after it.
                if (!to) continue;
                glVertex3d(from->x, from->y, from->z);
                glVertex3d(to->x, to->y, to->z);
            }
            glEnd();
        }
        for (slList *cell = object->lines; cell; cell = cell->next) {
            auto *line = static_cast<slObjectLine *>(cell->data);
            const slVector *to = line->target ? slWorldObjectLocation(line->target) : nullptr;
            if (!to) continue;
            // OpenGL's stipple pattern has 16 bits. A pattern with none of them set would draw
            // nothing, so here it means a solid line.
            if (line->stipple & 0xFFFF) {
                glEnable(GL_LINE_STIPPLE);
                glLineStipple(1, static_cast<GLushort>(line->stipple & 0xFFFF));
            }
            color(line->color, 0.8);
            glBegin(GL_LINES);
            glVertex3d(from->x, from->y, from->z);
            glVertex3d(to->x, to->y, to->z);
            glEnd();
            glDisable(GL_LINE_STIPPLE);
        }
    }
    glDisable(GL_BLEND);
    glLineWidth(2);
}

void renderLabels(slWorld *world) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Labels are written over everything, even when their object is hidden. This has to run while
    // the camera's view matrix is still in place, since the positions passed on are world
    // coordinates.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glColor4f(0, 0, 0, 1);
    for (slWorldObject *object : world->objects) {
        if (!object || object->type != WO_MULTIBODY) continue;
        auto *multibody = static_cast<slMultibody *>(object->data);
        if (!multibody || !multibody->label || !multibody->root) continue;
        slDrawTextAt(multibody->label, multibody->root->position.location, viewport);
    }
    glEnable(GL_DEPTH_TEST);
}

// Cells from both ends of an axis towards the eye's cell, the far ones first.
std::vector<int> farToNear(int count, int eyeIndex) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(count));
    // An eye outside the grid is moved to just past its edge, which makes the order run in one
    // direction: 3 cells with the eye at -1 give 2, 1, 0.
    eyeIndex = std::clamp(eyeIndex, -1, count);
    int low = 0, high = count - 1;
    while (low <= high) {
        // Takes whichever end lies farther from the eye's cell. With 5 cells and the eye in cell 3
        // the order is 0, 1, 2, 4, 3, so the eye's own cell comes last.
        const bool lowFarther = (eyeIndex - low) >= (high - eyeIndex);
        order.push_back(lowFarther ? low++ : high--);
    }
    return order;
}

// The translucent cells are blended, and blending needs the far ones drawn first. For an
// axis-aligned grid it is enough to order each axis by itself and nest the loops, with no sorting
// of single patches.
void drawPatches(const slPatchGrid *grid, const slVector &eye) {
    const slVector &size = grid->patchSize, &start = grid->startPosition;
    // Flooring matters for an eye just before the grid: -0.5 cells becomes -1, where a plain cast
    // would give 0 and place it inside. A cell size of zero maps to index 0 instead of dividing by
    // zero.
    auto index = [](double e, double s, double d) {
        return d > 0 ? static_cast<int>(std::floor((e - s) / d)) : 0;
    };
    const std::vector<int> xs = farToNear(grid->xCount, index(eye.x, start.x, size.x));
    const std::vector<int> ys = farToNear(grid->yCount, index(eye.y, start.y, size.y));
    const std::vector<int> zs = farToNear(grid->zCount, index(eye.z, start.z, size.z));
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    for (int z : zs)
        for (int y : ys)
            for (int x : xs) {
                const slPatch &patch =
                    grid->patches[static_cast<size_t>(z)][static_cast<size_t>(y)][static_cast<size_t>(x)];
                // A fully transparent patch would add no colour but would still write depth and
                // hide things drawn later.
                if (patch.transparency == 1.0f) continue;
                glPushMatrix();
                glTranslated(start.x + x * size.x, start.y + y * size.y, start.z + z * size.z);
                glScaled(size.x, size.y, size.z);
                color(patch.color, 1 - patch.transparency);
                glCallList(gCubeList);
                glPopMatrix();
            }
    glDisable(GL_BLEND);
}

// Marks the shadow-catching plane in the stencil buffer.
void stencilFloor(const slCamera *camera) {
    // Every fragment that reaches the stencil test writes 1, whatever its depth. Colour is masked,
    // and with the depth test off no depth is written either, so this pass changes the stencil
    // buffer alone.
    glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glCallList(camera->stationaryList);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void reflectionPass(slWorld *world, slCamera *camera) {
    glPushMatrix();
    // Together with the flip below this maps y to 2h - y, where h is the height of the plane: with
    // h = 1, a point at 3 lands at -1. Only the height is used, so the mirror is taken to be
    // horizontal.
    glTranslated(0, 2 * camera->shadowPlane.vertex.y, 0);
    glScaled(1, -1, 1);
    // OpenGL transforms a light's position by the matrix current when it is set. Setting it again
    // here mirrors the light with the objects, and the call after the matrix is popped puts it
    // back.
    slDrawLights(camera, false);
    // Mirroring turns clockwise into counter-clockwise, so the faces to drop are now the front
    // ones.
    glCullFace(GL_FRONT);
    glEnable(GL_NORMALIZE);
    glEnable(GL_STENCIL_TEST);
    // Limits the reflection to marked pixels; without the test, mirrored objects would show beyond
    // the edge of the floor.
    glStencilFunc(GL_EQUAL, 1, 0xFFFFFFFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    slRenderObjects(
        world, camera, false,
        DM_COMPILE | DM_MIRRORED | DM_NO_AXIS | DM_NO_SELECTION | DM_NO_TERRAIN | DM_NO_STATIONARY);
    slRenderBillboards(world, camera, 0);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_NORMALIZE);
    glCullFace(GL_BACK);
    glPopMatrix();
    slDrawLights(camera, false);
}

// Objects flattened onto the shadow plane along the light, darkening each
// pixel of the catcher once.
void planarShadowPass(slWorld *world, slCamera *camera) {
    const slPlane &plane = camera->shadowPlane;
    // The plane as four coefficients, so that the product with a homogeneous point is zero exactly
    // when the point lies on the plane.
    const double p[4] = {plane.normal.x, plane.normal.y, plane.normal.z,
                         -slVectorDot(&plane.normal, &plane.vertex)};
    const double l[4] = {camera->lightPosition.x, camera->lightPosition.y, camera->lightPosition.z, 1};
    const double dot = p[0] * l[0] + p[1] * l[1] + p[2] * l[2] + p[3] * l[3];
    GLfloat m[16];
    // Builds dot * I - l * p, stored by column, which slides a point along its ray from the light
    // onto the plane. For the plane y = 0 and a light at (0, 10, 0), dot is 10 and the point (1,
    // 5, 0) becomes (10, 0, 0, 5), which is (2, 0, 0). Points already on the plane stay put.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            m[column * 4 + row] = static_cast<GLfloat>((row == column ? dot : 0) - l[row] * p[column]);
    glPushMatrix();
    glMultMatrixf(m);
    glEnable(GL_STENCIL_TEST);
    // The test passes where the stored value is above 0. All three outcomes then store 0, so
    // overlapping shadow polygons find the mark gone and do not darken the pixel twice.
    glStencilFunc(GL_LESS, 0, 0xFFFFFFFF);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_ZERO);
    // Uses the offset from initState to lift the shadow off the floor it lies in; the two would
    // otherwise flicker through each other.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    // This colour has to last through the whole pass, which is why DM_NO_COLOUR, DM_NO_TEXTURE and
    // DM_NO_LIGHTING are passed below.
    glColor4f(0, 0, 0, 0.2f);
    slRenderObjects(world, camera, false,
                    DM_COMPILE | DM_MIRRORED | DM_NO_COLOUR | DM_NO_AXIS | DM_NO_SELECTION | DM_NO_TEXTURE |
                        DM_NO_LIGHTING | DM_NO_TERRAIN | DM_NO_STATIONARY);
    // A billboard flattened onto the plane can end up facing either way, and culling would lose
    // some of the shadows.
    glDisable(GL_CULL_FACE);
    slRenderBillboards(world, camera, DM_NO_COLOUR | DM_NO_SELECTION);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_STENCIL_TEST);
    glPopMatrix();
}

// Expects an identity projection, so positions run from -1 to 1 across the viewport.
void renderText(slWorld *world, slCamera *camera) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // One screen pixel in these coordinates, which are 2 units wide: a 400 pixel viewport gives
    // 0.005.
    const double pixelX = 2.0 / camera->width, pixelY = 2.0 / camera->height;
    glColor4f(0, 0, 0, 1);
    char age[64];
    std::snprintf(age, sizeof age, "%.2f", world->age);
    slDrawText(age, 5.0 / camera->width - 1, 1 - 20.0 / camera->height, pixelX, pixelY);
    // Overlay texts: a cell as tall as the stroke font's capitals at this
    // scale (0.0005 per unit of a 119-unit-high font).
    const double cell = 119.05 * 0.0005 * camera->textScale / 7;
    glEnable(GL_BLEND);
    for (int slot = 0; slot < camera->textCount; ++slot) {
        const slCameraText &text = camera->texts[static_cast<size_t>(slot)];
        if (!text.text) continue;
        color(text.color, 0.9);
        // Never finer than the screen's pixels, where bitmap glyphs break up.
        slDrawText(text.text, text.x, text.y, std::max(cell / camera->aspect, pixelX),
                   std::max(cell, pixelY));
    }
    glDisable(GL_BLEND);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
}

void scissorFrame() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glColor4f(0, 0, 0, 1);
    glBegin(GL_LINE_LOOP);
    // Kept a little inside the edge so that the line's full width escapes the scissor.
    glVertex2f(-0.98f, -0.98f);
    glVertex2f(0.98f, -0.98f);
    glVertex2f(0.98f, 0.98f);
    glVertex2f(-0.98f, 0.98f);
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
}

// The frame; `frameBorder` draws the black frame of a scissored viewport.
void drawFrame(slWorld *world, slCamera *camera, int recompile, int renderMode, int crosshair, int scissor,
               bool frameBorder) {
    if (!world || !camera) return;
    initState();
    // camera->location is an offset from the point looked at, not a place in the world, so the eye
    // is the sum of the two.
    const slVector lookAt = slCameraLookAt(camera);
    slVector eye;
    slVectorAdd(&lookAt, &camera->location, &eye);
    unsigned flags = 0;

    glViewport(camera->originX, camera->originY, camera->width, camera->height);
    if (recompile) compileCube();
    if (scissor) {
        // glClear ignores the viewport but obeys the scissor, so this keeps a small view from
        // wiping the rest of the window.
        glEnable(GL_SCISSOR_TEST);
        glScissor(camera->originX, camera->originY, camera->width, camera->height);
        flags |= DM_NO_SELECTION | DM_NO_AXIS;
    }
    if (camera->drawOutline) {
        glClearColor(1, 1, 1, 0);
        flags |= DM_OUTLINE | DM_BITMAP_SPHERES;
    } else {
        glClearColor(static_cast<GLfloat>(world->backgroundColor.x),
                     static_cast<GLfloat>(world->backgroundColor.y),
                     static_cast<GLfloat>(world->backgroundColor.z), 1);
    }
    // Unlit drawing compiles unlit stationary objects: lighting switched on
    // inside the list with no light set would leave them in the dark.
    // (Changing drawLights marks the camera for recompilation.)
    if (!camera->drawLights) flags |= DM_NO_LIGHTING;
    // The billboards are collected afresh each frame, since their depth and axes depend on the
    // current view.
    camera->billboards.clear();
    // A pick leaves the camera's request pending, because no stationary list is rebuilt in
    // selection mode.
    if (renderMode == GL_RENDER && camera->recompile) {
        camera->recompile = 0;
        recompile = 1;
    }

    // Terrains are drawn from the stationary list too: one whose heights,
    // scale or place changed rebuilds it, whoever changed it.
    for (const slWorldObject *object : world->objects)
        if (object && object->type == WO_TERRAIN && object->data &&
            static_cast<slTerrain *>(object->data)->recompile)
            recompile = 1;
    if (renderMode == GL_RENDER && (!camera->stationaryList || recompile)) {
        // This pass exists to bring the lists of the single shapes and terrains up to date before
        // the stationary list is opened, since lists cannot be compiled inside one another. It
        // also draws, so colour is masked, and the depth it leaves is removed by clearFrame, which
        // therefore has to come afterwards.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        slRenderObjects(world, camera, false, flags | DM_RECOMPILE | DM_NO_STENCIL | DM_NO_LINKS);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (!camera->stationaryList) camera->stationaryList = glGenLists(1);
        glNewList(camera->stationaryList, GL_COMPILE);
        gCompiling = true;
        slRenderObjects(world, camera, false, flags | DM_COMPILE | DM_NO_LINKS);
        gCompiling = false;
        glEndList();
        slClearErrors("compiled stationary");
    }

    clearFrame(world, camera);

    // slGLSelect prepares its own projection with the pick matrix before it calls, so the reset
    // here is confined to normal rendering.
    if (renderMode == GL_RENDER) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (world->backgroundTexture != -1 && !(flags & DM_OUTLINE) && !camera->drawForVision)
            drawBackground(world, camera);
        slPerspective(kFieldOfView, camera->aspect, kNear, camera->zClip);
    }
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    slLookAt(eye, lookAt, {0, 1, 0});

    // Vision drawing stops early: it has no terrain, stationary objects, fog, billboards, shadows
    // or text, and textured spheres appear as plain solid ones.
    if (camera->drawForVision) {
        if (camera->drawLights) slDrawLights(camera, false);
        slRenderObjects(world, camera, false,
                        flags | DM_COMPILE | DM_BITMAP_SPHERES | DM_NO_TERRAIN | DM_NO_STATIONARY);
        renderLines(world);
        glPopMatrix();
        if (scissor) glDisable(GL_SCISSOR_TEST);
        return;
    }
    if (renderMode == GL_SELECT) {
        // Textured spheres are drawn as geometry so that they can be hit. Returning here keeps
        // lines, labels and texts out of the hit records.
        slRenderObjects(world, camera, true, flags | DM_COMPILE | DM_BITMAP_SPHERES);
        glPopMatrix();
        if (scissor) glDisable(GL_SCISSOR_TEST);
        return;
    }

    if (camera->drawFog && !(flags & DM_NO_FOG))
        drawFog(world);
    else
        glDisable(GL_FOG);
    if (!(flags & DM_BITMAP_SPHERES)) {
        GLdouble m[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        // The rows of a view rotation are the camera's right, up and backward directions in world
        // coordinates. slRenderBillboards spans its quads with the first two, which turns them
        // towards the viewer.
        camera->billboardX = {m[0], m[4], m[8]};
        camera->billboardY = {m[1], m[5], m[9]};
        camera->billboardZ = {m[2], m[6], m[10]};
        // Collects without drawing: in this mode drawShape either stores a billboard or returns.
        slRenderObjects(world, camera, false, flags | DM_BILLBOARDS | DM_NO_TERRAIN);
        slSortBillboards(camera);
    }

    if (camera->drawLights) {
        slDrawLights(camera, camera->drawShadowVolumes != 0);
        if (!camera->drawShadow && !camera->drawReflection)
            flags |= DM_NO_STENCIL | DM_NO_REFLECT;
        else
            stencilFloor(camera);
        if (camera->drawReflection && !(flags & DM_OUTLINE)) {
            gReflectionAlpha = camera->drawShadowVolumes ? 0.65 : 0.75;
            slVector toEye;
            slVectorSub(&eye, &camera->shadowPlane.vertex, &toEye);
            // The mirror is one-sided, so the pass is skipped when the eye is on or behind the
            // plane.
            if (slVectorDot(&camera->shadowPlane.normal, &toEye) > 0) {
                reflectionPass(world, camera);
                // reflectionPass ends by setting the light with full diffuse, while shadow volume
                // drawing needs it without at this point.
                if (camera->drawShadowVolumes) slDrawLights(camera, true);
            }
        }
    } else {
        glDisable(GL_LIGHTING);
        flags |= DM_NO_STENCIL | DM_NO_REFLECT | DM_NO_LIGHTING;
    }

    glColor4f(0, 0, 0, 0);
    // Blending must be on while the list is replayed, so that reflective faces let the mirrored
    // objects drawn beneath them show through.
    glEnable(GL_BLEND);
    glCallList(camera->stationaryList);
    glDisable(GL_BLEND);
    slClearErrors("drew stationary");

    // The rebuilding pass above left out the links, so their shapes get their fresh lists in the
    // passes from here on.
    if (recompile) flags |= DM_RECOMPILE;
    if (camera->drawLights && camera->drawShadow) {
        glEnable(GL_STENCIL_TEST);
        // Pixels covered by opaque objects lose their floor mark. Without this, planarShadowPass
        // would paint the floor's shadow over the objects standing in front of it.
        glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
        glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    }
    const int labels =
        slRenderObjects(world, camera, false, flags | DM_OPAQUE_ONLY | DM_NO_STATIONARY | DM_NO_TERRAIN);
    glDisable(GL_STENCIL_TEST);
    renderLines(world);
    slClearErrors("drew multibodies and lines");
    // Translucent objects follow the opaque ones and the lines, so that what lies behind them is
    // already there to blend with.
    if (!camera->drawShadowVolumes)
        slRenderObjects(world, camera, false, flags | DM_TRANSLUCENT_ONLY | DM_NO_STATIONARY | DM_NO_TERRAIN);

    if (!(flags & DM_BITMAP_SPHERES)) slRenderBillboards(world, camera, flags);
    for (const slPatchGrid *grid : world->patchGrids) drawPatches(grid, eye);

    if (camera->drawLights) {
        if (camera->drawShadowVolumes)
            slRenderShadowVolume(world, camera);
        else if (camera->drawShadow)
            planarShadowPass(world, camera);
    }
    if (labels) renderLabels(world);

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    if (camera->drawText) {
        renderText(world, camera);
        if (crosshair && !scissor) {
            glDisable(GL_DEPTH_TEST);
            glColor4f(0, 0, 0, 1);
            glPushMatrix();
            glLoadIdentity();
            slDrawText("+", -3.0 / camera->width, -4.0 / camera->height, 2.0 / camera->width,
                       2.0 / camera->height);
            glPopMatrix();
            glEnable(GL_DEPTH_TEST);
        }
    }
    if (scissor) {
        if (frameBorder) scissorFrame();
        glDisable(GL_SCISSOR_TEST);
    }
}

}  // namespace

void slGLMultiplyPosition(const slPosition &position) {
    // The rotation is stored by rows and OpenGL wants columns, hence the order 0, 3, 6. The result
    // is multiplied onto the current matrix, so the caller pushes and pops around it.
    const double *r = position.rotation.m;
    const GLdouble m[16] = {r[0],
                            r[3],
                            r[6],
                            0,
                            r[1],
                            r[4],
                            r[7],
                            0,
                            r[2],
                            r[5],
                            r[8],
                            0,
                            position.location.x,
                            position.location.y,
                            position.location.z,
                            1};
    glMultMatrixd(m);
}

// ---- matrices ----

void slPerspective(double fovyDegrees, double aspect, double nearPlane, double farPlane) {
    // Dividing by 360 halves the angle and converts it to radians in one step: 40 degrees gives 1
    // / tan(20 degrees), about 2.75.
    const double f = 1 / std::tan(fovyDegrees * std::numbers::pi / 360);
    // Listed by column. The -1 copies the distance ahead of the eye into w, and the depth terms
    // map the near plane to -1 and the far plane to +1. The near plane must be positive and differ
    // from the far one.
    const GLdouble m[16] = {f / aspect,
                            0,
                            0,
                            0,
                            0,
                            f,
                            0,
                            0,
                            0,
                            0,
                            (farPlane + nearPlane) / (nearPlane - farPlane),
                            -1,
                            0,
                            0,
                            2 * farPlane * nearPlane / (nearPlane - farPlane),
                            0};
    glMultMatrixd(m);
}

void slLookAt(const slVector &eye, const slVector &center, const slVector &up) {
    slVector forward, side, trueUp;
    slVectorSub(&center, &eye, &forward);
    // With the eye on the target there is no direction to normalize, so the view falls back to
    // looking along negative z.
    if (slVectorLength(&forward) == 0) forward = {0, 0, -1};
    slVectorNormalize(&forward);
    slVectorCross(&forward, &up, &side);
    if (slVectorLength(&side) == 0) {
        // Looking straight along the up vector: any side will do.
        const slVector other = {1, 0, 0};
        // Looking straight down, this gives the side (0, 0, 1) and hence the up direction (1, 0,
        // 0): the world's x axis points up the screen.
        slVectorCross(&forward, &other, &side);
    }
    slVectorNormalize(&side);
    slVectorCross(&side, &forward, &trueUp);
    // The rows are side, up and backward; forward is negated because OpenGL looks down negative z.
    // The translation is multiplied on last and therefore acts on points first, moving the eye to
    // the origin before the turn.
    const GLdouble m[16] = {side.x, trueUp.x, -forward.x, 0, side.y, trueUp.y, -forward.y, 0,
                            side.z, trueUp.z, -forward.z, 0, 0,      0,        0,          1};
    glMultMatrixd(m);
    glTranslated(-eye.x, -eye.y, -eye.z);
}

// Has to be applied before the perspective, so that it acts on the projected picture. It enlarges
// the small region around (x, y) to fill the view. In a 400 by 400 viewport, picking at x = 300
// with width 5 scales by 80 and shifts by -40, which brings that pixel from 0.5 to 0.
void slPickMatrix(double x, double y, double width, double height, const GLint viewport[4]) {
    glTranslated((viewport[2] - 2 * (x - viewport[0])) / width,
                 (viewport[3] - 2 * (y - viewport[1])) / height, 0);
    glScaled(viewport[2] / width, viewport[3] / height, 1);
}

// ---- textures ----

GLuint slTextureName(slWorld *world, int number) {
    // Numbers out of range, including the -1 used for no texture, give name 0.
    if (number < 0 || number >= slTextureCount(world)) return 0;
    const std::vector<slTexture> &textures = slWorldTextures(world);
    WorldTextures &uploaded = gWorldTextures[world];
    // Uploads whatever the world has gained since the last call, in order, so names and textures
    // stay in step. An upload changes the current binding, so callers bind the returned name
    // themselves.
    while (uploaded.names.size() < textures.size()) {
        const slTexture &texture = textures[uploaded.names.size()];
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, texture.format, texture.width, texture.height, 0,
                     static_cast<GLenum>(texture.format), GL_UNSIGNED_BYTE, texture.pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        if (slClearErrors("error adding texture")) {
            glDeleteTextures(1, &name);
            // The 0 is still stored: leaving it out would shift the number of each later texture,
            // and the failed one would be uploaded again on each call.
            name = 0;
        }
        uploaded.names.push_back(name);
    }
    return uploaded.names[static_cast<size_t>(number)];
}

// Deleting names needs the OpenGL context to be current. A world whose textures were never asked
// for has no entry and is left alone.
void slReleaseWorldTextures(slWorld *world) {
    auto found = gWorldTextures.find(world);
    if (found == gWorldTextures.end()) return;
    for (GLuint name : found->second.names)
        if (name) glDeleteTextures(1, &name);
    gWorldTextures.erase(found);
}

// ---- objects ----

void slRenderShape(slWorld *world, slShape *shape, int faceMode, GLuint texture, double textureScale,
                   unsigned flags) {
    if (texture && !(flags & DM_OUTLINE)) glBindTexture(GL_TEXTURE_2D, texture);
    // Texture coordinates are divided by this value, so zero and negative scales become 1.
    if (textureScale <= 0) textureScale = 1;
    (void)world;
    if (shape->type == ST_SPHERE) {
        drawSphere(shape->radius, faceMode != GL_POLYGON, texture != 0);
        return;
    }
    for (slFeature *feature : shape->features)
        if (feature->type == FT_FACE) drawFace(feature->face(), faceMode, textureScale, flags);
}

// The walk over the world that the passes share; the flags decide which kinds of object take part
// and how drawShape treats them. Returns how many of the multibodies visited carry a label, so
// that drawFrame can skip renderLabels when there are none.
int slRenderObjects(slWorld *world, slCamera *camera, bool selecting, unsigned flags) {
    int labels = 0;
    if (flags & DM_TRANSLUCENT_ONLY) glEnable(GL_BLEND);
    for (size_t i = 0; i < world->objects.size(); ++i) {
        slWorldObject *object = world->objects[i];
        if (!object || (object->drawFlags & DO_INVISIBLE)) continue;
        // Opaque means an alpha of exactly 1. The two tests are complements, so an object falls
        // into one of the two passes and not both.
        if ((flags & DM_OPAQUE_ONLY) && object->alpha != 1.0f) continue;
        if ((flags & DM_TRANSLUCENT_ONLY) && object->alpha == 1.0f) continue;
        // The name is the object's index in the world, which slGLSelect hands back to its caller.
        if (selecting) glLoadName(static_cast<GLuint>(i));
        if (object->type == WO_MULTIBODY && !(flags & DM_NO_LINKS)) {
            auto *multibody = static_cast<slMultibody *>(object->data);
            if (!multibody) continue;
            if (multibody->label) ++labels;
            for (slList *cell = multibody->links; cell; cell = cell->next) {
                auto *link = static_cast<slLink *>(cell->data);
                if (!link || !link->shape) continue;
                // A colour whose x is -1, or a texture of -1, means the link has none of its own
                // and takes the object's.
                const slVector &c = link->color.x != -1 ? link->color : object->color;
                const int texture = link->texture != -1 ? link->texture : object->texture;
                drawShape(world, camera, link->shape, link->position, c, texture, link->textureScale,
                          object->textureMode, object->drawFlags, flags, object->bitmapRotation,
                          object->alpha);
            }
        } else if (object->type == WO_STATIONARY && !(flags & DM_NO_STATIONARY)) {
            auto *stationary = static_cast<slStationary *>(object->data);
            if (!stationary || !stationary->shape) continue;
            drawShape(world, camera, stationary->shape, stationary->position, object->color, object->texture,
                      object->textureScale, object->textureMode, object->drawFlags, flags,
                      object->bitmapRotation, object->alpha);
        } else if (object->type == WO_TERRAIN &&
                   !(flags & (DM_NO_TERRAIN | DM_SHADOW_VOLUMES | DM_BILLBOARDS))) {
            if (object->data) drawTerrain(world, object, flags);
        }
    }
    if (flags & DM_TRANSLUCENT_ONLY) glDisable(GL_BLEND);
    return labels;
}

void slRenderBillboards(slWorld *world, slCamera *camera, unsigned flags) {
    if (camera->billboards.empty()) return;
    const slVector &right = camera->billboardX, &up = camera->billboardY;
    // Saves the switches, the blend function and the texture environment that the loop changes.
    // The depth mask is not in these groups, so it is set back by hand.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    if (!(flags & DM_NO_TEXTURE)) {
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
    }
    glDisable(GL_LIGHTING);
    // Billboards are tested against depth but do not write it; otherwise the transparent corners
    // of one quad would cut holes in those behind it.
    glDepthMask(GL_FALSE);
    // camera->location points from the target to the eye, so turning about it spins a bitmap in
    // the plane of the screen.
    slVector axis = camera->location;
    if (slVectorLength(&axis) > 0) slVectorNormalize(&axis);
    GLuint bound = 0;
    for (const slBillboard &billboard : camera->billboards) {
        // Lightmaps are added to what is already there, so overlapping ones grow brighter;
        // ordinary bitmaps are blended by alpha.
        if (billboard.flag == TM_LIGHTMAP)
            glBlendFunc(GL_ONE, GL_ONE);
        else
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        if (!(flags & DM_NO_COLOUR)) color(billboard.color, billboard.alpha);
        const GLuint texture = slTextureName(world, billboard.bitmap);
        if (texture != bound) {
            glBindTexture(GL_TEXTURE_2D, texture);
            bound = texture;
        }
        glPushMatrix();
        glTranslated(billboard.position.x, billboard.position.y, billboard.position.z);
        glRotated(billboard.rotation, axis.x, axis.y, axis.z);
        // The corners lie one unit right and up from the middle each way, so a sphere of radius 2
        // becomes a quad 4 units wide.
        glScaled(billboard.size, billboard.size, billboard.size);
        glBegin(GL_QUADS);
        glTexCoord2f(1, 1);
        glVertex3d(right.x + up.x, right.y + up.y, right.z + up.z);
        glTexCoord2f(0, 1);
        glVertex3d(up.x - right.x, up.y - right.y, up.z - right.z);
        glTexCoord2f(0, 0);
        glVertex3d(-right.x - up.x, -right.y - up.y, -right.z - up.z);
        glTexCoord2f(1, 0);
        glVertex3d(right.x - up.x, right.y - up.y, right.z - up.z);
        glEnd();
        if (billboard.selected && !(flags & DM_NO_SELECTION)) {
            glDisable(GL_TEXTURE_2D);
            glColor4f(0, 0, 0, 1);
            glScalef(1.1f, 1.1f, 1.1f);
            glBegin(GL_LINE_LOOP);
            glVertex3d(right.x + up.x, right.y + up.y, right.z + up.z);
            glVertex3d(up.x - right.x, up.y - right.y, up.z - right.z);
            glVertex3d(-right.x - up.x, -right.y - up.y, -right.z - up.z);
            glVertex3d(right.x - up.x, right.y - up.y, right.z - up.z);
            glEnd();
            if (!(flags & DM_NO_TEXTURE)) glEnable(GL_TEXTURE_2D);
        }
        glPopMatrix();
    }
    glDepthMask(GL_TRUE);
    glPopAttrib();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void slDrawLights(const slCamera *camera, bool noDiffuse) {
    glShadeModel(camera->drawSmooth ? GL_SMOOTH : GL_FLAT);
    const GLfloat black[4] = {0, 0, 0, 1};
    const GLfloat diffuse[4] = {static_cast<GLfloat>(camera->lightDiffuse.x),
                                static_cast<GLfloat>(camera->lightDiffuse.y),
                                static_cast<GLfloat>(camera->lightDiffuse.z), 1};
    const GLfloat ambient[4] = {static_cast<GLfloat>(camera->lightAmbient.x),
                                static_cast<GLfloat>(camera->lightAmbient.y),
                                static_cast<GLfloat>(camera->lightAmbient.z), 1};
    // The fourth component of 1 makes this a lamp at a place, not a direction. The position passes
    // through the current modelview matrix, so the camera's view must be set first.
    const GLfloat position[4] = {static_cast<GLfloat>(camera->lightPosition.x),
                                 static_cast<GLfloat>(camera->lightPosition.y),
                                 static_cast<GLfloat>(camera->lightPosition.z), 1};
    glEnable(GL_LIGHT0);
    // Brightness falls as 1 / (0.1 + 0.05 d): full at distance 18, half at 38, and above full
    // strength when nearer.
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.1f);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.05f);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, noDiffuse ? black : diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, ambient);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    // The light is prepared but lighting stays off; drawShape and drawTerrain switch it on for
    // themselves and off again.
    glDisable(GL_LIGHTING);
}

void slDrawWorld(slWorld *world, slCamera *camera, int recompile, int renderMode, int crosshair,
                 int scissor) {
    drawFrame(world, camera, recompile, renderMode, crosshair, scissor, true);
}

void slDrawWorldPlain(slWorld *world, slCamera *camera) {
    // Scissored and without a border, so the view fills its rectangle alone and carries no
    // crosshair, selection marks or axes.
    drawFrame(world, camera, 0, GL_RENDER, 0, 1, false);
}

int slGLSelect(slWorld *world, slCamera *camera, int x, int y) {
    // If the hits do not fit, glRenderMode returns -1, the loop below does not run and the result
    // is -1, as if nothing had been hit.
    std::vector<GLuint> buffer(512);
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    // glLoadName replaces the top of the name stack and fails on an empty one, so a placeholder
    // goes in first.
    glPushName(0);
    const GLint viewport[4] = {camera->originX, camera->originY, camera->width, camera->height};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The y passed in counts from the top and OpenGL counts from the bottom: at height 400, 30
    // becomes 370. The region of 5 by 5 pixels makes thin objects easier to hit.
    slPickMatrix(x, camera->height - y, 5, 5, viewport);
    slPerspective(kFieldOfView, camera->aspect, kNear, camera->zClip);
    slDrawWorld(world, camera, 0, GL_SELECT, 0, 0);
    const GLint hits = glRenderMode(GL_RENDER);
    int best = -1;
    GLuint nearest = 0xFFFFFFFF;
    size_t at = 0;
    // A record holds the number of names, the smallest and largest depth, and then the names. For
    // {1, near, far, 7} at position 0 the last name is at index 0 + 2 + 1 and the next record
    // starts at 4. The bounds checks stop a malformed count from reading past the buffer.
    for (GLint hit = 0; hit < hits && at + 3 <= buffer.size(); ++hit) {
        const GLuint names = buffer[at], minimum = buffer[at + 1];
        if (names > 0 && at + 3 + names <= buffer.size() && minimum < nearest) {
            nearest = minimum;
            best = static_cast<int>(buffer[at + 2 + names]);
        }
        at += 3 + names;
    }
    return best;
}

// Empties OpenGL's error queue, so that a later check does not report old errors as its own. Must
// not be called between glBegin and glEnd.
int slClearErrors(const char *text) {
    int count = 0;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        std::printf("%s: OpenGL error 0x%04x\n", text, error);
        // glGetError can keep returning an error, for instance without a current context, so the
        // loop gives up after 17 instead of hanging.
        if (++count > 16) break;
    }
    return count;
}
