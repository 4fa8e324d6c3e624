// The graph internal functions: line graphs a simulation fills value by
// value (util/graph.h), shown by a front end's window when it gives one, and
// written as files by the command-line runner, which has none.
//
// Files of a graph go to the output path: "graph-<title>.png", a chart of
// every point (render/chart.h), and "graph-<title>.csv", the points
// themselves ("line,x,y"). The title is reduced to letters, digits, ".", "_"
// and "-" (every other run of characters becomes one "_", leading dots and
// dashes go, at most 80 characters, "untitled" when nothing is left), so a
// title can never name a file elsewhere. A name whose .png or .csv already
// exists is not taken: "-2", "-3", ... are tried in turn, so a graph never
// replaces a file it did not write itself (another graph's, an earlier run's
// or the user's own). A graph keeps the name it got at its first write, and
// later writes of it replace its own files.
#pragma once

#include <cstdio>
#include <string>

#include "lang/zaEval.h"

struct zaNamespace;
struct zaRuntime;
struct slGraph;

// Registers the graph functions, in their fixed order, into
// `internalFunctions`.
void zaInitGraphFuncs(zaNamespace *internalFunctions);

// Writes the graph's chart and CSV: the name they share (without suffix or
// directory), or "" after a message when either could not be written.
std::string zaWriteGraphFiles(zaRuntime *runtime, slGraph *graph);

// Writes every graph of the runtime, oldest first, naming the files of each
// on `notices` when given; answers the number of graphs not written.
int zaWriteEveryGraph(zaRuntime *runtime, FILE *notices);

// Frees every graph of the runtime (the engine calls it as it ends).
void zaFreeGraphs(zaRuntime *runtime);
