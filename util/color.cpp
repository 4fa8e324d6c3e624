// Colour conversions. The hue circle is cut into six sectors of 60 degrees;
// a hue of 360 or more, or a negative one, lands in the last sector, so
// callers that want wrap-around reduce the hue themselves.
#include "util/color.h"

#include <algorithm>
#include <cmath>

void zaUniqueColor(slVector *result, int n) {
    if (n == 0) {
        slVectorSet(result, 0.0, 0.0, 0.0);
        return;
    }
    if (n == 1) {
        slVectorSet(result, 1.0, 1.0, 1.0);
        return;
    }
    // Widened so that the most negative n cannot overflow.
    const long long k = static_cast<long long>(n) - 2;
    const long long inBlock = k % 96;
    slVector hsv;
    hsv.x = static_cast<double>(40 * (k % 8) + 20 * (k / 96));
    hsv.y = inBlock < 32 ? 1.0 : (inBlock < 64 ? 0.4 : 0.2);
    hsv.z = 1.0 - 0.2 * static_cast<double>((k % 32) / 8);
    zaHSVtoRGB(&hsv, result);
}

void zaHSVtoRGB(const slVector *hsv, slVector *rgb) {
    const double s = hsv->y;
    const double v = hsv->z;
    if (s == 0.0) {
        slVectorSet(rgb, v, v, v);
        return;
    }
    const double h = hsv->x / 60.0;
    const double sector = std::floor(h);
    const double f = h - sector;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    const int i = sector >= 0.0 && sector < 5.0 ? static_cast<int>(sector) : 5;
    switch (i) {
        case 0:
            slVectorSet(rgb, v, t, p);
            break;
        case 1:
            slVectorSet(rgb, q, v, p);
            break;
        case 2:
            slVectorSet(rgb, p, v, t);
            break;
        case 3:
            slVectorSet(rgb, p, q, v);
            break;
        case 4:
            slVectorSet(rgb, t, p, v);
            break;
        default:
            slVectorSet(rgb, v, p, q);
            break;
    }
}

void zaRGBtoHSV(const slVector *rgb, slVector *hsv) {
    const double r = rgb->x, g = rgb->y, b = rgb->z;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    hsv->z = max;
    hsv->y = max != 0.0 ? (max - min) / max : 0.0;
    if (hsv->y == 0.0) {
        hsv->x = -1.0;
        return;
    }
    const double d = max - min;
    double h;
    if (r == max) {
        h = (g - b) / d;
    } else if (g == max) {
        h = 2.0 + (b - r) / d;
    } else {
        h = 4.0 + (r - g) / d;
    }
    h *= 60.0;
    if (h < 0.0) h += 360.0;
    hsv->x = h;
}
