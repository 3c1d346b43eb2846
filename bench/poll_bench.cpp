// One idle tick of the host's main loop with 1, 100 and 1000 text transfers
// in flight through the scripted backend: each has a few bytes and waits
// for the rest, so every tick polls every one of them and none ends.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench.h"
#include "platform/stream_check.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/doubles/scripted_navigator.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::bench {
namespace {

constexpr uint32_t kGetNetText = 1;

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

    bool startWaitingTransfers(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string url = "http://a.test/" + std::to_string(i);
            backend.script(url, {.arrivals = {"abc"}, .length = 1u << 30});
            host::CallResult r = script->call(kGetNetText, {host::Datum(url)});
            if (r.code != kOk) return false;
        }
        return true;
    }
};

void idleTick(benchmark::State& state) {
    Session session;
    if (!session.script || !session.startWaitingTransfers(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the transfers could not be started");
        for (auto _ : state) {}
        return;
    }
    const int64_t callsBefore = session.host.probe().callCount();
    for (auto _ : state) session.streams.idle();
    // Every host call passes the probe's gate, which counts it even when off.
    const double calls = static_cast<double>(session.host.probe().callCount() - callsBefore);
    state.counters["host_calls_per_tick"] = calls / static_cast<double>(state.iterations());
}

}  // namespace

void registerPollBenchmarks() {
    for (int count : {1, 100, 1000}) {
        const std::string name = "poll/" + std::to_string(count) + "/vandrel";
        benchmark::RegisterBenchmark(name.c_str(), idleTick)
            ->Arg(count)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace vandrel::bench
