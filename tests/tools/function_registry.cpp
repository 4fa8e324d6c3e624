// Prints every built-in internal function as the registry holds it, one line
// each: "<table>\t<name>\t<result>\t<argument>,<argument>...". A type is an
// AT_ type name ("int", "vector", ...), "any" for a result the function
// chooses, or the kind a handle must name ("link", "link or null"; "pointer"
// for a handle of any kind). scripts/reference.py builds the function
// reference from this list and the description files.
#include <cstdio>
#include <string>

#include "lang/ccall.h"
#include "lang/functions/tables.h"
#include "lang/namespace.h"
#include "util/handle.h"
#include "util/list.h"

namespace {

std::string typeName(unsigned char type, unsigned char kind, bool nullable) {
    if (type == 0) return "any";
    if (type != AT_POINTER || kind == SK_FREE) return zaTypeName(type);
    std::string name = slHandleKindName(kind);
    return nullable ? name + " or null" : name;
}

}  // namespace

int main() {
    for (const zaFunctionTable &table : zaFunctionTables()) {
        zaNamespace *functions = zaNewNamespace(64);
        table.registerInto(functions);
        slList *symbols = zaNsSymbolList(functions);
        for (slList *cell = symbols; cell; cell = cell->next) {
            auto *symbol = static_cast<zaSymbol *>(cell->data);
            if (symbol->kind != SYM_INTERNAL_FUNCTION) continue;
            auto *call = static_cast<const zaCCall *>(symbol->data);
            std::string arguments;
            for (int i = 0; i < call->argCount; i++) {
                if (i) arguments += ',';
                arguments += typeName(call->argTypes[i], call->argKinds[i], (call->nullableArgs >> i) & 1);
            }
            std::printf("%s\t%s\t%s\t%s\n", table.name, call->name,
                        typeName(call->returnType, call->returnKind, false).c_str(), arguments.c_str());
        }
        slListFree(symbols);
        zaFreeNamespaceWithFunction(functions, zaFreeCCall);
    }
    return 0;
}
