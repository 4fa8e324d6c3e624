// Math internal functions and random generators.
//
// The gamma generator keeps its intermediate values in single precision, as
// simulations that replay a seed expect the same deviates: each float step
// below is computed in float arithmetic or rounded to float where it is
// stored, while the logarithm and exponential run in double precision.
#include "lang/functions/zamoFuncsMath.h"

#include <cmath>
#include <cstdlib>

#include "lang/functions/internal.h"
#include "util/error.h"
#include "util/matrix.h"

namespace {

// The largest value random() returns, so the quotient in drand reaches exactly 1 at the top.
constexpr double kRandomScale = 2147483647.0;

// True while gGaussCache holds the second deviate of a pair that has not been handed out yet.
bool gGaussCached = false;
double gGaussCache = 0.0;

// Stores a function's value in its result record; every function succeeds.
int answer(zaEval *result, const zaEval &value) {
    *result = value;
    return 1;
}

// Reads the double field without looking at the argument's type, so it suits only positions
// registered as AT_DOUBLE.
double number(const zaEval *arguments, int i) {
    return arguments[i].values.doubleValue;
}

}  // namespace

double drand() {
    return static_cast<double>(random()) / kRandomScale;
}

// Draws a point in the unit disc and turns it into two independent normal deviates, returning one
// and caching the other for the next call. With u1 = 0.6 and u2 = 0.5, r is 0.61 and the factor
// about 1.273, so 0.764 is cached and 0.637 returned. Points on or outside the circle are redrawn,
// and so is the centre, where r = 0 would break both the logarithm and the division.
double zaEmRandomGauss() {
    if (gGaussCached) {
        gGaussCached = false;
        return gGaussCache;
    }
    double u1, u2, r;
    do {
        u1 = 2.0 * drand() - 1.0;
        u2 = 2.0 * drand() - 1.0;
        r = u1 * u1 + u2 * u2;
    } while (r >= 1.0 || r == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(r) / r);
    gGaussCache = u1 * factor;
    gGaussCached = true;
    return u2 * factor;
}

// Needed when random() is seeded again: a cached deviate stems from draws made before the new seed
// and would shift the sequence that follows.
void zaEmResetRandomGauss() {
    gGaussCached = false;
}

// Inverts the exponential distribution as -log(u). A raw 0 is redrawn because its logarithm is
// infinite; the largest raw value gives 0, and one half way up gives about 0.693.
double zaEmRandomExponential() {
    long value;
    do {
        value = random();
    } while (value == 0);
    return -std::log(static_cast<double>(value) / kRandomScale);
}

// Uses two methods, split at order 6. How many random() values each one takes, and in which order,
// is part of what a replayed seed reproduces, so changing either changes the deviates that come
// after.
double zaEmRandomGamma(int order) {
    if (order < 1) {
        slMessage(MSG_ALWAYS, "error in function zaEmRandomGamma(): event < 1");
        return 0.0;
    }
    // The sum of `order` exponential deviates equals minus the logarithm of the product of as many
    // uniform ones, so one logarithm is enough. For order 2 with draws 0.5 and 0.4, x is 0.2 and
    // the result about 1.609.
    if (order < 6) {
        float x = 1.0f;
        for (int j = 0; j < order; j++) x = static_cast<float>(x * drand());
        return static_cast<float>(-std::log(static_cast<double>(x)));
    }

    // Larger orders use rejection: candidates come from a Lorentzian curve centred on am with
    // width s. For order 10, am is 9 and s about 4.359.
    const int am = order - 1;
    const float s = static_cast<float>(std::sqrt(2.0 * am + 1.0));
    float x, e;
    do {
        float y = 0.0f;
        do {
            float g1, g2;
            // Picks a point in the right half of the unit disc; the ratio g2 / g1 is then the
            // tangent of a uniformly distributed angle, found without a trigonometric call.
            do {
                g1 = static_cast<float>(drand());
                g2 = static_cast<float>(2.0 * drand() - 1.0);
            } while (g1 * g1 + g2 * g2 > 1.0f);
            // A zero first deviate would give an infinite or undefined ratio.
            if (g1 == 0.0f) {
                // The continue jumps to the loop's test, not to its top, so x must be 0 here for
                // the test to ask for another draw.
                x = 0.0f;
                continue;
            }
            y = g2 / g1;
            x = s * y + static_cast<float>(am);
        } while (x <= 0.0f);
        // The ratio of the gamma density to the comparison curve, used as the chance of keeping x.
        // For order 10 and y = 0.5, x is about 11.18 and e about 0.995, so nearly every such
        // candidate stays.
        e = static_cast<float>((1.0 + static_cast<double>(y * y)) *
                               std::exp(am * std::log(static_cast<double>(x / static_cast<float>(am))) -
                                        static_cast<double>(s * y)));
    } while (drand() > e);
    return x;
}

// Keeps the sign of the infinity: 1 for positive, -1 for negative, 0 for anything else, NaN
// included.
int zaIsinf(zaEval *a, zaEval *result, zaInstance *) {
    const double x = number(a, 0);
    return answer(result, zaIntEval(std::isinf(x) ? (x > 0 ? 1 : -1) : 0));
}

int zaIsnan(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaIntEval(std::isnan(number(a, 0)) ? 1 : 0));
}

int zaAbs(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::fabs(number(a, 0))));
}
int zaSin(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::sin(number(a, 0))));
}
int zaCos(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::cos(number(a, 0))));
}
int zaTan(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::tan(number(a, 0))));
}
int zaAsin(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::asin(number(a, 0))));
}
int zaAcos(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::acos(number(a, 0))));
}
int zaSqrt(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::sqrt(number(a, 0))));
}
int zaLog(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::log(number(a, 0))));
}

// With a second argument of 1.0, atan2 gives the plain arc tangent, between -pi/2 and pi/2.
int zaAtan(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(std::atan2(number(a, 0), 1.0)));
}

int zaAngle(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(slVectorAngle(&a[0].values.vectorValue, &a[1].values.vectorValue)));
}

int zaCross(zaEval *a, zaEval *result, zaInstance *) {
    slVector out;
    slVectorCross(&a[0].values.vectorValue, &a[1].values.vectorValue, &out);
    return answer(result, zaVectorEval(out));
}

int zaDot(zaEval *a, zaEval *result, zaInstance *) {
    const slVector &u = a[0].values.vectorValue, &v = a[1].values.vectorValue;
    return answer(result, zaDoubleEval(v.x * u.x + v.y * u.y + v.z * u.z));
}

// A comparison with NaN is false, so the second argument wins: max(NaN, 1) is 1, but max(1, NaN)
// is NaN. zaMin behaves the same way.
int zaMax(zaEval *a, zaEval *result, zaInstance *) {
    const double x = number(a, 0), y = number(a, 1);
    return answer(result, zaDoubleEval(x > y ? x : y));
}

int zaMin(zaEval *a, zaEval *result, zaInstance *) {
    const double x = number(a, 0), y = number(a, 1);
    return answer(result, zaDoubleEval(x < y ? x : y));
}

// Transposes into a separate matrix, so the argument's own matrix is not the target.
int zaTranspose(zaEval *a, zaEval *result, zaInstance *) {
    slMatrix out;
    slMatrixTranspose(a[0].values.matrixValue, &out);
    return answer(result, zaMatrixEval(out));
}

int zaRandomGauss(zaEval *, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(zaEmRandomGauss()));
}

int zaRandomExponential(zaEval *, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(zaEmRandomExponential()));
}

// An order below 1 yields 0 after the generator's message, and the script call still succeeds.
int zaRandomGamma(zaEval *a, zaEval *result, zaInstance *) {
    return answer(result, zaDoubleEval(zaEmRandomGamma(a[0].values.intValue)));
}

// The result type comes first, then the argument types, then 0 as the end mark. Since the
// functions pick value fields without checking types, the entries are what keeps the two in step.
void zaInitMathFuncs(zaNamespace *n) {
    zaNewZamoCall(n, "isinf", zaIsinf, AT_INT, AT_DOUBLE, 0);
    zaNewZamoCall(n, "isnan", zaIsnan, AT_INT, AT_DOUBLE, 0);
    zaNewZamoCall(n, "abs", zaAbs, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "sin", zaSin, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "cos", zaCos, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "tan", zaTan, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "asin", zaAsin, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "acos", zaAcos, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "atan", zaAtan, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "sqrt", zaSqrt, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "angle", zaAngle, AT_DOUBLE, AT_VECTOR, AT_VECTOR, 0);
    zaNewZamoCall(n, "cross", zaCross, AT_VECTOR, AT_VECTOR, AT_VECTOR, 0);
    zaNewZamoCall(n, "dot", zaDot, AT_DOUBLE, AT_VECTOR, AT_VECTOR, 0);
    zaNewZamoCall(n, "max", zaMax, AT_DOUBLE, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "min", zaMin, AT_DOUBLE, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "transpose", zaTranspose, AT_MATRIX, AT_MATRIX, 0);
    zaNewZamoCall(n, "randomGauss", zaRandomGauss, AT_DOUBLE, 0);
    zaNewZamoCall(n, "randomExponential", zaRandomExponential, AT_DOUBLE, 0);
    zaNewZamoCall(n, "randomGamma", zaRandomGamma, AT_DOUBLE, AT_INT, 0);
    zaNewZamoCall(n, "log", zaLog, AT_DOUBLE, AT_DOUBLE, 0);
}
