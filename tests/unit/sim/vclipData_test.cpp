/*
 * Drives the bounding-box stage of the collision code with hand-placed boxes and checks which
 * pairs it lists as candidates. The fixture owns the corner vectors and hands their addresses to
 * the record, so a test moves a box by writing to its corners and then calls slVclip, which picks
 * up the new values without another registration. The checks read the candidate list, the pair
 * flags and the number of kept pair records. Several tests also require that no message was
 * captured along the way.
 */
#include "sim/vclipData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <string>

#include "sim/world.h"
#include "tests/unit/message_capture.h"

namespace {

using orvextest::MessageCapture;

// Boxes registered directly as entries of a collision record.
struct BroadPhase : testing::Test {
    slVclipData *data = slInitVclipData();
    // The record holds pointers to these elements. A deque leaves existing elements where they are
    // when it grows at the end, so a second addBoxes does not invalidate them.
    std::deque<slVector> maxima, minima;
    std::deque<slWorldObject> objects;
    MessageCapture messages{100};

    // Members are destroyed after this body runs, so the corners and objects the record points at
    // still exist while it is freed.
    ~BroadPhase() override { slFreeClipData(data); }

    // Appends boxes, given as (minimum, maximum), after the entries already there. The record is
    // resized first, so entryCount below covers old and new boxes: 30 boxes followed by 11 more
    // makes the loop register 41.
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
            // The maximum goes before the minimum here, the reverse of the order in the pairs
            // passed in.
            slAddBoundingBoxForVectors(data, i, &maxima[static_cast<size_t>(i)],
                                       &minima[static_cast<size_t>(i)]);
            data->objects[static_cast<size_t>(i)] = &objects[static_cast<size_t>(i)];
        }
        // Must follow the registration of all boxes. It also finds the initial overlaps, which is
        // why tests can ask for candidates before any slVclip call.
        slInitBoundSort(data);
    }

    slVector &min(int i) { return minima[static_cast<size_t>(i)]; }
    slVector &max(int i) { return maxima[static_cast<size_t>(i)]; }
    // A pair without a record counts as no candidate. The index must be tested for being negative
    // before the cast to size_t, and the list must point back at the same pair, so a stale index
    // does not pass.
    bool isCandidate(int a, int b) {
        slPairEntry *pair = slFindPair(data, a, b);
        return pair && pair->candidateIndex >= 0 &&
               data->candidates[static_cast<size_t>(pair->candidateIndex)] == pair;
    }
};

TEST_F(BroadPhase, TouchingBoxesAreCandidates) {
    // Boxes 0 and 1 share only the plane x = 1, while box 2 is apart from both on every axis.
    addBoxes({{{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}, {{5, 5, 5}, {6, 6, 6}}});
    EXPECT_TRUE(isCandidate(1, 0));
    EXPECT_FALSE(isCandidate(2, 0));
    EXPECT_FALSE(isCandidate(2, 1));
    EXPECT_EQ(data->candidateCount, 1);
    EXPECT_EQ(slPairFlags(data, 1, 0) & PF_CANDIDATE_BITS, PF_CANDIDATE_BITS);
}

TEST_F(BroadPhase, MovingApartAndBackTogglesTheCandidate) {
    addBoxes({{{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}});
    // A gap of 0.0001 on x alone, with y and z still overlapping, is enough to end the candidate.
    min(1).x = 1.0001;
    max(1).x = 2.0001;
    slVclip(data, 0, 0, 1, 0);
    EXPECT_FALSE(isCandidate(1, 0));
    EXPECT_EQ(data->candidateCount, 0);
    EXPECT_FALSE(slPairFlags(data, 1, 0) & PF_X_OVERLAP);

    min(1).x = 0.5;
    max(1).x = 1.5;
    slVclip(data, 0, 0, 1, 0);
    EXPECT_TRUE(isCandidate(1, 0));

    // Passing right through: the boxes swap sides and stop overlapping.
    min(1).x = -3;
    // Box 1 jumps from 0.5..1.5 to -3..-2 in one pass, so both its ends cross both ends of box 0,
    // which stays at 0..1.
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
    // The overlap on the three axes is still tracked with detection off, so the flags are exactly
    // these three bits.
    EXPECT_EQ(slPairFlags(data, 1, 0), PF_X_OVERLAP | PF_Y_OVERLAP | PF_Z_OVERLAP);
}

TEST_F(BroadPhase, GrowingKeepsPairSlots) {
    std::vector<std::pair<slVector, slVector>> boxes;
    for (int i = 0; i < 30; i++) {
        // Boxes one unit wide at a spacing of three leave gaps of two, so none of the 30 overlap.
        double x = 3.0 * i;
        boxes.push_back({{x, 0, 0}, {x + 1, 1, 1}});
    }
    addBoxes(boxes);
    // Boxes 7 and 3 span 21..22 and 9..10 and never meet, so the flag has to survive the growth
    // from 32 to 64 on a pair that is no candidate.
    data->pair(7, 3)->flags |= PF_CALLBACK;
    EXPECT_EQ(data->entryCapacity, 32);

    std::vector<std::pair<slVector, slVector>> more;
    for (int i = 30; i < 40; i++) more.push_back({{3.0 * i, 0, 0}, {3.0 * i + 1, 1, 1}});
    // This becomes entry 40 and spans 117.5..118.5, against 117..118 for entry 39.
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
    // Boxes 0 and 1 share 0.5..1 and boxes 1 and 2 share 1.5..2 on each axis, but box 0 ends at 1
    // before box 2 starts at 1.5. That leaves two collisions, both between neighbouring entries.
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
    // Entry 1 belongs to both overlapping pairs, so nothing is left without it.
    EXPECT_EQ(slVclip(data, 0, 0, 0, 1), 0);
}

TEST_F(BroadPhase, NotANumberSinksWithoutCrashing) {
    addBoxes({{{0, 0, 0}, {1, 1, 1}}, {{0.5, 0, 0}, {1.5, 1, 1}}});
    min(1).x = std::nan("");
    max(1).x = std::nan("");
    slVclip(data, 0, 0, 1, 0);
    // Both ends of box 1 take the first two places of the x list, ahead of the ordinary numbers.
    EXPECT_TRUE(data->axes[0].list[0].isNaN);
    EXPECT_TRUE(data->axes[0].list[1].isNaN);
    // A box that is not a number overlaps nothing.
    EXPECT_FALSE(isCandidate(1, 0));
    EXPECT_FALSE(slPairFlags(data, 1, 0) & PF_X_OVERLAP);
    // Ordinary numbers bring the box back without registering it again.
    min(1).x = 0.5;
    max(1).x = 1.5;
    slVclip(data, 0, 0, 1, 0);
    EXPECT_TRUE(isCandidate(1, 0));
}

// Boxes whose ends become exactly equal and then part again: touching counts
// as overlapping, and parting ends it, whichever end moved.
TEST_F(BroadPhase, EqualEndsPartAgain) {
    addBoxes({{{0, 0, 0}, {1, 1, 1}}, {{2, 0, 0}, {3, 1, 1}}});
    for (int round = 0; round < 3; round++) {
        min(1).x = 1;  // touching: equal ends
        max(1).x = 2;
        slVclip(data, 0, 0, 1, 0);
        EXPECT_TRUE(isCandidate(1, 0)) << round;
        // The other box comes to touch from its side as well, then both part.
        max(0).x = 1;
        slVclip(data, 0, 0, 1, 0);
        EXPECT_TRUE(isCandidate(1, 0)) << round;
        // Round 1 parts the boxes by moving box 1 up, rounds 0 and 2 by moving box 0 down. Either
        // way the gap is 0.5.
        if (round == 1) {
            min(1).x = 1.5;
            max(1).x = 2.5;
        } else {
            min(0).x = -0.5;
            max(0).x = 0.5;
        }
        slVclip(data, 0, 0, 1, 0);
        EXPECT_FALSE(isCandidate(1, 0)) << round;
        EXPECT_EQ(data->candidateCount, 0) << round;
        // Back to the starting places, one unit apart, so the next round begins without an
        // overlap.
        min(0).x = 0;
        max(0).x = 1;
        min(1).x = 2;
        max(1).x = 3;
        slVclip(data, 0, 0, 1, 0);
    }
    EXPECT_EQ(messages.text, "");
}

// A candidate is appended; a removed one leaves its place to the last.
TEST_F(BroadPhase, CandidateOrder) {
    // Box 0 is long enough on x to reach the other three, which lie apart from each other on x and
    // start clear of it on y.
    addBoxes(
        {{{0, 0, 0}, {20, 1, 1}}, {{1, 5, 0}, {2, 6, 1}}, {{5, 5, 0}, {6, 6, 1}}, {{10, 5, 0}, {11, 6, 1}}});
    for (int i = 1; i < 4; i++) {
        min(i).y = 0.5;
        max(i).y = 1.5;
        // One pass for each box makes the order of appending known: pairs (1,0), (2,0), (3,0).
        slVclip(data, 0, 0, 1, 0);
    }
    ASSERT_EQ(data->candidateCount, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(data->candidates[static_cast<size_t>(i)], slFindPair(data, i + 1, 0));
    slPairEntry *last = data->candidates[2];
    // Removes the candidate at index 0. Pair (3,0) moves from index 2 into its place and has its
    // candidateIndex updated, while pair (2,0) stays at index 1.
    min(1).y = 5;
    max(1).y = 6;
    slVclip(data, 0, 0, 1, 0);
    ASSERT_EQ(data->candidateCount, 2);
    EXPECT_EQ(slFindPair(data, 1, 0), nullptr);  // no record is kept for it
    EXPECT_EQ(data->candidates[0], last);
    EXPECT_EQ(last->candidateIndex, 0);
    EXPECT_EQ(data->candidates[1], slFindPair(data, 2, 0));
}

// A thousand boxes moving through each other, half the time on a grid where
// ends meet exactly: after every pass the candidates are exactly the pairs
// that overlap (touching included), and records are kept for those only.
TEST_F(BroadPhase, MovingBoxesMatchBruteForce) {
    const int n = 1000;
    std::mt19937 random(3);
    // Scaled by 0.25, these give positions from 0 to 10 and sizes from 0.25 to 1. Multiples of a
    // quarter are exact in binary, so ends can be truly equal.
    std::uniform_int_distribution<int> cell(0, 40), size(1, 4), step(-1, 1);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    std::vector<std::pair<slVector, slVector>> boxes;
    std::vector<slVector> sizes;
    for (int i = 0; i < n; i++) {
        slVector at = {0.25 * cell(random), 0.25 * cell(random), 0.25 * cell(random)};
        slVector extent = {0.25 * size(random), 0.25 * size(random), 0.25 * size(random)};
        sizes.push_back(extent);
        boxes.push_back({at, {at.x + extent.x, at.y + extent.y, at.z + extent.z}});
    }
    addBoxes(boxes);
    // Uses <= on all three axes so that touching counts, and reads the corners as they are at the
    // time of the call.
    auto overlap = [&](int a, int b) {
        return min(a).x <= max(b).x && min(b).x <= max(a).x && min(a).y <= max(b).y && min(b).y <= max(a).y &&
               min(a).z <= max(b).z && min(b).z <= max(a).z;
    };
    long checkedPairs = 0;
    for (int pass = 0; pass < 40; pass++) {
        bool onGrid = pass % 2 == 0;
        for (int i = 0; i < n; i++) {
            slVector &lo = min(i);
            if (onGrid) {
                // Snaps to the nearest quarter before stepping, so 1.30 becomes 1.25 and then
                // moves by -0.25, 0 or 0.25. The jitter of at most 0.05 is too small to change the
                // quarter, so y returns to its starting value on each grid pass.
                lo = {0.25 * std::round(4 * lo.x) + 0.25 * step(random), 0.25 * std::round(4 * lo.y),
                      0.25 * std::round(4 * lo.z) + 0.25 * step(random)};
            } else {
                lo = {lo.x + jitter(random), lo.y + jitter(random), lo.z + jitter(random)};
            }
            // The maximum is rebuilt from the stored size, so rounding does not build up in a
            // box's extent over the passes.
            max(i) = {lo.x + sizes[static_cast<size_t>(i)].x, lo.y + sizes[static_cast<size_t>(i)].y,
                      lo.z + sizes[static_cast<size_t>(i)].z};
        }
        slVclip(data, 0, 0, 1, 0);
        int expected = 0;
        for (int a = 1; a < n; a++) {
            for (int b = 0; b < a; b++) {
                bool touching = overlap(a, b);
                expected += touching;
                if (touching != isCandidate(a, b)) {
                    ADD_FAILURE() << "pass " << pass << " pair " << a << " " << b << " overlap " << touching;
                    // Stops at the first mismatch, since a pass compares 499500 pairs and could
                    // flood the output.
                    return;
                }
            }
        }
        checkedPairs += expected;
        // The loop above proves that the right pairs are listed. The equal count rules out extra
        // or repeated entries.
        ASSERT_EQ(data->candidateCount, expected) << pass;
        EXPECT_EQ(data->pairs.size(), static_cast<size_t>(expected)) << pass;
        for (int i = 0; i < data->candidateCount; i++)
            ASSERT_EQ(data->candidates[static_cast<size_t>(i)]->candidateIndex, i);
    }
    // Counts overlapping pairs, not comparisons: an average above 1000 per pass shows that the
    // boxes really met.
    EXPECT_GT(checkedPairs, 40 * 1000);
    EXPECT_EQ(messages.text, "");
}

}  // namespace
