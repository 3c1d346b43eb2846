// The speed goals and the summary that checks them against one run's
// measurements: one line per goal, `NAME measured=X goal=Y pass|fail`.
#pragma once

#include <map>
#include <string>

namespace vandrel::bench {

struct Measurement {
    double seconds = 0;  // per iteration, the best of the run's repetitions
    std::string error;   // a benchmark that could not run says why
};

using Measurements = std::map<std::string, Measurement>;

// A regular expression naming every benchmark a goal needs.
std::string goalBenchmarkFilter();

// Prints the goal lines to stdout; false when any goal failed. A goal whose
// benchmarks could not run is printed as skipped, with the reason.
bool printSummary(const Measurements& measurements);

}  // namespace vandrel::bench
