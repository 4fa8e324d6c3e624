// The utility core on its hot paths: a suppressed message (one comparison),
// string-keyed hash lookups as the namespaces make them, list prepends, and
// whole-file reads through the gzip reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/hash.h"
#include "util/list.h"
#include "util/memory.h"
#include "util/text.h"

// Times four small utility operations: a message below the reporting threshold, a hash lookup,
// building and freeing a list, and reading a file. Fixtures such as the filled hash and the
// temporary file are made before the timed loop and removed after it.
static void BM_SuppressedMessage(benchmark::State &state) {
    slSetDebugLevel(0);
    double depth = 0.25;
    for (auto _ : state) slMessage(MSG_COLLISION, "Unusually deep collision: %f meters\n", depth);
}
BENCHMARK(BM_SuppressedMessage);

static void BM_HashStringLookup(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) names.push_back("method-name-" + std::to_string(i));
    slHash *hash = slNewHash(128, slHashString, slCompString);
    // The hash gets pointers into the strings themselves, so names is filled first and must not
    // grow while the hash is in use.
    for (std::string &name : names) slHashData(hash, name.data(), name.data());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(slDehashDataAndKey(hash, names[i].c_str(), nullptr));
        // Lookups cycle through the names in insertion order, and each one finds its key.
        if (++i == names.size()) i = 0;
    }
    slFreeHash(hash);
}
BENCHMARK(BM_HashStringLookup)->Arg(64)->Arg(1024);

static void BM_ListPrependAndFree(benchmark::State &state) {
    for (auto _ : state) {
        slList *list = nullptr;
        // The address of list merely serves as a non-null payload; nothing here reads it back.
        for (int i = 0; i < 1000; i++) list = slListPrepend(list, &list);
        slListFree(list);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ListPrependAndFree);

static void BM_ReadFile(benchmark::State &state) {
    // This must be a writable array, since mkstemp replaces the X characters with the name it
    // picked.
    char path[] = "/tmp/orvex_bench.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::string text(static_cast<size_t>(state.range(0)), 'x');
    FILE *file = fdopen(fd, "w");
    std::fwrite(text.data(), 1, text.size(), file);
    // Closing flushes the text and also closes fd, so the reads below see the whole file.
    std::fclose(file);
    for (auto _ : state) slFree(slUtilReadFile(path));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    std::remove(path);
}
BENCHMARK(BM_ReadFile)->Arg(64 << 10)->Arg(4 << 20);
