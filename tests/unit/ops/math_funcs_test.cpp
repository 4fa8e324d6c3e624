/*
 * Exercises the script math functions and random generators by calling them directly, then checks
 * how they are registered in a new engine. Plain functions get an argument array and a null
 * instance, and the helpers check the return code and the result type before handing back the
 * number. Generator tests seed random(), work out the expected result from its raw draws, seed
 * again and compare, so they depend on the exact number and order of draws. The Gauss generator
 * also keeps a spare deviate between calls, which has to be reset around such tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsMath.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"

namespace {

// This is 2^31 - 1, the largest value random() returns, so a scaled draw lies between 0 and 1 with
// both ends possible.
constexpr double kScale = 2147483647.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

zaEval D(double d) {
    return zaDoubleEval(d);
}
zaEval V(double x, double y, double z) {
    return zaVectorEval({x, y, z});
}

using Function = int (*)(zaEval *, zaEval *, zaInstance *);

// The vector supplies the contiguous array that the functions read their arguments from. Checks
// here use EXPECT because the ASSERT macros only work in functions that return void.
double callDouble(Function f, std::vector<zaEval> arguments) {
    zaEval result = zaNullEval();
    EXPECT_EQ(f(arguments.data(), &result, nullptr), 1);
    EXPECT_EQ(result.type, AT_DOUBLE);
    return result.values.doubleValue;
}

int callInt(Function f, double x) {
    zaEval argument = D(x), result = zaNullEval();
    EXPECT_EQ(f(&argument, &result, nullptr), 1);
    EXPECT_EQ(result.type, AT_INT);
    return result.values.intValue;
}

TEST(MathFuncs, ElementaryFunctions) {
    struct Case {
        const char *name;
        Function f;
        double x, expected;
    };
    const Case cases[] = {
        {"sin", zaSin, M_PI / 2, 1.0},      {"cos", zaCos, M_PI, -1.0},     {"tan", zaTan, M_PI / 4, 1.0},
        {"asin", zaAsin, 1.0, M_PI / 2},    {"acos", zaAcos, -1.0, M_PI},   {"atan", zaAtan, 1.0, M_PI / 4},
        {"atan", zaAtan, -kInf, -M_PI / 2}, {"sqrt", zaSqrt, 2.0, M_SQRT2}, {"log", zaLog, M_E, 1.0},
        {"abs", zaAbs, -3.5, 3.5},
    };
    // The tolerance is needed because M_PI is itself rounded, so a result such as tan(M_PI / 4)
    // may miss 1 by the last digit.
    for (const Case &t : cases) EXPECT_NEAR(callDouble(t.f, {D(t.x)}), t.expected, 1e-15) << t.name;

    // Domain errors pass through.
    EXPECT_TRUE(std::isnan(callDouble(zaSqrt, {D(-1)})));
    EXPECT_TRUE(std::isnan(callDouble(zaAsin, {D(2)})));
    EXPECT_EQ(callDouble(zaLog, {D(0)}), -kInf);

    // abs clears the sign bit of negative zero.
    const double absZero = callDouble(zaAbs, {D(-0.0)});
    EXPECT_EQ(absZero, 0.0);
    // The sign bit needs its own check, since -0.0 compares equal to 0.0 and would pass the line
    // above.
    EXPECT_FALSE(std::signbit(absZero));
}

// The infinity test also tells the sign, 1 or -1. For NaN only a nonzero answer is required, not a
// particular number.
TEST(MathFuncs, InfinityAndNaNTests) {
    EXPECT_EQ(callInt(zaIsinf, kInf), 1);
    EXPECT_EQ(callInt(zaIsinf, -kInf), -1);
    EXPECT_EQ(callInt(zaIsinf, 1e308), 0);
    EXPECT_EQ(callInt(zaIsinf, kNaN), 0);
    EXPECT_NE(callInt(zaIsnan, kNaN), 0);
    EXPECT_EQ(callInt(zaIsnan, kInf), 0);
}

// Comparisons with NaN are false, so the second argument wins whichever one is NaN: max(NaN, 1) is
// 1 but max(1, NaN) is NaN. Swapping the operands inside either function would change this.
TEST(MathFuncs, MaxAndMinAnswerTheSecondWhenTheComparisonFails) {
    EXPECT_EQ(callDouble(zaMax, {D(1), D(2.5)}), 2.5);
    EXPECT_EQ(callDouble(zaMax, {D(3), D(2.5)}), 3);
    EXPECT_EQ(callDouble(zaMin, {D(1), D(2.5)}), 1);
    EXPECT_EQ(callDouble(zaMax, {D(kNaN), D(1)}), 1);
    EXPECT_TRUE(std::isnan(callDouble(zaMax, {D(1), D(kNaN)})));
    EXPECT_EQ(callDouble(zaMin, {D(kNaN), D(1)}), 1);
    EXPECT_TRUE(std::isnan(callDouble(zaMin, {D(1), D(kNaN)})));
}

TEST(MathFuncs, VectorAndMatrixHelpers) {
    // The products are 4, -10 and 18, which add up to 12.
    EXPECT_EQ(callDouble(zaDot, {V(1, 2, 3), V(4, -5, 6)}), 12.0);
    EXPECT_NEAR(callDouble(zaAngle, {V(1, 0, 0), V(0, 3, 0)}), M_PI / 2, 1e-15);
    // A vector of length zero has no direction, and the angle comes out as NaN instead of an
    // error.
    EXPECT_TRUE(std::isnan(callDouble(zaAngle, {V(0, 0, 0), V(0, 3, 0)})));

    zaEval arguments[2] = {V(1, 0, 0), V(0, 1, 0)}, result = zaNullEval();
    ASSERT_EQ(zaCross(arguments, &result, nullptr), 1);
    ASSERT_EQ(result.type, AT_VECTOR);
    EXPECT_EQ(result.values.vectorValue.x, 0);
    EXPECT_EQ(result.values.vectorValue.y, 0);
    EXPECT_EQ(result.values.vectorValue.z, 1);

    zaEval matrix = zaMatrixEval({{0, 1, 2, 3, 4, 5, 6, 7, 8}});
    // The earlier vector result holds nothing to release, so it can be overwritten. The transposed
    // matrix is separate from its source, and both are released below.
    ASSERT_EQ(zaTranspose(&matrix, &result, nullptr), 1);
    ASSERT_EQ(result.type, AT_MATRIX);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ((*result.values.matrixValue)(r, c), (*matrix.values.matrixValue)(c, r));
    zaUnretainEval(&result);
    zaUnretainEval(&matrix);
}

// ---- generators, checked against the draws of random() they consume ----

double uniformFrom(long value) {
    // Results are compared with EXPECT_EQ, so this must round exactly as the division in the
    // generators does.
    return static_cast<double>(value) / kScale;
}

TEST(RandomGenerators, GaussDrawsOnePairForTwoDeviates) {
    // Replay the polar method from the raw draws.
    srandom(42);
    double u1, u2, r;
    // Each round uses two draws, u1 before u2, and points on or outside the unit circle are thrown
    // away. The number of draws therefore depends on the seed.
    do {
        u1 = 2 * uniformFrom(random()) - 1;
        u2 = 2 * uniformFrom(random()) - 1;
        r = u1 * u1 + u2 * u2;
    } while (r >= 1);
    // The draw right after the accepted pair. Meeting it again below proves that the generator
    // took no more and no fewer.
    const long next = random();
    const double factor = std::sqrt(-2 * std::log(r) / r);

    // Drops a deviate left over from earlier calls, which would otherwise be returned first
    // without any draw.
    zaEmResetRandomGauss();
    srandom(42);
    // The deviate made from u2 comes out first, and the one from u1 is kept for the next call.
    EXPECT_EQ(zaEmRandomGauss(), u2 * factor);
    EXPECT_EQ(zaEmRandomGauss(), u1 * factor);  // the cached deviate: nothing drawn
    EXPECT_EQ(random(), next);
    zaEmResetRandomGauss();
}

TEST(RandomGenerators, GaussIsStandardNormal) {
    zaEmResetRandomGauss();
    srandom(1);
    const int n = 200000;
    double sum = 0, squares = 0;
    for (int i = 0; i < n; i++) {
        const double x = zaEmRandomGauss();
        sum += x;
        squares += x * x;
    }
    // With 200000 samples the mean has a standard error of about 0.0022, so the limit of 0.01
    // leaves more than four of them.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 1.0, 0.02);
    zaEmResetRandomGauss();
}

TEST(RandomGenerators, ExponentialIsMinusLogOfOneUniform) {
    srandom(9);
    const long draw = random();
    srandom(9);
    EXPECT_EQ(zaEmRandomExponential(), -std::log(uniformFrom(draw)));

    srandom(2);
    double sum = 0;
    for (int i = 0; i < 100000; i++) sum += zaEmRandomExponential();
    EXPECT_NEAR(sum / 100000, 1.0, 0.02);
}

// The running product is narrowed to float after every factor, and so is the final logarithm.
// Keeping doubles along the way would change the low digits and break the exact comparison.
TEST(RandomGenerators, GammaOfLowOrderMultipliesUniformsInSinglePrecision) {
    for (int order : {1, 5}) {
        srandom(17);
        float x = 1.0f;
        for (int i = 0; i < order; i++) x = static_cast<float>(x * uniformFrom(random()));
        const long next = random();
        const double expected = static_cast<float>(-std::log(static_cast<double>(x)));
        srandom(17);
        EXPECT_EQ(zaEmRandomGamma(order), expected) << order;
        EXPECT_EQ(random(), next) << "order " << order << " draws exactly " << order << " uniforms";
    }
}

TEST(RandomGenerators, GammaHasTheMeanAndVarianceOfItsOrder) {
    // A gamma deviate of order k has mean k and variance k; order 6 and up use
    // the rejection method, below it the product of uniforms.
    for (int order : {2, 6, 12}) {
        srandom(static_cast<unsigned>(order));
        const int n = 100000;
        double sum = 0, squares = 0;
        for (int i = 0; i < n; i++) {
            const double x = zaEmRandomGamma(order);
            ASSERT_GT(x, 0.0);
            sum += x;
            squares += x * x;
        }
        // The variance is the mean of the squares minus the square of the mean. Limits grow with
        // the order: for order 6 the mean may be off by 0.18 and the variance by 0.36.
        const double mean = sum / n;
        EXPECT_NEAR(mean, order, 0.03 * order) << order;
        EXPECT_NEAR(squares / n - mean * mean, order, 0.06 * order) << order;
    }
}

TEST(RandomGenerators, GammaBelowOrderOneSaysSoAndGivesZero) {
    for (int order : {0, -3}) {
        orvextest::MessageCapture messages;
        srandom(5);
        // Notes the first draw for this seed. Getting it again after the call shows that a refused
        // order leaves the random sequence untouched.
        const long next = random();
        srandom(5);
        EXPECT_EQ(zaEmRandomGamma(order), 0.0);
        EXPECT_EQ(messages.text, "error in function zaEmRandomGamma(): event < 1");
        EXPECT_EQ(random(), next) << "nothing drawn";
    }
}

TEST(RandomGenerators, DrandIsOneDrawScaled) {
    srandom(3);
    const long draw = random();
    srandom(3);
    EXPECT_EQ(drand(), uniformFrom(draw));
}

}  // namespace

namespace {

// Compares the function address as well as the types, so a name bound to the wrong function with
// the same signature is caught too.
TEST(MathFuncs, EveryFunctionIsRegisteredWithItsSignature) {
    struct Entry {
        const char *name;
        Function function;
        unsigned char result;
        std::vector<unsigned char> arguments;
    };
    const Entry table[] = {
        {"isinf", zaIsinf, AT_INT, {AT_DOUBLE}},
        {"isnan", zaIsnan, AT_INT, {AT_DOUBLE}},
        {"abs", zaAbs, AT_DOUBLE, {AT_DOUBLE}},
        {"sin", zaSin, AT_DOUBLE, {AT_DOUBLE}},
        {"cos", zaCos, AT_DOUBLE, {AT_DOUBLE}},
        {"tan", zaTan, AT_DOUBLE, {AT_DOUBLE}},
        {"asin", zaAsin, AT_DOUBLE, {AT_DOUBLE}},
        {"acos", zaAcos, AT_DOUBLE, {AT_DOUBLE}},
        {"atan", zaAtan, AT_DOUBLE, {AT_DOUBLE}},
        {"sqrt", zaSqrt, AT_DOUBLE, {AT_DOUBLE}},
        {"angle", zaAngle, AT_DOUBLE, {AT_VECTOR, AT_VECTOR}},
        {"cross", zaCross, AT_VECTOR, {AT_VECTOR, AT_VECTOR}},
        {"dot", zaDot, AT_DOUBLE, {AT_VECTOR, AT_VECTOR}},
        {"max", zaMax, AT_DOUBLE, {AT_DOUBLE, AT_DOUBLE}},
        {"min", zaMin, AT_DOUBLE, {AT_DOUBLE, AT_DOUBLE}},
        {"transpose", zaTranspose, AT_MATRIX, {AT_MATRIX}},
        {"randomGauss", zaRandomGauss, AT_DOUBLE, {}},
        {"randomExponential", zaRandomExponential, AT_DOUBLE, {}},
        {"randomGamma", zaRandomGamma, AT_DOUBLE, {AT_INT}},
        {"log", zaLog, AT_DOUBLE, {AT_DOUBLE}},
    };
    oxEngine *engine = oxNewZaEngine();
    for (const Entry &e : table) {
        SCOPED_TRACE(e.name);
        const zaSymbol *symbol = zaNsLookup(engine->internalFunctions, e.name);
        // Ends the test here if the name is absent, since the lines below read through the symbol.
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->kind, SYM_INTERNAL_FUNCTION);
        const zaCCall *call = static_cast<const zaCCall *>(symbol->data);
        EXPECT_EQ(call->function, e.function);
        EXPECT_EQ(call->returnType, e.result);
        // The count must match before the loop runs, because the loop indexes the registered types
        // by the expected length.
        ASSERT_EQ(call->argCount, e.arguments.size());
        for (size_t i = 0; i < e.arguments.size(); i++) EXPECT_EQ(call->argTypes[i], e.arguments[i]);
    }
    oxFreeZaEngine(engine);
}

}  // namespace
