// The scripting object's Call under a fuzzed script: selectors (the 24 and
// beyond), argument counts (also fewer than the array holds) and argument
// values of every kind — integers, texts of any bytes, symbols, lists and
// nested property lists — interleaved with idle ticks, streams the host
// announces and ends, and movie-loaded notices. Handles move on every
// resize; some inputs fail a host call, or every one from a point on. At the
// end the scripting object goes and the host's audit must be clean: every
// reference, handle, block, lock and scope given back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "platform/launch_stand_in.h"
#include "platform/stream_check.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/core/module.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/doubles/scripted_navigator.h"
#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/stream_status.h"
#include "vandrel_host/streams/streams.h"
#include "vandrel_host/streams/url_resolver.h"

using namespace vandrel;
using host::Datum;
using host::DatumList;
using host::DatumPropertyList;

namespace {

// No program is ever started, and the waits for one take no time.
uint32_t noLaunch(void*, const char*, uint32_t, const char*, const char*) { return 0; }
void noSleep(void*, uint32_t) {}
const platform::LaunchStandIn kNoLaunch = {nullptr, noLaunch, noSleep};

const char* const kTexts[] = {
    "http://a.test/0",
    "http://a.test/1",
    "http://a.test/2",
    "ftp://a.test/f",
    "file:///tmp/x",
    "page.htm",
    "http://a.test/own",
    "JIS",
    "EUC",
    "AUTO",
    "ASCII",
    "Win",
    "Mac",
    "Unix",
    "_new",
    "main",
    "",
    "text/plain",
    "C:\\b\\browser.exe",
    "\x88\x9f\x82\xa0",
};
const char* const kSymbols[] = {"once", "always", "http", "ftp", "port", "stop", "enabled", "URL", "x"};

Datum fuzzedDatum(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange<int>(0, depth > 0 ? 7 : 5)) {
        case 0:
            return Datum();
        case 1:
            return Datum(in.ConsumeIntegral<int32_t>());
        case 2:
            return Datum(std::string(kTexts[in.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)]));
        case 3:
            return Datum(in.ConsumeRandomLengthString(96));
        case 4:
            return host::symbol(kSymbols[in.ConsumeIntegralInRange<size_t>(0, std::size(kSymbols) - 1)]);
        case 5:
            return Datum(in.ConsumeIntegralInRange<int32_t>(-2, 8));
        case 6: {
            DatumList items;
            for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n)
                items.push_back(fuzzedDatum(in, depth - 1));
            return Datum(std::move(items));
        }
        default: {
            DatumPropertyList pairs;
            for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n)
                pairs.emplace_back(fuzzedDatum(in, depth - 1), fuzzedDatum(in, depth - 1));
            return Datum(std::move(pairs));
        }
    }
}

void require(bool holds, const std::string& what) {
    if (holds) return;
    std::fprintf(stderr, "dispatch_fuzz: %s\n", what.c_str());
    std::abort();
}

std::filesystem::path gFolder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::installLaunchStandIn(&kNoLaunch);
    platform::installHostStreamCheck(&hostStreamCheck);
    char name[] = "/tmp/vandrel-dispatch-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    gFolder = name;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    // Downloads go to one fixed name in this folder (see below).
    std::filesystem::current_path(gFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Some inputs also fail host calls: from the k-th failable one on, or only that one.
    const int faultMode = in.ConsumeIntegralInRange<int>(0, 3);
    const bool faulted = faultMode >= 2;
    host::Host host(host::HostOptions{.probe = faulted, .movingHandles = true});
    if (faulted) {
        const int64_t k = in.ConsumeIntegralInRange<int64_t>(1, 400);
        if (faultMode == 2) host.probe().failCall(k);
        else host.probe().failCallsFrom(k);
    }
    host.appInfo().set(kAppInfoFolder, gFolder.string());
    if (in.ConsumeBool()) host::setRunMode(host, host::RunMode::Author);
    {
        host::ScriptedBackend backend;
        for (int i = 0; i < 3; ++i) {
            host::ScriptedReply reply;
            for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n)
                reply.arrivals.push_back(in.ConsumeRandomLengthString(64));
            reply.properties.push_back({.key = kKeyFileType, .text = "text/plain"});
            backend.script("http://a.test/" + std::to_string(i), std::move(reply));
        }
        host::StreamService streams(host, backend);
        host::ScriptedNavigator navigator(host);
        host::NetPreferencesService preferences(host);
        preferences.setInBrowser(in.ConsumeBool());
        preferences.setBrowser("C:\\b\\browser.exe", 1);
        host::HostStreamReports reports(preferences, streams);
        host::UrlResolverService resolver(host, "http://a.test/movies/m.dir");
        host.attachModule(host::ModuleExports{&DllGetClassForm, &DllGetClassInfo, &DllGetInterface,
                                              &DllGetClassObject, &DllCanUnloadNow});
        if (in.ConsumeBool()) host.module()->registerModule();
        auto script = host.module()->createScriptObject();
        require(script != nullptr || faulted, "no scripting object");
        if (script == nullptr) return 0;

        int32_t announced = 0;
        for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
            switch (in.ConsumeIntegralInRange<int>(0, 11)) {
                case 0:
                    streams.idle();
                    break;
                case 1:
                    announced = streams.announce(kTexts[in.ConsumeIntegralInRange<int>(0, 2)]);
                    break;
                case 2:
                    streams.endAnnounced(announced, in.ConsumeBool() ? kOk : host::kHostFailure);
                    break;
                case 3:
                    streams.endForeign(in.ConsumeIntegralInRange<int32_t>(0, 6), host::kHostFailure);
                    break;
                case 4:
                    host.notifications().movieLoaded();
                    break;
                default: {
                    uint32_t selector = in.ConsumeIntegralInRange<uint32_t>(0, kScriptFunctionCount + 1);
                    if (in.ConsumeIntegralInRange<int>(0, 63) == 0) selector = in.ConsumeIntegral<uint32_t>();
                    DatumList arguments;
                    for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n)
                        arguments.push_back(fuzzedDatum(in, 2));
                    // Files are written only under one fixed name in the fuzz folder.
                    if (selector == kSelectorDownloadNetThing && arguments.size() >= 2)
                        arguments[1] = Datum("f.bin");
                    if (in.ConsumeIntegralInRange<int>(0, 7) == 0 && !arguments.empty()) {
                        // An array that holds more values than the count says.
                        std::vector<host::Value> held;
                        std::vector<ScriptValue> raw;
                        for (const Datum& d : arguments) {
                            held.push_back(host.make(d));
                            raw.push_back(held.back().raw());
                        }
                        ScriptValue result{};
                        const auto count =
                            in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(raw.size()) - 1);
                        script->callRaw(selector, raw, &result, count);
                        if (result.word[0] != 0 || result.word[1] != 0) host.values().release(result);
                    } else {
                        script->call(selector, arguments);
                    }
                    break;
                }
            }
        }
        script.reset();
    }
    host.probe().clearFaults();
    const host::AuditReport report = host.audit();
    require(report.clean() || (faulted && host::onlyProtocolLosses(report, host.probe().faults())),
            report.report());
    return 0;
}
