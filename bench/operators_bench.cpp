// Cost of the operators on evaluated values, the innermost step of every
// arithmetic expression, and of the small dense-matrix routines.
#include <benchmark/benchmark.h>

#include <random>

#include "lang/operators.h"
#include "util/nr.h"

namespace {

// Times the evaluator's binary operators and three dense-matrix routines, one call per iteration.
// The operator cases pass an opcode and two operand makers to one shared loop, which builds the
// operands, evaluates them and keeps the result from being optimized away. The matrix routines run
// their own loops on inputs chosen before timing starts.
zaEval number(double d) {
    return zaDoubleEval(d);
}
zaEval integer(int i) {
    return zaIntEval(i);
}
zaEval vector(double x, double y, double z) {
    return zaVectorEval({x, y, z});
}

// A well-conditioned matrix: a strong diagonal over scaled counting numbers.
zaEval matrix(double scale) {
    slMatrix m;
    // The 10 lands on indices 0, 4 and 8, the diagonal, and is not scaled: a scale of 1 gives 11,
    // 2, 3, 4, 15, 6, 7, 8, 19.
    for (int i = 0; i < 9; i++) m.m[i] = scale * (i + 1) + (i % 4 == 0 ? 10 : 0);
    return zaMatrixEval(m);
}

template <typename MakeLeft, typename MakeRight>
void binary(benchmark::State &state, int op, MakeLeft left, MakeRight right) {
    zaEval result;
    for (auto _ : state) {
        // Both operands are made afresh inside the timed loop, so the reported time includes
        // building them.
        zaEval a = left(), b = right();
        zaEvalBinaryExpWithEvals(nullptr, op, &a, &b, &result);
        benchmark::DoNotOptimize(result);
    }
}

void BM_IntAdd(benchmark::State &state) {
    binary(
        state, OP_ADD, [] { return integer(3); }, [] { return integer(4); });
}
void BM_DoubleMul(benchmark::State &state) {
    binary(
        state, OP_MUL, [] { return number(3); }, [] { return integer(4); });
}
void BM_IntLessThanDouble(benchmark::State &state) {
    binary(
        state, OP_LT, [] { return integer(3); }, [] { return number(4.5); });
}
void BM_VectorTimesScalar(benchmark::State &state) {
    binary(
        state, OP_MUL, [] { return vector(1, 2, 3); }, [] { return number(2); });
}
void BM_MatrixTimesMatrix(benchmark::State &state) {
    binary(
        state, OP_MUL, [] { return matrix(1); }, [] { return matrix(2); });
}
void BM_MatrixDivide(benchmark::State &state) {
    binary(
        state, OP_DIV, [] { return matrix(1); }, [] { return matrix(2); });
}

void BM_Gaussj6(benchmark::State &state) {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> uniform(-1, 1);
    double a[36];
    // Every seventh element of the flat 6 by 6 array is on the diagonal, so those lie between 3
    // and 5 and the others between -1 and 1.
    for (int i = 0; i < 36; i++) a[i] = uniform(random) + (i % 7 == 0 ? 4 : 0);
    for (auto _ : state) {
        double copy[36];
        // Each iteration starts from the same matrix even if the routine overwrites its argument;
        // the copying is timed too.
        for (int i = 0; i < 36; i++) copy[i] = a[i];
        benchmark::DoNotOptimize(slGaussj(copy, 6));
    }
}

void BM_Svdcmp6(benchmark::State &state) {
    std::mt19937 random(2);
    std::uniform_real_distribution<double> uniform(-1, 1);
    double a[36];
    for (double &e : a) e = uniform(random);
    for (auto _ : state) {
        double u[36], w[6], v[36];
        for (int i = 0; i < 36; i++) u[i] = a[i];
        benchmark::DoNotOptimize(slSvdcmp(u, 6, 6, w, v));
    }
}

void BM_PseudoInverse3(benchmark::State &state) {
    // The third triple is the sum of the first two, so the matrix is singular and has no ordinary
    // inverse.
    slMatrix m = {{1, 2, 0, 0, 1, 3, 1, 3, 3}}, out;
    for (auto _ : state) {
        slPseudoInverse(&m, &out);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

BENCHMARK(BM_IntAdd);
BENCHMARK(BM_DoubleMul);
BENCHMARK(BM_IntLessThanDouble);
BENCHMARK(BM_VectorTimesScalar);
BENCHMARK(BM_MatrixTimesMatrix);
BENCHMARK(BM_MatrixDivide);
BENCHMARK(BM_Gaussj6);
BENCHMARK(BM_Svdcmp6);
BENCHMARK(BM_PseudoInverse3);
