// Lists: ordered, heterogeneous, reference-counted containers of values.
//
// Entries form a singly linked chain from `start` to `end`; each owns its
// value (own string copies, one count of a list, data or hash). The position
// cache `index` holds the entry of every position from 0 up to `indexTop`,
// position p at index[indexBase + p], so reading positions in increasing
// order costs one step each, and it is also what finds an entry's
// predecessor: removing the last element or moving an element to a larger
// entry looks the previous position up there. Appends, replacements and pops
// at either end keep the cache; a prepend keeps it too, taking the slot before
// indexBase, and shifts the cache up to make room when indexBase is 0. Only
// emptying the list drops it (indexTop -1). indexBase + count stays below
// `indexSize`: the index grows before it could fill. Each list also holds a
// reference-slot handle for the whole of its life, which is what list
// variables store.
//
// An entry is allocated only as large as its value needs: the value record
// comes last and is cut after the part of the union its type uses (8 bytes
// for numbers, references, strings and matrix boxes, the whole record for a
// vector). A replacement that needs more room moves the value to a larger
// entry; zaDoEvalListIndexPointer hands out only whole records, so callers
// may write any value through it.
#pragma once

#include <cstdint>

#include "lang/zaEval.h"
#include "util/list.h"

struct zaEvalListEntry {
    zaEvalListEntry *next;
    zaEval value;  // possibly cut short: see above
};

struct zaEvalList {
    int count;
    int retainCount;
    zaEvalListEntry *start;
    zaEvalListEntry *end;
    int indexSize;
    int indexBase;
    int indexTop;
    zaEvalListEntry **index;
    uint32_t handle;
};

struct zaListCopyRecord {
    zaEvalList *copiedList;
    zaEvalList *listCopy;
};

// A copy of `source` that owns its string even when the source borrows it:
// the copy a container keeps, which outlives the record it came from.
void zaCopyEvalOwned(const zaEval *source, zaEval *destination);

// Releasing a container releases what it holds, which may be containers in
// turn: a deep nest would recurse once per level. zaReleaseContainer runs
// `release(record)` at once, or, when called while another container is being
// released, queues it for the outermost call to run, so any nest is released
// without deep recursion.
void zaReleaseContainer(void (*release)(void *), void *record);

zaEvalList *zaNewEvalList();
void zaRetainEvalList(zaEvalList *list);
void zaUnretainEvalList(zaEvalList *list);
void zaFreeEvalList(zaEvalList *list);
int zaCountEvalList(const zaEvalList *list);
// The returned record holds only the bytes its value's type needs: read it,
// or replace its value through zaDoEvalListIndexAssign.
zaEval *zaEvalListPrepend(zaEvalList *list, const zaEval *value);
zaEval *zaEvalListAppend(zaEvalList *list, const zaEval *value);
// Inserts `value` itself at the front or at the end, taking over what it
// owns (a borrowed text is copied); `value` is left null. The same as
// inserting a copy and releasing the value, without the copy.
void zaEvalListInsertTaking(zaEvalList *list, zaEval *value, bool front);
int zaEvalListPop(zaEvalList *list, zaEval *result);
int zaEvalListFrontPop(zaEvalList *list, zaEval *result);
void zaEmptyEvalList(zaEvalList *list);
zaEvalListEntry *zaEvalListIndexLookup(zaEvalList *list, int position);
int zaDoEvalListIndex(zaEvalList *list, int position, zaEval *result);
int zaDoEvalListIndexPointer(zaEvalList *list, int position, zaEval **addressOut);
int zaDoEvalListIndexAssign(zaEvalList *list, int position, const zaEval *value);
zaEvalList *zaEvalListCopy(zaInstance *instance, zaEvalList *list);
zaEvalList *zaEvalListDeepCopy(zaInstance *instance, zaEvalList *list);
int zaSortEvalList(zaEvalList *list, zaInstance *instance, zaMethod *method);
void zaFreeEvalListSortVars();

zaListCopyRecord *zaMakeListCopyRecord(zaEvalList *copiedList, zaEvalList *listCopy);
zaEvalList *zaCopyRecordInList(slList *records, const zaEvalList *copiedList);
void zaFreeListRecords(slList *records);
