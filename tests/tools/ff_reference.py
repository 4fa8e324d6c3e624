"""The neural layer equations of orvex written again in numpy.

A network is a list of weight matrices, one per layer after the input layer:
matrix k has one row per node of layer k and one column per node of layer
k - 1, plus a last column holding the node's threshold. Momentum terms are
kept in matrices of the same shape (their threshold column stays 0).
"""
import numpy as np

LEARNING_RATE = 0.45
MOMENTUM = 0.45


def activation(x):
    return 1.0 / (1.0 + np.exp(-x))


def activation_deriv(x):
    e = np.exp(-x)
    return e / (e + 1.0) ** 2


def forward(weights, inputs):
    """Answers the net inputs and the outputs of every layer (the input
    layer's net inputs are None)."""
    nets, outputs = [None], [np.asarray(inputs, dtype=np.float64)]
    for w in weights:
        net = w[:, :-1] @ outputs[-1] - w[:, -1]
        nets.append(net)
        outputs.append(activation(net))
    return nets, outputs


def backprop(weights, momentum, nets, outputs, targets):
    """One training step in place; answers the error."""
    difference = np.asarray(targets, dtype=np.float64) - outputs[-1]
    error = float(np.sum(difference * difference / 2.0))
    deltas = [None] * len(weights)
    deltas[-1] = difference * activation_deriv(nets[-1])
    for k in range(len(weights) - 2, -1, -1):
        deltas[k] = activation_deriv(nets[k + 1]) * (weights[k + 1][:, :-1].T @ deltas[k + 1])
    for k, w in enumerate(weights):
        change = LEARNING_RATE * np.outer(deltas[k], outputs[k]) + MOMENTUM * momentum[k][:, :-1]
        momentum[k][:, :-1] = change
        w[:, :-1] += change
    return error
