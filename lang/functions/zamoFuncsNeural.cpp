/*
 * Lets scripts build, run and train feed-forward networks. Each function unpacks its evaluated
 * arguments, checks what the registered types cannot express (node ranges, list lengths, list
 * element types) and hands the work to the sn functions of util/ff.h. A network is built layer on
 * layer. Inputs are written into the outputs of its input layer before a forward pass, and
 * training compares the given last layer with a list of targets. A function answers 1 on success
 * and -1 on failure.
 */
#include "lang/functions/zamoFuncsNeural.h"

#include <vector>

#include "lang/evalList.h"
#include "lang/functions/internal.h"
#include "util/error.h"
#include "util/ff.h"

namespace {

// Passed unchanged to snRandomizeNetworkWeights for every network, whatever the sizes of its
// layers.
constexpr int kRandomFanIn = 8;

// Can yield null, so callers that read the layer's fields test the result first.
snFFLayer *layerArgument(const zaEval &argument) {
    return zaHandleArg<snFFLayer>(argument);
}

// The list's elements as doubles (ints and doubles are taken as they are);
// false after a message naming the function when an element is not a number.
bool listNumbers(zaEvalList *list, const char *function, std::vector<double> &numbers) {
    // Cleared first, so a vector that is used again holds just this list's numbers. After a
    // failure it holds the elements before the bad one, and callers must not use it.
    numbers.clear();
    int position = 0;
    // A null list is walked as an empty one and succeeds with no numbers. Positions count from 0:
    // for the list 1, 2.5, "x" the message names element 2.
    for (zaEvalListEntry *entry = list ? list->start : nullptr; entry; entry = entry->next, position++) {
        const zaEval &value = entry->value;
        if (value.type == AT_DOUBLE) {
            numbers.push_back(value.values.doubleValue);
        } else if (value.type == AT_INT) {
            numbers.push_back(value.values.intValue);
        } else {
            slMessage(MSG_ALWAYS, "%s expects a list of numbers, element %d is of type \"%s\"\n", function,
                      position, zaTypeName(value.type));
            return false;
        }
    }
    return true;
}

// Whether `node` names a node of the layer and `previous` one of the layer
// before it, else false after the message for `function`.
bool checkWeightIndices(const snFFLayer *layer, int node, int previous, const char *function,
                        const char *inputLayerNote) {
    // This test has to come first, because the range check on previous below reads
    // layer->previous->nodeCount. A layer without a previous one is the input layer, which has no
    // weights of its own.
    if (!layer->previous) {
        slMessage(MSG_ALWAYS, "%s called on input layer (%s)", function, inputLayerNote);
        return false;
    }
    // Valid numbers run from 0 to nodeCount - 1: with 3 nodes, 2 passes and 3 is refused.
    if (node < 0 || node >= layer->nodeCount) {
        slMessage(MSG_ALWAYS, "%s called with out of bounds node number", function);
        return false;
    }
    if (previous < 0 || previous >= layer->previous->nodeCount) {
        slMessage(MSG_ALWAYS, "%s called with out of bounds node number from previous layer", function);
        return false;
    }
    return true;
}

}  // namespace

int zaNewFFLayer(zaEval *arguments, zaEval *result, zaInstance *) {
    const int nodes = arguments[0].values.intValue;
    // Refused before snNewLayer is called, so no layer is made for a zero or negative size.
    if (nodes <= 0) {
        slMessage(MSG_ALWAYS, "newFFLayer called with %d nodes (a layer needs at least one)\n", nodes);
        return -1;
    }
    // The second argument is the layer the new one is placed on. It is registered as nullable, so
    // a script can start a network by passing null.
    snFFLayer *layer = snNewLayer(nodes, layerArgument(arguments[1]));
    if (!layer) return -1;
    *result = zaHandleEval(SK_NEURAL_LAYER, layer);
    return 1;
}

int zaFreeNetwork(zaEval *arguments, zaEval *, zaInstance *) {
    // A nonzero answer means that the layer feeds another one and the request was refused.
    if (snFreeNetwork(layerArgument(arguments[0])) != 0) {
        slMessage(MSG_ALWAYS,
                  "freeNetwork called on a layer that feeds another layer (free a network through its last "
                  "layer)\n");
        return -1;
    }
    return 1;
}

int zaRandomizeFFWeights(zaEval *arguments, zaEval *, zaInstance *) {
    snRandomizeNetworkWeights(layerArgument(arguments[0]), kRandomFanIn);
    return 1;
}

int zaGetFFValue(zaEval *arguments, zaEval *result, zaInstance *) {
    const snFFLayer *layer = layerArgument(arguments[0]);
    if (!layer) return -1;
    const int node = arguments[1].values.intValue;
    // A layer of any position can be read, the input layer included, since just the node number is
    // checked and not layer->previous.
    if (node < 0 || node >= layer->nodeCount) {
        slMessage(MSG_ALWAYS, "getValue called with out of bounds node number");
        return -1;
    }
    *result = zaDoubleEval(layer->outputs[static_cast<size_t>(node)]);
    return 1;
}

// Arguments are the layer, the node in it, the node in the layer before it, and the new weight.
// The indices are checked before the weight is touched, so a refused call changes nothing.
int zaSetFFWeight(zaEval *arguments, zaEval *, zaInstance *) {
    snFFLayer *layer = layerArgument(arguments[0]);
    if (!layer) return -1;
    const int node = arguments[1].values.intValue, previous = arguments[2].values.intValue;
    if (!checkWeightIndices(layer, node, previous, "setWeight", "no weights to be set")) return -1;
    layer->weight(node, previous) = arguments[3].values.doubleValue;
    return 1;
}

// Takes its indices in the same order as setWeight, so a weight is read back with the numbers it
// was set with.
int zaGetFFWeight(zaEval *arguments, zaEval *result, zaInstance *) {
    const snFFLayer *layer = layerArgument(arguments[0]);
    if (!layer) return -1;
    const int node = arguments[1].values.intValue, previous = arguments[2].values.intValue;
    if (!checkWeightIndices(layer, node, previous, "getWeight", "no weights to be retrieved")) return -1;
    *result = zaDoubleEval(layer->weight(node, previous));
    return 1;
}

int zaFeedForward(zaEval *arguments, zaEval *, zaInstance *) {
    snFFLayer *layer = layerArgument(arguments[0]);
    if (!layer) return -1;
    zaEvalList *list = arguments[1].values.listValue;
    // The script passes the network's last layer, but the list is matched against the input layer.
    // A network with 2 inputs and 1 output takes a list of 2.
    snFFLayer *input = layer->inputLayer;
    const int count = zaCountEvalList(list);
    if (count != input->nodeCount) {
        slMessage(
            MSG_ALWAYS,
            "feedForward expects list matching size of network input layer (%d inputs, list is size %d)",
            input->nodeCount, count);
        return -1;
    }
    std::vector<double> values;
    // The whole list is converted before the input layer is touched, so a list with a bad element
    // leaves the previous inputs in place.
    if (!listNumbers(list, "feedForward", values)) return -1;
    // The count was checked above, so outputs keeps exactly nodeCount elements.
    input->outputs.assign(values.begin(), values.end());
    snFeedForward(layer);
    return 1;
}

// Takes targets but no inputs, so it works on the state the layers already hold, such as that left
// by the last feedForward.
int zaBackProp(zaEval *arguments, zaEval *result, zaInstance *) {
    snFFLayer *layer = layerArgument(arguments[0]);
    if (!layer) return -1;
    zaEvalList *list = arguments[1].values.listValue;
    // snBackProp receives a bare pointer without a length, so a list shorter than the layer must
    // be turned away here.
    if (zaCountEvalList(list) != layer->nodeCount) {
        slMessage(MSG_ALWAYS, "backProp expects list matching size of network output layer");
        return -1;
    }
    std::vector<double> targets;
    if (!listNumbers(list, "backProp", targets)) return -1;
    *result = zaDoubleEval(snBackProp(layer, targets.data()));
    return 1;
}

// After the function come the result type and the argument types, ended by 0. The functions index
// arguments by position and read the matching union member without testing the type, so a
// signature and its function must change together.
void zaInitNeuralFuncs(zaNamespace *n) {
    const int layer = zaHandleType(SK_NEURAL_LAYER);
    zaNewZamoCall(n, "newFFLayer", zaNewFFLayer, layer, AT_INT, zaNullableHandleType(SK_NEURAL_LAYER), 0);
    zaNewZamoCall(n, "freeNetwork", zaFreeNetwork, AT_NULL, layer, 0);
    zaNewZamoCall(n, "randomizeFFWeights", zaRandomizeFFWeights, AT_NULL, layer, 0);
    zaNewZamoCall(n, "getValue", zaGetFFValue, AT_DOUBLE, layer, AT_INT, 0);
    zaNewZamoCall(n, "setWeight", zaSetFFWeight, AT_NULL, layer, AT_INT, AT_INT, AT_DOUBLE, 0);
    zaNewZamoCall(n, "getWeight", zaGetFFWeight, AT_DOUBLE, layer, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "feedForward", zaFeedForward, AT_NULL, layer, AT_LIST, 0);
    zaNewZamoCall(n, "backProp", zaBackProp, AT_DOUBLE, layer, AT_LIST, 0);
}
