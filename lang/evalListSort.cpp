// Sorting a list with a comparison method of the language. The scratch
// state lives in file-level variables, so sorting is not reentrant; a sort
// started from inside a comparison is refused.
//
// The comparison method is user code: it may change or even release the list
// being sorted. So the sort works on a snapshot: each slot of gSortVector
// holds an entry together with its own copy of the entry's value, and the
// comparisons read only the copies. The slots stay in the list's order; the
// sort orders pointers to them. The entries are relinked in sorted order only
// when the list still holds exactly the entries it had before.
//
// The sort is a top-down merge sort: a run of n splits into n/2 and n - n/2,
// and a merge takes from the left run whenever the comparison answers <= 0.
// So equal elements keep their order, and the comparison method is called
// with the same pairs in the same order on every platform, which a method
// with side effects can see.
#include <cstddef>
#include <cstring>

#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "lang/object.h"
#include "util/error.h"
#include "util/memory.h"

namespace {
struct SortSlot {
    zaEvalListEntry *entry;
    zaEval value;
};
SortSlot *gSortVector = nullptr;
// The slots in sorted order, and the merge's scratch space.
SortSlot **gSortOrder = nullptr;
SortSlot **gSortScratch = nullptr;
int gSortVectorLength = 0;
zaInstance *gSortObject = nullptr;
zaMethod *gSortMethod = nullptr;
int gEvalListSortError = 0;
}  // namespace

static int zaEvalListCompare(const SortSlot *first, const SortSlot *second) {
    if (gEvalListSortError) return 0;
    // The snapshot keeps its values alive for the whole sort, so the method
    // gets them borrowed: the call's own copies are all that is made.
    zaEval arguments[2] = {first->value, second->value};
    arguments[0].borrowed = arguments[1].borrowed = 1;
    zaEval result;
    zaEvalSetNull(&result);
    int status = zaCallMethod(gSortObject, gSortObject, gSortMethod, arguments, 2, &result);
    if (status < 0) {
        gEvalListSortError = 1;
        zaUnretainEval(&result);
        return 0;
    }
    if (result.type == AT_INT) return (result.values.intValue > 0) - (result.values.intValue < 0);
    int answer = 0;
    if (result.type != AT_DOUBLE && zaToDouble(&result, &result, gSortObject) != 1) {
        gEvalListSortError = 1;
    } else if (result.type == AT_DOUBLE) {
        if (result.values.doubleValue > 0)
            answer = 1;
        else if (result.values.doubleValue < 0)
            answer = -1;
    }
    if (zaEvalOwnsSomething(&result)) zaUnretainEval(&result);
    return answer;
}

// Sorts order[0, n) by the comparison method; scratch has room for n.
static void mergeSort(SortSlot **order, SortSlot **scratch, size_t n) {
    if (n <= 1) return;
    size_t leftCount = n / 2;
    size_t rightCount = n - leftCount;
    SortSlot **left = order;
    SortSlot **right = order + leftCount;
    mergeSort(left, scratch, leftCount);
    mergeSort(right, scratch, rightCount);
    SortSlot **out = scratch;
    while (leftCount > 0 && rightCount > 0) {
        if (zaEvalListCompare(*left, *right) <= 0) {
            *out++ = *left++;
            leftCount--;
        } else {
            *out++ = *right++;
            rightCount--;
        }
    }
    // What is left of the right run is already in its place.
    std::memcpy(out, left, leftCount * sizeof(SortSlot *));
    out += leftCount;
    std::memcpy(order, scratch, static_cast<size_t>(out - scratch) * sizeof(SortSlot *));
}

// True when the list's chain is exactly the entries of the snapshot, in
// their original order.
static bool unchangedSince(const zaEvalList *list, const SortSlot *slots, int n) {
    int i = 0;
    for (const zaEvalListEntry *entry = list->start; entry; entry = entry->next, i++) {
        if (i >= n || entry != slots[i].entry) return false;
    }
    return i == n;
}

int zaSortEvalList(zaEvalList *list, zaInstance *instance, zaMethod *method) {
    if (!list || list->count < 2) return 1;
    if (gSortMethod) {
        slMessage(MSG_ALWAYS, "a list cannot be sorted while another sort is comparing elements\n");
        return -1;
    }
    int n = list->count;
    if (gSortVectorLength < n) {
        gSortVector =
            static_cast<SortSlot *>(slRealloc(gSortVector, sizeof(SortSlot) * static_cast<size_t>(n)));
        gSortOrder =
            static_cast<SortSlot **>(slRealloc(gSortOrder, sizeof(SortSlot *) * static_cast<size_t>(n)));
        gSortScratch =
            static_cast<SortSlot **>(slRealloc(gSortScratch, sizeof(SortSlot *) * static_cast<size_t>(n)));
        gSortVectorLength = n;
    }
    int i = 0;
    for (zaEvalListEntry *entry = list->start; entry; entry = entry->next, i++) {
        gSortOrder[i] = &gSortVector[i];
        gSortVector[i].entry = entry;
        zaCopyEvalOwned(&entry->value, &gSortVector[i].value);
    }
    // Held for the sort, so the method cannot free the list under it.
    zaRetainEvalList(list);
    gSortObject = instance;
    gSortMethod = method;
    gEvalListSortError = 0;
    mergeSort(gSortOrder, gSortScratch, static_cast<size_t>(n));
    gSortObject = nullptr;
    gSortMethod = nullptr;

    bool relinked = unchangedSince(list, gSortVector, n);
    if (relinked) {
        for (i = 0; i < n; i++) {
            zaEvalListEntry *entry = gSortOrder[i]->entry;
            entry->next = i + 1 < n ? gSortOrder[i + 1]->entry : nullptr;
            list->index[i] = entry;
        }
        list->start = gSortOrder[0]->entry;
        list->end = gSortOrder[n - 1]->entry;
        list->indexBase = 0;
        list->indexTop = n - 1;
    } else {
        slMessage(MSG_ALWAYS, "the list was changed while it was being sorted; its order is left as it is\n");
    }
    for (i = 0; i < n; i++) zaUnretainEval(&gSortVector[i].value);
    zaUnretainEvalList(list);
    return gEvalListSortError || !relinked ? -1 : 1;
}

void zaFreeEvalListSortVars() {
    slFree(gSortVector);
    slFree(gSortOrder);
    slFree(gSortScratch);
    gSortVector = nullptr;
    gSortOrder = nullptr;
    gSortScratch = nullptr;
    gSortVectorLength = 0;
}
