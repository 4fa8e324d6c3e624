// The built-in function tables. Each table registers its functions into a
// namespace; the engine registers every table, in this order, into its
// internal-function namespace, and the function reference (docs/reference/)
// is generated from the same list, one section per table.
//
// A new table is one entry here and one description file,
// docs/reference/functions/<name>.txt, with a line for each of its functions.
#pragma once

#include <span>

struct zaNamespace;

struct zaFunctionTable {
    const char *name;  // short and lower case: "world", "file", ...
    void (*registerInto)(zaNamespace *internalFunctions);
};

std::span<const zaFunctionTable> zaFunctionTables();
