// What the transfer tests share: the module linked in, a scripting object,
// the scripted stream backend with the host's streams and movie navigator,
// and short ways to make the calls a script makes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netops/operation.h"
#include "netops/operation_table.h"
#include "platform/stream_check.h"
#include "support/host_harness.h"
#include "support/linked_module.h"
#include "support/script_selectors.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/doubles/scripted_navigator.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::netops_test {

using host::CallResult;
using host::Datum;
using host::DatumList;
using host::DatumPropertyList;

using namespace selectors;

// One scripting object on a host, with streams behind it. Destroy the script
// (finish) before the audit.
class NetWorld {
public:
    explicit NetWorld(host::Host& host) : host(host), streams(host, backend), navigator(host) {
        platform::installHostStreamCheck(&hostStreamCheck);
        if (host.module() == nullptr) host.attachModule(host::linkedModuleExports());
        script = host.module()->createScriptObject();
    }
    ~NetWorld() { script.reset(); }

    // A host that failed to make the scripting object answers every call
    // with kNoSuchClass.
    CallResult call(uint32_t selector, const DatumList& arguments = {}) {
        if (!script) return CallResult{kNoSuchClass, {}, false};
        return script->call(selector, arguments);
    }
    // A start that is expected to hand out an ID; -1 when it did not.
    int32_t start(uint32_t selector, const DatumList& arguments) {
        CallResult r = call(selector, arguments);
        if (r.code != kOk || !r.result.isInteger()) return -1;
        return r.result.integer();
    }
    Datum query(uint32_t selector, int32_t netId) { return call(selector, {netId}).result; }
    Datum error(int32_t netId) { return query(kNetError, netId); }
    int32_t done(int32_t netId) {
        Datum d = query(kNetDone, netId);
        return d.isInteger() ? d.integer() : -1;
    }
    std::string text(int32_t netId) {
        Datum d = query(kNetTextResult, netId);
        return d.isText() ? d.text() : "<not text>";
    }
    void idle(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) streams.idle();
    }

    ScriptInstance* instance() const { return instanceOf(script->get()); }
    // A copy of the record carrying the ID; kind None when there is none.
    NetOperation record(int32_t netId) const {
        NetOperation copy{};
        int32_t index = findRecord(script->get(), netId);
        if (index < 0 || !readRecord(instance(), index, &copy)) copy = NetOperation{};
        return copy;
    }
    // The text of one of a record's handles, "<null>" when it has none.
    std::string handleText(HostHandle handle) const {
        if (handle == nullptr) return "<null>";
        HostHandles* handles = instance()->handles;
        uint32_t size = handles->ops->handleSize(handles, handle);
        auto* data = static_cast<const char*>(handles->ops->lockHandle(handles, handle));
        std::string bytes(data, size);
        handles->ops->unlockHandle(handles, handle);
        return bytes;
    }
    void finish() { script.reset(); }

    host::Host& host;
    host::ScriptedBackend backend;
    host::StreamService streams;
    host::ScriptedNavigator navigator;
    std::unique_ptr<host::ScriptObject> script;
};

inline Datum ok() { return Datum("OK"); }
inline Datum none() { return Datum(""); }

// Runs act with its k-th failable host call failing, for k = 1, 2, ..., each
// in a fresh host after setup ran without faults, until act meets no fault;
// the number of runs that met one. Every run must leave nothing behind but
// the reference the protocol itself loses, and check judges the scene and
// what act answered. A Scene is made from a host and has a NetWorld world.
template <class Scene>
int64_t sweepAfterSetup(const std::function<void(Scene&)>& setup,
                        const std::function<CallResult(Scene&)>& act,
                        const std::function<void(Scene&, const CallResult&, int64_t)>& check) {
    int64_t k = 1;
    for (; k < 1000; ++k) {
        host::Host host(host::testHostOptions());
        int injected = 0;
        {
            Scene scene(host);
            setup(scene);
            host.probe().clearLog();
            host.probe().failCall(k);
            const CallResult r = act(scene);
            injected = host.probe().faultsInjected();
            host.probe().clearFaults();
            check(scene, r, k);
            scene.world.finish();
        }
        if (!host::onlyProtocolLosses(host)) {
            EXPECT_TRUE(host::auditClean(host)) << "with host call " << k << " of the call failing";
        }
        if (injected == 0) break;
    }
    return k - 1;
}

}  // namespace vandrel::netops_test
