// Menu entries of instances: what a front end shows as an instance's menu.
//
// Each entry names a method of its instance that takes no keywords and a
// title; an empty title is a separator, whose method need not exist. The
// entries live in the array of the level they were added to (scripts add
// them to the most derived level) and are freed with that level. A front end
// that shows the menu sets the instance's menuUpdateCallback, which is called
// after every change with the instance.
#pragma once

struct zaInstance;

struct oxMenuEntry {
    zaInstance *instance;  // the owning level
    char *methodName;      // owned
    char *title;           // owned; empty for a separator
    unsigned char enabled;
    unsigned char highlighted;
};

// Appends an entry (a copy of both texts, enabled, not highlighted) and calls
// the instance's menuUpdateCallback, which sees the new entry counted.
// Answers the entry, or null when the title is not empty and the instance's
// class and its ancestors have no method methodName without keywords.
oxMenuEntry *oxAddMenuItem(zaInstance *instance, const char *methodName, const char *title);

// Stores the front end's menu callback and calls it once at once.
void zaSetUpdateMenuCallback(zaInstance *instance, void (*callback)(zaInstance *instance));

// Calls the instance's menuUpdateCallback, when it has one.
void oxUpdateMenu(zaInstance *instance);

// Frees every entry of the level and the array (when the level is freed).
void oxFreeMenuEntries(zaInstance *instance);
