// No exception leaves the reference host through a C frame. This program
// replaces operator new with one that can be told to fail its Nth
// allocation, then runs one transfer through the real host (the module's
// host calls, libcurl's callbacks, the spool, the download's file) once for
// every N until a run meets no failure. Each run must end soundly: the text
// or file arrives whole or the transfer reports an error, and the audit finds
// everything given back.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/curl_world.h"

namespace {

// -1: never fail. Otherwise the allocations left before one fails.
std::atomic<long> allocationsBeforeFailure{-1};
std::atomic<bool> failed{false};

void* allocate(std::size_t size) {
    long left = allocationsBeforeFailure.load(std::memory_order_relaxed);
    if (left >= 0) {
        allocationsBeforeFailure.store(left - 1, std::memory_order_relaxed);
        if (left == 0) {
            failed = true;
            throw std::bad_alloc();
        }
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace vandrel::curl_test {
namespace {

struct RunOutcome {
    bool faulted = false;  // the Nth allocation was reached and failed
    bool escaped = false;  // a bad_alloc came out of the C++ side of the host
    bool sound = false;    // the whole text, or a reported error
    std::string audit;     // empty when clean
    std::string seen;      // what the calls answered, for a failure's message
};

// One transfer of the file with the Nth allocation failing (-1: none).
RunOutcome fetchWithFailure(const fs::path& file, const std::string& expected, long n) {
    RunOutcome outcome;
    CurlWorld world({}, false);
    if (!world.real) return outcome;
    failed = false;
    allocationsBeforeFailure = n;
    CallResult start, text, status;
    bool finished = false;
    try {
        start = world.call("getNetText", {"file://" + file.string()});
        if (start.code == kOk && start.result.isInteger()) {
            finished = world.runUntilDone(start.result.integer(), 10);
            text = world.call("netTextResult", {start.result});
            status = world.call("netError", {start.result});
        }
    } catch (const std::bad_alloc&) {
        outcome.escaped = true;  // out of the C++ side of the host: allowed
    }
    allocationsBeforeFailure = -1;
    outcome.faulted = failed;
    // Sound: a transfer that started ends; its text is the whole text, empty
    // beside an error, or VOID where the host could not make the value (the
    // module leaves the result as it was); its error is "OK", an error number,
    // or VOID; the whole text never comes with an error. A call may also fail
    // with a code.
    const bool failedCall = start.code != kOk || text.code != kOk || status.code != kOk;
    const bool started = start.result.isInteger();
    const bool errorIsNumber = status.result.isInteger() && status.result != Datum(0);
    const bool textSound =
        text.result.isVoid() || text.result == Datum(expected) || (errorIsNumber && text.result == Datum(""));
    const bool statusSound = status.result.isVoid() || status.result == Datum("OK") || errorIsNumber;
    const bool consistent = !(text.result == Datum(expected) && errorIsNumber);
    outcome.sound =
        outcome.escaped || failedCall || ((!started || finished) && textSound && statusSound && consistent);
    outcome.seen = "start " + std::to_string(start.code) + ", finished " + std::to_string(finished) +
                   ", text " + std::to_string(text.code) + " " + host::literal(text.result).substr(0, 40) +
                   ", error " + std::to_string(status.code) + " " + host::literal(status.result);
    world.finish();
    const testing::AssertionResult clean = host::auditClean(world.host());
    if (!clean) outcome.audit = std::string(clean.message()).substr(0, 400);
    return outcome;
}

// One download of the file into target with the Nth allocation failing.
// Sound: the whole file with "OK"; beside an error no file, or the empty file
// that prepareFile makes before the bytes are written, never part of the
// bytes; any of these where netError's value could not be made; or a call
// that failed with a code.
RunOutcome downloadWithFailure(const fs::path& file, const fs::path& target, const std::string& expected,
                               long n) {
    RunOutcome outcome;
    fs::remove(target);
    CurlWorld world({}, false);
    if (!world.real) return outcome;
    failed = false;
    allocationsBeforeFailure = n;
    CallResult start, status;
    bool finished = false;
    try {
        start = world.call("downloadNetThing", {"file://" + file.string(), target.string()});
        if (start.code == kOk && start.result.isInteger()) {
            finished = world.runUntilDone(start.result.integer(), 10);
            status = world.call("netError", {start.result});
        }
    } catch (const std::bad_alloc&) {
        outcome.escaped = true;
    }
    allocationsBeforeFailure = -1;
    outcome.faulted = failed;
    const bool failedCall = start.code != kOk || status.code != kOk;
    const bool started = start.result.isInteger();
    const bool errorIsNumber = status.result.isInteger() && status.result != Datum(0);
    const bool exists = fs::exists(target);
    const std::string written = exists ? fileBytes(target) : std::string();
    const bool whole = written == expected;
    const bool none = written.empty();  // no file, or prepareFile's empty one
    const bool fileSound = (status.result == Datum("OK") && whole) || (errorIsNumber && none) ||
                           (status.result.isVoid() && (whole || none));
    outcome.sound = outcome.escaped || failedCall || ((!started || finished) && fileSound);
    outcome.seen = "start " + std::to_string(start.code) + ", finished " + std::to_string(finished) +
                   ", error " + std::to_string(status.code) + " " + host::literal(status.result) + ", file " +
                   (exists ? std::to_string(written.size()) + " bytes" : "none");
    world.finish();
    const testing::AssertionResult clean = host::auditClean(world.host());
    if (!clean) outcome.audit = std::string(clean.message()).substr(0, 400);
    return outcome;
}

// Runs run(n) for n = 0, 1, 2, ... until a run meets no failure; each must
// be sound with a clean audit.
template <class Run>
void sweepEveryAllocation(Run run) {
    const RunOutcome clean = run(-1);
    ASSERT_TRUE(clean.sound) << "a run without failures must succeed: " << clean.seen;
    ASSERT_EQ("", clean.audit);
    int faultedRuns = 0;
    for (long n = 0;; ++n) {
        const RunOutcome outcome = run(n);
        EXPECT_TRUE(outcome.sound) << "allocation " << n << ": " << outcome.seen;
        EXPECT_EQ("", outcome.audit) << "allocation " << n;
        if (!outcome.faulted) break;  // the run needed fewer than n allocations
        ++faultedRuns;
        ASSERT_LT(n, 200000) << "runs never end";
    }
    EXPECT_GT(faultedRuns, 100) << "the sweep reached too few allocations to mean anything";
}

TEST(HostAllocationFailure, EveryFailedAllocationEndsATextTransferSoundly) {
    TempFolder folder("vandrel-allocation");
    const fs::path file = folder.path() / "text.txt";
    const std::string body(20000, 'x');  // several pieces through libcurl's callback
    writeFile(file, body);
    sweepEveryAllocation([&](long n) { return fetchWithFailure(file, body, n); });
}

TEST(HostAllocationFailure, EveryFailedAllocationEndsADownloadSoundly) {
    TempFolder folder("vandrel-allocation");
    const fs::path file = folder.path() / "data.bin";
    std::string body(30000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    writeFile(file, body);
    const fs::path target = folder.path() / "saved.bin";
    sweepEveryAllocation([&](long n) { return downloadWithFailure(file, target, body, n); });
}

}  // namespace
}  // namespace vandrel::curl_test

#endif
