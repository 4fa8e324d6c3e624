/*
 * Builds, edits and searches singly linked lists of untyped pointers, and makes counted pointer
 * arrays. A null pointer is the empty list, so a function that may change the first cell answers
 * the head, which the caller must keep in place of its old one. Cells are freed here, but the data
 * they point to is neither read nor freed.
 */
#include "util/list.h"

#include <cstdio>

#include "util/memory.h"

namespace {
slList *newCell(void *data, slList *next) {
    slList *cell = static_cast<slList *>(slMalloc(sizeof(slList)));
    cell->data = data;
    cell->next = next;
    return cell;
}
}  // namespace

slList *slListPrepend(slList *list, void *data) {
    return newCell(data, list);
}

// Walks to the last cell, so building a list of n items this way takes time in n squared;
// prepending and then one slListReverse avoids that.
slList *slListAppend(slList *list, void *data) {
    slList *cell = newCell(data, nullptr);
    if (!list) return cell;
    slList *last = list;
    while (last->next) last = last->next;
    last->next = cell;
    return list;
}

// Relinks the existing cells: the old head ends up last, so a pointer still held to it sees a list
// of one.
slList *slListReverse(slList *list) {
    slList *reversed = nullptr;
    while (list) {
        slList *next = list->next;
        list->next = reversed;
        reversed = list;
        list = next;
    }
    return reversed;
}

slList *slListCopy(const slList *list) {
    slList *first = nullptr;
    // Points at the link to fill next, first the head and then each new cell's next, so the first
    // cell needs no special case.
    slList **tail = &first;
    for (; list; list = list->next) {
        *tail = newCell(list->data, nullptr);
        tail = &(*tail)->next;
    }
    return first;
}

slArray *slListToArray(const slList *list) {
    slArray *array = static_cast<slArray *>(slMalloc(sizeof(slArray)));
    array->count = slCountList(list);
    if (array->count == 0) return array;
    array->data = static_cast<void **>(slMalloc(sizeof(void *) * static_cast<size_t>(array->count)));
    for (int i = 0; list; list = list->next) array->data[i++] = list->data;
    return array;
}

slList *slListRemoveData(slList *list, const void *data) {
    // Holding the link rather than the cell lets the head be unlinked like any other cell. Only
    // the first match goes: removing A from A, B, A leaves B, A.
    for (slList **link = &list; *link; link = &(*link)->next) {
        if ((*link)->data == data) {
            slList *cell = *link;
            *link = cell->next;
            slFree(cell);
            break;
        }
    }
    return list;
}

slList *slInList(slList *list, const void *data) {
    for (; list; list = list->next)
        if (list->data == data) return list;
    return nullptr;
}

void slListFree(slList *list) {
    while (list) {
        // Read before the cell is freed, as its next link is gone afterwards.
        slList *next = list->next;
        slFree(list);
        list = next;
    }
}

// Frees one cell only; the caller must have taken its next link first, or the rest of the list is
// lost.
void slListFreeHead(slList *cell) {
    slFree(cell);
}

int slCountList(const slList *list) {
    int count = 0;
    for (; list; list = list->next) count++;
    return count;
}

void slPrintList(const slList *list) {
    std::printf(" { ");
    for (const slList *cell = list; cell; cell = cell->next)
        std::printf(cell == list ? "%p" : ", %p", cell->data);
    std::printf(" } ");
}

slArray *slNewArray(int count, int elementSize) {
    slArray *array = static_cast<slArray *>(slMalloc(sizeof(slArray)));
    if (count < 0) count = 0;
    array->count = count;
    array->data = static_cast<void **>(slMalloc(sizeof(void *) * static_cast<size_t>(count)));
    // With an elementSize of 0 or less no element blocks are made, and the caller fills the slots.
    if (elementSize > 0)
        for (int i = 0; i < count; i++) array->data[i] = slMalloc(static_cast<size_t>(elementSize));
    return array;
}

// Frees the slots but not what they point to, including blocks made by slNewArray.
void slFreeArray(slArray *array) {
    if (!array) return;
    slFree(array->data);
    slFree(array);
}
