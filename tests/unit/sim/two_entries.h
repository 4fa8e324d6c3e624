// Collision data of two entries, each a shape at a position (entry 1 the
// higher), for tests and benchmarks of the pair test. The shapes are the
// caller's.
#pragma once

#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/vclipData.h"
#include "sim/world.h"

namespace orvextest {

struct TwoEntries {
    slVclipData *data = slInitVclipData();
    slWorldObject objects[2];
    slPosition positions[2];
    slCollision record;

    TwoEntries() {
        slReinitVclipData(data, 2);
        for (int i = 0; i < 2; i++) {
            slMatrixIdentity(&positions[i].rotation);
            slVectorZero(&positions[i].location);
            data->objects[static_cast<size_t>(i)] = &objects[i];
            data->positions[static_cast<size_t>(i)] = &positions[i];
        }
    }
    ~TwoEntries() { slFreeClipData(data); }
    TwoEntries(const TwoEntries &) = delete;
    TwoEntries &operator=(const TwoEntries &) = delete;

    void setEntryShapes(slShape *low, slShape *high) {
        data->shapes[0] = low;
        data->shapes[1] = high;
        restartPair();
    }
    // The pair starts again from each shape's first feature.
    void restartPair() {
        slPairEntry *pair = data->pair(1, 0);
        pair->feature1 = data->shapes[1]->features.empty() ? nullptr : data->shapes[1]->features[0];
        pair->feature2 = data->shapes[0]->features.empty() ? nullptr : data->shapes[0]->features[0];
    }
    int testPair(slCollision *into) { return slTestPair(data->pair(1, 0), data, 1, 0, into); }
};

}  // namespace orvextest
