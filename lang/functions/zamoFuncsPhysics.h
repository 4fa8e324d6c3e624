// The physics internal functions: physics on and off per multibody, gravity
// and collision resolution, joints between links (creation, limits, springs,
// damping, motor speed and strength, breaking), collision properties,
// self-collision and a few link queries.
//
// Joints are handed to scripts as typed handles. A joint broken by freeing
// one of its links keeps its record (and handle) until breakJoint frees it;
// the joint settings then change nothing but the stored values. Every
// function that adds or breaks a joint leaves the world to rebuild its
// collision data before the next step.
#pragma once

struct zaNamespace;

// Registers the physics functions, in their fixed order, into
// `internalFunctions`.
void zaInitPhysicsFuncs(zaNamespace *internalFunctions);
