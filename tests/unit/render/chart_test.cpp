#include "render/chart.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "util/graph.h"

namespace {

const slVector kBackground = {0.8, 0.8, 1.0};
const slVector kBlue = {0, 0, 1};

// The rows (top first) in which the chart has pixels of pure blue.
std::vector<int> blueRows(const slGraph *graph) {
    const std::vector<unsigned char> pixels = slDrawGraphChart(graph, slChartWidth, slChartHeight);
    EXPECT_EQ(pixels.size(), static_cast<size_t>(slChartWidth) * slChartHeight * 3);
    std::vector<int> rows;
    for (int y = 0; y < slChartHeight; ++y)
        for (int x = 0; x < slChartWidth * 3 / 4; ++x) {  // left of the key's swatch
            const unsigned char *p = &pixels[(static_cast<size_t>(y) * slChartWidth + x) * 3];
            if (p[0] == 0 && p[1] == 0 && p[2] == 255) {
                rows.push_back(y);
                break;
            }
        }
    return rows;
}

TEST(GraphChart, LinesSpanThePlotWhateverTheirValues) {
    const double largest = std::numeric_limits<double>::max();
    // Each series goes from its least to its greatest value and back, so its
    // line must reach from near the plot's bottom to near its top.
    const std::vector<std::vector<double>> series = {
        {0, 10, 0},
        {-largest, largest, -largest},  // a span that overflows a double
        {1e-300, 3e-300, 1e-300},       // a tiny one
        {5e6, 5e6 + 1e-3, 5e6},         // a small span far from zero
    };
    for (const std::vector<double> &values : series) {
        slGraph *graph = slNewGraph(&kBackground, 0, 0, 200, 200);
        slAddGraphLine(graph, &kBlue);
        for (size_t i = 0; i < values.size(); ++i)
            slAddGraphLineValue(graph, 0, static_cast<double>(i), values[i]);
        const std::vector<int> rows = blueRows(graph);
        ASSERT_FALSE(rows.empty()) << values[1];
        EXPECT_LT(rows.front(), slChartHeight / 4) << values[1];
        EXPECT_GT(rows.back(), slChartHeight * 3 / 4) << values[1];
        slFreeGraph(graph);
    }
}

TEST(GraphChart, FlatLonePointAndEmptyGraphsDraw) {
    slGraph *graph = slNewGraph(&kBackground, 0, 0, 200, 200);
    EXPECT_TRUE(blueRows(graph).empty());  // no line yet: axes of the graph's range only
    slAddGraphLine(graph, &kBlue);
    slAddGraphLineValue(graph, 0, 1, 7);
    EXPECT_FALSE(blueRows(graph).empty());  // a lone point is a dot
    slAddGraphLineValue(graph, 0, 2, std::numeric_limits<double>::quiet_NaN());
    for (int i = 3; i < 9; ++i) slAddGraphLineValue(graph, 0, i, 7);  // flat, after a gap
    const std::vector<int> rows = blueRows(graph);
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.back() - rows.front(), 3);  // one level, mid plot
    EXPECT_GT(rows.front(), slChartHeight / 4);
    EXPECT_LT(rows.back(), slChartHeight * 3 / 4);
    slFreeGraph(graph);
}

}  // namespace
