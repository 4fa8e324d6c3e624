/*
 * Paints a graph into an RGB pixel buffer in memory and hands it to the PNG writer. The finite
 * points of all lines give the data span, from which one Axis per direction derives round limits,
 * ticks and labels. The widest y label then fixes the left margin, so the axes have to exist
 * before the layout. Painting runs from back to front on one Canvas, each layer covering the
 * earlier ones: background, plot area, grid, frame, curves, key and names.
 */
#include "render/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "render/font.h"
#include "render/image.h"
#include "util/graph.h"

namespace {

struct Colour {
    unsigned char r, g, b;
};

constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kGrid{220, 220, 220};
constexpr int kTitleScale = 2;
constexpr int kTickLength = 5;
// The number of steps aimed at across the data; rounding the step makes the real number differ.
constexpr int kTickTarget = 6;
constexpr int kMaxKeyEntries = 16;

// Maps 0 to 1 onto 0 to 255 with rounding, so 0.5 becomes 128, and holds values outside that range
// at the ends.
Colour fromVector(const slVector &v) {
    auto channel = [](double c) {
        // Written as a negation so that NaN also lands here and becomes 0 instead of reaching
        // lround.
        if (!(c > 0)) return static_cast<unsigned char>(0);
        return static_cast<unsigned char>(c >= 1 ? 255 : std::lround(c * 255));
    };
    return {channel(v.x), channel(v.y), channel(v.z)};
}

// An RGB picture, top row first, that clips whatever is drawn outside it.
struct Canvas {
    int width, height;
    std::vector<unsigned char> pixels;

    // The sizes must not be negative. They are widened before multiplying so that the product is
    // not computed in int. The pixels start out black.
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3) {}

    // The bounds test here is what lets lines and glyphs run over the edge without harm.
    void set(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        unsigned char *p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }

    // Both corners are included, and a reversed rectangle draws nothing. The loops are cut to the
    // picture first, so a huge rectangle costs no more than the visible part.
    void fill(int x0, int y0, int x1, int y1, Colour c) {
        for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) set(x, y, c);
    }

    // The outline of a rectangle.
    void frame(int x0, int y0, int x1, int y1, Colour c) {
        line(x0, y0, x1, y0, c);
        line(x0, y1, x1, y1, c);
        line(x0, y0, x0, y1, c);
        line(x1, y0, x1, y1, c);
    }

    // Bresenham's line, `thickness` pixels wide (down and to the right).
    void line(int x0, int y0, int x1, int y1, Colour c, int thickness = 1) {
        // dy is held negative so that one error term serves both directions: a step in x adds dy,
        // a step in y adds dx. From (0,0) to (4,2) the pixels are (0,0), (1,1), (2,1), (3,2) and
        // (4,2). Both ends are drawn, and equal ends give a single point.
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int error = dx + dy;
        for (;;) {
            for (int i = 0; i < thickness; ++i)
                for (int j = 0; j < thickness; ++j) set(x0 + i, y0 + j, c);
            if (x0 == x1 && y0 == y1) return;
            // Both tests need the error from before either step, so it is saved here; when both
            // succeed the move is diagonal.
            const int e2 = 2 * error;
            if (e2 >= dy) {
                error += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }

    // Text with its top-left corner at (x, y), each font pixel scale x scale.
    void text(int x, int y, const std::string &s, Colour c, int scale = 1) {
        for (char ch : s) {
            // Each glyph row is a bit pattern in which bit 4 is the leftmost column.
            const unsigned char *glyph = slFontGlyph(ch);
            for (int row = 0; row < slFontGlyphHeight; ++row)
                for (int column = 0; column < slFontGlyphWidth; ++column)
                    if (glyph[row] & (1 << (4 - column)))
                        fill(x + column * scale, y + row * scale, x + column * scale + scale - 1,
                             y + row * scale + scale - 1, c);
            x += slFontAdvance * scale;
        }
    }

    // Text turned a quarter left, reading upwards from (x, y), its glyphs'
    // tops towards x.
    void textUp(int x, int y, const std::string &s, Colour c) {
        // Glyph rows run to the right and columns run upwards, so y falls with each character and
        // the caller passes the lower end of the text.
        for (char ch : s) {
            const unsigned char *glyph = slFontGlyph(ch);
            for (int row = 0; row < slFontGlyphHeight; ++row)
                for (int column = 0; column < slFontGlyphWidth; ++column)
                    if (glyph[row] & (1 << (4 - column))) set(x + row, y - column, c);
            y -= slFontAdvance;
        }
    }
};

// The last character counts with its full advance, as fitted also assumes.
int textWidth(const std::string &s, int scale = 1) {
    return static_cast<int>(s.size()) * slFontAdvance * scale;
}

// At most as many characters as fit in `width` pixels.
std::string fitted(const std::string &s, int width, int scale = 1) {
    // A negative width counts as 0 and yields an empty string.
    const size_t fits = static_cast<size_t>(std::max(width, 0) / (slFontAdvance * scale));
    return s.size() <= fits ? s : s.substr(0, fits);
}

// An axis: the span it shows, rounded out to whole steps of a 1, 2 or 5
// times a power of ten.
struct Axis {
    // The ends are multiples of step unless the limit of double cuts them off.
    double low, high, step;

    // Spans are taken in halves, so that one from -DBL_MAX to DBL_MAX stays
    // finite.
    static Axis around(double low, double high) {
        if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
        // The test is relative to the larger end, so a span below about 1e-12 of the values also
        // counts as flat; ticks that close would drown in rounding. A line at 50 gets the span 45
        // to 55, a line at 0 gets -1 to 1.
        if (high / 2 - low / 2 <= std::max(std::fabs(low), std::fabs(high)) * 5e-13) {
            // A flat line: a tenth of its value (at least 1) either side.
            low -= std::max(std::fabs(low) * 0.1, 1.0);
            high += std::max(std::fabs(high) * 0.1, 1.0);
        }
        const double raw = (high / 2 - low / 2) / kTickTarget * 2;
        const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        const double f = raw / magnitude;
        // Rounding f this way puts between 3.6 and 9 steps across the data. For 3 to 47, raw is
        // 7.33, magnitude 1 and f 7.33, so the step is 10 and the axis runs from 0 to 50.
        const double step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * magnitude;
        const double largest = std::numeric_limits<double>::max();
        // Rounding outwards can overflow near the limit of double, so both ends are held at the
        // largest finite value.
        return {std::max(std::floor(low / step) * step, -largest),
                std::min(std::ceil(high / step) * step, largest), step};
    }

    // Where v lies from low (0) to high (1).
    double fraction(double v) const { return (v / 2 - low / 2) / (high / 2 - low / 2); }

    // The tick values, low to high.
    std::vector<double> ticks() const {
        std::vector<double> out;
        for (int i = 0;; ++i) {
            double v = (low / 2 + i * (step / 2)) * 2;  // in halves, as the span
            // The tolerance keeps the last tick when rounding puts it just above high. The bound
            // on i ends the loop after 25 ticks at the latest, whatever the step.
            if (v > high + step * 1e-9 || i > 4 * kTickTarget) break;
            if (std::fabs(v) < step * 1e-9) v = 0;  // no "-0"
            out.push_back(v);
        }
        return out;
    }

    std::string label(double v) const {
        char text[48];
        const double largest = std::max(std::fabs(low), std::fabs(high));
        // Large values and tiny steps use the short exponent form. What remains is below 1e7 with
        // at most six decimals, which fits the buffer easily.
        if (largest >= 1e7 || step < 1e-6) {
            snprintf(text, sizeof text, "%.3g", v);
        } else {
            // As many decimals as the step needs: 0.5 gives 1, 0.05 gives 2, and 20 would give -1,
            // which is raised to 0.
            const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 6);
            snprintf(text, sizeof text, "%.*f", decimals, v);
        }
        return text;
    }
};

}  // namespace

std::vector<unsigned char> slDrawGraphChart(const slGraph *graph, int width, int height) {
    Canvas canvas(width, height);
    canvas.fill(0, 0, width - 1, height - 1, fromVector(graph->colour));

    // The span of every finite point given, or the graph's range.
    double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;
    for (const auto &line : graph->lines) {
        for (const slGraphPoint &p : line->history) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            xLow = std::min(xLow, p.x);
            xHigh = std::max(xHigh, p.x);
            yLow = std::min(yLow, p.y);
            yHigh = std::max(yHigh, p.y);
        }
    }
    // The limits are still the starting infinities, so no finite point was found.
    if (xLow > xHigh) {
        xLow = graph->xMin;
        xHigh = graph->xMax;
        yLow = graph->yMin;
        yHigh = graph->yMax;
    }
    const Axis xAxis = Axis::around(xLow, xHigh), yAxis = Axis::around(yLow, yHigh);
    const std::vector<double> xTicks = xAxis.ticks(), yTicks = yAxis.ticks();

    int labelWidth = 0;
    for (double v : yTicks) labelWidth = std::max(labelWidth, textWidth(yAxis.label(v)));
    // From the left edge: a margin, the turned axis name, a gap, the widest tick label and the
    // tick itself.
    const int left = 6 + slFontGlyphHeight + 8 + labelWidth + kTickLength;
    const int right = width - 20;
    const int top = 12 + slFontGlyphHeight * kTitleScale + 12;
    const int bottom = height - (kTickLength + 4 + slFontGlyphHeight + 10 + slFontGlyphHeight + 8);
    // A picture too small for a plot of 20 x 20 pixels comes back with its background alone.
    if (right - left < 20 || bottom - top < 20) return std::move(canvas.pixels);

    auto px = [&](double x) {
        const double t = xAxis.fraction(x);
        // Clamping before rounding keeps every result between left and right.
        return left + static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (right - left)));
    };
    auto py = [&](double y) {
        const double t = yAxis.fraction(y);
        // Rows count downwards, so larger values are subtracted from bottom.
        return bottom - static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (bottom - top)));
    };

    canvas.fill(left, top, right, bottom, kWhite);
    for (double v : xTicks) {
        const int x = px(v);
        canvas.line(x, top + 1, x, bottom - 1, kGrid);
        canvas.line(x, bottom, x, bottom + kTickLength, kBlack);
        const std::string label = xAxis.label(v);
        canvas.text(x - textWidth(label) / 2, bottom + kTickLength + 4, label, kBlack);
    }
    for (double v : yTicks) {
        const int y = py(v);
        canvas.line(left + 1, y, right - 1, y, kGrid);
        canvas.line(left - kTickLength, y, left, y, kBlack);
        const std::string label = yAxis.label(v);
        canvas.text(left - kTickLength - 3 - textWidth(label), y - slFontGlyphHeight / 2, label, kBlack);
    }
    // Drawn after the grid because ticks at the ends of an axis paint grey lines over the border.
    canvas.frame(left, top, right, bottom, kBlack);

    // Each line: segments between consecutive finite points (a point that
    // is not finite breaks the line), a lone point as a dot.
    for (const auto &line : graph->lines) {
        const Colour colour = fromVector(line->colour);
        bool havePrevious = false;
        int lastX = 0, lastY = 0;
        for (const slGraphPoint &p : line->history) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                havePrevious = false;
                continue;
            }
            const int x = px(p.x), y = py(p.y);
            // The first point of each unbroken run gets a dot of 3 x 3 pixels, so a run of one
            // point is still visible.
            if (havePrevious)
                canvas.line(lastX, lastY, x, y, colour, 2);
            else
                canvas.fill(x - 1, y - 1, x + 1, y + 1, colour);
            havePrevious = true;
            lastX = x;
            lastY = y;
        }
    }

    // The key, top right inside the plot.
    // More lines than the key holds end it with "...".
    const int lines = slGraphLineCount(graph), entries = std::min(lines, kMaxKeyEntries);
    auto keyName = [&](int i) {
        return "line " + std::to_string(i) + (i == entries - 1 && entries < lines ? "..." : "");
    };
    if (entries > 0) {
        const int rowHeight = slFontGlyphHeight + 5;
        // The last name is the widest, having the highest index and possibly the dots, so it sets
        // the width of the box. The 28 covers the 18 before the text and 10 after it.
        const int keyRight = right - 8, keyLeft = keyRight - (28 + textWidth(keyName(entries - 1)));
        const int keyTop = top + 8, keyBottom = keyTop + entries * rowHeight + 4;
        canvas.fill(keyLeft, keyTop, keyRight, keyBottom, kWhite);
        canvas.frame(keyLeft, keyTop, keyRight, keyBottom, kBlack);
        for (int i = 0; i < entries; ++i) {
            const int y = keyTop + 4 + i * rowHeight;
            canvas.fill(keyLeft + 4, y + 2, keyLeft + 14, y + 4,
                        fromVector(graph->lines[static_cast<size_t>(i)]->colour));
            canvas.text(keyLeft + 18, y, keyName(i), kBlack);
        }
    }

    const std::string title = fitted(graph->title, width - 20, kTitleScale);
    canvas.text((width - textWidth(title, kTitleScale)) / 2, 12, title, kBlack, kTitleScale);
    const std::string xName = fitted(graph->xAxisName, right - left);
    canvas.text((left + right - textWidth(xName)) / 2, height - 8 - slFontGlyphHeight, xName, kBlack);
    const std::string yName = fitted(graph->yAxisName, bottom - top);
    // textUp starts at the lower end, so half the text's length is added to the middle of the
    // plot.
    canvas.textUp(6, (top + bottom + textWidth(yName)) / 2, yName, kBlack);
    // The pixels are a member of a local object, which a plain return would copy; the move hands
    // the buffer over.
    return std::move(canvas.pixels);
}

int slWriteGraphChart(const slGraph *graph, const char *path) {
    const std::vector<unsigned char> pixels = slDrawGraphChart(graph, slChartWidth, slChartHeight);
    // The buffer has three bytes per pixel and no alpha, hence the final 0.
    return slWritePNGImage(path, slChartWidth, slChartHeight, pixels.data(), 0);
}
