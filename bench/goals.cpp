#include "goals.h"

#include <cstdio>

namespace vandrel::bench {
namespace {

enum class Rule {
    FasterBy,     // peer time / module time, at least the goal
    SlowerBy,     // module time / peer time, at most the goal
    Microseconds  // module time, at most the goal
};

struct Goal {
    const char* name;
    const char* subject;  // the module's benchmark
    const char* peer;     // what it is compared with; null for a plain time
    Rule rule;
    double goal;
};

constexpr Goal kGoals[] = {
    {"sjis_to_euc_vs_iconv", "japanese/sjis_to_euc/vandrel", "japanese/sjis_to_euc/iconv", Rule::FasterBy,
     12},
    {"sjis_to_euc_vs_memcpy", "japanese/sjis_to_euc/vandrel", "japanese/memcpy", Rule::FasterBy, 0.15},
    {"euc_to_sjis_vs_iconv", "japanese/euc_to_sjis/vandrel", "japanese/euc_to_sjis/iconv", Rule::FasterBy, 3},
    {"sjis_to_jis_vs_iconv", "japanese/sjis_to_jis/vandrel", "japanese/sjis_to_jis/iconv", Rule::FasterBy, 8},
    {"ascii_mix_vs_memcpy", "ascii_mix/sjis_to_euc/vandrel", "ascii_mix/memcpy", Rule::FasterBy, 0.5},
    {"urlencode_vs_curl", "encode/10MB/vandrel", "encode/10MB/curl", Rule::FasterBy, 6},
    {"urlencode_small_vs_curl", "encode/1KB/vandrel", "encode/1KB/curl", Rule::FasterBy, 4},
    {"poll_1000", "poll/1000/vandrel", nullptr, Rule::Microseconds, 167},
    {"gettext_vs_curl", "network/getNetText/vandrel", "network/getNetText/curl", Rule::SlowerBy, 1.1},
    {"download_vs_curl", "network/downloadNetThing/vandrel", "network/downloadNetThing/curl", Rule::SlowerBy,
     1.1},
};

const char* unit(Rule rule, double goal) {
    if (rule == Rule::Microseconds) return "us";
    return goal < 1 ? "" : "x";
}

// The reason a benchmark gives no time, or null when it gave one.
const char* missing(const Measurements& measurements, const char* name) {
    auto found = measurements.find(name);
    if (found == measurements.end()) return "not run";
    if (!found->second.error.empty()) return found->second.error.c_str();
    return nullptr;
}

}  // namespace

std::string goalBenchmarkFilter() {
    std::string filter;
    auto add = [&](const char* name) {
        if (name == nullptr) return;
        if (!filter.empty()) filter += '|';
        filter += '^' + std::string(name) + "(/|$)";
    };
    for (const Goal& goal : kGoals) {
        add(goal.subject);
        add(goal.peer);
    }
    return filter;
}

bool printSummary(const Measurements& measurements) {
    bool allPassed = true;
    for (const Goal& goal : kGoals) {
        const char* reason = missing(measurements, goal.subject);
        if (reason == nullptr && goal.peer != nullptr) reason = missing(measurements, goal.peer);
        if (reason != nullptr) {
            std::printf("%s skipped (%s)\n", goal.name, reason);
            continue;
        }
        const double subject = measurements.at(goal.subject).seconds;
        const double peer = goal.peer != nullptr ? measurements.at(goal.peer).seconds : 0;
        double measured = 0;
        bool pass = false;
        switch (goal.rule) {
            case Rule::FasterBy:
                measured = peer / subject;
                pass = measured >= goal.goal;
                break;
            case Rule::SlowerBy:
                measured = subject / peer;
                pass = measured <= goal.goal;
                break;
            case Rule::Microseconds:
                measured = subject * 1e6;
                pass = measured <= goal.goal;
                break;
        }
        allPassed = allPassed && pass;
        const char* u = unit(goal.rule, goal.goal);
        const int digits = goal.rule == Rule::Microseconds ? 0 : (measured < 1 ? 3 : 2);
        std::printf("%s measured=%.*f%s goal=%g%s %s\n", goal.name, digits, measured, u, goal.goal, u,
                    pass ? "pass" : "fail");
    }
    std::fflush(stdout);
    return allPassed;
}

}  // namespace vandrel::bench
