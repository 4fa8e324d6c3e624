// Copies of lists. The shallow copy shares every nested container; the deep
// copy copies every nested list once, recording each (list, copy) pair before
// it looks at the list's elements, so a list met again (shared, or containing
// itself) is replaced by its one copy and the copy keeps the original's
// sharing and cycles.
#include "lang/evalList.h"

#include "util/memory.h"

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
