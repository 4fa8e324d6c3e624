// The world: creation, stepping, initialisation of the collision data, the
// neighbour check, world objects and their lines (see world.h).
#include "sim/world.h"
#include "sim/physicsConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "sim/integrate.h"
#include "sim/multibody.h"
#include "sim/ode.h"
#include "sim/patch.h"
#include "sim/shape.h"
#include "sim/terrain.h"
#include "sim/vclip.h"
#include "sim/vclipData.h"
#include "util/error.h"
#include "util/handle.h"

// Builds, steps and frees a world in which ODE moves the simulated bodies and the program's own
// collision detection supplies their contacts. Adding or removing an object only marks the world
// uninitialised; the next run, step or neighbour check rebuilds the collision data through
// slInitWorld. A step updates the multibodies and their boxes, runs slVclip, turns the collisions
// into contact joints, calls the collision callback and then lets ODE advance. The neighbour check
// keeps a second set of box data with one entry per object, which slInitWorld discards. The
// physics error state and the count of ODE users are shared by all worlds.
const char *gPhysicsErrorMessage = nullptr;
// Read after an ODE step: a value other than 0 adds one to that step's error count. slNewWorld
// sets it back to 0, for the worlds that already exist as well.
int gPhysicsError = 0;

namespace {

// ODE is set up when the first world is made and closed with the last one.
int gOdeUsers = 0;

// One buffer serves all worlds, so a later message replaces the text that gPhysicsErrorMessage
// points to.
char gPhysicsErrorBuffer[2048];

// The casts in this and the next two helpers are unchecked; the caller must have tested the
// object's type first.
slMultibody *multibodyOf(const slWorldObject *object) {
    return static_cast<slMultibody *>(object->data);
}
slStationary *stationaryOf(const slWorldObject *object) {
    return static_cast<slStationary *>(object->data);
}
slTerrain *terrainOf(const slWorldObject *object) {
    return static_cast<slTerrain *>(object->data);
}

// Accepts null because slRemoveObject leaves empty slots in the object list until the next
// slInitWorld.
bool isMultibody(const slWorldObject *object) {
    return object && object->type == WO_MULTIBODY;
}

// The contact joints of one collision record.
void addContactJoints(slWorld *world, slCollision *collision) {
    slVclipData *data = world->clipData;
    struct Side {
        double mu = 0, e = 0;
        dBodyID body = nullptr;
    } sides[2];
    int entries[2] = {collision->entry1, collision->entry2};
    for (int s = 0; s < 2; s++) {
        // Neither object may be null here; slWorldStep skips such records before calling.
        slWorldObject *object = data->objects[static_cast<size_t>(entries[s])];
        if (object->type == WO_MULTIBODY) {
            // A kinematic multibody's ODE bodies are not where its links are
            // (ODE does not move them); it meets a simulated body as an
            // immovable one, like a stationary object.
            slLink *link = data->links[static_cast<size_t>(entries[s])];
            sides[s] = {link->mu, link->e, multibodyOf(object)->simulate ? link->body : nullptr};
        } else if (object->type == WO_STATIONARY) {
            sides[s] = {stationaryOf(object)->mu, stationaryOf(object)->e, nullptr};
        }
    }
    // Friction is the base value plus the mean of both sides. A terrain leaves its side at 0, so a
    // link with mu 0.8 on a terrain gets the base plus 0.4.
    double mu = kContactFrictionBase + (sides[0].mu + sides[1].mu) / 2;
    double bounce = (sides[0].e + sides[1].e) / 2;

    for (int i = 0; i < collision->pointCount; i++) {
        double &depth = collision->depths[static_cast<size_t>(i)];
        // depth is a reference, so the replacement value is also written back into the collision
        // record.
        if (depth < kDeepContactDepth) depth = kClampedContactDepth;
        dContact contact = {};
        // Bounce, soft ERP and the friction pyramid in both directions (0x300C).
        contact.surface.mode = dContactBounce | dContactSoftERP | dContactApprox1_1 | dContactApprox1_2;
        contact.surface.mu = mu;
        contact.surface.bounce = bounce;
        contact.surface.bounce_vel = kContactBounceVelocity;
        contact.surface.soft_erp = kContactSoftERP;
        contact.surface.soft_cfm = kContactSoftCFM;
        const slVector &point = collision->points[static_cast<size_t>(i)];
        contact.geom.pos[0] = point.x;
        contact.geom.pos[1] = point.y;
        contact.geom.pos[2] = point.z;
        // The record's normal points from entry2 towards entry1, while ODE wants it to point into
        // the joint's first body. That body is entry2's, so the normal is negated. The depth
        // changes sign too, as ODE counts penetration as positive: -0.01 becomes 0.01.
        contact.geom.normal[0] = -collision->normal.x;
        contact.geom.normal[1] = -collision->normal.y;
        contact.geom.normal[2] = -collision->normal.z;
        contact.geom.depth = -depth;
        dJointID joint = dJointCreateContact(world->odeWorld, world->contactGroup, &contact);
        // The order of the bodies goes with the sign of the normal above; swapping one without the
        // other would pull the bodies together. A null body stands for the fixed surroundings.
        dJointAttach(joint, sides[1].body, sides[0].body);
    }
}

bool finite3(const dReal *v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Every ODE body of the world's links has finite position, rotation and
// velocities.
bool physicsStateIsFinite(const slWorld *world) {
    for (const slWorldObject *object : world->objects) {
        if (!isMultibody(object)) continue;
        for (slList *cell = multibodyOf(object)->links; cell; cell = cell->next) {
            dBodyID body = static_cast<slLink *>(cell->data)->body;
            const dReal *q = dBodyGetQuaternion(body);
            // finite3 covers three numbers, so the quaternion's fourth is tested separately.
            if (!finite3(dBodyGetPosition(body)) || !finite3(q) || !std::isfinite(q[3]) ||
                !finite3(dBodyGetLinearVel(body)) || !finite3(dBodyGetAngularVel(body))) {
                return false;
            }
        }
    }
    return true;
}

// Gives each object one entry whose number is its index in world->objects. This needs a list
// without null slots, in an order that stays put until the data is discarded, and slInitWorld
// provides both. The terrain boxes are computed only here; slNeighborCheck moves the others.
void initProximityData(slWorld *world) {
    slVclipData *data = slInitVclipData();
    int count = static_cast<int>(world->objects.size());
    slReinitVclipData(data, count);
    for (int i = 0; i < count; i++) {
        slWorldObject *object = world->objects[static_cast<size_t>(i)];
        data->objects[static_cast<size_t>(i)] = object;
        double size = object->neighborhoodSize;
        if (object->type == WO_TERRAIN) {
            slTerrain *terrain = terrainOf(object);
            object->neighborMax = {terrain->max.x + size, terrain->max.y + size, terrain->max.z + size};
            object->neighborMin = {terrain->min.x - size, terrain->min.y - size, terrain->min.z - size};
        } else if (object->type == WO_MULTIBODY || object->type == WO_STATIONARY) {
            static const slVector kNowhere = {0, 0, 0};
            const slVector *location = slWorldObjectLocation(object);
            // A multibody without a root has no location. It gets a box around the origin so that
            // its entry exists, and slNeighborCheck later leaves it out of the pairs.
            if (!location) location = &kNowhere;
            object->neighborMax = {location->x + size, location->y + size, location->z + size};
            object->neighborMin = {location->x - size, location->y - size, location->z - size};
        } else {
            slMessage(MSG_ALWAYS, "Unknown world object type in slInitWorld()\n");
            slFreeClipData(data);
            // proximityData stays null on this path, so slNeighborCheck returns without finding
            // neighbours.
            return;
        }
        // The sort reads these two vectors in place through pointers. Later changes to neighborMax
        // and neighborMin therefore move the box without registering it again, and the object must
        // stay alive as long as the data is used.
        slAddBoundingBoxForVectors(data, i, &object->neighborMax, &object->neighborMin);
    }
    slInitBoundSort(data);
    slVclip(data, 0, 0, 1, 0);
    world->proximityData = data;
}

void freeObjectData(slWorldObject *object) {
    if (!object->data) return;
    switch (object->type) {
        case WO_MULTIBODY:
            slFreeMultibody(multibodyOf(object));
            break;
        case WO_STATIONARY:
            // Gives back the reference that slNewStationary took; the shape itself may have other
            // users.
            slFreeShape(stationaryOf(object)->shape);
            delete stationaryOf(object);
            break;
        case WO_TERRAIN:
            slFreeTerrain(terrainOf(object));
            break;
        default:
            slMessage(MSG_ALWAYS, "slFreeWorldObject called with unknown object type [%d]: %p\n",
                      object->type, static_cast<void *>(object));
            break;
    }
}

// A terrain whose heights or scale changed since it was last initialised is
// brought up to date before the broad phase reads its box in place: a stale
// box would hide a raised terrain from every body above its old heights.
void refreshTerrains(slWorld *world) {
    for (slWorldObject *object : world->objects) {
        if (!object || object->type != WO_TERRAIN) continue;
        slTerrain *terrain = terrainOf(object);
        if (terrain && !terrain->initialized) slTerrainInitialize(terrain);
    }
}
}  // namespace

void slODEErrorHandler(int errnum, const char *format, va_list args) {
    // Text that does not fit is cut at 2047 characters. The same handler serves ODE's errors and
    // its plain messages.
    std::vsnprintf(gPhysicsErrorBuffer, sizeof gPhysicsErrorBuffer, format, args);
    gPhysicsErrorMessage = gPhysicsErrorBuffer;
}

void slWorldHoldShape(slWorld *world, slShape *shape) {
    // insert reports whether the shape is new to the set, so a world takes one reference per shape
    // however often it is asked to hold it.
    if (shape && world->heldShapes.insert(shape).second) shape->referenceCount++;
}

int slWorldReleaseShape(slWorld *world, slShape *shape) {
    // A shape the world does not hold is left alone, so its reference count cannot be lowered for
    // someone else's reference.
    if (!world->heldShapes.erase(shape)) return 0;
    slFreeShape(shape);
    return 1;
}

slWorld *slNewWorld() {
    // ODE must be set up before dWorldCreate; the count lets later worlds share the one set-up.
    if (gOdeUsers++ == 0) dInitODE2(0);
    auto *world = new slWorld;
    world->odeWorld = dWorldCreate();
    dWorldSetCFM(world->odeWorld, kWorldCFM);
    dWorldSetERP(world->odeWorld, kWorldERP);
    dSetErrorHandler(slODEErrorHandler);
    dSetMessageHandler(slODEErrorHandler);
    world->contactGroup = dJointGroupCreate(0);
    world->jointGroup = dJointGroupCreate(0);
    world->objects.reserve(8);
    world->patchGrids.reserve(4);
    // Used by slWorldStep to advance the multibodies that ODE does not simulate.
    world->integrator = slMbEuler;
    world->clipData = slInitVclipData();
    slVector gravity = {0, -9.81, 0};
    slWorldSetGravity(world, &gravity);
    gPhysicsError = 0;
    gPhysicsErrorMessage = nullptr;
    return world;
}

// Called by slFreeWorld before it frees anything, while the world's objects can still be read.
// Null means there is nothing to call.
void (*gWorldDrawingRelease)(slWorld *world) = nullptr;

void slFreeWorld(slWorld *world) {
    if (!world) return;
    if (gWorldDrawingRelease) gWorldDrawingRelease(world);
    // Null slots left by slRemoveObject are accepted. Freeing an object also removes its lines
    // from the lists of the others, so the objects still to come hold no pointer to it.
    for (slWorldObject *object : world->objects) slFreeWorldObject(object);
    // What the world owns beyond its objects; each free takes its record out
    // of the set it is walked from, so the walks go over copies.
    for (slMultibody *multibody : std::vector(world->multibodies.begin(), world->multibodies.end()))
        slFreeMultibody(multibody);
    // Comes after the multibodies, so this walk meets only the links still in the set by then.
    for (slLink *link : std::vector(world->links.begin(), world->links.end())) slFreeLink(link);
    for (slJoint *joint : std::vector(world->joints.begin(), world->joints.end())) slJointDestroy(joint);
    for (slShape *shape : world->heldShapes) slFreeShape(shape);
    world->heldShapes.clear();
    for (slPatchGrid *grid : world->patchGrids) slFreePatchGrid(grid);
    slFreeClipData(world->clipData);
    slFreeClipData(world->proximityData);
    dWorldDestroy(world->odeWorld);
    dJointGroupDestroy(world->contactGroup);
    dJointGroupDestroy(world->jointGroup);
    slFreeIntegrationVectors(world);
    slHandleForget(world);
    delete world;
    // Must be the last use of ODE here. A world made afterwards finds the count at 0 and sets ODE
    // up again.
    if (--gOdeUsers == 0) dCloseODE();
}

void slWorldSetGravity(slWorld *world, const slVector *gravity) {
    dWorldSetGravity(world->odeWorld, gravity->x, gravity->y, gravity->z);
}

// Answers the time actually run, or -1 when the world cannot be initialised. Steps are not
// shortened to fit: 0.25 seconds in steps of 0.1 runs three steps and answers about 0.3. A zero or
// negative duration runs none.
double slRunWorld(slWorld *world, double deltaT, double stepSize, int *error) {
    *error = 0;
    if (!world->initialized && slInitWorld(world) != 0) return -1;
    // A step that is not a positive number would never reach deltaT.
    if (deltaT > 0 && !(stepSize > 0 && std::isfinite(stepSize))) {
        slMessage(MSG_ALWAYS, "cannot run the world with a step size of %g\n", stepSize);
        *error = 1;
        return 0;
    }
    // A duration that is not a finite number would never be reached (NaN
    // would silently run nothing), nor one of more steps than a double
    // counts exactly: past that a step may no longer change the sum.
    constexpr double kMostSteps = 4503599627370496.0;  // 2^52
    if (!std::isfinite(deltaT)) {
        slMessage(MSG_ALWAYS, "cannot run the world for a duration of %g\n", deltaT);
        *error = 1;
        return 0;
    }
    if (deltaT / stepSize > kMostSteps) {
        slMessage(MSG_ALWAYS, "cannot run the world for %g seconds in steps of %g\n", deltaT, stepSize);
        *error = 1;
        return 0;
    }
    // Steps that add up to deltaT but for rounding (ten steps of 0.1 make
    // 0.9999999999999999) do not call for one step more.
    double total = 0, slack = stepSize * 1e-9;
    // With deltaT 1 and steps of 0.1 the slack is 1e-10. After ten steps the total of
    // 0.9999999999999999 is no longer below 1 - 1e-10, so the loop ends instead of running on to
    // about 1.1.
    while (total < deltaT - slack && *error == 0) {
        // Asked before each step, the first included, so a stop request can end the run with
        // nothing done.
        if (world->stopCallback && world->stopCallback()) break;
        total += slWorldStep(world, stepSize, deltaT - total, error);
    }
    world->age += total;
    return total;
}

// Adds to *error without clearing it, so the caller must start it at 0. Answers 0 when collision
// detection fails and the step size otherwise; remaining is not used.
double slWorldStep(slWorld *world, double stepSize, double remaining, int *error) {
    // A collision callback may have added or removed objects during the
    // previous step; the collision data must not read the boxes of objects
    // that are gone.
    if (!world->initialized) slInitWorld(world);
    int simulated = 0;
    for (slWorldObject *object : world->objects) {
        // Stopping at the first other object is enough because slInitWorld sorts the multibodies
        // to the front.
        if (!isMultibody(object)) break;
        slMultibody *multibody = multibodyOf(object);
        if (multibody->simulate) {
            slMbUpdatePositions(multibody);
            slMbApplyJointControls(multibody);
            simulated++;
        } else {
            world->integrator(world, multibody, &stepSize, 0);
            // Switches between the two state buffers, 0 to 1 and 1 to 0. The velocities must be
            // computed after the switch, since they are taken from the buffer that has just become
            // current.
            multibody->currentState = 1 - multibody->currentState;
            slMbComputeVelocities(multibody,
                                  multibody->states[static_cast<size_t>(multibody->currentState)].data());
        }
        // Has to happen before slVclip below, which sorts and tests the boxes as they stand.
        if (world->detectCollisions) slUpdateBoundingBox(multibody);
    }

    if (world->detectCollisions) {
        refreshTerrains(world);
        slVclipData *data = world->clipData;
        if (slVclip(data, 0, 0, 0, world->boundsOnly) == -1) {
            slMessage(MSG_ALWAYS, "warning: error in vclip\n");
            *error += 1;
            // ODE is not stepped in this case, and no contact joints have been made for this pass.
            return 0;
        }
        for (int i = 0; i < data->collisionCount; i++) {
            slCollision *collision = data->collisions[static_cast<size_t>(i)];
            slWorldObject *o1 = data->objects[static_cast<size_t>(collision->entry1)];
            slWorldObject *o2 = data->objects[static_cast<size_t>(collision->entry2)];
            // The collision callback may call slRemoveObject, which clears the object from its
            // entries. Later records of the same pass that name it are skipped here.
            if (!o1 || !o2) continue;
            // Contact joints are needed only if ODE moves at least one side. Two kinematic or
            // stationary objects get none, but their callback below is still called.
            bool physical = (isMultibody(o1) && multibodyOf(o1)->simulate) ||
                            (isMultibody(o2) && multibodyOf(o2)->simulate);
            if (physical) addContactJoints(world, collision);
            if ((slPairFlags(data, collision->entry1, collision->entry2) & PF_CALLBACK) &&
                world->collisionCallback) {
                world->collisionCallback(o1->userData, o2->userData, 0);
            }
        }
    }

    // ODE ends the process when it meets a state that is not a number; such a
    // world fails its step instead.
    if (simulated > 0 && !physicsStateIsFinite(world)) {
        slMessage(MSG_ALWAYS, "the physical state of the world is not a number; it cannot be stepped\n");
        *error += 1;
        return stepSize;
    }
    if (simulated > 0) {
        // The quick step solves the constraints by a fixed number of iterations, giving up
        // accuracy for speed; the other call solves them directly.
        if (world->stepFast) {
            dWorldSetQuickStepNumIterations(world->odeWorld, kQuickStepIterations);
            dWorldQuickStep(world->odeWorld, stepSize);
        } else {
            dWorldStep(world->odeWorld, stepSize);
        }
        // Contacts hold for a single step. Without this the joints of earlier passes would pile up
        // and keep acting at old positions.
        dJointGroupEmpty(world->contactGroup);
        if (gPhysicsError) *error += 1;
    }
    return stepSize;
}

// Rebuilds the collision data from the object list: it drops empty slots, orders the objects,
// numbers the entries and registers their boxes. The neighbour data is thrown away first because
// its entry numbers are positions in the list being changed.
int slInitWorld(slWorld *world) {
    world->initialized = true;
    slFreeClipData(world->proximityData);
    world->proximityData = nullptr;

    auto &objects = world->objects;
    objects.erase(std::remove(objects.begin(), objects.end(), nullptr), objects.end());
    int entries = 0;
    // A multibody takes one entry per link, any other object one. Two multibodies of 5 and 3 links
    // and a terrain need 9 entries, starting at 0, 5 and 8.
    for (slWorldObject *object : objects)
        entries += object->type == WO_MULTIBODY ? multibodyOf(object)->linkCount : 1;
    if (objects.size() > 1) {
        // slWorldStep relies on the multibodies coming first. The sort is stable, so objects
        // otherwise keep the order in which they were added.
        std::stable_sort(objects.begin(), objects.end(), [](const slWorldObject *a, const slWorldObject *b) {
            return isMultibody(a) && !isMultibody(b);
        });
    }

    slVclipData *data = world->clipData;
    slReinitVclipData(data, entries);

    int entry = 0;
    for (slWorldObject *object : objects) {
        size_t e = static_cast<size_t>(entry);
        switch (object->type) {
            case WO_MULTIBODY: {
                slMultibody *multibody = multibodyOf(object);
                multibody->firstEntry = entry;
                slInitShapeList(&data->shapes[e], &data->positions[e], multibody);
                // The answer is the number of entries used. It has to agree with the link count
                // above, from which the tables were sized.
                entry += slAddMultibodyBoundingBox(data, object, multibody, entry);
                break;
            }
            case WO_STATIONARY: {
                slStationary *stationary = stationaryOf(object);
                data->positions[e] = &stationary->position;
                data->shapes[e] = stationary->shape;
                data->objects[e] = object;
                data->links[e] = nullptr;
                slAddStationaryBoundingBox(data, stationary, entry);
                entry++;
                break;
            }
            case WO_TERRAIN: {
                slTerrain *terrain = terrainOf(object);
                // A terrain has neither a shape nor a position record. Null is stored explicitly
                // so that nothing from an earlier use of the slot remains.
                data->shapes[e] = nullptr;
                data->positions[e] = nullptr;
                data->links[e] = nullptr;
                data->objects[e] = object;
                slAddBoundingBoxForVectors(data, entry, &terrain->max, &terrain->min);
                entry++;
                break;
            }
            default:
                slMessage(MSG_ALWAYS, "unknown object type\n");
                break;
        }
    }

    // Must follow the registration of the entries, whose objects it reads, and come before
    // slIgnoreAdjacent: it drops every pair record, and would take the flags set there with it. It
    // may also switch on detectCollisions, which is tested below.
    slInitPairRules(world);

    for (slWorldObject *object : objects) {
        if (!isMultibody(object)) continue;
        slMultibody *multibody = multibodyOf(object);
        slIgnoreAdjacent(multibody, multibody->firstEntry, data);
        slUpdateBoundingBox(multibody);
    }

    if (world->detectCollisions) {
        refreshTerrains(world);
        slInitBoundSort(data);
        // Brings the candidates up to date with the first sorted order. Collisions found here make
        // no joints and call no callback; slWorldStep runs its own pass.
        slVclip(data, 0, 0, 0, world->boundsOnly);
    }
    return 0;
}

// The pointer leads into the object's own data, so it follows later moves and is valid only while
// the object lives. Null means there is no location, as for a multibody without a root.
const slVector *slWorldObjectLocation(const slWorldObject *object) {
    switch (object->type) {
        case WO_MULTIBODY: {
            slLink *root = multibodyOf(object)->root;
            return root ? &root->position.location : nullptr;
        }
        case WO_STATIONARY:
            return &stationaryOf(object)->position.location;
        case WO_TERRAIN:
            return &terrainOf(object)->position;
        default:
            return nullptr;
    }
}

// Refills each object's neighbour list from the current positions: the broad phase proposes pairs
// whose boxes overlap, and the distance between their locations decides. The lists hold plain
// pointers and are valid until the next check or until a neighbour is freed.
void slNeighborCheck(slWorld *world) {
    if (!world->initialized) slInitWorld(world);
    if (!world->proximityData) initProximityData(world);
    slVclipData *data = world->proximityData;
    if (!data) return;

    for (slWorldObject *object : world->objects) {
        if (!object->neighbors) object->neighbors = slNewStack();
        slStackClear(object->neighbors);
        if (object->type != WO_MULTIBODY && object->type != WO_STATIONARY) continue;
        const slVector *location = slWorldObjectLocation(object);
        if (!location) continue;
        double size = object->neighborhoodSize;
        object->neighborMin = {location->x - size, location->y - size, location->z - size};
        object->neighborMax = {location->x + size, location->y + size, location->z + size};
    }

    // Only the broad phase runs, since pruneOnly is 1. The boxes must have been moved by the loop
    // above.
    slVclip(data, 0, 0, 1, 0);

    for (int i = 0; i < data->candidateCount; i++) {
        slPairEntry *pair = data->candidates[static_cast<size_t>(i)];
        slWorldObject *a = data->objects[static_cast<size_t>(pair->indexHigh)];
        slWorldObject *b = data->objects[static_cast<size_t>(pair->indexLow)];
        const slVector *la = slWorldObjectLocation(a), *lb = slWorldObjectLocation(b);
        if (!la || !lb) continue;
        double d = slVectorDist(la, lb);
        // Being a neighbour need not be mutual. With sizes 1 and 5 and a distance of 3, the boxes
        // overlap but only the object of size 5 gets the other in its list.
        if (d < a->neighborhoodSize) slStackPush(a->neighbors, b);
        if (d < b->neighborhoodSize) slStackPush(b->neighbors, a);
    }
}

// Refuses with -1, leaving the mode as it was, while a multibody in the world is simulated. The
// condition is tested at the time of this call.
int slWorldEnableBoundsOnlyCollisionDetection(slWorld *world) {
    for (slWorldObject *object : world->objects) {
        if (isMultibody(object) && multibodyOf(object)->simulate) return -1;
    }
    world->boundsOnly = true;
    return 0;
}

void slWorldDisableBoundsOnlyCollisionDetection(slWorld *world) {
    world->boundsOnly = false;
}

// Answers the new number of entries. The same vision can be added twice, and slWorldRemoveVision
// then takes out one of them per call.
int slWorldAddVision(slWorld *world, slVision *vision) {
    if (world->visions.capacity() == 0) world->visions.reserve(8);
    world->visions.push_back(vision);
    return static_cast<int>(world->visions.size());
}

int slWorldRemoveVision(slWorld *world, slVision *vision) {
    auto found = std::find(world->visions.begin(), world->visions.end(), vision);
    if (found == world->visions.end()) return 0;
    world->visions.erase(found);
    return 1;
}

slPatchGrid *slAddPatchGrid(slWorld *world, const slVector *center, const slVector *patchSize, int x, int y,
                            int z) {
    slPatchGrid *grid = slNewPatchGrid(center, patchSize, x, y, z);
    // The world now owns the grid, and slFreeWorld frees it. A null result is handed to the caller
    // without being stored.
    if (grid) world->patchGrids.push_back(grid);
    return grid;
}

// ---- world objects ----

slWorldObject *slNewWorldObject(void *data, int type, const slVector *color) {
    if (type != WO_MULTIBODY && type != WO_STATIONARY && type != WO_TERRAIN) {
        slMessage(MSG_ALWAYS, "slNewWorldObject called with unknown object type: %d\n", type);
        return nullptr;
    }
    // The object keeps the data pointer itself and frees it according to type, so the type must
    // match what the data really is.
    auto *object = new slWorldObject;
    object->type = static_cast<unsigned char>(type);
    object->data = data;
    if (color) object->color = *color;
    object->neighbors = slNewStack();
    return object;
}

slWorldObject *slAddObject(slWorld *world, void *data, int type, const slVector *color) {
    // The object has no entry in the collision data until slInitWorld runs again. That pass also
    // drops the null slot stored when the type is unknown.
    world->initialized = false;
    slWorldObject *object = slNewWorldObject(data, type, color);
    world->objects.push_back(object);
    return object;
}

// Takes the object out of the world without freeing it; the caller still owns it and its data.
void slRemoveObject(slWorld *world, slWorldObject *object) {
    if (!object) return;
    bool found = false;
    for (slWorldObject *&slot : world->objects) {
        if (slot != object) continue;
        // The slot is emptied, not erased, so that the list keeps its length and place in memory.
        // slInitWorld closes the gaps later.
        slot = nullptr;
        found = true;
    }
    if (found) world->initialized = false;
    slVclipData *data = world->clipData;
    // Goes through all entries because a multibody has one per link. Clearing them lets a running
    // slWorldStep skip the collisions of this object that it has not yet handled.
    for (int i = 0; i < data->entryCount; i++) {
        if (data->objects[static_cast<size_t>(i)] != object) continue;
        data->objects[static_cast<size_t>(i)] = nullptr;
        data->links[static_cast<size_t>(i)] = nullptr;
    }
}

// Does not touch the world's object list, so an object still listed there must go through
// slRemoveObject first.
void slFreeWorldObject(slWorldObject *object) {
    if (!object) return;
    slHandleForget(object);
    freeObjectData(object);
    slFreeStack(object->neighbors);
    while (object->lineSources) {
        auto *source = static_cast<slWorldObject *>(object->lineSources->data);
        // A successful call has already taken the source off this list. When no such line exists
        // it is removed here instead, as the loop would otherwise never end.
        if (slRemoveObjectLine(source, object) != 0)
            object->lineSources = slListRemoveData(object->lineSources, source);
    }
    slRemoveAllObjectLines(object);
    delete object;
}

slStationary *slNewStationary(slShape *shape, const slVector *location, const slMatrix *rotation) {
    auto *stationary = new slStationary;
    stationary->shape = shape;
    // The stationary holds its own reference, given back when its world object is freed. The shape
    // must not be null, while location and rotation are copied.
    shape->referenceCount++;
    stationary->position.location = *location;
    stationary->position.rotation = *rotation;
    return stationary;
}

// ---- object lines ----

slObjectLine *slFindObjectLine(slWorldObject *source, slWorldObject *target) {
    for (slList *cell = source->lines; cell; cell = cell->next) {
        auto *line = static_cast<slObjectLine *>(cell->data);
        if (line->target == target) return line;
    }
    return nullptr;
}

slObjectLine *slAddObjectLine(slWorldObject *source, slWorldObject *target, int stipple,
                              const slVector *color) {
    if (source == target) return nullptr;
    slObjectLine *line = slFindObjectLine(source, target);
    // There is at most one line from a source to a target, so a repeated call only changes the
    // colour and stipple of the existing one.
    if (!line) {
        line = new slObjectLine{};
        line->target = target;
        source->lines = slListPrepend(source->lines, line);
        // The target remembers who points at it, so that slFreeWorldObject can remove those lines
        // before the target is gone.
        target->lineSources = slListPrepend(target->lineSources, source);
    }
    line->color = color ? *color : slVector{1, 1, 1};
    line->stipple = stipple;
    return line;
}

int slRemoveObjectLine(slWorldObject *source, slWorldObject *target) {
    slObjectLine *line = slFindObjectLine(source, target);
    if (!line) return -1;
    // Both lists must change together: a leftover on either side would lead to a deleted line or a
    // freed object.
    source->lines = slListRemoveData(source->lines, line);
    target->lineSources = slListRemoveData(target->lineSources, source);
    delete line;
    return 0;
}

int slRemoveAllObjectLines(slWorldObject *source) {
    // Each call removes the first line or another to the same target, so the list shrinks until it
    // is empty.
    while (source->lines)
        slRemoveObjectLine(source, static_cast<slObjectLine *>(source->lines->data)->target);
    return 0;
}
