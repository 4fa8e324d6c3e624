// The simulated physical world: its objects, the ODE state behind them, the
// collision data, patch grids, visions and the renderer's settings.
//
// The world owns its objects and patch grids. Objects live in `objects` in
// the order they were added until slInitWorld runs; that pass drops the holes
// left by slRemoveObject and moves every multibody in front of the other
// objects, which the step relies on (it walks multibodies from the front and
// stops at the first other object). `initialized` says whether the collision
// data matches the current object set; every change of the set clears it and
// the next step, neighbour check or self-penetration check rebuilds it.
//
// The world also owns every link, joint record and multibody made in it,
// wherever they stand (in a multibody, free, broken, dissociated), and the
// shapes handed to it with slWorldHoldShape: slFreeWorld frees what is left
// of them, since none can outlive the ODE world their bodies live in.
//
// Time only advances through slRunWorld, in whole steps: the last step may
// carry the world past the requested time and `age` grows by what was
// actually simulated.
#pragma once

#include <array>
#include <unordered_set>
#include <vector>

#include "util/list.h"
#include "util/quat.h"
#include "util/stack.h"

// ODE's records, seen only through pointers outside sim (sim/ode.h).
struct dxWorld;
struct dxJointGroup;

struct slShape;
struct slLink;
struct slJoint;
struct slMultibody;
struct slTerrain;
struct slPatchGrid;
struct slVclipData;
struct slVision;
struct slWorld;

enum slWorldObjectType : unsigned char {
    WO_MULTIBODY = 1,
    WO_STATIONARY = 2,
    WO_TERRAIN = 4,
};

// Drawing flags of a world object.
enum {
    DO_BOUNDING_BOX = 2,
    DO_AXIS = 4,
    DO_SHADOW_CATCHER = 8,
    DO_NEIGHBOR_LINES = 16,
    DO_INVISIBLE = 32,
};

using slCollisionCallback = void (*)(void *userData1, void *userData2, int type);
using slCheckCallback = int (*)(void *userData1, void *userData2);
using slReleaseInstanceCallback = void (*)(void *userData);
// The class of an object's instance: the check callback's answer depends on
// the two classes only, so it is asked once per pair of classes. Without it
// every instance counts as a class of its own.
using slCollisionKeyCallback = const void *(*)(void *userData);
// Moves a multibody whose physics is off by one step. With derivativesReady
// set, the derivatives are already in the first scratch vector.
using slIntegrator = int (*)(slWorld *world, slMultibody *multibody, double *stepSize, int derivativesReady);

struct slWorldObject {
    unsigned char type = 0;
    void *data = nullptr;  // owned; freed by type in slFreeWorldObject
    slVector color = {1, 1, 1};
    signed char texture = -1;
    unsigned char textureMode = 0;  // 0 texture, 1 bitmap, 2 lightmap
    unsigned char drawFlags = 0;
    float bitmapRotation = 0;
    float alpha = 1.0f;
    int textureScale = 16;
    slVector neighborMax = {0, 0, 0};
    slVector neighborMin = {0, 0, 0};
    double neighborhoodSize = 0.00001;
    slStack *neighbors = nullptr;   // slWorldObject pointers, not owned
    slList *lines = nullptr;        // slObjectLine records, owned
    slList *lineSources = nullptr;  // slWorldObject pointers that draw a line here
    void *userData = nullptr;       // the language instance of the object
};

struct slStationary {
    slShape *shape = nullptr;  // one reference held
    slPosition position = {};
    int lightExposure = 0;
    slVector min = {0, 0, 0};
    slVector max = {0, 0, 0};
    double e = 0.4;
    double eT = 0.2;
    double mu = 0.15;
};

// A texture image the world keeps for the renderer, which uploads it when it
// first draws: bytes of the given OpenGL pixel format (RGBA, or luminance and
// alpha), bottom row first.
struct slTexture {
    int width = 0, height = 0;
    int format = 0;
    std::vector<unsigned char> pixels;
};

struct slObjectLine {
    slVector color;
    int stipple;  // low 16 bits: stipple pattern; 0 draws a solid line
    slWorldObject *target;
};

struct slWorld {
    bool initialized = false;
    bool stepFast = false;
    dxWorld *odeWorld = nullptr;
    dxJointGroup *contactGroup = nullptr;
    dxJointGroup *jointGroup = nullptr;

    bool detectLightExposure = false;
    slVector lightExposureSource = {0, 0, 0};
    std::vector<slVision *> visions;

    std::array<std::vector<double>, 10> integrationVectors;
    int integrationVectorSize = 0;
    slIntegrator integrator = nullptr;

    slCollisionCallback collisionCallback = nullptr;
    slCheckCallback checkCallback = nullptr;
    slCollisionKeyCallback collisionKeyCallback = nullptr;
    slReleaseInstanceCallback releaseInstanceCallback = nullptr;
    // Asked between steps: true ends slRunWorld at once, with the time
    // advanced so far (the run is being stopped by the user).
    bool (*stopCallback)() = nullptr;

    bool boundsOnly = false;
    double age = 0.0;

    std::vector<slWorldObject *> objects;
    std::vector<slPatchGrid *> patchGrids;

    slVclipData *clipData = nullptr;
    slVclipData *proximityData = nullptr;

    bool detectCollisions = true;
    bool resolveCollisions = false;

    slVector backgroundColor = {0, 0, 0};
    slVector backgroundTextureColor = {1, 1, 1};
    slVector fogColor = {0, 0, 0};
    double fogIntensity = 0.1;
    double fogStart = 10;
    double fogEnd = 40;
    int backgroundTexture = -1;
    int backgroundIsImage = 0;
    // By texture number, read through slWorldTextures (render/texture.h),
    // which first makes the built-in textures when they are still pending.
    std::vector<slTexture> textures;
    bool builtInTexturesPending = false;

    // Everything made in this world that is not a world object (see above).
    std::unordered_set<slLink *> links;
    std::unordered_set<slJoint *> joints;
    std::unordered_set<slMultibody *> multibodies;
    std::unordered_set<slShape *> heldShapes;  // one reference each
};

// Called first thing by slFreeWorld when set: the renderer lets go of what it
// keeps for the world (its uploaded textures and display lists).
extern void (*gWorldDrawingRelease)(slWorld *world);

// Text of the last ODE error or message, null when there has been none.
extern const char *gPhysicsErrorMessage;
// Non-zero after an ODE step means the step failed.
extern int gPhysicsError;

// ---- the world ----

slWorld *slNewWorld();
void slFreeWorld(slWorld *world);
void slWorldSetGravity(slWorld *world, const slVector *gravity);
// Whole steps of stepSize until deltaT has passed; answers the time advanced.
double slRunWorld(slWorld *world, double deltaT, double stepSize, int *error);
double slWorldStep(slWorld *world, double stepSize, double remaining, int *error);
int slInitWorld(slWorld *world);
void slNeighborCheck(slWorld *world);
int slWorldEnableBoundsOnlyCollisionDetection(slWorld *world);
void slWorldDisableBoundsOnlyCollisionDetection(slWorld *world);
int slWorldAddVision(slWorld *world, slVision *vision);
int slWorldRemoveVision(slWorld *world, slVision *vision);
slPatchGrid *slAddPatchGrid(slWorld *world, const slVector *center, const slVector *patchSize, int x, int y,
                            int z);
// The world keeps one reference of the shape until slWorldReleaseShape or
// its end; holding a shape twice keeps one reference.
void slWorldHoldShape(slWorld *world, slShape *shape);
// Drops the world's reference; answers 0 when the world held none.
int slWorldReleaseShape(slWorld *world, slShape *shape);

// ---- world objects ----

slWorldObject *slNewWorldObject(void *data, int type, const slVector *color);
slWorldObject *slAddObject(slWorld *world, void *data, int type, const slVector *color);
void slRemoveObject(slWorld *world, slWorldObject *object);
void slFreeWorldObject(slWorldObject *object);
slStationary *slNewStationary(slShape *shape, const slVector *location, const slMatrix *rotation);
// The location of an object: a multibody's root link, a stationary object's
// position, a terrain's position.
const slVector *slWorldObjectLocation(const slWorldObject *object);

// ---- object lines ----

slObjectLine *slAddObjectLine(slWorldObject *source, slWorldObject *target, int stipple,
                              const slVector *color);
slObjectLine *slFindObjectLine(slWorldObject *source, slWorldObject *target);
int slRemoveObjectLine(slWorldObject *source, slWorldObject *target);
int slRemoveAllObjectLines(slWorldObject *source);
