// The terrain internal functions: making a terrain in the world, its
// colours, fractal generation, drawing mode, position, scale and the height
// of single grid points (see sim/terrain.h).
//
// A script holds a terrain as its world object, so the world functions that
// take any world object take it too. The functions here refuse a world
// object that is not a terrain; one whose terrain record is gone does
// nothing. Every change of heights or scale leaves the terrain to be
// initialised again by the next collision test or drawing.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;

// The size of the terrains newTerrain makes: 2^5 + 1 = 33 points a side.
constexpr int kNewTerrainPower = 5;
// A scale below this is ignored by setTerrainScale.
constexpr double kSmallestTerrainScale = 0.01;

// Registers the terrain functions, in their fixed order, into
// `internalFunctions`.
void zaInitTerrainFuncs(zaNamespace *internalFunctions);

// The internal functions themselves, in registration order.
int zaNewTerrain(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetPeakColor(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetValleyColor(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGenerateFractalTerrain(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetTerrainDrawMode(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetTerrainPosition(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetTerrainScale(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetTerrainHeight(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetTerrainHeight(zaEval *arguments, zaEval *result, zaInstance *caller);
