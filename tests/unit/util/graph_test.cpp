/*
 * Checks how a graph stores its lines: a fixed ring while scrolling, arrays that double otherwise,
 * and a history that keeps each point in both the ring and CSV tests. Values enter by line index,
 * and adding one also moves the graph's x range. The CSV test writes the graph to memory and
 * parses the rows back to compare bits. A fixture gives each test a fresh graph.
 */
#include "util/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const slVector kBackground = {0.8, 0.8, 1.0};
const slVector kRed = {1, 0, 0};

struct GraphTest : testing::Test {
    slGraph *graph = slNewGraph(&kBackground, 0, 0, 200, 200);
    // Tests free nothing but the graph; its lines go with it.
    ~GraphTest() override { slFreeGraph(graph); }
    slGraphLine &line(int i) { return *graph->lines[static_cast<size_t>(i)]; }
};

TEST_F(GraphTest, ScrollingLineKeepsTheNewestPointsInItsRing) {
    const int index = slAddGraphLine(graph, &kRed);
    ASSERT_EQ(line(index).capacity, 200);
    for (int i = 1; i <= 250; ++i) slAddGraphLineValue(graph, index, i, i * 10);
    const slGraphLine &l = line(index);
    // 250 writes wrap the end to 50; the start was pushed along to 51.
    EXPECT_EQ(l.end, 50);
    // Write k lands in slot (k - 1) % 200, so slot 49 holds 250 and slot 51 holds 52. Slot 50,
    // between end and start, is filled but outside the window.
    EXPECT_EQ(l.start, 51);
    EXPECT_EQ(l.xs[static_cast<size_t>(l.start)], 52);  // the oldest point the window shows
    EXPECT_EQ(l.xs[static_cast<size_t>(l.end - 1)], 250);
    EXPECT_EQ(l.xs[50], 51);  // overwritten in turn: the ring holds points 51 to 250
    EXPECT_EQ(l.lastX, 250);
    EXPECT_EQ(l.lastY, 2500);
    // The range follows the newest point.
    EXPECT_EQ(graph->xMin, 50);
    // The width stays 200: 250 - 200 = 50.
    EXPECT_EQ(graph->xMax, 250);
    // Every point stays in the history, in order.
    ASSERT_EQ(l.history.size(), 250u);
    EXPECT_EQ(l.history.front().x, 1);
    EXPECT_EQ(l.history.back().y, 2500);
}

TEST_F(GraphTest, GrowingLineDoublesItsArraysAndTheRange) {
    // With scrolling off, old points are kept in place instead of being overwritten.
    graph->scrolling = 0;
    const int index = slAddGraphLine(graph, &kRed);
    for (int i = 1; i <= 200; ++i) slAddGraphLineValue(graph, index, i, -i);
    EXPECT_EQ(line(index).capacity, 200);
    EXPECT_EQ(graph->xMax, 200);
    // 200 points fill the arrays exactly; the next one doubles both the capacity and xMax, while
    // xMin stays at 0.
    slAddGraphLineValue(graph, index, 201, -201);
    EXPECT_EQ(line(index).capacity, 400);
    EXPECT_EQ(line(index).count, 201);
    EXPECT_EQ(graph->xMax, 400);
    EXPECT_EQ(graph->xMin, 0);
    EXPECT_EQ(line(index).ys[200], -201);
    EXPECT_EQ(line(index).ys[0], -1);
}

TEST_F(GraphTest, LinesAndLabels) {
    EXPECT_EQ(graph->title, "Graph");
    EXPECT_EQ(graph->xAxisName, "X-Axis");
    EXPECT_EQ(graph->yAxisName, "Y-Axis");
    for (int i = 0; i < 9; ++i) EXPECT_EQ(slAddGraphLine(graph, &kRed), i);  // past the first 8 slots
    slAddGraphLineValue(graph, 9, 1, 1);                                     // no such line: nothing
    slAddGraphLineValue(graph, -1, 1, 1);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(line(i).history.empty());
    slGraphSetTitle(graph, "Population");
    slGraphSetXAxisName(graph, "t");
    slGraphSetYAxisName(graph, "n");
    EXPECT_EQ(graph->title, "Population");
    EXPECT_EQ(graph->xAxisName, "t");
    EXPECT_EQ(graph->yAxisName, "n");
}

TEST_F(GraphTest, CSVHoldsEveryValueExactly) {
    const int a = slAddGraphLine(graph, &kRed), b = slAddGraphLine(graph, &kRed);
    // Values that lose digits at %g, tiny and huge ones, a negative zero,
    // and more points than the ring keeps.
    std::vector<double> values = {0.1, 1.0 / 3, -2.5e-300, 1.7976931348623157e308, -0.0, 123456789.123456789};
    // Together with the six above this makes 306 points, more than the ring's 200, so the rows
    // must come from the history.
    for (int i = 0; i < 300; ++i) values.push_back(std::sin(i) * 1e3);
    for (size_t i = 0; i < values.size(); ++i)
        slAddGraphLineValue(graph, a, static_cast<double>(i + 1), values[i]);
    slAddGraphLineValue(graph, b, 0.5, std::numeric_limits<double>::infinity());

    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    ASSERT_EQ(slGraphWriteCSV(graph, stream), 0);
    // The buffer and size of open_memstream are only settled by a flush or close, so the text is
    // read after this. The caller then owns the buffer.
    fclose(stream);
    std::vector<std::string> rows;
    // strtok cuts the text in place, so the rows are copied out before it is freed.
    for (char *row = strtok(text, "\n"); row; row = strtok(nullptr, "\n")) rows.emplace_back(row);
    free(text);

    // One header, 306 rows for the first line and one for the second: 308.
    ASSERT_EQ(rows.size(), values.size() + 2);
    EXPECT_EQ(rows[0], "line,x,y");
    for (size_t i = 0; i < values.size(); ++i) {
        int lineIndex = -1;
        char x[64], y[64];
        // The width 63 leaves room for the terminating zero in each 64-byte buffer.
        ASSERT_EQ(sscanf(rows[i + 1].c_str(), "%d,%63[^,],%63s", &lineIndex, x, y), 3) << rows[i + 1];
        EXPECT_EQ(lineIndex, 0);
        EXPECT_EQ(strtod(x, nullptr), static_cast<double>(i + 1));
        const double back = strtod(y, nullptr);
        // Bits are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << rows[i + 1] << " for " << values[i];
    }
    EXPECT_EQ(rows.back(), "1,0.5,inf");
}

}  // namespace
