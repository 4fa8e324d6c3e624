// Neural layers: one forward pass and one backward pass (training step) of a
// 100-50-10 network, the sizes bench/ff_compare.sh times in numpy too.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "util/ff.h"

namespace {

struct Network {
    snFFLayer *input, *output;
    std::vector<double> targets;

    Network() {
        std::srand(3);
        input = snNewLayer(100, nullptr);
        output = snNewLayer(10, snNewLayer(50, input));
        snRandomizeNetworkWeights(output, 8);
        for (int i = 0; i < 100; i++) input->outputs[static_cast<size_t>(i)] = (i % 7) / 7.0;
        for (int i = 0; i < 10; i++) targets.push_back(i % 2);
        snFeedForward(output);
    }
    ~Network() { snFreeNetwork(output); }
};

void BM_FFForward_100_50_10(benchmark::State &state) {
    Network network;
    for (auto _ : state) {
        snFeedForward(network.output);
        benchmark::DoNotOptimize(network.output->outputs.data());
    }
}
BENCHMARK(BM_FFForward_100_50_10);

void BM_FFBackward_100_50_10(benchmark::State &state) {
    Network network;
    for (auto _ : state) benchmark::DoNotOptimize(snBackProp(network.output, network.targets.data()));
}
BENCHMARK(BM_FFBackward_100_50_10);

}  // namespace
