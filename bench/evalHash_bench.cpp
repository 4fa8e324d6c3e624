// The language's hashes on their own: a table of n string or int keys
// filled (each store taking over an owned key, as an element assignment
// hands it over) and read back (string keys borrowed, as a lookup of a
// string variable reads them), then freed; and the key list of an n-key
// table, whose bucket order is built when it is asked for.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "util/text.h"

namespace {
std::vector<std::string> keyTexts(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; i++) texts.push_back("key" + std::to_string(i));
    return texts;
}

zaEval ownedText(const std::string &text) {
    zaEval key = zaNullEval();
    key.type = AT_STRING;
    key.values.stringValue = slStrdup(text.c_str());
    return key;
}

zaEvalHash *filledWithTexts(const std::vector<std::string> &texts) {
    zaEvalHash *hash = zaNewEvalHash();
    for (size_t i = 0; i < texts.size(); i++) {
        zaEval key = ownedText(texts[i]), value = zaIntEval(static_cast<int>(i));
        zaEvalHashStore(hash, &key, &value);
    }
    return hash;
}
}  // namespace

static void BM_EvalHashStringKeys(benchmark::State &state) {
    const std::vector<std::string> texts = keyTexts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        zaEvalHash *hash = filledWithTexts(texts);
        long total = 0;
        for (const std::string &text : texts) {
            zaEval key = zaNullEval(), result;
            key.type = AT_STRING;
            key.borrowed = 1;
            key.values.stringValue = const_cast<char *>(text.c_str());
            zaEvalHashLookup(hash, &key, &result);
            total += result.values.intValue;
        }
        benchmark::DoNotOptimize(total);
        zaUnretainEvalHash(hash);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EvalHashStringKeys)->Arg(1000)->Arg(200000)->Unit(benchmark::kMicrosecond);

static void BM_EvalHashIntKeys(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        zaEvalHash *hash = zaNewEvalHash();
        for (int i = 0; i < count; i++) {
            zaEval key = zaIntEval(i * 7), value = zaIntEval(i);
            zaEvalHashStore(hash, &key, &value);
        }
        long total = 0;
        for (int i = 0; i < count; i++) {
            zaEval key = zaIntEval(i * 7), result;
            zaEvalHashLookup(hash, &key, &result);
            total += result.values.intValue;
        }
        benchmark::DoNotOptimize(total);
        zaUnretainEvalHash(hash);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EvalHashIntKeys)->Arg(1000)->Arg(200000)->Unit(benchmark::kMicrosecond);

static void BM_EvalHashKeyList(benchmark::State &state) {
    zaEvalHash *hash = filledWithTexts(keyTexts(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        zaEvalList *keys = zaEvalHashKeys(hash);
        benchmark::DoNotOptimize(keys->count);
        zaUnretainEvalList(keys);
    }
    zaUnretainEvalHash(hash);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EvalHashKeyList)->Arg(1000)->Arg(200000)->Unit(benchmark::kMicrosecond);
