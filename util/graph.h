// Graphs: the data behind a line chart. A graph is a set of coloured lines,
// each a series of (x, y) points, with a title, axis names and the visible
// range. Drawing is someone else's business: a front end's window, or the
// chart the command-line runner writes (render/chart.h).
//
// Each line keeps its points twice over. The window a front end draws reads
// the ring `xs`/`ys`: on a scrolling graph (the default) it holds the most
// recent `capacity` points, the oldest at `start`, the next write at `end`,
// and the graph's x range follows the newest point; on a graph that does not
// scroll the arrays grow and hold every point. `history` holds every point
// ever added, in order and at full precision, so that what a run leaves
// behind (the chart and the CSV) shows the whole run, not only its last
// window.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "util/vector.h"

struct slGraph;

struct slGraphPoint {
    double x, y;
};

struct slGraphLine {
    slVector colour;
    slGraph *graph;
    int count;     // points stored when not scrolling
    int capacity;  // of xs and ys: the graph's xMax (as an int) to begin with
    int start;     // the oldest point when scrolling
    int end;       // the next write when scrolling
    std::vector<float> xs, ys;
    float lastX, lastY;
    std::vector<slGraphPoint> history;
};

struct slGraph {
    slVector colour;  // background
    std::vector<std::unique_ptr<slGraphLine>> lines;
    void *window = nullptr;  // the front end's window showing it, or null
    std::string title = "Graph", xAxisName = "X-Axis", yAxisName = "Y-Axis";
    float xMin, yMin, xMax, yMax;
    unsigned char scrolling = 1;
    // The file names the runner writes the graph to, without suffix; chosen
    // at its first write and kept, so later writes replace the same files.
    std::string fileStem;
};

slGraph *slNewGraph(const slVector *colour, double xMin, double yMin, double xMax, double yMax);
void slFreeGraph(slGraph *graph);

int slGraphLineCount(const slGraph *graph);

// Appends a line and answers its index.
int slAddGraphLine(slGraph *graph, const slVector *colour);

void slGraphSetTitle(slGraph *graph, const char *text);
void slGraphSetXAxisName(slGraph *graph, const char *text);
void slGraphSetYAxisName(slGraph *graph, const char *text);

// Adds the point (x, y) to a line; an index that names no line does nothing.
void slAddGraphLineValue(slGraph *graph, int lineIndex, double x, double y);

// Writes every point added, as CSV with the header "line,x,y" and one row per
// point, line by line in the order added; numbers print with enough digits to
// read back exactly. 0, or -1 when the stream reports an error.
int slGraphWriteCSV(const slGraph *graph, FILE *stream);
