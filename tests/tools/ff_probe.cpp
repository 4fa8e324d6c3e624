// Runs a neural network given on standard input and prints every value the
// numpy reference of ff_numpy_check.py recomputes, with all 17 digits.
//
// Input (whitespace-separated numbers): the layer count L and the L node
// counts; for each layer after the first its weight rows, thresholds last;
// the step count S and, per step, the input values and the target values.
// Each step feeds the inputs forward and trains once towards the targets.
//
// Output, one line each: per step "outputs <layer> v..." for every layer
// after the feed-forward and "error e" from the training; at the end
// "weights <layer> w..." and "momentum <layer> m..." for every layer with
// weights.
#include <cstdio>
#include <vector>

#include "util/ff.h"

namespace {

bool readInt(int *value) {
    return std::scanf("%d", value) == 1;
}

bool readDouble(double *value) {
    return std::scanf("%lf", value) == 1;
}

void printRow(const char *label, int layer, const std::vector<double> &values) {
    std::printf("%s %d", label, layer);
    for (double v : values) std::printf(" %.17g", v);
    std::printf("\n");
}

}  // namespace

int main() {
    int layerCount = 0;
    if (!readInt(&layerCount) || layerCount < 1) return 2;
    std::vector<snFFLayer *> layers;
    for (int k = 0; k < layerCount; k++) {
        int nodes = 0;
        if (!readInt(&nodes)) return 2;
        snFFLayer *layer = snNewLayer(nodes, layers.empty() ? nullptr : layers.back());
        if (!layer) return 2;
        layers.push_back(layer);
    }
    for (size_t k = 1; k < layers.size(); k++) {
        for (double &w : layers[k]->weights) {
            if (!readDouble(&w)) return 2;
        }
    }
    int steps = 0;
    if (!readInt(&steps)) return 2;
    snFFLayer *input = layers.front(), *output = layers.back();
    std::vector<double> targets(static_cast<size_t>(output->nodeCount));
    for (int s = 0; s < steps; s++) {
        for (double &v : input->outputs) {
            if (!readDouble(&v)) return 2;
        }
        for (double &t : targets) {
            if (!readDouble(&t)) return 2;
        }
        snFeedForward(output);
        for (size_t k = 0; k < layers.size(); k++)
            printRow("outputs", static_cast<int>(k), layers[k]->outputs);
        std::printf("error %.17g\n", snBackProp(output, targets.data()));
    }
    for (size_t k = 1; k < layers.size(); k++) {
        printRow("weights", static_cast<int>(k), layers[k]->weights);
        printRow("momentum", static_cast<int>(k), layers[k]->momentum);
    }
    return snFreeNetwork(output) == 0 ? 0 : 1;
}
