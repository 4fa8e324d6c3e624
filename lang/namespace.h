// Symbol tables of the language. A namespace is a fixed number of buckets
// chosen at creation; a symbol's bucket is the sum of its name's character
// codes modulo the bucket count. Names are unique within one namespace: a
// store of a name that is already present is refused and the first symbol
// stays. Each symbol owns a private copy of its name; what its `data` points
// to belongs to whoever frees the namespace (an element destructor may be
// given to the free functions).
#pragma once

#include <string>
#include <vector>

#include "util/list.h"

enum {
    SYM_CONSTANT = 0,
    SYM_METHODS = 1,
    SYM_CLASS = 2,
    SYM_CLASS_ALIAS = 3,
    SYM_INTERNAL_FUNCTION = 5,
    SYM_VARIABLE = 6,
};

struct zaSymbol {
    std::string name;
    int kind = 0;
    void *data = nullptr;
};

struct zaNamespace {
    int size = 0;
    // One chain per bucket, in insertion order.
    std::vector<std::vector<zaSymbol *>> buckets;
};

using zaSymbolDataFunction = void (*)(void *data);

zaNamespace *zaNewNamespace(int size);
zaSymbol *zaNsStore(zaNamespace *space, const char *name, int kind, void *data);
// zaNsStore for a name the caller has just looked up and found absent.
zaSymbol *zaNsAdd(zaNamespace *space, const char *name, int kind, void *data);
zaSymbol *zaNsLookup(const zaNamespace *space, const char *name);
zaSymbol *zaNsNewSymbol(const char *name, int kind, void *data);
int zaHashSymbol(const char *name);

// A new list of every symbol, bucket by bucket and each chain in order, each
// prepended, so the list runs backwards. The caller frees the cells only.
slList *zaNsSymbolList(const zaNamespace *space);

void zaFreeNamespaceWithFunction(zaNamespace *space, zaSymbolDataFunction function);
void zaFreeNamespace(zaNamespace *space);
void zaFreeSymbolWithFunction(zaSymbol *symbol, zaSymbolDataFunction function);
