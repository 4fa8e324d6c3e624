// Copies of lists. The shallow copy shares every nested container; the deep
// copy copies every nested list once, recording each (list, copy) pair before
// it looks at the list's elements, so a list met again (shared, or containing
// itself) is replaced by its one copy and the copy keeps the original's
// sharing and cycles. The records are kept in the record list and, for
// lookups, in a map beside it.
#include "lang/evalList.h"

#include <unordered_map>
#include <vector>

#include "util/memory.h"

zaEvalList *zaEvalListCopy(zaInstance *, zaEvalList *list) {
    zaEvalList *copy = zaNewEvalList();
    if (!list) return copy;
    for (zaEvalListEntry *entry = list->start; entry; entry = entry->next)
        zaEvalListAppend(copy, &entry->value);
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

namespace {
// One list being filled by the deep copy: the next element of the source to
// copy and the copy it goes into.
struct CopyFrame {
    const zaEvalListEntry *next;
    zaEvalList *copy;
};
}  // namespace

// The copy is made with a stack of lists being filled, not by recursion, so
// a nest of any depth is copied. Each nested list's copy is appended to its
// parent when first met and filled afterwards; nothing can observe the order.
static zaEvalList *doDeepCopy(zaEvalList *list, slList **records) {
    std::unordered_map<const zaEvalList *, zaEvalList *> copies;
    auto startCopy = [&](zaEvalList *source, std::vector<CopyFrame> &stack) {
        zaEvalList *copy = zaNewEvalList();
        *records = slListPrepend(*records, zaMakeListCopyRecord(source, copy));
        copies.emplace(source, copy);
        stack.push_back({source->start, copy});
        return copy;
    };
    std::vector<CopyFrame> stack;
    zaEvalList *root = startCopy(list, stack);
    while (!stack.empty()) {
        CopyFrame &frame = stack.back();
        const zaEvalListEntry *entry = frame.next;
        if (!entry) {
            stack.pop_back();
            continue;
        }
        frame.next = entry->next;
        zaEvalList *into = frame.copy;
        zaEvalList *source = entry->value.type == AT_LIST ? entry->value.values.listValue : nullptr;
        if (!source) {
            zaEvalListAppend(into, &entry->value);
            continue;
        }
        zaEval element;
        element.type = AT_LIST;
        element.borrowed = 1;
        auto found = copies.find(source);
        if (found != copies.end()) {
            element.values.listValue = found->second;
            zaEvalListAppend(into, &element);  // the copy takes one more reference
        } else {
            zaEvalList *nested = startCopy(source, stack);  // may move `frame`
            element.values.listValue = nested;
            zaEvalListAppend(into, &element);
            zaUnretainEvalList(nested);  // the parent's entry now holds the only reference
        }
    }
    return root;
}

zaEvalList *zaEvalListDeepCopy(zaInstance *, zaEvalList *list) {
    if (!list) return zaNewEvalList();
    slList *records = nullptr;
    zaEvalList *copy = doDeepCopy(list, &records);
    zaFreeListRecords(records);
    slListFree(records);
    return copy;
}
