// The movie internal functions: MPEG-1 movies of what the engine's camera
// shows, frame by frame, and single PNG snapshots of it (render/movie.h,
// render/image.h), both drawn through the offscreen drawing
// (render/drawing.h). Files go to the output path.
//
// A movie the simulation never closes is finished when the engine ends, so
// its frames reach the file all the same.
#pragma once

struct zaNamespace;
struct zaRuntime;

// Registers the movie functions, in their fixed order, into
// `internalFunctions`.
void zaInitMovieFuncs(zaNamespace *internalFunctions);

// Finishes every movie of the runtime still open (the engine calls it as it
// ends).
void zaFinishMovies(zaRuntime *runtime);
