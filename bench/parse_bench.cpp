// Parsing speed: a generated simulation file of a few hundred classes, each
// with variables and methods full of typical statements, parsed into a fresh
// engine. Reports source lines per second.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "util/error.h"

namespace {

// Builds one large source text in memory and times how fast a new engine parses it. The text is
// generated once per run, before the loop, and its line count is kept beside it to turn time into
// a rate. Engine creation and destruction happen with the timer paused, and messages are swallowed
// until the loop is over.
void quiet(const char *) {}

// The generated text and its number of lines.
struct Source {
    std::string text;
    int lines = 0;
};

Source generate(int classCount) {
    Source source;
    // Text and count grow together here, so the count stays right only while each call passes a
    // single line without a newline of its own.
    auto line = [&source](const std::string &text) {
        source.text += text;
        source.text += '\n';
        source.lines++;
    };
    line("@define LIMIT 100.");
    line("@define ORIGIN (0, 0, 0).");
    line("Controller Class0.");
    // Each class adds 157 lines: 6 before its methods, 15 for each of 10 methods, and the closing
    // brace. With the 3 lines above, 40 classes make 6283 lines.
    for (int c = 0; c < classCount; c++) {
        std::string name = "Class" + std::to_string(c);
        // Hierarchies eight classes deep, as simulations have them.
        line(std::string(c % 8 == 0 ? "NULL" : "Class" + std::to_string(c - 1)) + " : " + name + " {");
        line("+ variables:");
        // Variable names carry the class number, so a subclass does not redeclare those it
        // inherits.
        line("  count" + std::to_string(c) + ", total" + std::to_string(c) + " (int).");
        line("  position" + std::to_string(c) + " (vector).");
        line("  items" + std::to_string(c) + " (list).");
        line("  weights" + std::to_string(c) + " (4 doubles).");
        for (int m = 0; m < 10; m++) {
            std::string count = "count" + std::to_string(c), items = "items" + std::to_string(c);
            line("+ to step" + std::to_string(m) + " by amount (int) towards target (vector):");
            line("  i, j (int).");
            line("  scale (double).");
            line("  scale = amount * 2.5 + " + count + " / 3 - 1.");
            line("  position" + std::to_string(c) + " = position" + std::to_string(c) +
                 " + (target - ORIGIN) * scale.");
            line("  for i = 0, i < LIMIT, i++: {");
            line("    if i % 2 == 0 && " + count + " < LIMIT: " + count + " += i.");
            line("    else " + count + " -= 1.");
            line("  }");
            line("  foreach j in " + items + ": total" + std::to_string(c) + " += j.");
            line("  push amount onto " + items + ".");
            line("  weights" + std::to_string(c) + "[1] = scale.");
            line("  print \"step $amount of $" + count + "\", position" + std::to_string(c) + "::x.");
            // The remainder wraps step9 round to step0, so the method named exists in the same
            // class, though usually further down the text.
            line("  self step" + std::to_string((m + 1) % 10) + " by amount - 1 towards target.");
            line("  return " + count + ".");
        }
        line("}");
    }
    return source;
}

void BM_ParseSimulation(benchmark::State &state) {
    Source source = generate(static_cast<int>(state.range(0)));
    slSetMessageCallbackFunction(quiet);
    for (auto _ : state) {
        state.PauseTiming();
        // A new engine for each parse keeps classes defined by the previous iteration out of this
        // one.
        oxEngine *engine = oxNewZaEngine();
        state.ResumeTiming();
        int result = oxParseBuffer(engine, source.text.c_str(), "generated.tz");
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        if (result != 0) state.SkipWithError("the generated file did not parse");
        oxFreeZaEngine(engine);
        state.ResumeTiming();
    }
    // The callback outlives this function, so it is put back for whatever runs next.
    slSetMessageCallbackFunction(slStderrMessageCallback);
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(source.lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["lines"] = source.lines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(source.text.size()));
}

}  // namespace

BENCHMARK(BM_ParseSimulation)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);
