// String literals with substitutions. A literal is compiled once, when it is
// parsed, into its resolved text (escapes applied, substitutions cut out) and
// a list of substitutions: variables named with "$" inside the literal, each
// with the node that reads it and the offset at which its text goes.
// Evaluating the literal formats the current values and splices them in; a
// literal without substitutions evaluates to its own text, borrowed.
#pragma once

#include "lang/expression.h"

struct zaStringSubstitution {
    zaExp *expression;
    char *text;
    int position;
    unsigned char borrowed;
};

struct zaStringExp {
    int length;
    char *text;
    slArray *substitutions;  // of zaStringSubstitution, the last in the text first
};

zaExp *zaNewStringExp(char *text, zaMethod *method, zaObject *object, const char *file, int line);
int zaProcessString(zaStringExp *payload, zaInstance *instance, zaEval *result);
void zaFreeStringExp(zaStringExp *payload);
