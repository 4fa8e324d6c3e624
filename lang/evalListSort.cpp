// Sorting a list with a comparison method of the language. The scratch
// state lives in file-level variables, so sorting is not reentrant; a sort
// started from inside a comparison is refused.
//
// The comparison method is user code: it may change or even release the list
// being sorted. So the sort works on a snapshot: each slot of gSortVector
// holds an entry together with its own copy of the entry's value, and the
// comparisons read only the copies. The entries are relinked in sorted order
// only when the list still holds exactly the entries it had before.
#include <cstdlib>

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
    int answer = 0;
    if (result.type != AT_DOUBLE && zaToDouble(&result, &result, gSortObject) != 1) {
        gEvalListSortError = 1;
    } else if (result.type == AT_DOUBLE) {
        if (result.values.doubleValue > 0)
            answer = 1;
        else if (result.values.doubleValue < 0)
            answer = -1;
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
        slMessage(MSG_ALWAYS, "a list cannot be sorted while another sort is comparing elements\n");
        return -1;
    }
    int n = list->count;
    if (gSortVectorLength < n) {
        gSortVector =
            static_cast<SortSlot *>(slRealloc(gSortVector, sizeof(SortSlot) * static_cast<size_t>(n)));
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
        slMessage(MSG_ALWAYS, "the list was changed while it was being sorted; its order is left as it is\n");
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
