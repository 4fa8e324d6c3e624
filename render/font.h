// A 5 x 7 bitmap font of printable ASCII, for text drawn in software where
// there is no window system to give fonts (charts the runner writes).
#pragma once

constexpr int slFontGlyphWidth = 5;
constexpr int slFontGlyphHeight = 7;
// Pixels from one glyph's left edge to the next one's.
constexpr int slFontAdvance = slFontGlyphWidth + 1;

// The glyph's seven rows, top first; bit 4 of a row is its leftmost column.
// A character outside ' ' to '~' gives the glyph of '?'.
const unsigned char *slFontGlyph(char c);
