// vandrel-bench: Google Benchmark's own options, plus
//   --summary   runs only what the goals need, several repetitions of each in
//               random order, and prints one line per goal instead of the table.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"
#include "goals.h"
#include "machine.h"

namespace vandrel::bench {
namespace {

// Keeps the best time and every repetition of every benchmark while the console reporter prints
// (or, for the summary, prints nothing).
class Collector : public benchmark::ConsoleReporter {
public:
    explicit Collector(bool quiet) : quiet_(quiet) {}

    bool ReportContext(const Context& context) override {
        // Returning true lets the run go on; false would make the library stop before any
        // benchmark.
        return quiet_ ? true : ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            Measurement& kept = measurements_[run.run_name.function_name];
            if (run.error_occurred) {
                kept.error = run.error_message;
                continue;
            }
            const double multiplier = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const double seconds = run.GetAdjustedRealTime() / multiplier;
            const double cpuSeconds = run.GetAdjustedCPUTime() / multiplier;
            if (kept.seconds == 0 || seconds < kept.seconds) kept.seconds = seconds;
            if (kept.cpuSeconds == 0 || cpuSeconds < kept.cpuSeconds) kept.cpuSeconds = cpuSeconds;
            kept.repetitions.push_back({seconds, cpuSeconds});
            for (const auto& [name, counter] : run.counters) kept.counters[name].push_back(counter.value);
        }
        if (!quiet_) ConsoleReporter::ReportRuns(runs);
    }

    const Measurements& measurements() const { return measurements_; }

private:
    bool quiet_;
    Measurements measurements_;
};

// Matches only at the start of an argument, so the prefix finds an option whatever value follows
// its equals sign.
bool hasOption(const std::vector<std::string>& arguments, const char* prefix) {
    for (const std::string& argument : arguments)
        if (argument.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace
}  // namespace vandrel::bench

int main(int argc, char** argv) {
    using namespace vandrel::bench;
    // Every block of a megabyte or more comes fresh from the kernel and goes
    // back when freed, for the module's host and its peers alike: glibc's
    // default threshold moves with what the process has freed, so whether a
    // 100 MB reply lands in memory already touched would depend on what ran
    // before it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::vector<std::string> arguments;
    bool summary = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--summary") == 0) summary = true;
        else arguments.push_back(argv[i]);
    }
    if (summary) {
        if (!hasOption(arguments, "--benchmark_filter"))
            arguments.push_back("--benchmark_filter=" + goalBenchmarkFilter());
        if (!hasOption(arguments, "--benchmark_repetitions"))
            arguments.push_back("--benchmark_repetitions=7");
        if (!hasOption(arguments, "--benchmark_enable_random_interleaving"))
            arguments.push_back("--benchmark_enable_random_interleaving=true");
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    int count = static_cast<int>(pointers.size());
    pointers.push_back(nullptr);
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) return 2;

    std::fprintf(stderr, "machine: last-level cache %s, load average %.2f at the start\n",
                 lastLevelCacheOrigin().c_str(), loadAverage());
    const Corpora& texts = corpora();
    std::fprintf(stderr, "corpora: %s\n", texts.origin.c_str());
    std::fprintf(stderr, "  Japanese %zu bytes (%zu lines), ASCII %zu, mix %zu, form %zu\n",
                 texts.shiftJis.size(), texts.japaneseLines.size(), texts.ascii.size(), texts.asciiMix.size(),
                 texts.form.size());

    registerJapaneseBenchmarks();
    registerDetectBenchmarks();
    registerEncodeBenchmarks();
    registerPollBenchmarks();
    registerNetworkBenchmarks();
    registerBuildBenchmarks();

    Collector collector(summary);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    if (!summary) return 0;
    const bool passed = printSummary(collector.measurements());
    std::fprintf(stderr, "load average %.2f at the end\n", loadAverage());
    return passed ? 0 : 1;
}
