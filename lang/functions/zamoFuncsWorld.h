// The world internal functions: stepping and time, neighbours, shapes,
// links, multibodies and stationary objects, kinematic motion, display
// attributes, the camera, light and background settings, object lines and
// the collision-detection mode.
//
// Every function follows the internal-function convention and reaches the
// world and the camera through the engine of the calling instance's class.
// Records are handed to scripts as typed handles: shapes, links and world
// objects. An argument the registry lets through as null is reported by the
// function itself with its own message; a function that needs a multibody
// refuses any other world object instead of reading it as one. Shapes made
// here are held by the world for the script until freeShape, so a shape
// the simulation forgets is freed with the world.
//
// Simulated time advances only through worldStep, in whole steps of the
// given size. The display setters only store what the renderer reads.
#pragma once

struct zaNamespace;

// Registers the world functions, in their fixed order, into
// `internalFunctions`.
void zaInitWorldFuncs(zaNamespace *internalFunctions);
