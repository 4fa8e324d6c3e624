// Singly linked lists and fixed arrays of untyped pointers. A list is the
// pointer to its first cell and the empty list is null; every operation that
// changes a list answers its new first cell. Neither container owns the data
// it holds: callers free their elements before freeing the container.
#pragma once

struct slList {
    void *data;
    slList *next;
};

struct slArray {
    void **data;
    int count;
};

slList *slListPrepend(slList *list, void *data);
slList *slListAppend(slList *list, void *data);
slList *slListReverse(slList *list);
slList *slListCopy(const slList *list);
slArray *slListToArray(const slList *list);
slList *slListRemoveData(slList *list, const void *data);
slList *slInList(slList *list, const void *data);
void slListFree(slList *list);
void slListFreeHead(slList *cell);
int slCountList(const slList *list);
void slPrintList(const slList *list);

// An array of count slots; with a non-zero elementSize every slot gets a new
// block of that size.
slArray *slNewArray(int count, int elementSize);
void slFreeArray(slArray *array);
