// Colour conversions between red-green-blue and hue-saturation-value, and a
// sequence of distinct colours for small integers.
//
// Colours are slVectors: (red, green, blue) with components 0 to 1, or
// (hue, saturation, value) with the hue in degrees and the other two 0 to 1.
// A hue of -1 means "undefined" (a grey has no hue).
#pragma once

#include "util/vector.h"

// A colour for the number n: 0 is black, 1 white, and 2 onward walk through
// eight hues in steps of 40 degrees, four brightnesses and three saturations,
// then shift the hue by 20 degrees for the next 96 numbers.
void zaUniqueColor(slVector *result, int n);

void zaHSVtoRGB(const slVector *hsv, slVector *rgb);
void zaRGBtoHSV(const slVector *rgb, slVector *hsv);
