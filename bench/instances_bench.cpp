// Births and deaths at scale: one birth plus one death (a random member of
// the population, released, then swept as the end of an iteration sweeps)
// at 1,000, 10,000 and 100,000 live instances, and the teardown of an
// engine holding that many. The instances take part in iteration, so the
// instance table and the class lists are exercised as a simulation would.
// BM_TouchRandomMember is the yardstick for the random case: what merely
// reaching a random member's record costs at each size.
#include <benchmark/benchmark.h>

#include <deque>
#include <random>

#include "engine/engine.h"
#include "engine/loading.h"
#include "lang/namespace.h"
#include "lang/object.h"

namespace {
const char *kSource =
    "@define UNUSED 0.\n"
    "Controller Main.\n"
    "NULL : Main {\n"
    "    + to destroy:\n"
    "}\n"
    "NULL : Thing {\n"
    "    + variables:\n"
    "        age (int).\n"
    "    + to iterate:\n"
    "        age += 1.\n"
    "    + to destroy:\n"
    "}\n";

struct Population {
    oxEngine *engine = oxNewZaEngine();
    zaObject *thing = nullptr;
    std::deque<zaInstanceRef> live;  // oldest first

    explicit Population(int count) {
        oxLoadSimulation(engine, kSource, "bench.tz");
        thing = zaFindObject(engine->objects, "Thing");
        for (int i = 0; i < count; i++) birth();
    }
    ~Population() { oxFreeZaEngine(engine); }

    void birth() {
        zaInstance *instance = zaNewInstance(thing);
        oxAddObjectToEngine(engine, instance);
        live.emplace_back(instance);
    }

    void death(size_t index) {
        zaInstance *victim = live[index];
        live[index] = live.back();
        live.pop_back();
        release(victim);
    }
    void oldestDeath() {
        zaInstance *victim = live.front();
        live.pop_front();
        release(victim);
    }
    // One measured operation each, kept out of line so that a profiler can
    // count a single operation (callgrind --toggle-collect=*turnover*).
    [[gnu::noinline]] void randomTurnover(size_t index) {
        birth();
        death(index);
    }
    [[gnu::noinline]] void oldestTurnover() {
        birth();
        oldestDeath();
    }
    void release(zaInstance *victim) {
        zaReleaseInstance(victim);
        zaFreeReleasedInstances(engine);
    }
};

void BM_BirthAndDeath(benchmark::State &state) {
    Population population(static_cast<int>(state.range(0)));
    std::mt19937 random(7);
    // The victim is drawn one whole operation ahead and its place in the
    // benchmark's own list of the living fetched meanwhile: reading a random
    // element of that list is the benchmark's bookkeeping, not a cost of the
    // engine, and at 100,000 it would be a cache miss of its own. (Drawn just
    // before the operation, the fetch would have only the birth to arrive
    // in.) The population holds the same number before every operation, so
    // the draws and victims are the same as drawing after each birth (the
    // population then holds one more, the newborn last). Nothing of the
    // engine's own is prefetched.
    auto draw = [&] {
        size_t index = random() % (population.live.size() + 1);
        if (index < population.live.size()) __builtin_prefetch(&population.live[index]);
        return index;
    };
    size_t next = draw();
    for (auto _ : state) {
        size_t victim = next;
        next = draw();
        population.randomTurnover(victim);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BirthAndDeath)->Arg(1000)->Arg(10000)->Arg(100000);

// The floor under a random death: naming a random member of the population
// and reading its record, nothing else. Each pick depends on the record read
// before it, so the misses of a large population are paid one after another,
// as a death pays them, instead of overlapping.
void BM_TouchRandomMember(benchmark::State &state) {
    Population population(static_cast<int>(state.range(0)));
    std::mt19937 random(7);
    unsigned carried = 0;
    for (auto _ : state) {
        size_t index = (random() + carried) % population.live.size();
        zaInstance *member = population.live[index];
        // 0 (every member lives), but known only once the record is read.
        carried = member ? member->status - IS_ACTIVE : 1;
        benchmark::DoNotOptimize(carried);
    }
}
BENCHMARK(BM_TouchRandomMember)->Arg(1000)->Arg(10000)->Arg(100000);

// The same with the oldest instance dying each time, as in a steady-state
// evolutionary run that replaces its oldest member.
void BM_BirthAndOldestDeath(benchmark::State &state) {
    Population population(static_cast<int>(state.range(0)));
    for (auto _ : state) population.oldestTurnover();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BirthAndOldestDeath)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_Teardown(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto *population = new Population(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        delete population;
    }
}
BENCHMARK(BM_Teardown)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
