// Shared by the drawing library's files: the drawing flags, the process-wide
// drawing state and the functions one file calls in another. Only the
// drawing library includes OpenGL.
#pragma once

#include <GL/gl.h>

#include "render/camera.h"
#include "sim/shape.h"
#include "sim/world.h"

struct slTerrain;
struct slPatchGrid;

// Drawing flags passed down the object drawing.
enum : unsigned {
    DM_NO_STATIONARY = 0x1,
    DM_NO_LINKS = 0x2,
    DM_NO_TERRAIN = 0x4,
    DM_NO_LIGHTING = 0x8,
    DM_NO_TEXTURE = 0x10,
    DM_NO_SELECTION = 0x20,
    DM_NO_AXIS = 0x40,
    DM_NO_COLOUR = 0x80,
    DM_NO_STENCIL = 0x100,
    DM_NO_REFLECT = 0x200,
    DM_MIRRORED = 0x400,  // reflection and planar-shadow passes
    DM_BILLBOARDS = 0x1000,
    DM_BITMAP_SPHERES = 0x4000,
    DM_COMPILE = 0x8000,
    DM_OUTLINE = 0x10000,
    DM_SHADOW_VOLUMES = 0x20000,
    DM_NO_FOG = 0x40000,
    DM_OPAQUE_ONLY = 0x80000,
    DM_TRANSLUCENT_ONLY = 0x100000,
    DM_RECOMPILE = 0x200000,
};

// Texture modes of a world object.
enum { TM_TEXTURE = 0, TM_BITMAP = 1, TM_LIGHTMAP = 2 };

// The OpenGL texture name of a texture number of the world (uploading the
// world's new textures first), or 0 for none.
GLuint slTextureName(slWorld *world, int number);

// Matrices of the fixed pipeline, computed here rather than by GLU.
void slPerspective(double fovyDegrees, double aspect, double nearPlane, double farPlane);
void slLookAt(const slVector &eye, const slVector &center, const slVector &up);
void slPickMatrix(double x, double y, double width, double height, const GLint viewport[4]);

// Object drawing (gldraw.cpp).
int slRenderObjects(slWorld *world, slCamera *camera, bool selecting, unsigned flags);
void slRenderBillboards(slWorld *world, slCamera *camera, unsigned flags);
void slDrawLights(const slCamera *camera, bool noDiffuse);
void slRenderShape(slWorld *world, slShape *shape, int faceMode, GLuint texture, double textureScale,
                   unsigned flags);
void slDrawWorld(slWorld *world, slCamera *camera, int recompile, int renderMode, int crosshair, int scissor);
// The frame without the scissor frame around it (vision buffers).
void slDrawWorldPlain(slWorld *world, slCamera *camera);

// Multiplies the current matrix by a position's rotation and translation.
void slGLMultiplyPosition(const slPosition &position);

// Shadow volumes (shadow.cpp).
void slShadowVolumeForShape(const slCamera *camera, const slShape *shape, const slPosition *position);
void slShadowVolumeForSphere(const slCamera *camera, const slShape *shape, const slPosition *position);
void slRenderShadowVolume(slWorld *world, slCamera *camera);

// Text in the drawing library's own bitmap font (font.cpp). Positions are in
// normalised device coordinates of the current viewport; pixelSize is the
// size of one font pixel in the same units, across and up.
void slDrawText(const char *text, double x, double y, double pixelWidth, double pixelHeight);
// A text of bitmap size (one font pixel per screen pixel) at a point of the
// world, under the current matrices.
void slDrawTextAt(const char *text, const slVector &where, const GLint viewport[4]);
constexpr int slFontWidth = 6;   // advance, in font pixels
constexpr int slFontHeight = 8;  // line height, in font pixels

// Light exposure and vision buffers (lightdetector.cpp).
void slGLDetectLightExposure(slWorld *world, slCamera *camera, int size, const unsigned char *pixels);
void slGLDrawWorldToBuffer(slWorld *world, slCamera *camera, unsigned char *red, unsigned char *green,
                           unsigned char *blue);
int slGLSelect(slWorld *world, slCamera *camera, int x, int y);
void slReleaseWorldTextures(slWorld *world);
// Ring segments of a sphere's shadow volume: radius x 5, from 10 to 30.
int slShadowVolumeSphereSegments(double radius);

// Prints "<text>: OpenGL error <name>" on standard output for every pending
// error; answers how many there were.
int slClearErrors(const char *text);
