#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "util/memory.h"

// The C stack's extent as the thread library reports it (for the main thread
// it walks /proc/self/maps), the reference for the runner's own finding.
namespace {
struct Extent {
    uintptr_t low = 0;
    uintptr_t high = 0;
};

Extent threadLibraryStack() {
    pthread_attr_t attributes;
    void *start = nullptr;
    size_t size = 0;
    EXPECT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    EXPECT_EQ(pthread_attr_getstack(&attributes, &start, &size), 0);
    pthread_attr_destroy(&attributes);
    auto low = reinterpret_cast<uintptr_t>(start);
    return {low, low + size};
}

Extent foundStack() {
    uintptr_t low = 0;
    size_t size = 0;
    EXPECT_TRUE(slThreadStack(&low, &size));
    return {low, low + size};
}

// The mapping of /proc/self/maps that holds the address.
Extent mappingHolding(uintptr_t address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && from <= address && address < to)
            return {from, to};
    }
    ADD_FAILURE() << "no mapping holds " << address;
    return {};
}

uintptr_t here() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Sets the soft stack limit for the life of the record.
class SoftStackLimit {
public:
    explicit SoftStackLimit(rlim_t soft) {
        getrlimit(RLIMIT_STACK, &saved_);
        struct rlimit changed = saved_;
        changed.rlim_cur = soft;
        applied_ = setrlimit(RLIMIT_STACK, &changed) == 0;
    }
    ~SoftStackLimit() { setrlimit(RLIMIT_STACK, &saved_); }
    bool applied() const { return applied_; }

private:
    struct rlimit saved_ {};
    bool applied_ = false;
};
}  // namespace

TEST(ThreadStack, MainThreadEndsWhereItsMappingEndsAndReachesAsFarAsTheThreadLibrarySays) {
    Extent found = foundStack();
    Extent reference = threadLibraryStack();
    EXPECT_EQ(found.low, reference.low);
    EXPECT_EQ(found.high, mappingHolding(here()).high);
    EXPECT_GE(found.high, reference.high);
    EXPECT_LT(found.low, here());
    EXPECT_LT(here(), found.high);
}

// The main thread's extent follows the soft limit as it stands when asked; an
// unlimited stack is measured the thread library's way.
TEST(ThreadStack, MainThreadFollowsTheSoftLimit) {
    for (rlim_t soft : {rlim_t{2} << 20, (rlim_t{3} << 20) + 100, RLIM_INFINITY}) {
        SoftStackLimit limit(soft);
        if (!limit.applied()) GTEST_SKIP() << "cannot change the stack limit";
        Extent found = foundStack();
        EXPECT_EQ(found.low, threadLibraryStack().low) << soft;
        EXPECT_LT(found.low, here()) << soft;
        if (soft != RLIM_INFINITY) {
            EXPECT_EQ(found.high - found.low, soft & ~rlim_t{4095}) << soft;
        }
    }
}

TEST(ThreadStack, OtherThreadHasTheStackItWasGiven) {
    Extent found, reference;
    uintptr_t frame = 0;
    std::thread thread([&] {
        found = foundStack();
        reference = threadLibraryStack();
        frame = here();
    });
    thread.join();
    EXPECT_EQ(found.low, reference.low);
    EXPECT_EQ(found.high, reference.high);
    EXPECT_LT(found.low, frame);
    EXPECT_LT(frame, found.high);
}

// The limit the evaluator checks against lies inside the stack, below the
// running frame, with room kept between it and the stack's end.
TEST(ThreadStack, LimitLiesBetweenTheStackEndAndTheRunningFrame) {
    auto check = [] {
        Extent found = foundStack();
        uintptr_t limit = slFindStackLimit();
        EXPECT_GT(limit, found.low);
        EXPECT_LT(limit, here());
        EXPECT_FALSE(slStackNearlyFull());
    };
    check();
    std::thread(check).join();
}
