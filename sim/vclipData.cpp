// The broad phase: sorted box ends, pair records and candidates (see
// vclipData.h).
#include "sim/vclipData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/world.h"
#include "util/error.h"

namespace {

// Capacity doubles from this start until it holds the count: 100 entries take it from 32 to 64 to
// 128. It has to stay above zero, or the doubling in slReinitVclipData would not end.
constexpr int kInitialEntryCapacity = 32;
constexpr int kInitialCollisionCapacity = 8;
constexpr int kAxisBits[3] = {PF_X_OVERLAP, PF_Y_OVERLAP, PF_Z_OVERLAP};

// Records are allocated one by one and held by pointer, so a record handed out by
// slNextCollisionEntry stays at its address when the vector grows.
void growCollisions(slVclipData *data, size_t capacity) {
    while (data->collisions.size() < capacity) data->collisions.push_back(new slCollision);
}

// Sizes every per-entry array for the entry capacity.
void sizeForCapacity(slVclipData *data) {
    size_t capacity = static_cast<size_t>(data->entryCapacity);
    data->shapes.resize(capacity, nullptr);
    data->positions.resize(capacity, nullptr);
    data->objects.resize(capacity, nullptr);
    data->links.resize(capacity, nullptr);
    // Each entry has two ends on an axis, hence twice the capacity. New slots are null and must be
    // given addresses by slAddBoundingBoxForVectors before a sort reads them.
    for (slBoundAxis &axis : data->axes) axis.sources.resize(2 * capacity, nullptr);
}

// Index of an end in sources and rank, with the maximum at the even place: entry 3 has its maximum
// at 6 and its minimum at 7. slAddBoundingBoxForVectors and fillAxis build on the same layout.
int endOf(const slBoundEntry &end) {
    return 2 * end.number + (end.isMax ? 0 : 1);
}

// Reads an end's coordinate for this pass.
void refresh(slBoundEntry &end, const double *source) {
    double v = *source;
    end.isNaN = std::isnan(v) ? 1 : 0;
    // NaN compares false with everything and would break the sort order, so it is replaced by
    // minus infinity.
    end.value = end.isNaN ? -std::numeric_limits<double>::infinity() : v;
    // At equal values a minimum (tie 0) sorts before a maximum (tie 1), so boxes that just touch
    // count as overlapping. For NaN the tie is reversed: when both ends are NaN the maximum comes
    // first, and overlapsOn finds no overlap with a finite box.
    end.tie = static_cast<unsigned char>(end.isMax ^ end.isNaN);
}

bool below(const slBoundEntry &a, const slBoundEntry &b) {
    return a.value < b.value || (a.value == b.value && a.tie < b.tie);
}

// Compares ranks, not coordinates: each entry's minimum must come before the other's maximum. With
// entry 0 at [0, 2] and entry 1 at [1, 3] the order is min0, min1, max0, max1, so 0 < 3 and 1 < 2
// hold. The answer is as current as the last sort of that axis.
bool overlapsOn(const slBoundAxis &axis, int a, int b) {
    const int *rank = axis.rank.data();
    return rank[2 * a + 1] < rank[2 * b] && rank[2 * b + 1] < rank[2 * a];
}

// The index alone is not trusted: the slot must also point back to this pair, which catches an
// index left over from an earlier candidate list.
bool isCandidate(const slVclipData *data, const slPairEntry *pair) {
    return pair->candidateIndex >= 0 && pair->candidateIndex < data->candidateCount &&
           data->candidates[static_cast<size_t>(pair->candidateIndex)] == pair;
}

uint64_t answerKey(int a, int b) {
    return slPairKey(a, b);
}

// PF_DETECT and PF_CALLBACK as they follow from the two entries.
unsigned char ruleFlags(const slVclipData *data, int hi, int lo) {
    const slPairRules &rules = data->rules;
    // Until slInitPairRules has run, every pair is to be tested.
    if (!rules.active) return PF_DETECT;
    const slPairRules::Entry &e1 = rules.entries[static_cast<size_t>(hi)];
    const slPairRules::Entry &e2 = rules.entries[static_cast<size_t>(lo)];
    bool multibody1 = e1.type == WO_MULTIBODY, multibody2 = e2.type == WO_MULTIBODY;
    // Two entries that are both not multibodies are not tested against each other.
    if (!multibody1 && !multibody2) return 0;
    unsigned char flags = PF_DETECT;
    bool answer = false;
    if (e1.key >= 0 && e2.key >= 0) {
        auto found = rules.answers.find(answerKey(e1.key, e2.key));
        answer = found != rules.answers.end() && found->second;
    }
    bool asked = e1.key >= 0 && e2.key >= 0;
    if (rules.resolve) {
        // When collisions are resolved, two physical entries are tested even without a handler; a
        // positive answer switches the test on for other pairs too and adds the callback.
        flags = (e1.physical && e2.physical) ? PF_DETECT : 0;
        if (answer) flags |= PF_DETECT | PF_CALLBACK;
    } else if (asked) {
        // Without resolving, the answer for the two classes decides alone. If either entry has no
        // key, the PF_DETECT set above stands.
        flags = answer ? PF_DETECT | PF_CALLBACK : 0;
    }
    // Links of one multibody collide only when it handles self-collisions
    // (and then not with the links they are jointed to: pinned records).
    if (multibody1 && e1.multibody == e2.multibody) {
        // For two links of one multibody, selfCollisions replaces whatever was decided above about
        // PF_DETECT, while PF_CALLBACK is kept.
        flags = static_cast<unsigned char>(flags & ~PF_DETECT);
        if (e1.selfCollisions) flags |= PF_DETECT;
    }
    return flags;
}

slPairEntry *makeRecord(slVclipData *data, int a, int b, unsigned char flags) {
    int hi = std::max(a, b), lo = std::min(a, b);
    // The record is stored under (hi, lo), but slFindPair and endOverlap look it up with the
    // entries in either order, so slPairKey must give one key for both. Candidates keep the
    // address of this element, so the map must not move its elements when it grows.
    slPairEntry &pair = data->pairs[slPairKey(hi, lo)];
    slShape *s1 = data->shapes[static_cast<size_t>(hi)], *s2 = data->shapes[static_cast<size_t>(lo)];
    // Feature tracking needs some feature to start from; the first of each shape serves, and later
    // tests walk on from there. The shapes must therefore be set before any record is made.
    pair.feature1 = s1 && !s1->features.empty() ? s1->features[0] : nullptr;
    pair.feature2 = s2 && !s2->features.empty() ? s2->features[0] : nullptr;
    pair.indexHigh = hi;
    pair.indexLow = lo;
    pair.flags = flags;
    pair.candidateIndex = -1;
    return &pair;
}

// The boxes of a and b have just come to overlap on all three axes.
void beginOverlap(slVclipData *data, int a, int b) {
    slPairEntry *pair = slFindPair(data, a, b);
    if (pair) {
        // A pinned record can exist without an overlap, so finding one does not mean that it is
        // already a candidate.
        if (!(pair->flags & PF_DETECT) || isCandidate(data, pair)) return;
        if (pair->candidateIndex != -1)
            slMessage(MSG_ALWAYS, "warning: collision candidate mismatch for pair, candidate #%d\n",
                      pair->candidateIndex);
    } else {
        unsigned char flags = ruleFlags(data, std::max(a, b), std::min(a, b));
        // No record is stored for a pair that is switched off; its flags are worked out again at
        // the next overlap.
        if (!(flags & PF_DETECT)) return;
        pair = makeRecord(data, a, b, flags);
    }
    slAddCollisionCandidate(data, pair);
}

// The boxes of a and b have just stopped overlapping on some axis.
void endOverlap(slVclipData *data, int a, int b) {
    auto found = data->pairs.find(slPairKey(a, b));
    if (found == data->pairs.end()) return;
    slPairEntry *pair = &found->second;
    // The candidate list points into the map, so the pair has to leave the list before its record
    // is erased.
    slRemoveCollisionCandidate(data, pair);
    // An erased pair loses its tracked features and starts from the first ones at its next
    // overlap. A pinned one keeps both flags and features.
    if (!pair->pinned) data->pairs.erase(found);
}

// Resets the list of an axis to the natural order of the ends, reading them.
void fillAxis(slVclipData *data, slBoundAxis &axis) {
    size_t ends = 2 * static_cast<size_t>(data->entryCount);
    // The list is sized by the entry count, not the capacity; slVclip compares this size to notice
    // that the count has changed.
    axis.list.resize(ends);
    axis.rank.resize(ends);
    for (size_t i = 0; i < ends; i++) {
        slBoundEntry &end = axis.list[i];
        end.number = static_cast<int>(i / 2);
        end.isMax = (i % 2 == 0) ? 1 : 0;
        refresh(end, axis.sources[i]);
    }
}

// Fills rank as the inverse of list: if the end at place 4 is the minimum of entry 3, rank[7]
// becomes 4.
void rankAxis(slBoundAxis &axis) {
    for (size_t k = 0; k < axis.list.size(); k++)
        axis.rank[static_cast<size_t>(endOf(axis.list[k]))] = static_cast<int>(k);
}

}  // namespace

// Gives the caller a record whose flags can be changed lastingly: one made here is pinned, so it
// outlives the end of an overlap and a rebuild by slInitBoundSort. slInitPairRules drops pinned
// records as well, so such changes belong after it.
slPairEntry *slVclipData::pair(int a, int b) {
    slPairEntry *found = slFindPair(this, a, b);
    if (!found) {
        found = makeRecord(this, a, b, ruleFlags(this, std::max(a, b), std::min(a, b)));
        found->pinned = true;
    }
    return found;
}

slPairEntry *slFindPair(slVclipData *data, int a, int b) {
    auto found = data->pairs.find(slPairKey(a, b));
    return found == data->pairs.end() ? nullptr : &found->second;
}

// Works without creating a record: stored flags win, otherwise the rules are applied afresh. The
// overlap bits come from the ranks, one per axis.
unsigned char slPairFlags(const slVclipData *data, int a, int b) {
    auto found = data->pairs.find(slPairKey(a, b));
    unsigned char flags =
        found != data->pairs.end() ? found->second.flags : ruleFlags(data, std::max(a, b), std::min(a, b));
    flags &= PF_DETECT | PF_CALLBACK;
    if (a == b || a >= data->entryCount || b >= data->entryCount) return flags;
    for (int axis = 0; axis < 3; axis++) {
        const slBoundAxis &bounds = data->axes[axis];
        // The ranks may not have been built yet for the current number of entries; an axis without
        // them adds no bit.
        if (bounds.rank.size() >= 2 * static_cast<size_t>(data->entryCount) && overlapsOn(bounds, a, b))
            flags |= static_cast<unsigned char>(kAxisBits[axis]);
    }
    return flags;
}

// Needs the entry count and the objects array filled in. The axis lists are left as they are, and
// slIsort reports only changes of overlap, so slInitBoundSort has to follow to collect the boxes
// that already overlap.
void slInitPairRules(slWorld *world) {
    slVclipData *data = world->clipData;
    slPairRules &rules = data->rules;
    rules.active = true;
    rules.resolve = world->resolveCollisions;
    rules.entries.assign(static_cast<size_t>(data->entryCount), {});
    rules.answers.clear();
    // Pair state starts afresh with the rules: the entries may be others now.
    data->pairs.clear();
    data->candidates.clear();
    data->candidateCount = 0;

    // Classes are numbered in order of first appearance; instances of one
    // class get one answer.
    std::unordered_map<const void *, int> keys;
    std::vector<void *> representative;
    std::vector<int> entriesOfKey, multibodiesOfKey;
    int physical = 0, physicalMultibodies = 0;
    for (int i = 0; i < data->entryCount; i++) {
        slPairRules::Entry &entry = rules.entries[static_cast<size_t>(i)];
        slWorldObject *object = data->objects[static_cast<size_t>(i)];
        if (!object) continue;
        entry.type = object->type;
        if (object->type == WO_MULTIBODY) {
            auto *multibody = static_cast<slMultibody *>(object->data);
            entry.physical = multibody->simulate;
            entry.multibody = multibody;
            entry.selfCollisions = multibody->handleSelfCollisions;
        } else {
            entry.physical = true;
        }
        physical += entry.physical;
        physicalMultibodies += entry.physical && entry.type == WO_MULTIBODY;
        // Keys are given out only when there is a callback to ask and the object has user data to
        // ask about.
        if (!world->checkCallback || !object->userData) continue;
        const void *cls =
            world->collisionKeyCallback ? world->collisionKeyCallback(object->userData) : object->userData;
        // The next free number is the count of classes so far; a class seen before keeps its
        // number, and its first instance stays the one shown to the callback.
        auto [slot, isNew] = keys.try_emplace(cls, static_cast<int>(representative.size()));
        if (isNew) {
            representative.push_back(object->userData);
            entriesOfKey.push_back(0);
            multibodiesOfKey.push_back(0);
        }
        entry.key = slot->second;
        entriesOfKey[static_cast<size_t>(entry.key)]++;
        if (entry.type == WO_MULTIBODY) multibodiesOfKey[static_cast<size_t>(entry.key)]++;
    }

    // Detection runs when some pair is switched on: two physical entries of
    // which one is a multibody, or a pair of classes with a handler between
    // entries of which one is a multibody.
    if (rules.resolve && physicalMultibodies >= 1 && physical >= 2) world->detectCollisions = true;
    // Without a checkCallback no class was recorded, so the loops do not run and the null callback
    // is not called.
    int classes = static_cast<int>(representative.size());
    for (int k1 = 0; k1 < classes; k1++) {
        // Starting at k1 asks about each unordered pair of classes once, including a class with
        // itself: three classes give six questions.
        for (int k2 = k1; k2 < classes; k2++) {
            bool answer = world->checkCallback(representative[static_cast<size_t>(k2)],
                                               representative[static_cast<size_t>(k1)]) != 0;
            rules.answers[answerKey(k1, k2)] = answer;
            if (!answer) continue;
            // Possible partners for an entry of k1 among those of k2. Within one class an entry is
            // not its own partner, so a class with a single link gives 0 and does not switch
            // detection on.
            int others1 = entriesOfKey[static_cast<size_t>(k2)] - (k1 == k2 ? 1 : 0);
            int others2 = entriesOfKey[static_cast<size_t>(k1)] - (k1 == k2 ? 1 : 0);
            if ((multibodiesOfKey[static_cast<size_t>(k1)] > 0 && others1 > 0) ||
                (multibodiesOfKey[static_cast<size_t>(k2)] > 0 && others2 > 0))
                world->detectCollisions = true;
        }
    }
}

slVclipData *slInitVclipData() {
    auto *data = new slVclipData;
    data->entryCapacity = kInitialEntryCapacity;
    sizeForCapacity(data);
    growCollisions(data, kInitialCollisionCapacity);
    data->candidates.reserve(8);
    return data;
}

// Existing pointers stay in place when the arrays grow, and the arrays do not shrink. The axis
// lists are not touched here.
void slReinitVclipData(slVclipData *data, int count) {
    data->entryCount = count;
    if (count <= data->entryCapacity) return;
    while (data->entryCapacity < count) data->entryCapacity *= 2;
    sizeForCapacity(data);
}

void slFreeClipData(slVclipData *data) {
    if (!data) return;
    // Of the things pointed to, only the collision records belong to the data; shapes, objects and
    // links are left alone.
    for (slCollision *collision : data->collisions) delete collision;
    delete data;
}

// Stores the addresses of the coordinates, not their values. Each sort reads through them, so
// moving a box needs no new call, but the vectors must stay at their place as long as the entry is
// in use.
void slAddBoundingBoxForVectors(slVclipData *data, int entry, slVector *max, slVector *min) {
    size_t hi = 2 * static_cast<size_t>(entry), lo = hi + 1;
    double *maxima[3] = {&max->x, &max->y, &max->z}, *minima[3] = {&min->x, &min->y, &min->z};
    for (int axis = 0; axis < 3; axis++) {
        data->axes[axis].sources[hi] = maxima[axis];
        data->axes[axis].sources[lo] = minima[axis];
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
        // The box starts inside out, so that the first point replaces both corners.
        slVectorSet(&stationary->max, -2147483648.0, -2147483648.0, -2147483648.0);
        slVectorSet(&stationary->min, 2147483647.0, 2147483647.0, 2147483647.0);
        for (size_t i = static_cast<size_t>(shape->firstPoint); i < shape->features.size(); i++) {
            if (shape->features[i]->type != FT_POINT) continue;
            slVector p;
            // Points are rotated and then translated, giving a box aligned to the world axes
            // around the shape as it is placed now. It is not recomputed by the passes, so a moved
            // or turned object needs this call again.
            slVectorXform(&position.rotation, &shape->features[i]->point()->vertex, &p);
            slVectorAdd(&p, &position.location, &p);
            stationary->max = {std::max(stationary->max.x, p.x), std::max(stationary->max.y, p.y),
                               std::max(stationary->max.z, p.z)};
            stationary->min = {std::min(stationary->min.x, p.x), std::min(stationary->min.y, p.y),
                               std::min(stationary->min.z, p.z)};
        }
    }
    slAddBoundingBoxForVectors(data, entry, &stationary->max, &stationary->min);
    // The number of entries used, as slAddMultibodyBoundingBox answers its link count; a caller
    // can add it to find the next free entry.
    return 1;
}

int slAddMultibodyBoundingBox(slVclipData *data, slWorldObject *object, slMultibody *multibody, int first) {
    for (slList *cell = multibody->links; cell; cell = cell->next) {
        auto *link = static_cast<slLink *>(cell->data);
        // Links take consecutive entries by their index, not by list order: with first 5, the link
        // of index 2 becomes entry 7, with its ends at 14 and 15. The indices must lie below
        // linkCount, or they run into the entries that follow.
        int entry = first + link->index;
        data->links[static_cast<size_t>(entry)] = link;
        data->objects[static_cast<size_t>(entry)] = object;
        slAddBoundingBoxForVectors(data, entry, &link->max, &link->min);
    }
    return multibody->linkCount;
}

void slAddCollisionCandidate(slVclipData *data, slPairEntry *pair) {
    if (!(pair->flags & PF_DETECT)) return;
    // The index is the place that push_back is about to fill, which holds as long as
    // candidateCount equals the size of the vector.
    pair->candidateIndex = data->candidateCount;
    data->candidates.push_back(pair);
    data->candidateCount++;
}

void slRemoveCollisionCandidate(slVclipData *data, slPairEntry *pair) {
    if (!isCandidate(data, pair)) return;
    size_t index = static_cast<size_t>(pair->candidateIndex);
    slPairEntry *last = data->candidates.back();
    // The last candidate fills the gap, so removal takes constant time but changes the order:
    // removing P from P, Q, R leaves R, Q.
    data->candidates[index] = last;
    last->candidateIndex = static_cast<int>(index);
    data->candidates.pop_back();
    data->candidateCount--;
    // Must come after the update of last: when the pair is itself the last candidate, that line
    // has just given it an index again.
    pair->candidateIndex = -1;
}

// Insertion sort, cheap because the order changes little between passes, and each swap of
// neighbours shows exactly which pair changed. The other axes are read with the ranks they have at
// that moment. If boxes come to overlap on x and y in one pass, the x sort still sees them apart
// on y, and the y sort then reports them.
void slIsort(slVclipData *data, int axisIndex) {
    slBoundAxis &axis = data->axes[axisIndex];
    const slBoundAxis &other1 = data->axes[(axisIndex + 1) % 3], &other2 = data->axes[(axisIndex + 2) % 3];
    size_t count = axis.list.size();
    if (count == 0) return;
    slBoundEntry *list = axis.list.data();
    int *rank = axis.rank.data();
    double *const *sources = axis.sources.data();
    // All ends are read before anything moves, so the whole sort works on one set of values.
    for (size_t k = 0; k < count; k++) refresh(list[k], sources[endOf(list[k])]);

    for (size_t i = 1; i < count; i++) {
        if (!below(list[i], list[i - 1])) continue;
        slBoundEntry end = list[i];
        int n = end.number;
        size_t j = i;
        do {
            slBoundEntry &passed = list[j - 1];
            int m = passed.number;
            // A minimum end passing a maximum end of another entry (or the
            // reverse) changes their overlap on this axis; on all three only
            // when they overlap on the other two.
            if (end.isMax != passed.isMax && n != m && overlapsOn(other1, n, m) && overlapsOn(other2, n, m)) {
                // Ends move only downwards here: a maximum dropping below another's minimum parts
                // the two boxes, a minimum dropping below another's maximum brings them together.
                if (end.isMax)
                    endOverlap(data, n, m);
                else
                    beginOverlap(data, n, m);
            }
            list[j] = passed;
            rank[endOf(passed)] = static_cast<int>(j);
            j--;
        } while (j > 0 && below(end, list[j - 1]));
        list[j] = end;
        // Rank is written once the end has settled. Until then its entry on this axis is out of
        // date, which does no harm because the overlap checks above use the other two axes.
        rank[endOf(end)] = static_cast<int>(j);
    }
}

// Builds everything from nothing, for a first pass or changed entries, where slIsort has no
// earlier order to start from.
void slInitBoundSort(slVclipData *data) {
    data->candidates.clear();
    data->candidateCount = 0;
    for (auto it = data->pairs.begin(); it != data->pairs.end();) {
        if (it->second.pinned) {
            // The candidate list is empty now; an old index left here would set off the mismatch
            // warning in beginOverlap.
            it->second.candidateIndex = -1;
            ++it;
        } else {
            it = data->pairs.erase(it);
        }
    }
    for (slBoundAxis &axis : data->axes) {
        fillAxis(data, axis);
        // A stable sort leaves fully equal ends in entry order, so the same boxes give the same
        // candidate order.
        std::stable_sort(axis.list.begin(), axis.list.end(), below);
        rankAxis(axis);
    }
    // Sweep z: each entry against every entry whose minimum end lies within
    // its interval; candidates come in the order found.
    const slBoundAxis &z = data->axes[2];
    size_t count = z.list.size();
    for (size_t k = 0; k < count; k++) {
        const slBoundEntry &start = z.list[k];
        // A pair is found from the entry whose minimum comes first. With z intervals [0, 5], [1,
        // 2] and [6, 7], entry 0 meets the minimum of entry 1 and stops at its own maximum, before
        // entry 2; entry 1 then meets nothing new.
        if (start.isMax) continue;
        for (size_t next = k + 1; next < count; next++) {
            const slBoundEntry &end = z.list[next];
            if (end.number == start.number) {
                if (end.isMax) break;
                continue;
            }
            if (end.isMax) continue;
            if (overlapsOn(data->axes[0], start.number, end.number) &&
                overlapsOn(data->axes[1], start.number, end.number))
                beginOverlap(data, start.number, end.number);
        }
    }
}

slCollision *slNextCollisionEntry(slVclipData *data) {
    // Records are reused from pass to pass and doubled when used up, from 8 to 16. Only pointCount
    // is reset, so the other fields still hold what an earlier use left.
    if (static_cast<size_t>(data->collisionCount) == data->collisions.size()) {
        growCollisions(data, data->collisions.size() * 2);
    }
    slCollision *record = data->collisions[static_cast<size_t>(data->collisionCount++)];
    record->pointCount = 0;
    return record;
}

int slVclip(slVclipData *data, double, int, int pruneOnly, int boundsOnly) {
    // The lists must hold the current entries (a pass before any build
    // builds them).
    if (data->axes[0].list.size() != 2 * static_cast<size_t>(data->entryCount)) slInitBoundSort(data);
    for (int axis = 0; axis < 3; axis++) slIsort(data, axis);

    data->collisionCount = 0;
    // The candidates are up to date at this point, so a caller that wants just those can stop
    // here.
    if (pruneOnly) return 0;

    // One record is kept ready ahead of the tests and replaced only once it has been filled; a
    // pair that does not penetrate leaves it for the next one.
    slCollision *record = slNextCollisionEntry(data);
    for (int i = 0; i < data->candidateCount; i++) {
        slPairEntry *pair = data->candidates[static_cast<size_t>(i)];
        int hi = pair->indexHigh, lo = pair->indexLow;
        // Reports overlapping boxes without testing the shapes: such records name the two entries
        // and have no contact points.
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
    // Takes back the spare record, leaving the number filled: two hits raise the count from 1 to
    // 3, and the answer is 2.
    return --data->collisionCount;
}
