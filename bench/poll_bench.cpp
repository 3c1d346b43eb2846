// One idle tick of the host's main loop with many text transfers in flight,
// and the start of many. Through the scripted backend each transfer has a
// few bytes and waits for the rest, so every tick polls every one of them
// and none ends. Through the real host on libcurl, each transfer is a
// connection to a loopback server that accepts it and never answers: an
// idle tick should cost the module's pass and nothing per connection.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "loopback/silent_server.h"
#include "platform/stream_check.h"
#include "real_session.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/doubles/scripted_navigator.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::bench {
namespace {

using loopback::SilentServer;

constexpr int kRealConnections = 1000;

host::ModuleExports linkedModule() {
    return host::ModuleExports{&DllGetClassForm, &DllGetClassInfo, &DllGetInterface, &DllGetClassObject,
                               &DllCanUnloadNow};
}

struct Session {
    host::Host host;
    host::ScriptedBackend backend;
    host::StreamService streams{host, backend};
    host::ScriptedNavigator navigator{host};
    std::unique_ptr<host::ScriptObject> script;

    Session() {
        platform::installHostStreamCheck(&hostStreamCheck);
        host.attachModule(linkedModule());
        script = host.module()->createScriptObject();
    }
    ~Session() { script.reset(); }

    void scriptWaitingTransfers(int count) {
        for (int i = 0; i < count; ++i) backend.script(url(i), {.arrivals = {"abc"}, .length = 1u << 30});
    }

    bool startWaitingTransfers(int count) {
        for (int i = 0; i < count; ++i) {
            host::CallResult r = script->call(kSelectorGetNetText, {host::Datum(url(i))});
            if (r.code != kOk) return false;
        }
        return true;
    }

    static std::string url(int i) { return "http://a.test/" + std::to_string(i); }
};

// The transfers of one size, started once and kept for every repetition:
// an idle tick leaves them as they were, and starting fifty thousand takes
// minutes (each start runs a poll pass over the ones before it).
Session* waitingSession(int count) {
    static std::map<int, std::unique_ptr<Session>> kept;
    std::unique_ptr<Session>& session = kept[count];
    if (!session) {
        session = std::make_unique<Session>();
        session->scriptWaitingTransfers(count);
        if (!session->script || !session->startWaitingTransfers(count)) session->script.reset();
    }
    return session->script ? session.get() : nullptr;
}

void idleTick(benchmark::State& state) {
    Session* session = waitingSession(static_cast<int>(state.range(0)));
    if (session == nullptr) {
        state.SkipWithError("the transfers could not be started");
        for (auto _ : state) {}
        return;
    }
    const int64_t callsBefore = session->host.probe().callCount();
    for (auto _ : state) session->streams.idle();
    // Every host call passes the probe's gate, which counts it even when off.
    const double calls = static_cast<double>(session->host.probe().callCount() - callsBefore);
    state.counters["host_calls_per_tick"] = calls / static_cast<double>(state.iterations());
}

// The starts alone: each runs a poll pass over the transfers started before
// it, as every start does.
void startMany(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        session->scriptWaitingTransfers(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        const bool started =
            session->script && session->startWaitingTransfers(static_cast<int>(state.range(0)));
        state.PauseTiming();
        if (!started) state.SkipWithError("the transfers could not be started");
        session.reset();
        state.ResumeTiming();
    }
}

void realIdleTick(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    SilentServer server;
    std::string error;
    RealSession session(scratchFolder() + "/idle", &error);
    if (server.port() == 0 || !session.script) {
        state.SkipWithError(("no silent server or real host: " + error).c_str());
        for (auto _ : state) {}
        return;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/idle/";
    for (int i = 0; i < count; ++i)
        if (session.script->call(kSelectorGetNetText, {host::Datum(base + std::to_string(i))}).code != kOk) {
            state.SkipWithError("the transfers could not be started");
            for (auto _ : state) {}
            return;
        }
    // Every connection made and its request sent, so that the ticks measured
    // have nothing left to do.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.accepted() < count && std::chrono::steady_clock::now() < deadline) {
        session.real->idle();
        session.real->waitForActivity(5);
    }
    for (int settle = 0; settle < 50; ++settle) {
        session.real->idle();
        session.real->waitForActivity(1);
    }
    if (server.accepted() < count) {
        state.SkipWithError("the silent server did not get every connection");
        for (auto _ : state) {}
        return;
    }
    for (auto _ : state) session.real->idle();
    state.counters["connections"] = server.accepted();
}

}  // namespace

void registerPollBenchmarks() {
    for (int count : {1, 100, 1000, 10000, 20000, 50000}) {
        const std::string name = "poll/" + std::to_string(count) + "/vandrel";
        benchmark::RegisterBenchmark(name.c_str(), idleTick)
            ->Arg(count)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("start/10000/vandrel", startMany)
        ->Arg(10000)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("poll_real/1000/vandrel", realIdleTick)
        ->Arg(kRealConnections)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace vandrel::bench
