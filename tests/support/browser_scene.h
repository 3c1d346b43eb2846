// A reference host with network preferences and a scripting object of the
// linked-in module, for the browser and settings tests: calls go through the
// module's exports and the scripting interface, as a host makes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/host_harness.h"
#include "support/linked_module.h"
#include "support/script_selectors.h"
#include "vandrel_host/doubles/browser_recorder.h"
#include "vandrel_host/streams/net_preferences.h"

namespace vandrel::testing {

using host::BrowserRecorder;
using host::CallResult;
using host::Datum;
using host::DatumList;
using host::Host;
using host::NetPreferencesService;

using namespace selectors;

class BrowserScene {
public:
    explicit BrowserScene(Host& host, bool withPreferences = true) : host_(host) {
        if (withPreferences) {
            preferences_ = std::make_unique<NetPreferencesService>(host);
            browser_ = std::make_unique<BrowserRecorder>(preferences_->browser());
        }
        host.attachModule(host::linkedModuleExports());
        script_ = host.module()->createScriptObject();
    }
    BrowserScene(const BrowserScene&) = delete;
    BrowserScene& operator=(const BrowserScene&) = delete;
    ~BrowserScene() { end(); }

    // False when the scripting object could not be made (a fault sweep's early faults).
    bool ready() const { return script_ != nullptr; }
    NetPreferencesService& preferences() { return *preferences_; }
    // The browser that embeds the movie, when there are preferences.
    BrowserRecorder& browser() { return *browser_; }
    CallResult call(uint32_t selector, const DatumList& arguments = {}) {
        return script_->call(selector, arguments);
    }
    // Releases the scripting object, so that the audit sees everything given back.
    void end() { script_.reset(); }
    // A fresh scripting object, which has looked nothing up yet.
    void restart() {
        end();
        script_ = host_.module()->createScriptObject();
    }

private:
    Host& host_;
    std::unique_ptr<NetPreferencesService> preferences_;
    std::unique_ptr<BrowserRecorder> browser_;
    std::unique_ptr<host::ScriptObject> script_;
};

// The check of a fault sweep over a browser function: the audit must be
// clean, but for the reference the protocol itself loses. The scenario must
// turn the probe's log on for the check to tell.
inline void checkBrowserSweep(Host& host, int64_t k) {
    if (host.audit().clean()) return;
    EXPECT_TRUE(host::onlyProtocolLosses(host)) << "with failable host call " << k << " failing:\n"
                                                << host.audit().report();
}

// A host test with a scene; the scripting object goes before the audit.
class BrowserTest : public host::HostTest {
protected:
    BrowserTest() : scene(host) {}
    void TearDown() override {
        scene.end();
        HostTest::TearDown();
    }
    NetPreferencesService& preferences() { return scene.preferences(); }
    BrowserRecorder& browser() { return scene.browser(); }
    CallResult call(uint32_t selector, const DatumList& arguments = {}) {
        return scene.call(selector, arguments);
    }
    BrowserScene scene;
};

}  // namespace vandrel::testing
