// Lists: the chain, the position cache, copies and the sort with a user
// method. The sort keeps its scratch state in file-level variables and is
// therefore not reentrant: a comparison method must not sort.
#include "lang/evalList.h"

#include <cstdio>
#include <cstdlib>

#include "lang/evaluation.h"
#include "lang/object.h"
#include "lang/zaEvalSlot.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

zaEvalList *zaNewEvalList() {
    auto *list = static_cast<zaEvalList *>(slMalloc(sizeof(zaEvalList)));
    list->retainCount = 1;
    list->indexSize = 16;
    list->indexTop = -1;
    list->index = static_cast<zaEvalListEntry **>(slMalloc(sizeof(zaEvalListEntry *) * 16));
    list->handle = zaSlotNew(SK_LIST, list);
    return list;
}

void zaRetainEvalList(zaEvalList *list) {
    if (list) list->retainCount++;
}

void zaUnretainEvalList(zaEvalList *list) {
    if (!list) return;
    list->retainCount--;
    if (list->retainCount <= 0) zaFreeEvalList(list);
}

void zaFreeEvalList(zaEvalList *list) {
    if (!list || list->retainCount > 0) return;
    zaEmptyEvalList(list);
    zaSlotFree(list->handle);
    slFree(list->index);
    slFree(list);
}

int zaCountEvalList(const zaEvalList *list) { return list ? list->count : 0; }

static void growIndex(zaEvalList *list) {
    if (list->count < list->indexSize) return;
    list->indexSize += 128;
    list->index = static_cast<zaEvalListEntry **>(
        slRealloc(list->index, sizeof(zaEvalListEntry *) * static_cast<size_t>(list->indexSize)));
}

void zaCopyEvalOwned(const zaEval *source, zaEval *destination) {
    zaCopyEval(source, destination);
    if (destination->type == AT_STRING && destination->borrowed) {
        const char *text = destination->values.stringValue;
        destination->values.stringValue = text ? slStrdup(text) : nullptr;
        destination->borrowed = 0;
    }
}

static zaEvalListEntry *newEntry(const zaEval *value) {
    auto *entry = static_cast<zaEvalListEntry *>(slMalloc(sizeof(zaEvalListEntry)));
    zaCopyEvalOwned(value, &entry->value);
    return entry;
}

zaEval *zaEvalListPrepend(zaEvalList *list, const zaEval *value) {
    zaEvalListEntry *entry = newEntry(value);
    entry->next = list->start;
    if (list->start) list->start->previous = entry;
    list->start = entry;
    if (!list->end) list->end = entry;
    list->count++;
    list->indexTop = -1;
    growIndex(list);
    return &entry->value;
}

zaEval *zaEvalListAppend(zaEvalList *list, const zaEval *value) {
    zaEvalListEntry *entry = newEntry(value);
    entry->previous = list->end;
    if (list->end) list->end->next = entry;
    list->end = entry;
    if (!list->start) list->start = entry;
    list->count++;
    growIndex(list);
    return &entry->value;
}

// Moves an entry's value into `result` and frees the entry.
static void takeEntry(zaEvalListEntry *entry, zaEval *result) {
    zaCopyEval(&entry->value, result);
    zaUnretainEval(&entry->value);
    slFree(entry);
}

int zaEvalListPop(zaEvalList *list, zaEval *result) {
    zaEvalSetNull(result);
    if (!list || !list->end) return -1;
    zaEvalListEntry *entry = list->end;
    list->end = entry->previous;
    if (list->end) list->end->next = nullptr;
    else list->start = nullptr;
    list->count--;
    if (list->indexTop >= list->count) list->indexTop = list->count - 1;
    takeEntry(entry, result);
    return 0;
}

int zaEvalListFrontPop(zaEvalList *list, zaEval *result) {
    zaEvalSetNull(result);
    if (!list || !list->start) return -1;
    zaEvalListEntry *entry = list->start;
    list->start = entry->next;
    if (list->start) list->start->previous = nullptr;
    else list->end = nullptr;
    list->count--;
    list->indexTop = -1;
    takeEntry(entry, result);
    return 0;
}

void zaEmptyEvalList(zaEvalList *list) {
    zaEvalListEntry *entry = list->start;
    while (entry) {
        zaEvalListEntry *next = entry->next;
        zaUnretainEval(&entry->value);
        slFree(entry);
        entry = next;
    }
    list->start = list->end = nullptr;
    list->count = 0;
    list->indexTop = -1;
}

zaEvalListEntry *zaEvalListIndexLookup(zaEvalList *list, int position) {
    if (!list || position < 0 || position >= list->count) return nullptr;
    if (list->indexTop >= 0 && list->index[0] != list->start) {
        std::fputs("WARNING!  index corrupted\n", stdout);
    }
    if (list->indexTop < position) {
        if (list->indexTop < 0) {
            list->index[0] = list->start;
            list->indexTop = 0;
        }
        while (list->indexTop < position) {
            list->index[list->indexTop + 1] = list->index[list->indexTop]->next;
            list->indexTop++;
        }
    }
    return list->index[position];
}

int zaDoEvalListIndex(zaEvalList *list, int position, zaEval *result) {
    zaEvalListEntry *entry = zaEvalListIndexLookup(list, position);
    if (!entry) {
        zaEvalSetNull(result);
        return -1;
    }
    zaCopyEval(&entry->value, result);
    return 0;
}

int zaDoEvalListIndexPointer(zaEvalList *list, int position, zaEval **addressOut) {
    zaEvalListEntry *entry = zaEvalListIndexLookup(list, position);
    *addressOut = entry ? &entry->value : nullptr;
    return entry ? 0 : -1;
}

int zaDoEvalListIndexAssign(zaEvalList *list, int position, const zaEval *value) {
    if (position < 0 || position == list->count) {
        zaEvalListAppend(list, value);
        return 0;
    }
    zaEvalListEntry *entry = zaEvalListIndexLookup(list, position);
    if (!entry) return -1;
    // Copy first: the value may be the element itself or live inside it.
    zaEval copy;
    zaCopyEvalOwned(value, &copy);
    zaUnretainEval(&entry->value);
    entry->value = copy;
    return 0;
}

zaEvalList *zaEvalListCopy(zaInstance *, zaEvalList *list) {
    zaEvalList *copy = zaNewEvalList();
    if (!list) return copy;
    for (zaEvalListEntry *entry = list->start; entry; entry = entry->next) zaEvalListAppend(copy, &entry->value);
    return copy;
}

zaListCopyRecord *zaMakeListCopyRecord(zaEvalList *copiedList, zaEvalList *listCopy) {
    auto *record = static_cast<zaListCopyRecord *>(slMalloc(sizeof(zaListCopyRecord)));
    record->copiedList = copiedList;
    record->listCopy = listCopy;
    return record;
}

zaEvalList *zaCopyRecordInList(slList *records, const zaEvalList *copiedList) {
    for (slList *cell = records; cell; cell = cell->next) {
        auto *record = static_cast<zaListCopyRecord *>(cell->data);
        if (record->copiedList == copiedList) return record->listCopy;
    }
    return nullptr;
}

void zaFreeListRecords(slList *records) {
    for (slList *cell = records; cell; cell = cell->next) slFree(cell->data);
}

static zaEvalList *doDeepCopy(zaEvalList *list, slList **records) {
    zaEvalList *copy = zaNewEvalList();
    *records = slListPrepend(*records, zaMakeListCopyRecord(list, copy));
    for (zaEvalListEntry *entry = list->start; entry; entry = entry->next) {
        if (entry->value.type == AT_LIST && entry->value.values.listValue) {
            zaEvalList *nested = zaCopyRecordInList(*records, entry->value.values.listValue);
            zaEval element;
            element.type = AT_LIST;
            element.borrowed = 1;
            if (nested) {
                element.values.listValue = nested;
                zaEvalListAppend(copy, &element);  // the copy takes one more reference
            } else {
                nested = doDeepCopy(entry->value.values.listValue, records);
                element.values.listValue = nested;
                zaEvalListAppend(copy, &element);
                zaUnretainEvalList(nested);  // the copy's entry now holds the only reference
            }
        } else {
            zaEvalListAppend(copy, &entry->value);
        }
    }
    return copy;
}

zaEvalList *zaEvalListDeepCopy(zaInstance *, zaEvalList *list) {
    if (!list) return zaNewEvalList();
    slList *records = nullptr;
    zaEvalList *copy = doDeepCopy(list, &records);
    zaFreeListRecords(records);
    slListFree(records);
    return copy;
}

// ---- sorting ----
//
// The comparison method is user code: it may change or even release the list
// being sorted. So the sort works on a snapshot: each slot of gSortVector
// holds an entry together with its own copy of the entry's value, and the
// comparisons read only the copies. The entries are relinked in sorted order
// only when the list still holds exactly the entries it had before.

namespace {
struct SortSlot {
    zaEvalListEntry *entry;
    zaEval value;
};
SortSlot *gSortVector = nullptr;
// The entries in their order before the sort, to tell whether the list changed.
zaEvalListEntry **gSortOriginal = nullptr;
int gSortVectorLength = 0;
zaInstance *gSortObject = nullptr;
zaMethod *gSortMethod = nullptr;
int gEvalListSortError = 0;
}  // namespace

static int zaEvalListCompare(const void *a, const void *b) {
    if (gEvalListSortError) return 0;
    const SortSlot *first = static_cast<const SortSlot *>(a);
    const SortSlot *second = static_cast<const SortSlot *>(b);
    zaEval arguments[2];
    zaCopyEval(&first->value, &arguments[0]);
    zaCopyEval(&second->value, &arguments[1]);
    zaEval result;
    zaEvalSetNull(&result);
    int status = zaCallMethod(gSortObject, gSortObject, gSortMethod, arguments, 2, &result);
    if (status < 0) {
        gEvalListSortError = 1;
        zaUnretainEval(&result);
        return 0;
    }
    int answer = 0;
    if (result.type != AT_DOUBLE && zaToDouble(&result, &result, gSortObject) != 1) {
        gEvalListSortError = 1;
    } else if (result.type == AT_DOUBLE) {
        if (result.values.doubleValue > 0) answer = 1;
        else if (result.values.doubleValue < 0) answer = -1;
    }
    zaUnretainEval(&result);
    return answer;
}

// True when the list's chain is exactly the entries of the snapshot, in
// their original order.
static bool unchangedSince(const zaEvalList *list, const zaEvalListEntry *const *original, int n) {
    int i = 0;
    for (const zaEvalListEntry *entry = list->start; entry; entry = entry->next, i++) {
        if (i >= n || entry != original[i]) return false;
    }
    return i == n;
}

int zaSortEvalList(zaEvalList *list, zaInstance *instance, zaMethod *method) {
    if (!list || list->count < 2) return 1;
    if (gSortMethod) {
        slMessage(0, "a list cannot be sorted while another sort is comparing elements\n");
        return -1;
    }
    int n = list->count;
    if (gSortVectorLength < n) {
        gSortVector = static_cast<SortSlot *>(slRealloc(gSortVector, sizeof(SortSlot) * static_cast<size_t>(n)));
        gSortOriginal = static_cast<zaEvalListEntry **>(
            slRealloc(gSortOriginal, sizeof(zaEvalListEntry *) * static_cast<size_t>(n)));
        gSortVectorLength = n;
    }
    zaEvalListEntry **original = gSortOriginal;
    int i = 0;
    for (zaEvalListEntry *entry = list->start; entry; entry = entry->next, i++) {
        original[i] = entry;
        gSortVector[i].entry = entry;
        zaCopyEvalOwned(&entry->value, &gSortVector[i].value);
    }
    // Held for the sort, so the method cannot free the list under it.
    zaRetainEvalList(list);
    gSortObject = instance;
    gSortMethod = method;
    gEvalListSortError = 0;
    std::qsort(gSortVector, static_cast<size_t>(n), sizeof(SortSlot), zaEvalListCompare);
    gSortObject = nullptr;
    gSortMethod = nullptr;

    bool relinked = unchangedSince(list, original, n);
    if (relinked) {
        for (i = 0; i < n; i++) {
            gSortVector[i].entry->previous = i > 0 ? gSortVector[i - 1].entry : nullptr;
            gSortVector[i].entry->next = i + 1 < n ? gSortVector[i + 1].entry : nullptr;
            list->index[i] = gSortVector[i].entry;
        }
        list->start = gSortVector[0].entry;
        list->end = gSortVector[n - 1].entry;
        list->indexTop = n - 1;
    } else {
        slMessage(0, "the list was changed while it was being sorted; its order is left as it is\n");
    }
    for (i = 0; i < n; i++) zaUnretainEval(&gSortVector[i].value);
    zaUnretainEvalList(list);
    return gEvalListSortError || !relinked ? -1 : 1;
}

void zaFreeEvalListSortVars() {
    slFree(gSortVector);
    slFree(gSortOriginal);
    gSortVector = nullptr;
    gSortOriginal = nullptr;
    gSortVectorLength = 0;
}
