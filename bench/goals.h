// The speed goals and the summary that checks them against one run's
// measurements: one line per goal, `NAME measured=X goal=Y pass|fail`.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vandrel::bench {

// One repetition's times per iteration.
struct Repetition {
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // CPU time of the whole process
};

struct Measurement {
    double seconds = 0;     // wall time per iteration, the best of the run's repetitions
    double cpuSeconds = 0;  // CPU time per iteration, the best of the repetitions
    std::vector<Repetition> repetitions;
    std::map<std::string, std::vector<double>> counters;  // each counter, one value a repetition
    std::string error;                                    // a benchmark that could not run says why

    // The repetition of median wall time, with its own CPU time: a transfer's
    // two times must come from one run, or the two ratios describe no run at all.
    Repetition median() const;
};

using Measurements = std::map<std::string, Measurement>;

// A regular expression naming every benchmark a goal needs.
std::string goalBenchmarkFilter();

// Prints the goal lines to stdout, then the figures reported beside them
// (marked "info", never judged); false when any goal failed. A goal whose
// benchmarks could not run is printed as skipped, with the reason, and
// counts as failed: a goal is met only by a measurement.
bool printSummary(const Measurements& measurements);

}  // namespace vandrel::bench
