#include "goals.h"

#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace vandrel::bench {
namespace {

enum class Rule {
    FasterBy,      // peer time / module time, at least the goal
    SlowerBy,      // module time / peer time, at most the goal, in wall and in CPU time
    Microseconds,  // module time, at most the goal
    Seconds,       // module time, at most the goal
    RatioAtLeast   // the benchmark's own "ratio" counter, at least the goal
};

struct Goal {
    // Only a label for the printed line; the lookups use subject and peer.
    const char* name;
    const char* subject;  // the module's benchmark
    const char* peer;     // what it is compared with; null for a plain time
    Rule rule;
    // In the rule's own terms: 40 is a ratio under FasterBy, 50 is microseconds and 2 is seconds.
    double goal;
    double cpuGoal = 0;  // SlowerBy: the most CPU time against the peer's
};

// The goals, judged. The converters race ICU, the strongest converter at
// hand (glibc iconv is slow enough that a ratio against it mostly measures
// iconv); the encoder races a plain lookup-table loop as well as libcurl;
// the transfers race libcurl doing the same work: the text into memory
// already faulted in on both sides, the download replacing a file durably.
constexpr Goal kGoals[] = {
    {"sjis_to_euc_vs_icu", "japanese/sjis_to_euc/vandrel", "japanese/sjis_to_euc/icu", Rule::FasterBy, 45},
    {"euc_to_sjis_vs_icu", "japanese/euc_to_sjis/vandrel", "japanese/euc_to_sjis/icu", Rule::FasterBy, 35},
    {"sjis_to_jis_vs_icu", "japanese/sjis_to_jis/vandrel", "japanese/sjis_to_jis/icu", Rule::FasterBy, 25},
    {"sjis_to_euc_vs_memcpy_dram", "japanese_dram/sjis_to_euc/paired_with_memcpy", nullptr,
     Rule::RatioAtLeast, 0.55},
    {"ascii_mix_vs_memcpy_dram", "ascii_mix_dram/sjis_to_euc/paired_with_memcpy", nullptr, Rule::RatioAtLeast,
     0.75},
    {"urlencode_script_vs_table", "encode/10MB/vandrel", "encode/10MB/table", Rule::FasterBy, 5},
    {"urlencode_script_vs_curl", "encode/10MB/vandrel", "encode/10MB/curl", Rule::FasterBy, 15},
    {"urlencode_script_small_vs_curl", "encode/1KB/vandrel", "encode/1KB/curl", Rule::FasterBy, 15},
    {"poll_1000_scripted", "poll/1000/vandrel", nullptr, Rule::Microseconds, 25},
    {"poll_50000_scripted", "poll/50000/vandrel", nullptr, Rule::Microseconds, 2000},
    {"poll_1000_real_idle", "poll_real/1000/vandrel", nullptr, Rule::Microseconds, 40},
    {"start_10000", "start/10000/vandrel", nullptr, Rule::Seconds, 1.2},
    {"gettext_vs_curl_same_memory", "network/getNetText/vandrel", "network/getNetText/curl", Rule::SlowerBy,
     1.0, 1.5},
    {"download_vs_curl_durable", "network/downloadNetThing/vandrel", "network/downloadNetThing/curl_durable",
     Rule::SlowerBy, 1.0, 1.5},
    {"i686_vs_x86_64", "i686/forms", "x86_64/forms", Rule::SlowerBy, 1.25},
};

// Figures printed beside the goals, never judged: the older peers, the
// limits on texts that fit the cache, the installed dictionaries, the other
// poll passes.
constexpr Goal kBeside[] = {
    {"sjis_to_euc_vs_iconv", "japanese/sjis_to_euc/vandrel", "japanese/sjis_to_euc/iconv", Rule::FasterBy, 0},
    {"euc_to_sjis_vs_iconv", "japanese/euc_to_sjis/vandrel", "japanese/euc_to_sjis/iconv", Rule::FasterBy, 0},
    {"sjis_to_jis_vs_iconv", "japanese/sjis_to_jis/vandrel", "japanese/sjis_to_jis/iconv", Rule::FasterBy, 0},
    {"sjis_to_euc_vs_memcpy_in_cache", "japanese/sjis_to_euc/vandrel", "japanese/memcpy", Rule::FasterBy, 0},
    {"ascii_mix_vs_memcpy_in_cache", "ascii_mix/sjis_to_euc/vandrel", "ascii_mix/memcpy", Rule::FasterBy, 0},
    {"dictionary_sjis_to_euc_vs_iconv", "dictionary/sjis_to_euc/vandrel", "dictionary/sjis_to_euc/iconv",
     Rule::FasterBy, 0},
    {"urlencode_script_small_vs_table", "encode/1KB/vandrel", "encode/1KB/table", Rule::FasterBy, 0},
    {"download_vs_curl_plain", "network/downloadNetThing/vandrel", "network/downloadNetThing/curl",
     Rule::SlowerBy, 0, 0},
    {"poll_100_scripted", "poll/100/vandrel", nullptr, Rule::Microseconds, 0},
    {"poll_10000_scripted", "poll/10000/vandrel", nullptr, Rule::Microseconds, 0},
    {"poll_20000_scripted", "poll/20000/vandrel", nullptr, Rule::Microseconds, 0},
};

const char* unit(Rule rule, double ratio) {
    if (rule == Rule::Microseconds) return "us";
    if (rule == Rule::Seconds) return "s";
    if (rule == Rule::RatioAtLeast) return "";
    return ratio < 1 ? "" : "x";
}

// The reason a benchmark gives no time, or null when it gave one.
const char* missing(const Measurements& measurements, const char* name) {
    // The match is exact, so the keys must be the registered names without the suffixes Google
    // Benchmark adds, such as "/real_time".
    auto found = measurements.find(name);
    if (found == measurements.end()) return "not run";
    // Points into the map's entry, so it holds only while the measurements stay unchanged.
    if (!found->second.error.empty()) return found->second.error.c_str();
    return nullptr;
}

std::string figure(Rule rule, double value) {
    char text[48];
    const int digits = rule == Rule::Microseconds ? 0 : (value < 1 ? 3 : 2);
    std::snprintf(text, sizeof text, "%.*f%s", digits, value, unit(rule, value));
    return text;
}

// Goals print with %g to keep them as short as the table has them: 40 becomes "40x", where
// figure() would give "40.00x".
std::string number(Rule rule, double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%g%s", value, unit(rule, value));
    return text;
}

// One line; true when the goal is met (or the line is not judged).
bool printLine(const Measurements& measurements, const Goal& goal, bool judged) {
    const char* reason = missing(measurements, goal.subject);
    if (reason == nullptr && goal.peer != nullptr) reason = missing(measurements, goal.peer);
    if (reason != nullptr) {
        if (judged) std::printf("%s skipped (%s) fail\n", goal.name, reason);
        return !judged;
    }
    const Measurement& subject = measurements.at(goal.subject);
    const Measurement* peer = goal.peer != nullptr ? &measurements.at(goal.peer) : nullptr;
    std::string measured;
    std::string target;
    bool pass = false;
    switch (goal.rule) {
        case Rule::FasterBy: {
            const double ratio = peer->seconds / subject.seconds;
            measured = figure(goal.rule, ratio);
            target = number(goal.rule, goal.goal);
            pass = ratio >= goal.goal;
            break;
        }
        case Rule::SlowerBy: {
            const Repetition mine = subject.median();
            const Repetition theirs = peer->median();
            const double wall = mine.seconds / theirs.seconds;
            measured = figure(goal.rule, wall);
            target = number(goal.rule, goal.goal);
            pass = wall <= goal.goal;
            if (goal.cpuGoal > 0) {
                const double cpu = mine.cpuSeconds / theirs.cpuSeconds;
                measured += ",cpu:" + figure(goal.rule, cpu);
                target += ",cpu:" + number(goal.rule, goal.cpuGoal);
                pass = pass && cpu <= goal.cpuGoal;
                // The times behind the ratios, beside the summary on stdout.
                std::fprintf(stderr,
                             "%s: %s %.1f ms wall, %.1f ms CPU; %s %.1f ms wall, %.1f ms CPU (medians of %zu "
                             "and %zu repetitions)\n",
                             goal.name, goal.subject, mine.seconds * 1e3, mine.cpuSeconds * 1e3, goal.peer,
                             theirs.seconds * 1e3, theirs.cpuSeconds * 1e3, subject.repetitions.size(),
                             peer->repetitions.size());
            }
            break;
        }
        case Rule::Microseconds:
            measured = figure(goal.rule, subject.seconds * 1e6);
            target = number(goal.rule, goal.goal);
            pass = subject.seconds * 1e6 <= goal.goal;
            break;
        case Rule::Seconds:
            measured = figure(goal.rule, subject.seconds);
            target = number(goal.rule, goal.goal);
            pass = subject.seconds <= goal.goal;
            break;
        case Rule::RatioAtLeast: {
            const auto ratios = subject.counters.find("ratio");
            if (ratios == subject.counters.end() || ratios->second.empty()) {
                if (judged) std::printf("%s skipped (no ratio counter) fail\n", goal.name);
                return !judged;
            }
            // The median over the repetitions, as for a transfer's times.
            std::vector<double> sorted = ratios->second;
            std::sort(sorted.begin(), sorted.end());
            const double ratio = sorted[sorted.size() / 2];
            measured = figure(goal.rule, ratio);
            target = number(goal.rule, goal.goal);
            pass = ratio >= goal.goal;
            break;
        }
    }
    if (judged)
        std::printf("%s measured=%s goal=%s %s\n", goal.name, measured.c_str(), target.c_str(),
                    pass ? "pass" : "fail");
    else std::printf("%s measured=%s info\n", goal.name, measured.c_str());
    return pass || !judged;
}

// Each converter in each form the machine has, against ICU; a form the
// machine lacks was never run, and its line is left out.
void printFormLines(const Measurements& measurements) {
    for (const char* pair : kConverterPairs) {
        for (const char* form : kConverterFormNames) {
            const std::string name = std::string(pair) + "_" + form + "_vs_icu";
            const std::string subject = std::string("japanese/") + pair + "/vandrel_" + form;
            const std::string peer = std::string("japanese/") + pair + "/icu";
            if (measurements.count(subject) == 0) continue;
            printLine(measurements, {name.c_str(), subject.c_str(), peer.c_str(), Rule::FasterBy, 0}, false);
        }
    }
}

}  // namespace

Repetition Measurement::median() const {
    if (repetitions.empty()) return {seconds, cpuSeconds};
    std::vector<Repetition> sorted = repetitions;
    std::sort(sorted.begin(), sorted.end(),
              [](const Repetition& a, const Repetition& b) { return a.seconds < b.seconds; });
    return sorted[sorted.size() / 2];
}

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
    for (const Goal& goal : kBeside) {
        add(goal.subject);
        add(goal.peer);
    }
    for (const char* pair : kConverterPairs) {
        add((std::string("japanese/") + pair + "/icu").c_str());
        for (const char* form : kConverterFormNames)
            add((std::string("japanese/") + pair + "/vandrel_" + form).c_str());
    }
    return filter;
}

bool printSummary(const Measurements& measurements) {
    bool allPassed = true;
    for (const Goal& goal : kGoals) allPassed = printLine(measurements, goal, true) && allPassed;
    for (const Goal& goal : kBeside) printLine(measurements, goal, false);
    printFormLines(measurements);
    std::fflush(stdout);
    return allPassed;
}

}  // namespace vandrel::bench
