// Neural layers: chain structure, the untrained network, weight
// randomisation, learning XOR, and the refusals that keep a chain sound. The
// equations themselves are checked value for value against numpy by
// tests/tools/ff_numpy_check.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/unit/message_capture.h"
#include "util/ff.h"

namespace {

TEST(FFLayer, ChainKnowsItsNeighboursAndInputLayer) {
    snFFLayer *input = snNewLayer(2, nullptr);
    snFFLayer *hidden = snNewLayer(3, input);
    snFFLayer *output = snNewLayer(1, hidden);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(input->inputLayer, input);
    EXPECT_EQ(output->inputLayer, input);
    EXPECT_EQ(input->next, hidden);
    EXPECT_EQ(hidden->next, output);
    EXPECT_EQ(output->previous, hidden);
    EXPECT_TRUE(input->weights.empty());
    // Each node has one weight per node of the previous layer plus its threshold in the last
    // place: 3 * (2 + 1) = 9.
    EXPECT_EQ(hidden->weights.size(), 3u * 3u);
    for (double w : output->weights) EXPECT_EQ(w, kFFInitialWeight);
    EXPECT_EQ(snFreeNetwork(output), 0);
}

TEST(FFLayer, UntouchedTwoLayerNetworkGivesSigmoidOfMinusThreshold) {
    snFFLayer *input = snNewLayer(2, nullptr);
    snFFLayer *output = snNewLayer(1, input);
    snFeedForward(output);
    // The input layer's outputs start at zero, so only the threshold counts: the net input is
    // -1.5.
    EXPECT_NEAR(output->outputs[0], 1.0 / (1.0 + std::exp(1.5)), 1e-15);
    EXPECT_NEAR(output->outputs[0], 0.1824, 1e-4);
    input->outputs = {1.0, 2.0};
    snFeedForward(output);
    // 1.5 + 3.0 - 1.5 = 3.0. The threshold is subtracted, and the outputs set by hand on the input
    // layer survive the forward pass.
    EXPECT_DOUBLE_EQ(output->inputs[0], 1.0 * 1.5 + 2.0 * 1.5 - 1.5);
    snFreeNetwork(output);
}

TEST(FFLayer, RefusesEmptyOversizedAndForkingLayers) {
    orvextest::MessageCapture capture;
    EXPECT_EQ(snNewLayer(0, nullptr), nullptr);
    EXPECT_EQ(snNewLayer(-3, nullptr), nullptr);
    EXPECT_EQ(capture.text, "");

    snFFLayer *input = snNewLayer(1 << 13, nullptr);
    ASSERT_NE(input, nullptr);
    // 4096 nodes on 8192 inputs need over 33 million weights, about twice the limit. The input
    // layer itself is accepted because it has no weights.
    EXPECT_EQ(snNewLayer(1 << 12, input), nullptr);
    EXPECT_NE(capture.text.find("more than 16777216 weights"), std::string::npos) << capture.text;

    // This succeeds only if the refused layer above was not linked to the input; otherwise it
    // would count as a fork.
    snFFLayer *first = snNewLayer(2, input);
    ASSERT_NE(first, nullptr);
    capture.text.clear();
    EXPECT_EQ(snNewLayer(2, input), nullptr);
    EXPECT_EQ(capture.text, "cannot make a neural layer on a layer that already feeds another layer\n");
    EXPECT_EQ(input->next, first);
    snFreeNetwork(first);
}

TEST(FFLayer, FreeingALayerThatFeedsAnotherIsRefused) {
    snFFLayer *input = snNewLayer(2, nullptr);
    snFFLayer *output = snNewLayer(1, input);
    // The refusal must leave the chain whole, as the output still reads from this layer. Freeing
    // from the output end releases both.
    EXPECT_EQ(snFreeNetwork(input), -1);
    EXPECT_EQ(output->previous, input);
    EXPECT_EQ(snFreeNetwork(output), 0);
    EXPECT_EQ(snFreeNetwork(nullptr), 0);
}

TEST(FFLayer, RandomizedWeightsStayInRangeAndThresholdsKeepTheirValue) {
    std::srand(7);
    snFFLayer *input = snNewLayer(4, nullptr);
    snFFLayer *hidden = snNewLayer(5, input);
    snFFLayer *output = snNewLayer(3, hidden);
    // Index nodeCount of the previous layer is the threshold. A value other than the initial one
    // shows that thresholds are kept, not reset.
    output->weight(1, hidden->nodeCount) = 0.25;
    snRandomizeNetworkWeights(output, 8);
    // About 0.177, well below the initial weight of 1.5, so a weight that was skipped would fail
    // the range check.
    const double half = 0.5 / std::sqrt(8.0);
    for (snFFLayer *layer : {hidden, output}) {
        const int count = layer->previous->nodeCount;
        // Weights all set to zero would pass the range check too, so at least one must differ from
        // zero.
        bool moved = false;
        for (int i = 0; i < layer->nodeCount; i++) {
            for (int j = 0; j < count; j++) {
                EXPECT_LE(std::fabs(layer->weight(i, j)), half);
                moved = moved || layer->weight(i, j) != 0;
            }
            EXPECT_EQ(layer->weight(i, count), (layer == output && i == 1) ? 0.25 : kFFInitialWeight);
        }
        EXPECT_TRUE(moved);
    }
    snFreeNetwork(output);
}

TEST(FFLayer, TwoThreeOneNetworkLearnsXor) {
    std::srand(1);
    snFFLayer *input = snNewLayer(2, nullptr);
    snFFLayer *output = snNewLayer(1, snNewLayer(3, input));
    // With equal starting weights the three hidden nodes would compute the same value and receive
    // the same corrections, and so act as one node.
    snRandomizeNetworkWeights(output, 8);
    const double patterns[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    double error = 1;
    for (int epoch = 0; epoch < 10000 && error >= 0.02; epoch++) {
        error = 0;
        // Weights change after each pattern, not once per epoch. The forward pass has to come
        // first, because snBackProp works from the values it leaves in the layers. The third
        // column is the target.
        for (const auto &p : patterns) {
            input->outputs = {p[0], p[1]};
            snFeedForward(output);
            error += snBackProp(output, &p[2]);
        }
    }
    EXPECT_LT(error, 0.02);
    // The summed error was measured while the weights were still moving, so the final weights are
    // checked in a pass without learning.
    for (const auto &p : patterns) {
        input->outputs = {p[0], p[1]};
        snFeedForward(output);
        EXPECT_NEAR(output->outputs[0], p[2], 0.2) << "inputs " << p[0] << ", " << p[1];
    }
    snFreeNetwork(output);
}

TEST(FFLayer, BackPropOfALayerThatFeedsAnotherTakesItsTermsFromThatLayer) {
    snFFLayer *input = snNewLayer(1, nullptr);
    snFFLayer *hidden = snNewLayer(1, input);
    snFFLayer *output = snNewLayer(1, hidden);
    input->outputs = {1.0};
    snFeedForward(output);
    // Set by hand in place of a snBackProp call on the output, so the hidden layer's correction
    // can be predicted and the output's weights stay as they were.
    output->deltas = {0.5};
    const double before = hidden->weight(0, 0);
    EXPECT_EQ(snBackProp(hidden, nullptr), 0.0);
    // The hidden net input is 1.5 - 1.5 = 0, where the derivative is 0.25, so delta is 0.25 * 0.5
    // * 1.5 = 0.1875.
    const double delta = snFFActivationDeriv(hidden->inputs[0]) * 0.5 * kFFInitialWeight;
    EXPECT_DOUBLE_EQ(hidden->deltas[0], delta);
    EXPECT_DOUBLE_EQ(hidden->weight(0, 0), before + kFFLearningRate * delta * 1.0);
    EXPECT_EQ(output->weight(0, 0), kFFInitialWeight);
    EXPECT_EQ(snBackProp(input, nullptr), 0.0);
    snFreeNetwork(output);
}

TEST(FFLayer, ActivationDerivativeIsFiniteForLargeNetInputs) {
    EXPECT_DOUBLE_EQ(snFFActivationDeriv(0), 0.25);
    EXPECT_DOUBLE_EQ(snFFActivationDeriv(2), std::exp(-2.0) / std::pow(std::exp(-2.0) + 1, 2));
    EXPECT_DOUBLE_EQ(snFFActivationDeriv(-2), snFFActivationDeriv(2));
    // exp(1000) overflows to infinity, and the formula used above for 2 would then give infinity
    // over infinity, which is NaN.
    EXPECT_EQ(snFFActivationDeriv(-1000), 0.0);
    EXPECT_EQ(snFFActivationDeriv(1000), 0.0);
    EXPECT_EQ(snFFActivation(-1000), 0.0);
    EXPECT_EQ(snFFActivation(1000), 1.0);
}

TEST(FFLayer, PrintWeightsListsEveryLayerDownTheChain) {
    snFFLayer *input = snNewLayer(1, nullptr);
    snFFLayer *output = snNewLayer(2, input);
    // A single odd value shows that the printed pairs are node first, then weight. The second
    // weight of each node is its threshold.
    output->weight(1, 0) = -0.5;
    orvextest::MessageCapture capture;
    snPrintWeights(output);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "snFFLayer %p\n0-0: 1.500000\n0-1: 1.500000\n1-0: -0.500000\n1-1: 1.500000\nsnFFLayer %p\n",
                  static_cast<void *>(output), static_cast<void *>(input));
    EXPECT_EQ(capture.text, expected);
    snFreeNetwork(output);
}

}  // namespace
