// Charts of graphs drawn in software: what a run without a graph window
// leaves behind of its graphs, as PNG pictures.
//
// A chart shows every point each line was given (the line's history), on
// axes that span all of them: the title at the top, the x-axis name below the
// plot, the y-axis name up its left side, ticks at round numbers with their
// values, and a key naming each line by its index ("line 0", ...), the index
// the CSV of the same graph uses. The background is the graph's colour, the
// plot area white, each line drawn in its own colour. With no points the axes
// span the graph's visible range.
#pragma once

#include <vector>

struct slGraph;

constexpr int slChartWidth = 640;
constexpr int slChartHeight = 480;

// The chart as width x height RGB pixels, top row first.
std::vector<unsigned char> slDrawGraphChart(const slGraph *graph, int width, int height);

// Writes the chart as an slChartWidth x slChartHeight RGB PNG: 0, or -1 after
// the writer's message.
int slWriteGraphChart(const slGraph *graph, const char *path);
