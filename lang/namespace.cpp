// Symbol tables: buckets of insertion-ordered chains, names unique per table.
// The bucket of a name is the non-negative remainder of its character-code
// sum, so the visiting order of zaNsSymbolList is fixed by the names alone.
#include "lang/namespace.h"

#include <cstring>

zaNamespace *zaNewNamespace(int size) {
    if (size < 1) size = 1;
    auto *space = new zaNamespace;
    space->size = size;
    space->buckets.resize(static_cast<size_t>(size));
    return space;
}

int zaHashSymbol(const char *name) {
    int sum = 0;
    for (const char *c = name; c && *c; c++) sum += *c;
    return sum;
}

static std::vector<zaSymbol *> &bucketFor(const zaNamespace *space, const char *name) {
    int bucket = zaHashSymbol(name) % space->size;
    if (bucket < 0) bucket += space->size;
    return const_cast<std::vector<zaSymbol *> &>(space->buckets[static_cast<size_t>(bucket)]);
}

zaSymbol *zaNsNewSymbol(const char *name, int kind, void *data) {
    auto *symbol = new zaSymbol;
    symbol->name = name ? name : "";
    symbol->kind = kind;
    symbol->data = data;
    return symbol;
}

zaSymbol *zaNsLookup(const zaNamespace *space, const char *name) {
    if (!space || !name) return nullptr;
    for (zaSymbol *symbol : bucketFor(space, name))
        if (symbol->name == name) return symbol;
    return nullptr;
}

zaSymbol *zaNsStore(zaNamespace *space, const char *name, int kind, void *data) {
    if (!space || !name || zaNsLookup(space, name)) return nullptr;
    return zaNsAdd(space, name, kind, data);
}

zaSymbol *zaNsAdd(zaNamespace *space, const char *name, int kind, void *data) {
    zaSymbol *symbol = zaNsNewSymbol(name, kind, data);
    std::vector<zaSymbol *> &chain = bucketFor(space, name);
    // Room for a few at once: most chains stay that short, and growing one
    // by one would take three allocations for them.
    if (chain.empty()) chain.reserve(4);
    chain.push_back(symbol);
    return symbol;
}

slList *zaNsSymbolList(const zaNamespace *space) {
    slList *list = nullptr;
    if (!space) return list;
    for (const auto &chain : space->buckets)
        for (zaSymbol *symbol : chain) list = slListPrepend(list, symbol);
    return list;
}

void zaFreeSymbolWithFunction(zaSymbol *symbol, zaSymbolDataFunction function) {
    if (!symbol) return;
    if (function && symbol->data) function(symbol->data);
    delete symbol;
}

void zaFreeNamespaceWithFunction(zaNamespace *space, zaSymbolDataFunction function) {
    if (!space) return;
    for (auto &chain : space->buckets)
        for (zaSymbol *symbol : chain) zaFreeSymbolWithFunction(symbol, function);
    delete space;
}

void zaFreeNamespace(zaNamespace *space) {
    zaFreeNamespaceWithFunction(space, nullptr);
}
