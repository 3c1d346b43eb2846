// The 32-bit x86 build beside this one: each repetition runs the
// vandrel-forms-timing of one build, so that the two take turns on the same
// machine, and reports its time as the iteration's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench.h"

namespace vandrel::bench {
namespace {

// Rounds of each conversion per run: the program makes its corpus first,
// which takes longer than a round.
constexpr int kRounds = 3;

// The program's "forms seconds=S", or a negative number when it did not run.
double runTiming(const std::string& program) {
    if (program.empty() || access(program.c_str(), X_OK) != 0) return -1;
    const std::string command = "'" + program + "' " + std::to_string(kRounds);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "forms seconds=%lf", &seconds) != 1) seconds = -1;
    if (pclose(pipe) != 0) return -1;
    return seconds;
}

void timing(benchmark::State& state, const std::string& program) {
    for (auto _ : state) {
        const double seconds = runTiming(program);
        if (seconds < 0) {
            state.SkipWithError(("cannot run " + (program.empty() ? "the 32-bit build's timing" : program) +
                                 " (make bench builds it)")
                                    .c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

}  // namespace

void registerBuildBenchmarks() {
    const std::string i686 = VANDREL_BENCH_I686_TIMING;
    const std::string native = VANDREL_BENCH_NATIVE_TIMING;
    benchmark::RegisterBenchmark("i686/forms", [=](benchmark::State& s) { timing(s, i686); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("x86_64/forms", [=](benchmark::State& s) { timing(s, native); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace vandrel::bench
