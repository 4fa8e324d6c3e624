// The mathematical internal functions: elementary functions of doubles,
// vector and matrix helpers, and the random generators behind randomGauss,
// randomExponential and randomGamma.
//
// Every function follows the internal-function convention: it receives its
// arguments already converted to the declared types, writes its value into
// the result record and answers 1. None of them fails; domain errors of the
// maths library come back as NaN or infinity.
//
// The generators draw from the process-wide POSIX generator random() (seeded
// elsewhere); a uniform deviate is random() / 2147483647, so both 0 and 1 can
// occur. randomGauss keeps the second deviate of each pair in process-wide
// state until the next call.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;

// Registers the math functions, in their fixed order, into `internalFunctions`.
void zaInitMathFuncs(zaNamespace *internalFunctions);

// A uniform deviate in [0, 1].
double drand();
// Standard normal deviates by the polar method, produced in pairs.
double zaEmRandomGauss();
// Exponential deviates of unit mean.
double zaEmRandomExponential();
// Gamma deviates of integer order (the waiting time to the order-th event of a
// unit-rate Poisson process), computed in single precision. An order below 1
// writes a message and gives 0.
double zaEmRandomGamma(int order);
// Forgets a cached Gaussian deviate, so the next zaEmRandomGauss draws afresh.
void zaEmResetRandomGauss();

// The internal functions themselves, in registration order.
int zaIsinf(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaIsnan(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAbs(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSin(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaCos(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaTan(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAsin(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAcos(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAtan(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSqrt(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAngle(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaCross(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaDot(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaMax(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaMin(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaTranspose(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRandomGauss(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRandomExponential(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRandomGamma(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaLog(zaEval *arguments, zaEval *result, zaInstance *caller);
