/* A plugin as users write theirs: C, this header only, linked against
 * nothing. Loaded by tests/plugin/plugin.tz. */
#include <stdio.h>
#include <string.h>

#include "engine/orvex_plugin.h"

/* Registers C functions under script names, each paired with a result type, an argument count and
   a type array. Every function reads its arguments by zero-based index, stores its answer through
   the result and returns 1; checkedRoot can instead report an error and return -1. */
void testPluginEntry(zaNamespace *functions);

static int scale(zaEval *arguments, zaEval *result, zaInstance *caller) {
    (void)caller;
    oxPluginSetDouble(result, oxPluginInt(arguments, 0) * oxPluginDouble(arguments, 1));
    return 1;
}

static int greet(zaEval *arguments, zaEval *result, zaInstance *caller) {
    char text[256];
    (void)caller;
    /* The greeting takes 7 bytes and the terminator one, so up to 248 bytes of the argument fit;
       snprintf cuts off the rest. */
    snprintf(text, sizeof text, "hello, %s", oxPluginString(arguments, 0));
    oxPluginSetString(result, text);
    return 1;
}

static int cross(zaEval *arguments, zaEval *result, zaInstance *caller) {
    double a[3], b[3], c[3];
    (void)caller;
    oxPluginVector(arguments, 0, a);
    oxPluginVector(arguments, 1, b);
    /* Right-handed order: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the arguments
       flips the sign. */
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
    oxPluginSetVector(result, c);
    return 1;
}

static int checkedRoot(zaEval *arguments, zaEval *result, zaInstance *caller) {
    int n = oxPluginInt(arguments, 0);
    int root = 0;
    /* Leaves before the result is set, so a negative number yields only the error. */
    if (n < 0) {
        oxPluginError(caller, "testPluginRoot: a negative number has no root");
        return -1;
    }
    while ((root + 1) * (root + 1) <= n) root++;
    /* The root is rounded down: 10 gives 3, because 4 * 4 exceeds it. */
    oxPluginSetInt(result, root);
    return 1;
}

void testPluginEntry(zaNamespace *functions) {
    /* Order must match the indexes scale reads: 0 as int, 1 as double. */
    static const int scaleTypes[] = {OX_TYPE_INT, OX_TYPE_DOUBLE};
    static const int greetTypes[] = {OX_TYPE_STRING};
    static const int crossTypes[] = {OX_TYPE_VECTOR, OX_TYPE_VECTOR};
    static const int rootTypes[] = {OX_TYPE_INT};
    static const int badTypes[] = {99};
    oxPluginAddFunction(functions, "testPluginScale", scale, OX_TYPE_DOUBLE, 2, scaleTypes);
    oxPluginAddFunction(functions, "testPluginGreet", greet, OX_TYPE_STRING, 1, greetTypes);
    oxPluginAddFunction(functions, "testPluginCross", cross, OX_TYPE_VECTOR, 2, crossTypes);
    oxPluginAddFunction(functions, "testPluginRoot", checkedRoot, OX_TYPE_INT, 1, rootTypes);
    /* Refused with a message, registering nothing. */
    oxPluginAddFunction(functions, "testPluginBad", scale, OX_TYPE_INT, 1, badTypes);
}
