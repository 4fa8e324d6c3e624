/*
 * Keeps untyped pointers in a heap array filled from index 0, with count marking the next free
 * slot; the record and its array are separate blocks.
 */
#include "util/stack.h"

#include "util/memory.h"

slStack *slNewStack() {
    return slNewStackWithSize(8);
}

slStack *slNewStackWithSize(int capacity) {
    slStack *stack = static_cast<slStack *>(slMalloc(sizeof(slStack)));
    // At least 1, because slStackPush grows by doubling and a capacity of 0 would stay 0.
    stack->capacity = capacity > 0 ? capacity : 1;
    stack->data = static_cast<void **>(slMalloc(sizeof(void *) * static_cast<size_t>(stack->capacity)));
    return stack;
}

void slFreeStack(slStack *stack) {
    if (!stack) return;
    slFree(stack->data);
    slFree(stack);
}

int slStackPush(slStack *stack, void *item) {
    if (stack->count == stack->capacity) {
        stack->capacity *= 2;
        stack->data = static_cast<void **>(
            slRealloc(stack->data, sizeof(void *) * static_cast<size_t>(stack->capacity)));
    }
    stack->data[stack->count++] = item;
    return stack->count;
}

// Takes out only the match nearest the bottom and shifts the later items down, so their order is
// kept.
int slStackRemove(slStack *stack, const void *item) {
    for (int i = 0; i < stack->count; i++) {
        if (stack->data[i] != item) continue;
        for (int j = i + 1; j < stack->count; j++) stack->data[j - 1] = stack->data[j];
        stack->count--;
        return 1;
    }
    return 0;
}

void *slStackPop(slStack *stack) {
    if (stack->count == 0) return nullptr;
    return stack->data[--stack->count];
}

void slStackClear(slStack *stack) {
    stack->count = 0;
}
