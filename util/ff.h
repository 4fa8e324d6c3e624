// Feed-forward neural layers: chains of fully connected layers of logistic
// units, evaluated forwards and trained by backpropagation with momentum.
//
// A network is a straight chain. Its first layer is the input layer: it has
// no weights, and its `outputs` are the values fed in. Every later layer
// holds, per node, the weights from each node of the previous layer followed
// by the node's threshold, and computes
//
//     inputs[i]  = sum_j previous.outputs[j] * weight(i, j) - weight(i, previousCount)
//     outputs[i] = 1 / (1 + e^-inputs[i])
//
// A network is handled through its last layer: feeding forward from it runs
// every earlier layer first, and freeing it frees the whole chain. The chain
// never forks (a layer feeds at most one later layer) and is never cut in
// the middle, so `previous`, `next` and `inputLayer` always name live layers
// of the same chain. The walks along a chain are loops, not recursion, so a
// chain of any length is safe.
//
// Weights and momentum terms are kept row by row in one block per layer:
// node i's row starts at i * (previousCount + 1), which keeps the inner loops
// of both passes on contiguous memory.
#pragma once

#include <cstddef>
#include <vector>

// The value every weight and threshold starts at.
constexpr double kFFInitialWeight = 1.5;
// Learning rate and momentum of snBackProp.
constexpr double kFFLearningRate = 0.45;
constexpr double kFFMomentum = 0.45;

struct snFFLayer {
    int nodeCount = 0;
    std::vector<double> outputs;   // activations; the fed values for an input layer
    std::vector<double> inputs;    // net inputs of the last evaluation
    std::vector<double> deltas;    // error terms of the last backpropagation
    std::vector<double> weights;   // nodeCount rows of previousCount + 1 (empty for an input layer)
    std::vector<double> momentum;  // last change of each weight, laid out as `weights`
    snFFLayer *previous = nullptr;
    snFFLayer *next = nullptr;
    snFFLayer *inputLayer = nullptr;

    // Entries of one weight row: the previous layer's nodes and the threshold.
    int rowLength() const { return previous ? previous->nodeCount + 1 : 0; }
    double &weight(int node, int previousNode) {
        return weights[static_cast<size_t>(node) * static_cast<size_t>(rowLength()) +
                       static_cast<size_t>(previousNode)];
    }
    double weight(int node, int previousNode) const {
        return weights[static_cast<size_t>(node) * static_cast<size_t>(rowLength()) +
                       static_cast<size_t>(previousNode)];
    }
};

// The most nodes a layer, and the most weights a layer, may have; a larger
// layer is refused rather than left to exhaust the memory.
constexpr long long kMaxFFNodeCount = 1LL << 24;
constexpr long long kMaxFFWeightCount = 1LL << 24;

// A new layer of nodeCount nodes fed by `previous` (null for an input
// layer), or null when nodeCount is 0 or less, when the layer would be larger
// than the limits above (with a message) or when `previous` already feeds a
// layer (with a message). The new layer becomes previous's `next`.
snFFLayer *snNewLayer(int nodeCount, snFFLayer *previous);

// Evaluates the chain up to `layer` from the values in its input layer's
// outputs. Nothing happens for an input layer.
void snFeedForward(snFFLayer *layer);

// One training step towards `targets` (layer->nodeCount values in node
// order) after a snFeedForward; answers the error sum of half squared
// differences. A layer that feeds another takes its error terms from that
// layer instead of the targets (which may then be null) and answers 0; an
// input layer answers 0. Thresholds are not trained.
double snBackProp(snFFLayer *layer, const double *targets);

// Every weight from a previous node (not the thresholds) of `layer` and of
// each earlier layer becomes uniform in [-a/2, a/2], a = 1 / sqrt(fanIn),
// drawn from rand().
void snRandomizeNetworkWeights(snFFLayer *layer, int fanIn);

// Frees `layer` and every earlier layer of its chain and answers 0; answers
// -1 and frees nothing when the layer feeds another layer, which would be
// left with a freed previous layer. A null layer answers 0.
int snFreeNetwork(snFFLayer *layer);

double snFFActivation(double x);
// The derivative of snFFActivation: e^-x / (e^-x + 1)^2.
double snFFActivationDeriv(double x);

// "snFFLayer %p\n" and one "%d-%d: %f\n" line (node, previous node, weight)
// per weight at level 0, for the layer and each earlier layer.
void snPrintWeights(const snFFLayer *layer);
