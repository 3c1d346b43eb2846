// fault-sweep: every scenario of the table (scenarios.cpp) is played once
// undisturbed to count its host calls, then once for each k with the k-th
// failable host call failing, once for each k with the k-th and every later
// one failing, and once for each position p with the host delivering idle,
// new-stream and movie-loaded notices before its p-th call returns, and
// once with the host ending the latest transfer and a stream of its own there. Every
// run must end with a clean audit (or the one leak the protocol itself
// makes, below), every DDE handle and resource scope given back, and every
// script call sound (stage.h). Prints how many runs it made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_sweep/scenarios.h"
#include "instance/script_instance.h"

namespace vandrel::sweep {
namespace {

namespace fs = std::filesystem;

fs::path gFolder;

struct Totals {
    int64_t scenarios = 0;
    int64_t undisturbed = 0;
    int64_t singleFaults = 0;
    int64_t faultRuns = 0;
    int64_t reentries = 0;
    int64_t endings = 0;
    int64_t unmatched = 0;                           // fault rules and deliveries that met no call
    std::map<std::string, int64_t> runsByOperation;  // faulted runs in which each operation failed
} gTotals;

// The failure each service gives by its nature: an operation that makes a
// value fails for memory; the ones that hand out memory fail with a null
// result whatever the code; every other one fails with the host's code.
ResultCode naturalCode(std::string_view operation) {
    const bool makesValue = operation.starts_with("HostValues.valueFrom") ||
                            operation == "HostValues.retainValue" ||
                            operation == "HostLists.newPropertyList" || operation == "HostLists.addProperty";
    return makesValue ? kOutOfMemory : host::kHostFailure;
}

enum class Plan { Undisturbed, FailOne, FailOnward, DeliverAt, EndAt };

Disturbance disturbanceOf(Plan plan) {
    switch (plan) {
        case Plan::Undisturbed:
            return Disturbance::None;
        case Plan::DeliverAt:
            return Disturbance::Reentry;
        case Plan::EndAt:
            return Disturbance::Ended;
        default:
            return Disturbance::Fault;
    }
}

std::string planText(Plan plan, int64_t k) {
    switch (plan) {
        case Plan::Undisturbed:
            return "undisturbed";
        case Plan::FailOne:
            return "failable call " + std::to_string(k) + " failing";
        case Plan::FailOnward:
            return "failable calls from " + std::to_string(k) + " on failing";
        case Plan::DeliverAt:
            return "notices delivered inside call " + std::to_string(k);
        case Plan::EndAt:
            return "streams ended inside call " + std::to_string(k);
    }
    return "";
}

// The notices a host may deliver inside any of its calls.
void deliverNotices(World& world) {
    world.host.idle();
    world.streams.announce("http://a.test/inside");
    world.host.notifications().movieLoaded();
}

// The host ends the latest transfer and the latest stream it announced,
// each with an ended notice, as a host may when a connection drops.
void endStreams(World& world) {
    if (world.script != nullptr) {
        const int32_t latest = instanceOf(world.script->get())->nextNetId - 1;
        if (latest > 0) world.streams.endForeign(latest, host::kHostFailure);
    }
    const int32_t announced = world.streams.announce("http://a.test/ending");
    world.streams.endAnnounced(announced, host::kHostFailure);
}

// The audit must be clean, but for what the protocol itself loses after the
// faults injected (host::onlyProtocolLosses). A client the host keeps must
// never reach the destroyed scripting object.
void judgeAudit(Host& host, std::vector<std::string>& problems) {
    const host::AuditReport report = host.audit();
    if (report.clean()) return;
    if (!host::onlyProtocolLosses(report, host.probe().faults())) {
        problems.push_back("audit:\n" + report.report());
        return;
    }
    if (host::keepsNotifyClient(report) && !host::keptClientStaysQuiet(host))
        problems.push_back("the kept client reached the host wrongly");
}

struct RunOutcome {
    std::vector<Play::Step> steps;
    int64_t failableCalls = 0;
    int64_t calls = 0;
    int faults = 0;
    std::set<std::string> faultedOperations;
    int64_t unmatched = 0;
    std::vector<std::string> problems;
    std::vector<std::string> logTail;
};

RunOutcome run(const Scenario& scenario, Plan plan, int64_t k, const std::vector<Play::Step>* undisturbed) {
    RunOutcome out;
    Host host(host::testHostOptions());
    if (std::getenv("FAULT_SWEEP_ECHO") != nullptr) host.probe().echoTo(stderr);
    {
        World world(host, gFolder);
        Play play(world, disturbanceOf(plan), undisturbed);
        host.probe().resetCounts();
        host.probe().setFaultCodes([&play](std::string_view operation) {
            const ResultCode code = naturalCode(operation);
            play.noteFault(operation, code);
            return code;
        });
        // One lock without an address at each place, but not every lock from
        // some call on: the table of a host that gives no address for any
        // lock cannot be read at teardown, and what its records hold is lost.
        if (plan == Plan::FailOne || plan == Plan::Undisturbed) host.probe().setPositionalLockFaults(true);
        if (plan == Plan::FailOne) host.probe().failCall(k);
        if (plan == Plan::FailOnward) host.probe().failCallsFrom(k);
        if (plan == Plan::DeliverAt) host.probe().deliverAtCall(k, [&world] { deliverNotices(world); });
        if (plan == Plan::EndAt) host.probe().deliverAtCall(k, [&world] { endStreams(world); });
        world.begin();
        scenario.play(play);
        world.finish();
        out.failableCalls = host.probe().failableCallCount();
        out.calls = host.probe().callCount();
        out.faults = host.probe().faultsInjected();
        for (const host::FaultRecord& fault : host.probe().faults())
            out.faultedOperations.insert(fault.operation);
        out.unmatched = static_cast<int64_t>(host.probe().unmatched().size());
        host.probe().clearFaults();
        host.probe().clearDeliveries();
        host.probe().setFaultCodes({});
        out.steps = play.steps();
        out.problems = play.complaints();
        if (!world.dde.allGivenBack()) out.problems.push_back("DDE: " + world.dde.liveReport() + " live");
        if (host.openScopes() != 0) out.problems.push_back("a resource scope was left open");
        judgeAudit(host, out.problems);
        if (!out.problems.empty()) {
            const std::vector<std::string>& log = host.probe().log();
            for (size_t i = log.size() > 30 ? log.size() - 30 : 0; i < log.size(); ++i)
                out.logTail.push_back(log[i]);
        }
    }
    return out;
}

class FaultSweep : public ::testing::TestWithParam<size_t> {
protected:
    const Scenario& scenario() const { return scenarios()[GetParam()]; }

    void report(const RunOutcome& outcome, Plan plan, int64_t k) {
        for (const std::string& operation : outcome.faultedOperations) ++gTotals.runsByOperation[operation];
        gTotals.unmatched += outcome.unmatched;
        if (outcome.problems.empty()) return;
        ++failedRuns_;
        std::string text = scenario().name + std::string(", ") + planText(plan, k) + ":\n";
        for (const std::string& problem : outcome.problems) text += "  " + problem + "\n";
        if (failedRuns_ <= 3) {
            text += "  last host calls:\n";
            for (const std::string& line : outcome.logTail) text += "    " + line + "\n";
        }
        if (failedRuns_ <= 12) ADD_FAILURE() << text;
    }

    int failedRuns_ = 0;
};

TEST_P(FaultSweep, EveryFaultAndEveryReentryEndsSoundly) {
    const RunOutcome base = run(scenario(), Plan::Undisturbed, 0, nullptr);
    // FAULT_SWEEP_RUN="plan k" (plan 1 one fault, 2 onward, 3 delivery) plays one run only.
    if (const char* only = std::getenv("FAULT_SWEEP_RUN")) {
        int plan = 0;
        long long k = 0;
        if (std::sscanf(only, "%d %lld", &plan, &k) == 2) {
            std::fprintf(stderr, "---- %s\n", planText(static_cast<Plan>(plan), k).c_str());
            report(run(scenario(), static_cast<Plan>(plan), k, &base.steps), static_cast<Plan>(plan), k);
            return;
        }
    }
    if (std::getenv("FAULT_SWEEP_STEPS") != nullptr) {
        for (const Play::Step& step : base.steps)
            std::fprintf(stderr, "%s -> %08X %s\n", step.label.c_str(), static_cast<unsigned>(step.code),
                         step.written ? host::literal(step.result).c_str() : "(no result)");
    }
    report(base, Plan::Undisturbed, 0);
    ASSERT_TRUE(base.problems.empty()) << "the undisturbed run must pass first";
    ASSERT_GT(base.failableCalls, 0);
    ++gTotals.scenarios;
    ++gTotals.undisturbed;
    for (int64_t k = 1; k <= base.failableCalls; ++k) {
        const RunOutcome one = run(scenario(), Plan::FailOne, k, &base.steps);
        EXPECT_EQ(one.faults, 1) << scenario().name << ": the run is not the same as the undisturbed one";
        report(one, Plan::FailOne, k);
        ++gTotals.singleFaults;
        const RunOutcome onward = run(scenario(), Plan::FailOnward, k, &base.steps);
        report(onward, Plan::FailOnward, k);
        ++gTotals.faultRuns;
    }
    for (int64_t p = 1; p <= base.calls; ++p) {
        report(run(scenario(), Plan::DeliverAt, p, &base.steps), Plan::DeliverAt, p);
        report(run(scenario(), Plan::EndAt, p, &base.steps), Plan::EndAt, p);
        ++gTotals.reentries;
        ++gTotals.endings;
    }
    if (failedRuns_ > 12) ADD_FAILURE() << scenario().name << ": " << failedRuns_ << " runs failed in all";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, ::testing::Range<size_t>(0, scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = scenarios()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return std::to_string(info.param) + "_" + name;
                         });

}  // namespace
}  // namespace vandrel::sweep

int main(int argc, char** argv) {
    using namespace vandrel::sweep;
    ::testing::InitGoogleTest(&argc, argv);
    char name[] = "/tmp/vandrel-fault-sweep-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        std::perror("fault-sweep: mkdtemp");
        return 2;
    }
    gFolder = name;
    // A download whose location cannot be made is placed by its plain path,
    // relative to the working folder: let that be the same folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(gFolder);
    const auto started = std::chrono::steady_clock::now();
    const int status = RUN_ALL_TESTS();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fs::current_path(cwd);
    fs::remove_all(gFolder);
    std::printf(
        "fault-sweep: %lld scenarios; %lld faulted runs (%lld with one host call failing, %lld with every "
        "call from one on failing); %lld re-entry runs, %lld with streams ended by the host; %.1f s\n",
        static_cast<long long>(gTotals.scenarios),
        static_cast<long long>(gTotals.singleFaults + gTotals.faultRuns),
        static_cast<long long>(gTotals.singleFaults), static_cast<long long>(gTotals.faultRuns),
        static_cast<long long>(gTotals.reentries), static_cast<long long>(gTotals.endings), seconds);
    std::printf("fault-sweep: faulted runs by the operation that failed:\n");
    for (const auto& [operation, runs] : gTotals.runsByOperation)
        std::printf("  %6lld  %s\n", static_cast<long long>(runs), operation.c_str());
    std::printf("fault-sweep: %lld fault rules or deliveries met no call\n",
                static_cast<long long>(gTotals.unmatched));
    return gTotals.unmatched == 0 ? status : 1;
}
