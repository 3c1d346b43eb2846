// What a fault-sweep scenario plays on: a reference host with every service
// a script function reaches (streams from the scripted backend, the movie
// navigator, network preferences with their cache and browser, the host's
// own streams reported by URL, a URL resolver, a DDE system and a launcher
// that play the user's browser), one scripting object of the linked module,
// and a recorder of the script's calls that judges each one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/browser_fakes.h"
#include "support/host_harness.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/browser_recorder.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/doubles/scripted_navigator.h"
#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/stream_status.h"
#include "vandrel_host/streams/streams.h"
#include "vandrel_host/streams/url_resolver.h"

namespace vandrel::sweep {

using host::CallResult;
using host::Datum;
using host::DatumList;
using host::DatumPropertyList;
using host::Host;

// How a run is disturbed.
enum class Disturbance {
    None,     // the run every other is compared with
    Fault,    // host calls fail
    Reentry,  // notices arrive inside host calls
    Ended,    // the host ends streams inside its calls: results may soundly change
};

class World {
public:
    World(Host& host, const std::filesystem::path& folder);
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    // Makes the scripting object (its init).
    void begin();
    // False when the host could not make the scripting object.
    bool ready() const { return script != nullptr; }
    CallResult call(uint32_t selector, const DatumList& arguments);
    // One tick of the host's main loop.
    void idle(int ticks = 1);
    // Destroys the scripting object (its teardown); the audit follows.
    void finish() { script.reset(); }

    Host& host;
    const std::filesystem::path folder;  // downloads land here
    testing::FakeDde dde;
    testing::FakeLaunch launch{&dde};
    host::ScriptedBackend backend;
    host::StreamService streams{host, backend};
    host::ScriptedNavigator navigator{host};
    host::NetPreferencesService preferences{host};
    host::BrowserRecorder browser{preferences.browser()};
    host::HostStreamReports reports{preferences, streams};
    host::UrlResolverService resolver{host, "http://a.test/movies/m.dir"};
    std::unique_ptr<host::ScriptObject> script;
};

// A result other than the undisturbed run's that a step may soundly give
// when the host failed it or something before it, or ended a stream.
using Alternative = std::function<bool(const Datum& result)>;

// Records a scenario's script calls and judges each against the same step
// of the undisturbed run; complaints collect what was unsound.
class Play {
public:
    struct Step {
        std::string label;
        ResultCode code = kOk;
        Datum result;
        bool written = false;
        bool valueFault = false;  // making a value failed during the call
    };

    Play(World& world, Disturbance disturbance, const std::vector<Step>* undisturbed);

    World& world() { return world_; }
    Host& host() { return world_.host; }
    bool disturbed() const { return disturbance_ != Disturbance::None; }

    // A script call, judged at once. varies: the result may differ under
    // re-entry too (a notice in between may take an ID first).
    CallResult call(std::string label, uint32_t selector, const DatumList& arguments = {},
                    Alternative alternative = {}, bool varies = false);
    // The ID a start handed out; 0 when it gave none.
    static int32_t idOf(const CallResult& r) {
        return r.code == kOk && r.result.isInteger() ? r.result.integer() : 0;
    }
    void idle(int ticks = 1) { world_.idle(ticks); }

    // Must hold in every run.
    void sound(bool holds, const std::string& what);
    // Must hold in the undisturbed run: the scenario reached its main path.
    void plain(bool holds, const std::string& what);

    // Called by the sweep when a fault meets an operation, with its code.
    void noteFault(std::string_view operation, ResultCode code);

    const std::vector<Step>& steps() const { return steps_; }
    const std::vector<std::string>& complaints() const { return complaints_; }

private:
    void judge(const Step& step, const Alternative& alternative, bool varies);
    void complain(const std::string& what);

    // Whether a failure the script sees is one the faults so far explain.
    bool explained(ResultCode code) const;

    World& world_;
    Disturbance disturbance_;
    std::vector<std::pair<std::string, ResultCode>> faults_;  // met so far in the run
    const std::vector<Step>* undisturbed_;
    std::vector<Step> steps_;
    std::vector<std::string> complaints_;
    bool valueFaultInCall_ = false;
};

// Common alternatives.
bool anyInteger(const Datum& d);
bool emptyText(const Datum& d);
bool anyText(const Datum& d);
bool integerOrEmpty(const Datum& d);

}  // namespace vandrel::sweep
