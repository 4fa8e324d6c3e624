// The broad phase: sorted box ends, pair records and candidates (see
// vclipData.h).
#include "sim/vclipData.h"

#include <cmath>
#include <limits>

#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/world.h"
#include "util/error.h"

namespace {

constexpr int kInitialEntryCapacity = 32;
constexpr int kInitialCollisionCapacity = 8;

void growCollisions(slVclipData *data, size_t capacity) {
    while (data->collisions.size() < capacity) data->collisions.push_back(new slCollision);
}

// Sizes every per-entry array for the entry capacity. Bound entries are
// renumbered and the lists reset to their natural order, because growing the
// entry arrays moves them; every caller rebuilds the sort afterwards.
void sizeForCapacity(slVclipData *data) {
    size_t capacity = static_cast<size_t>(data->entryCapacity);
    data->shapes.resize(capacity, nullptr);
    data->positions.resize(capacity, nullptr);
    data->objects.resize(capacity, nullptr);
    data->links.resize(capacity, nullptr);
    for (auto *entries : {&data->boundEntriesX, &data->boundEntriesY, &data->boundEntriesZ}) {
        entries->resize(2 * capacity);
        for (size_t i = 0; i < entries->size(); i++) {
            (*entries)[i].number = static_cast<int>(i / 2);
            (*entries)[i].isMax = (i % 2 == 0);
            (*entries)[i].sameAs = nullptr;
        }
    }
    data->boundListX.resize(2 * capacity);
    data->boundListY.resize(2 * capacity);
    data->boundListZ.resize(2 * capacity);
    for (size_t i = 0; i < 2 * capacity; i++) {
        data->boundListX[i] = &data->boundEntriesX[i];
        data->boundListY[i] = &data->boundEntriesY[i];
        data->boundListZ[i] = &data->boundEntriesZ[i];
    }
    size_t oldRows = data->pairRows.size();
    data->pairRows.resize(capacity);
    for (size_t i = oldRows; i < capacity; i++) data->pairRows[i].resize(i);
}

bool isCandidate(const slVclipData *data, const slPairEntry *pair) {
    return pair->candidateIndex >= 0 && pair->candidateIndex < data->candidateCount &&
           data->candidates[static_cast<size_t>(pair->candidateIndex)] == pair;
}

// Adds a pair that just got all four low bits, unless it is already listed.
void makeCandidate(slVclipData *data, slPairEntry *pair) {
    if (isCandidate(data, pair)) return;
    if (pair->candidateIndex != -1) {
        slMessage(0, "warning: collision candidate mismatch for pair, candidate #%d\n", pair->candidateIndex);
    }
    slAddCollisionCandidate(data, pair);
}

void refreshNaN(slBoundEntry *end) {
    end->isNaN = std::isnan(*end->value) ? 1 : 0;
}

}  // namespace

slVclipData *slInitVclipData() {
    auto *data = new slVclipData;
    data->entryCapacity = kInitialEntryCapacity;
    sizeForCapacity(data);
    growCollisions(data, kInitialCollisionCapacity);
    data->candidates.reserve(8);
    return data;
}

void slReinitVclipData(slVclipData *data, int count) {
    data->entryCount = count;
    if (count <= data->entryCapacity) return;
    while (data->entryCapacity < count) data->entryCapacity *= 2;
    sizeForCapacity(data);
}

void slFreeClipData(slVclipData *data) {
    if (!data) return;
    for (slCollision *collision : data->collisions) delete collision;
    delete data;
}

void slAddBoundingBoxForVectors(slVclipData *data, int entry, slVector *max, slVector *min) {
    size_t hi = 2 * static_cast<size_t>(entry), lo = hi + 1;
    data->boundEntriesX[hi].value = &max->x;
    data->boundEntriesY[hi].value = &max->y;
    data->boundEntriesZ[hi].value = &max->z;
    data->boundEntriesX[lo].value = &min->x;
    data->boundEntriesY[lo].value = &min->y;
    data->boundEntriesZ[lo].value = &min->z;
    for (auto *entries : {&data->boundEntriesX, &data->boundEntriesY, &data->boundEntriesZ}) {
        (*entries)[hi].isMax = 1;
        (*entries)[lo].isMax = 0;
        (*entries)[hi].number = (*entries)[lo].number = entry;
    }
}

int slAddStationaryBoundingBox(slVclipData *data, slStationary *stationary, int entry) {
    const slShape *shape = stationary->shape;
    const slPosition &position = stationary->position;
    if (shape->type == ST_SPHERE) {
        slVector r = {shape->radius, shape->radius, shape->radius};
        slVectorAdd(&position.location, &r, &stationary->max);
        slVectorSub(&position.location, &r, &stationary->min);
    } else {
        slVectorSet(&stationary->max, -2147483648.0, -2147483648.0, -2147483648.0);
        slVectorSet(&stationary->min, 2147483647.0, 2147483647.0, 2147483647.0);
        for (size_t i = static_cast<size_t>(shape->firstPoint); i < shape->features.size(); i++) {
            if (shape->features[i]->type != FT_POINT) continue;
            slVector p;
            slVectorXform(&position.rotation, &shape->features[i]->point()->vertex, &p);
            slVectorAdd(&p, &position.location, &p);
            stationary->max = {std::max(stationary->max.x, p.x), std::max(stationary->max.y, p.y),
                               std::max(stationary->max.z, p.z)};
            stationary->min = {std::min(stationary->min.x, p.x), std::min(stationary->min.y, p.y),
                               std::min(stationary->min.z, p.z)};
        }
    }
    slAddBoundingBoxForVectors(data, entry, &stationary->max, &stationary->min);
    return 1;
}

int slAddMultibodyBoundingBox(slVclipData *data, slWorldObject *object, slMultibody *multibody, int first) {
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        auto *link = static_cast<slLink *>(cell->data);
        int entry = first + link->index;
        data->links[static_cast<size_t>(entry)] = link;
        data->objects[static_cast<size_t>(entry)] = object;
        slAddBoundingBoxForVectors(data, entry, &link->max, &link->min);
    }
    return multibody->linkCount;
}

void slVclipDataAddPairEntry(slWorld *world, int a, int b) {
    slVclipData *data = world->clipData;
    int hi = std::max(a, b), lo = std::min(a, b);
    slPairEntry *pair = data->pair(hi, lo);
    slWorldObject *o1 = data->objects[static_cast<size_t>(hi)], *o2 = data->objects[static_cast<size_t>(lo)];
    slShape *s1 = data->shapes[static_cast<size_t>(hi)], *s2 = data->shapes[static_cast<size_t>(lo)];
    if (s1 && !s1->features.empty()) pair->feature1 = s1->features[0];
    if (s2 && !s2->features.empty()) pair->feature2 = s2->features[0];

    bool multibody1 = o1 && o1->type == WO_MULTIBODY, multibody2 = o2 && o2->type == WO_MULTIBODY;
    void *u1 = o1 ? o1->userData : nullptr, *u2 = o2 ? o2->userData : nullptr;
    bool canAsk = world->checkCallback && u1 && u2;

    if (!multibody1 && !multibody2) {
        pair->flags &= static_cast<unsigned char>(~PF_DETECT);
    } else if (world->resolveCollisions) {
        auto physical = [](const slWorldObject *o) {
            return o && (o->type != WO_MULTIBODY || static_cast<slMultibody *>(o->data)->simulate);
        };
        if (physical(o1) && physical(o2)) {
            pair->flags |= PF_DETECT;
            world->detectCollisions = true;
        } else {
            pair->flags &= static_cast<unsigned char>(~PF_DETECT);
        }
        if (canAsk && world->checkCallback(u1, u2)) {
            pair->flags |= PF_DETECT | PF_CALLBACK;
            world->detectCollisions = true;
        }
    } else if (canAsk) {
        if (world->checkCallback(u1, u2)) {
            pair->flags |= PF_DETECT | PF_CALLBACK;
            world->detectCollisions = true;
        } else {
            pair->flags &= static_cast<unsigned char>(~PF_DETECT);
        }
    }
    pair->candidateIndex = -1;
}

void slAddCollisionCandidate(slVclipData *data, slPairEntry *pair) {
    if (!(pair->flags & PF_DETECT)) return;
    pair->candidateIndex = data->candidateCount;
    data->candidates.push_back(pair);
    data->candidateCount++;
}

void slRemoveCollisionCandidate(slVclipData *data, slPairEntry *pair) {
    if (!isCandidate(data, pair)) return;
    size_t index = static_cast<size_t>(pair->candidateIndex);
    slPairEntry *last = data->candidates.back();
    data->candidates[index] = last;
    last->candidateIndex = static_cast<int>(index);
    data->candidates.pop_back();
    data->candidateCount--;
    pair->candidateIndex = -1;
}

void slIsort(slVclipData *data, std::vector<slBoundEntry *> &list, int count, int axisBit) {
    if (count <= 0) return;
    refreshNaN(list[0]);
    for (int i = 1; i < count; i++) {
        slBoundEntry *end = list[static_cast<size_t>(i)];
        refreshNaN(end);
        slBoundEntry *below = list[static_cast<size_t>(i - 1)];
        if (*end->value == *below->value && end->sameAs == below) continue;

        int j = i;
        while (j > 0 && (*end->value <= *list[static_cast<size_t>(j - 1)]->value || end->isNaN)) {
            slBoundEntry *other = list[static_cast<size_t>(j - 1)];
            slPairEntry *pair =
                end->number != other->number ? data->pair(end->number, other->number) : nullptr;
            if (pair && (pair->flags & PF_DETECT)) {
                bool differ = *end->value != *other->value;
                if (!end->isMax && other->isMax) {
                    // The intervals begin to overlap.
                    if ((pair->flags & axisBit) && differ)
                        slMessage(25, "vclip inconsistancy [flag already on]!\n");
                    pair->flags |= static_cast<unsigned char>(axisBit);
                    if ((pair->flags & PF_CANDIDATE_BITS) == PF_CANDIDATE_BITS) makeCandidate(data, pair);
                } else if (end->isMax && !other->isMax && differ) {
                    // The intervals stop overlapping.
                    if (!(pair->flags & axisBit)) slMessage(25, "vclip inconsistancy [flag already off]!\n");
                    if ((pair->flags & PF_CANDIDATE_BITS) == PF_CANDIDATE_BITS)
                        slRemoveCollisionCandidate(data, pair);
                    pair->flags &= static_cast<unsigned char>(~axisBit);
                }
            }
            list[static_cast<size_t>(j)] = other;
            list[static_cast<size_t>(j - 1)] = end;
            j--;
        }
        if (j != i && j + 1 < count) {
            slBoundEntry *above = list[static_cast<size_t>(j + 1)];
            above->sameAs = (*above->value == *end->value) ? end : nullptr;
        }
    }
}

void slInitBoundSortList(std::vector<slBoundEntry *> &list, int count, slVclipData *data, int axisBit) {
    slIsort(data, list, count, axisBit);

    for (int i = 1; i < data->entryCount; i++) {
        for (int j = 0; j < i; j++) {
            slPairEntry *pair = &data->pairRows[static_cast<size_t>(i)][static_cast<size_t>(j)];
            if ((pair->flags & PF_CANDIDATE_BITS) == PF_CANDIDATE_BITS)
                slRemoveCollisionCandidate(data, pair);
            pair->flags &= static_cast<unsigned char>(~axisBit);
        }
    }
    if (data->candidateCount > 0) slMessage(0, "%d candidates remaining\n", data->candidateCount);

    for (int i = 0; i < count; i++) {
        slBoundEntry *start = list[static_cast<size_t>(i)];
        if (start->isMax) continue;
        bool pastOwnMax = false;
        double maxValue = 0;
        for (int k = i + 1; k < count; k++) {
            slBoundEntry *end = list[static_cast<size_t>(k)];
            if (pastOwnMax && *end->value != maxValue) break;
            if (end->number == start->number) {
                if (end->isMax) {
                    pastOwnMax = true;
                    maxValue = *end->value;
                }
                continue;
            }
            if (end->isMax) continue;
            slPairEntry *pair = data->pair(start->number, end->number);
            if (pair->flags & axisBit) slMessage(0, "vclip init inconsistancy [flag is already on]\n");
            pair->flags |= static_cast<unsigned char>(axisBit);
            if ((pair->flags & PF_CANDIDATE_BITS) == PF_CANDIDATE_BITS) makeCandidate(data, pair);
        }
    }
}

void slInitBoundSort(slVclipData *data) {
    data->candidates.clear();
    data->candidateCount = 0;
    for (int i = 1; i < data->entryCount; i++) {
        for (int j = 0; j < i; j++) {
            slPairEntry &pair = data->pairRows[static_cast<size_t>(i)][static_cast<size_t>(j)];
            pair.indexLow = j;
            pair.indexHigh = i;
            pair.candidateIndex = -1;
        }
    }
    size_t ends = 2 * static_cast<size_t>(data->entryCount);
    for (size_t i = 0; i < ends; i++) {
        data->boundListX[i] = &data->boundEntriesX[i];
        data->boundListY[i] = &data->boundEntriesY[i];
        data->boundListZ[i] = &data->boundEntriesZ[i];
        data->boundEntriesX[i].sameAs = data->boundEntriesY[i].sameAs = data->boundEntriesZ[i].sameAs =
            nullptr;
    }
    int count = static_cast<int>(ends);
    slInitBoundSortList(data->boundListX, count, data, PF_X_OVERLAP);
    slInitBoundSortList(data->boundListY, count, data, PF_Y_OVERLAP);
    slInitBoundSortList(data->boundListZ, count, data, PF_Z_OVERLAP);
}

slCollision *slNextCollisionEntry(slVclipData *data) {
    if (static_cast<size_t>(data->collisionCount) == data->collisions.size()) {
        growCollisions(data, data->collisions.size() * 2);
    }
    slCollision *record = data->collisions[static_cast<size_t>(data->collisionCount++)];
    record->pointCount = 0;
    return record;
}

int slVclip(slVclipData *data, double, int, int pruneOnly, int boundsOnly) {
    int ends = 2 * data->entryCount;
    slIsort(data, data->boundListX, ends, PF_X_OVERLAP);
    slIsort(data, data->boundListY, ends, PF_Y_OVERLAP);
    slIsort(data, data->boundListZ, ends, PF_Z_OVERLAP);

    data->collisionCount = 0;
    if (pruneOnly) return 0;

    slCollision *record = slNextCollisionEntry(data);
    for (int i = 0; i < data->candidateCount; i++) {
        slPairEntry *pair = data->candidates[static_cast<size_t>(i)];
        int hi = pair->indexHigh, lo = pair->indexLow;
        if (boundsOnly) {
            if (hi == lo || !data->objects[static_cast<size_t>(hi)] ||
                !data->objects[static_cast<size_t>(lo)])
                continue;
            record->entry1 = hi;
            record->entry2 = lo;
            record = slNextCollisionEntry(data);
            continue;
        }
        int result = slTestPair(pair, data, hi, lo, record);
        if (result == CT_ERROR) return -1;
        if (result == CT_PENETRATE) record = slNextCollisionEntry(data);
    }
    return --data->collisionCount;
}
