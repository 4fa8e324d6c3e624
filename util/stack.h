// A growable array of untyped pointers used as a stack. Items keep their push
// order; the capacity doubles when a push finds the stack full. The stack does
// not own its items.
#pragma once

struct slStack {
    void **data;
    int count;
    int capacity;
};

slStack *slNewStack();
slStack *slNewStackWithSize(int capacity);
void slFreeStack(slStack *stack);
int slStackPush(slStack *stack, void *item);
int slStackRemove(slStack *stack, const void *item);
void *slStackPop(slStack *stack);
void slStackClear(slStack *stack);
