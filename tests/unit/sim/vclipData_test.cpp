#include "sim/vclipData.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "sim/world.h"
#include "tests/unit/message_capture.h"

namespace {

using orvextest::MessageCapture;

// Boxes registered directly as entries of a collision record.
struct BroadPhase : testing::Test {
    slVclipData *data = slInitVclipData();
    std::deque<slVector> maxima, minima;
    std::deque<slWorldObject> objects;
    MessageCapture messages{100};

    ~BroadPhase() override { slFreeClipData(data); }

    void addBoxes(const std::vector<std::pair<slVector, slVector>> &boxes) {
        int first = data->entryCount;
        slReinitVclipData(data, first + static_cast<int>(boxes.size()));
        for (size_t i = 0; i < boxes.size(); i++) {
            minima.push_back(boxes[i].first);
            maxima.push_back(boxes[i].second);
            objects.emplace_back();
        }
        // Re-register every box: growing the record moves its ends.
        for (int i = 0; i < data->entryCount; i++) {
            slAddBoundingBoxForVectors(data, i, &maxima[static_cast<size_t>(i)],
                                       &minima[static_cast<size_t>(i)]);
            data->objects[static_cast<size_t>(i)] = &objects[static_cast<size_t>(i)];
        }
        slInitBoundSort(data);
    }

    slVector &min(int i) { return minima[static_cast<size_t>(i)]; }
    slVector &max(int i) { return maxima[static_cast<size_t>(i)]; }
    bool isCandidate(int a, int b) {
        slPairEntry *pair = data->pair(a, b);
        return pair->candidateIndex >= 0 &&
               data->candidates[static_cast<size_t>(pair->candidateIndex)] == pair;
    }
};

TEST_F(BroadPhase, TouchingBoxesAreCandidates) {
    addBoxes({{{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}, {{5, 5, 5}, {6, 6, 6}}});
    EXPECT_TRUE(isCandidate(1, 0));
    EXPECT_FALSE(isCandidate(2, 0));
    EXPECT_FALSE(isCandidate(2, 1));
    EXPECT_EQ(data->candidateCount, 1);
    EXPECT_EQ(data->pair(1, 0)->flags & PF_CANDIDATE_BITS, PF_CANDIDATE_BITS);
}

TEST_F(BroadPhase, MovingApartAndBackTogglesTheCandidate) {
    addBoxes({{{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}});
    min(1).x = 1.0001;
    max(1).x = 2.0001;
    slVclip(data, 0, 0, 1, 0);
    EXPECT_FALSE(isCandidate(1, 0));
    EXPECT_EQ(data->candidateCount, 0);
    EXPECT_FALSE(data->pair(1, 0)->flags & PF_X_OVERLAP);

    min(1).x = 0.5;
    max(1).x = 1.5;
    slVclip(data, 0, 0, 1, 0);
    EXPECT_TRUE(isCandidate(1, 0));

    // Passing right through: the boxes swap sides and stop overlapping.
    min(1).x = -3;
    max(1).x = -2;
    slVclip(data, 0, 0, 1, 0);
    EXPECT_FALSE(isCandidate(1, 0));
    EXPECT_EQ(messages.text, "");
}

TEST_F(BroadPhase, PairsWithoutDetectionNeverBecomeCandidates) {
    addBoxes({{{0, 0, 0}, {1, 1, 1}}, {{3, 0, 0}, {4, 1, 1}}});
    data->pair(1, 0)->flags &= static_cast<unsigned char>(~PF_DETECT);
    min(1).x = 0.5;
    max(1).x = 1.5;
    slVclip(data, 0, 0, 1, 0);
    EXPECT_FALSE(isCandidate(1, 0));
    EXPECT_FALSE(data->pair(1, 0)->flags & PF_X_OVERLAP);
}

TEST_F(BroadPhase, GrowingKeepsPairSlots) {
    std::vector<std::pair<slVector, slVector>> boxes;
    for (int i = 0; i < 30; i++) {
        double x = 3.0 * i;
        boxes.push_back({{x, 0, 0}, {x + 1, 1, 1}});
    }
    addBoxes(boxes);
    data->pair(7, 3)->flags |= PF_CALLBACK;
    EXPECT_EQ(data->entryCapacity, 32);

    std::vector<std::pair<slVector, slVector>> more;
    for (int i = 30; i < 40; i++) more.push_back({{3.0 * i, 0, 0}, {3.0 * i + 1, 1, 1}});
    more.push_back({{3.0 * 39 + 0.5, 0, 0}, {3.0 * 39 + 1.5, 1, 1}});  // overlaps entry 39
    addBoxes(more);
    EXPECT_EQ(data->entryCapacity, 64);
    EXPECT_EQ(data->entryCount, 41);
    EXPECT_TRUE(data->pair(7, 3)->flags & PF_CALLBACK);
    EXPECT_TRUE(data->pair(40, 39)->flags & PF_DETECT);
    EXPECT_TRUE(isCandidate(40, 39));
    EXPECT_EQ(data->candidateCount, 1);
}

TEST_F(BroadPhase, BoundsOnlyRecordsEveryCandidate) {
    addBoxes({{{0, 0, 0}, {1, 1, 1}},
              {{0.5, 0.5, 0.5}, {2, 2, 2}},
              {{1.5, 1.5, 1.5}, {3, 3, 3}},
              {{9, 9, 9}, {10, 10, 10}}});
    int found = slVclip(data, 0, 0, 0, 1);
    ASSERT_EQ(found, 2);
    for (int i = 0; i < found; i++) {
        slCollision *c = data->collisions[static_cast<size_t>(i)];
        EXPECT_EQ(c->pointCount, 0);
        EXPECT_GT(c->entry1, c->entry2);
        EXPECT_EQ(c->entry1 - c->entry2, 1);
    }
    // A removed object takes no part.
    data->objects[1] = nullptr;
    EXPECT_EQ(slVclip(data, 0, 0, 0, 1), 0);
}

TEST_F(BroadPhase, NotANumberSinksWithoutCrashing) {
    addBoxes({{{0, 0, 0}, {1, 1, 1}}, {{0.5, 0, 0}, {1.5, 1, 1}}});
    min(1).x = std::nan("");
    max(1).x = std::nan("");
    slVclip(data, 0, 0, 1, 0);
    EXPECT_TRUE(data->boundListX[0]->isNaN);
    EXPECT_TRUE(data->boundListX[1]->isNaN);
}

}  // namespace
