// The neural-layer internal functions: making layers on layers, setting and
// reading weights, feeding inputs forward, training by backpropagation and
// freeing a network (see util/ff.h).
//
// A script holds a layer as a pointer; a network is handled through its last
// layer. Freeing a network frees every layer of it, so each of their
// pointers goes stale; freeing a layer that feeds another is refused, since
// the network would be left without its earlier layers.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;

// Registers the neural functions, in their fixed order, into
// `internalFunctions`.
void zaInitNeuralFuncs(zaNamespace *internalFunctions);

// The internal functions themselves, in registration order.
int zaNewFFLayer(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaFreeNetwork(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRandomizeFFWeights(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetFFValue(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetFFWeight(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetFFWeight(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaFeedForward(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaBackProp(zaEval *arguments, zaEval *result, zaInstance *caller);
