// Feed-forward neural layers (see ff.h).
#include "util/ff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "util/error.h"
#include "util/handle.h"

namespace {

// The layers from the first one with weights up to `layer`, earliest first;
// empty for an input layer.
std::vector<snFFLayer *> &weightedChain(snFFLayer *layer) {
    // One buffer per thread, reused to spare an allocation on each pass. The returned reference is
    // overwritten by the next call on the same thread, so nothing run while walking the chain may
    // call this function again.
    thread_local std::vector<snFFLayer *> chain;
    chain.clear();
    for (snFFLayer *l = layer; l && l->previous; l = l->previous) chain.push_back(l);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

void evaluateLayer(snFFLayer *layer) {
    const snFFLayer *previous = layer->previous;
    const int count = previous->nodeCount;
    const size_t stride = static_cast<size_t>(count) + 1;
    const double *in = previous->outputs.data();
    const double *row = layer->weights.data();
    for (int i = 0; i < layer->nodeCount; i++, row += stride) {
        double sum = 0;
        for (int j = 0; j < count; j++) sum += in[j] * row[j];
        // The entry after the last weight is the threshold. With two inputs of 1.0 and every entry
        // at 1.5, the sum is 3.0, net is 1.5 and the output about 0.818. The net value is stored
        // because the backward pass takes the derivative at it.
        const double net = sum - row[count];
        layer->inputs[static_cast<size_t>(i)] = net;
        layer->outputs[static_cast<size_t>(i)] = snFFActivation(net);
    }
}

// The error terms of a layer that feeds `next`, from next's error terms and
// its weights (before they change).
void hiddenDeltas(snFFLayer *layer) {
    const snFFLayer *next = layer->next;
    const size_t stride = static_cast<size_t>(layer->nodeCount) + 1;
    double *deltas = layer->deltas.data();
    for (int i = 0; i < layer->nodeCount; i++) deltas[i] = 0;
    const double *row = next->weights.data();
    // Node i's outgoing weights form a column of next's block. Adding row by row into deltas gives
    // the same sums as walking each column but reads memory in order, which is why deltas is
    // zeroed first. The inner loop stops before each row's threshold, and stride steps over it.
    for (int j = 0; j < next->nodeCount; j++, row += stride) {
        const double d = next->deltas[static_cast<size_t>(j)];
        for (int i = 0; i < layer->nodeCount; i++) deltas[i] += d * row[i];
    }
    for (int i = 0; i < layer->nodeCount; i++)
        deltas[i] *= snFFActivationDeriv(layer->inputs[static_cast<size_t>(i)]);
}

void trainWeights(snFFLayer *layer) {
    const snFFLayer *previous = layer->previous;
    const int count = previous->nodeCount;
    const size_t stride = static_cast<size_t>(count) + 1;
    const double *in = previous->outputs.data();
    double *row = layer->weights.data();
    double *last = layer->momentum.data();
    for (int i = 0; i < layer->nodeCount; i++, row += stride, last += stride) {
        // Error terms have the sign of target minus output, so changes are added. With an error
        // term of 0.1, an input of 1.0 and no earlier change, the weight moves by 0.045; a second
        // identical step moves it by 0.045 + 0.45 * 0.045 = 0.06525.
        const double step = kFFLearningRate * layer->deltas[static_cast<size_t>(i)];
        for (int j = 0; j < count; j++) {
            const double change = step * in[j] + kFFMomentum * last[j];
            last[j] = change;
            row[j] += change;
        }
    }
}

}  // namespace

snFFLayer *snNewLayer(int nodeCount, snFFLayer *previous) {
    if (nodeCount <= 0) return nullptr;
    // Widened before multiplying, since the product can exceed an int. 4096 nodes on 4095 inputs
    // need exactly 16777216 weights and are accepted; one more input is refused.
    const long long weightCount =
        previous ? static_cast<long long>(nodeCount) * (previous->nodeCount + 1) : 0;
    if (nodeCount > kMaxFFNodeCount || weightCount > kMaxFFWeightCount) {
        slMessage(MSG_ALWAYS, "cannot make a neural layer of %d nodes on %d inputs: more than %lld weights\n",
                  nodeCount, previous ? previous->nodeCount : 0, kMaxFFWeightCount);
        return nullptr;
    }
    // A second layer here would overwrite next, and both the backward pass and snFreeNetwork rely
    // on there being only one.
    if (previous && previous->next) {
        slMessage(MSG_ALWAYS, "cannot make a neural layer on a layer that already feeds another layer\n");
        return nullptr;
    }
    auto *layer = new snFFLayer;
    const auto nodes = static_cast<size_t>(nodeCount);
    layer->nodeCount = nodeCount;
    layer->outputs.assign(nodes, 0.0);
    layer->inputs.assign(nodes, 0.0);
    layer->deltas.assign(nodes, 0.0);
    if (previous) {
        layer->weights.assign(static_cast<size_t>(weightCount), kFFInitialWeight);
        layer->momentum.assign(static_cast<size_t>(weightCount), 0.0);
        layer->previous = previous;
        layer->inputLayer = previous->inputLayer;
        // Linked only after all the checks, so a refused call leaves previous unchanged.
        previous->next = layer;
    } else {
        layer->inputLayer = layer;
    }
    return layer;
}

void snFeedForward(snFFLayer *layer) {
    // Earliest first, because each layer reads the outputs its predecessor has just computed.
    for (snFFLayer *l : weightedChain(layer)) evaluateLayer(l);
}

double snBackProp(snFFLayer *layer, const double *targets) {
    std::vector<snFFLayer *> &chain = weightedChain(layer);
    // Covers both a null layer and an input layer, and must come before layer is dereferenced and
    // before chain.size() - 1, which would wrap around on an empty chain.
    if (chain.empty()) return 0;
    double error = 0;
    // With a following layer, the error terms come from whatever deltas and weights that layer
    // holds now, and targets is not read.
    if (layer->next) {
        hiddenDeltas(layer);
    } else {
        for (int i = 0; i < layer->nodeCount; i++) {
            const auto n = static_cast<size_t>(i);
            const double d = targets[i] - layer->outputs[n];
            layer->deltas[n] = d * snFFActivationDeriv(layer->inputs[n]);
            error += d * d / 2;
        }
    }
    // Every error term is taken from weights that have not changed yet, so
    // the earlier layers' terms come first and the training after.
    for (size_t i = chain.size() - 1; i-- > 0;) hiddenDeltas(chain[i]);
    // The order within this loop does not matter: trainWeights reads only the layer's own error
    // terms and the previous layer's outputs, and changes neither.
    for (snFFLayer *l : chain) trainWeights(l);
    return error;
}

void snRandomizeNetworkWeights(snFFLayer *layer, int fanIn) {
    // fanIn must be positive. A fanIn of 4 gives a range of 0.5, so weights fall between -0.25 and
    // 0.25.
    const double range = 1.0 / std::sqrt(static_cast<double>(fanIn));
    for (snFFLayer *l = layer; l && l->previous; l = l->previous) {
        const int count = l->previous->nodeCount;
        for (int i = 0; i < l->nodeCount; i++) {
            for (int j = 0; j < count; j++) {
                const double u = std::rand() / 2147483647.0;
                l->weight(i, j) = range * u - range / 2;
            }
        }
    }
}

int snFreeNetwork(snFFLayer *layer) {
    if (!layer) return 0;
    // Only the last layer of a chain can be freed, which keeps next from pointing at freed memory.
    if (layer->next) return -1;
    while (layer) {
        // Read before the delete, since the layer's own link is gone afterwards.
        snFFLayer *previous = layer->previous;
        if (previous) previous->next = nullptr;
        slHandleForget(layer);
        delete layer;
        layer = previous;
    }
    return 0;
}

double snFFActivation(double x) {
    // Needs no special case for a very negative x: e^-x becomes infinite and the quotient is 0.
    return 1.0 / (1.0 + std::exp(-x));
}

double snFFActivationDeriv(double x) {
    // The derivative is even, so it is computed from e^-|x|: the same value,
    // without the infinite e^-x (and a NaN quotient) of a very negative x.
    const double e = std::exp(-std::fabs(x));
    return e / ((e + 1) * (e + 1));
}

void snPrintWeights(const snFFLayer *layer) {
    for (const snFFLayer *l = layer; l; l = l->previous) {
        slMessage(MSG_ALWAYS, "snFFLayer %p\n", static_cast<const void *>(l));
        for (int i = 0; i < l->nodeCount; i++) {
            // An input layer has a row length of 0, so only its heading is printed. For other
            // layers the last j is the threshold.
            for (int j = 0; j < l->rowLength(); j++)
                slMessage(MSG_ALWAYS, "%d-%d: %f\n", i, j, l->weight(i, j));
        }
    }
}
