/*
 * Stores the points of line graphs and writes them out as CSV. Each line keeps two records: float
 * arrays that hold the current window, and a history of every accepted point as doubles.
 * slAddGraphLineValue feeds both, treating the arrays as a ring when the graph scrolls and as a
 * growing list otherwise. The CSV is written from the history, so it includes points that have
 * left the ring.
 */
#include "util/graph.h"

#include <charconv>

namespace {

// end is the next slot to write and start the oldest point. When end catches up with start the
// oldest point is dropped, so a ring holds at most capacity - 1 points: with capacity 4 and both
// at 0, the fourth point sets end to 0 and start to 1.
void addScrolling(slGraph *graph, slGraphLine *line, float x, float y) {
    line->xs[static_cast<size_t>(line->end)] = x;
    line->ys[static_cast<size_t>(line->end)] = y;
    if (++line->end == line->capacity) line->end = 0;
    if (line->end == line->start && ++line->start == line->capacity) line->start = 0;
    // Both ends move equally, keeping the width: a range of 0 to 100 and an x of 103 give 3 to
    // 103.
    if (x > graph->xMax) {
        const float shift = x - graph->xMax;
        graph->xMin += shift;
        graph->xMax += shift;
    }
}

void addGrowing(slGraph *graph, slGraphLine *line, float x, float y) {
    if (line->count == line->capacity) {
        line->capacity *= 2;
        line->xs.resize(static_cast<size_t>(line->capacity));
        line->ys.resize(static_cast<size_t>(line->capacity));
    }
    line->xs[static_cast<size_t>(line->count)] = x;
    line->ys[static_cast<size_t>(line->count)] = y;
    // The range follows the number of points, not x: with xMax at 100, the 101st point doubles it
    // to 200.
    if (++line->count > graph->xMax) graph->xMax *= 2;
}

}  // namespace

slGraph *slNewGraph(const slVector *colour, double xMin, double yMin, double xMax, double yMax) {
    auto *graph = new slGraph;
    graph->colour = *colour;
    graph->lines.reserve(8);
    graph->xMin = static_cast<float>(xMin);
    graph->yMin = static_cast<float>(yMin);
    graph->xMax = static_cast<float>(xMax);
    graph->yMax = static_cast<float>(yMax);
    return graph;
}

void slFreeGraph(slGraph *graph) {
    delete graph;
}

int slGraphLineCount(const slGraph *graph) {
    return static_cast<int>(graph->lines.size());
}

// Capacity is taken from xMax at this moment: 100.7 gives 100 slots, while 0.5 or anything from
// 2^30 up gives 1, which keeps the cast within int.
int slAddGraphLine(slGraph *graph, const slVector *colour) {
    auto line = std::make_unique<slGraphLine>();
    line->colour = *colour;
    line->graph = graph;
    // A range that ends at or below 1 still gives a ring of one point, so
    // the ring's arithmetic never divides by an empty array.
    line->capacity = graph->xMax >= 1 && graph->xMax < 1 << 30 ? static_cast<int>(graph->xMax) : 1;
    line->xs.assign(static_cast<size_t>(line->capacity), 0.0f);
    line->ys.assign(static_cast<size_t>(line->capacity), 0.0f);
    graph->lines.push_back(std::move(line));
    return slGraphLineCount(graph) - 1;
}

void slGraphSetTitle(slGraph *graph, const char *text) {
    graph->title = text ? text : "";
}

void slGraphSetXAxisName(slGraph *graph, const char *text) {
    graph->xAxisName = text ? text : "";
}

void slGraphSetYAxisName(slGraph *graph, const char *text) {
    graph->yAxisName = text ? text : "";
}

void slAddGraphLineValue(slGraph *graph, int lineIndex, double x, double y) {
    if (lineIndex < 0 || lineIndex >= slGraphLineCount(graph)) return;
    slGraphLine *line = graph->lines[static_cast<size_t>(lineIndex)].get();
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (graph->scrolling)
        addScrolling(graph, line, fx, fy);
    else
        addGrowing(graph, line, fx, fy);
    line->lastX = fx;
    line->lastY = fy;
    line->history.push_back({x, y});
}

int slGraphWriteCSV(const slGraph *graph, FILE *stream) {
    fputs("line,x,y\n", stream);
    // The shortest text that reads back as the same double.
    char x[32], y[32];
    for (size_t i = 0; i < graph->lines.size(); ++i) {
        for (const slGraphPoint &point : graph->lines[i]->history) {
            *std::to_chars(x, x + sizeof x - 1, point.x).ptr = '\0';
            *std::to_chars(y, y + sizeof y - 1, point.y).ptr = '\0';
            fprintf(stream, "%zu,%s,%s\n", i, x, y);
        }
    }
    // The error flag is sticky, so one check after the loop covers the earlier writes.
    return ferror(stream) ? -1 : 0;
}
