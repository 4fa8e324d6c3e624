// The engine's side of a graphical front end.
//
// Downwards, the front end fills the callback slots of the engine (dialogs,
// file-name prompts, sounds, graphs, the interface version), which the
// language's functions call; the command-line runner fills four with console
// versions. Upwards, a front end reports what the user does through the
// entry points below, which become method calls on the controller (or, for a
// menu choice, on the instance whose menu it is):
//
//   a menu choice            the entry's method, no keywords
//   a click                  click (one keyword: the clicked instance or null)
//   a key going down / up    catch-key-<c>-down / catch-key-<c>-up, else
//                            catch-key-0x<code>-down / -up
//   an interface element     catch-interface-id-<id> (one keyword: its text)
//   a drag                   get-drag-object, then on that object
//                            get-location and move (one keyword)
//
// A missing method makes an entry point do nothing. Errors inside the called
// methods are reported by the evaluator and their negative status is
// answered. Only the drag takes the engine's lock, for the whole operation;
// a front end calling the others from another thread than the iterating one
// serialises them itself.
#pragma once

#include "engine/engine.h"

void zaSetDialogCallback(oxEngine *engine, oxDialogCallback callback);

// Runs menu entry `index` of the instance (the controller when null): the
// method's status, 1 when nothing was called (the instance is not active, the
// entry is disabled or a separator), or -1 with error 14 for an index outside
// the menu.
int oxMenuCallback(oxEngine *engine, zaInstance *instance, int index);

// A click on the world object at `worldObjectIndex` of the world's object
// list, or on empty space for -1. Answers the clicked instance (null for empty
// space), whatever the click method did; an index that names no object calls
// nothing and answers null.
zaInstance *oxClickCallback(oxEngine *engine, int worldObjectIndex);

// A key going down (down != 0) or up: the method's status, or 1.
int oxKeyCallback(oxEngine *engine, char key, int down);

// Interface element `elementId` reporting `text`: the method's status, or 1.
int oxInterfaceCallback(oxEngine *engine, int elementId, const char *text);

// The mouse dragging at window coordinates (x, y): 1, or -1 when a method is
// missing, or the negative status of a method that failed.
int oxDragCallback(oxEngine *engine, int x, int y);
