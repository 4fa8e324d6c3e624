/*
 * Lets simulations add entries to an object's menu and switch two flags on them. zaAddMenuItem
 * creates an entry on the base instance and returns it as an SK_MENU_ENTRY handle; the other two
 * functions take that handle and share setEntryFlag. Each change is followed by oxUpdateMenu on
 * the owning instance.
 */
#include "lang/functions/zamoFuncsMenu.h"

#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/menu.h"
#include "lang/object.h"
#include "util/error.h"

namespace {

// Sets one flag of a menu entry and tells the front end; a null entry only
// prints "<function> called with uninitialized menu item".
int setEntryFlag(const zaEval &entryArgument, int value, unsigned char oxMenuEntry::*flag,
                 const char *function) {
    // A null entry is reported but counts as success, unlike a null object in zaAddMenuItem, which
    // fails the call.
    oxMenuEntry *entry = zaHandleArg<oxMenuEntry>(entryArgument);
    if (!entry) {
        slMessage(MSG_ALWAYS, "%s called with uninitialized menu item\n", function);
        return 1;
    }
    entry->*flag = static_cast<unsigned char>(value);
    // Comes after the store, so whoever is told about the change finds the new value in the entry.
    oxUpdateMenu(entry->instance);
    return 1;
}

}  // namespace

int zaAddMenuItem(zaEval *arguments, zaEval *result, zaInstance *) {
    zaInstance *instance = arguments[0].values.instanceValue;
    if (!instance) {
        slMessage(MSG_ALWAYS, "addMenuItem called with uninitialized object\n");
        return -1;
    }
    // The entry hangs on the base instance, so the update below must name that one and not the
    // instance passed in.
    instance = zaBaseInstance(instance);
    oxMenuEntry *entry = oxAddMenuItem(instance, zaArgumentText(arguments[1]), zaArgumentText(arguments[2]));
    oxUpdateMenu(instance);
    *result = zaHandleEval(SK_MENU_ENTRY, entry);
    return 1;
}

int zaEnableMenuItem(zaEval *arguments, zaEval *, zaInstance *) {
    return setEntryFlag(arguments[0], arguments[1].values.intValue, &oxMenuEntry::enabled, "enableMenuItem");
}

int zaHighlightMenuItem(zaEval *arguments, zaEval *, zaInstance *) {
    return setEntryFlag(arguments[0], arguments[1].values.intValue, &oxMenuEntry::highlighted,
                        "highlightMenuItem");
}

// The flag functions accept a nullable entry type, which matches the null test in setEntryFlag.
void zaInitMenuFuncs(zaNamespace *n) {
    const int entry = zaNullableHandleType(SK_MENU_ENTRY);
    zaNewZamoCall(n, "addMenuItem", zaAddMenuItem, zaHandleType(SK_MENU_ENTRY), AT_INSTANCE, AT_STRING,
                  AT_STRING, 0);
    zaNewZamoCall(n, "enableMenuItem", zaEnableMenuItem, AT_NULL, entry, AT_INT, 0);
    zaNewZamoCall(n, "highlightMenuItem", zaHighlightMenuItem, AT_NULL, entry, AT_INT, 0);
}
