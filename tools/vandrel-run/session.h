// One run of the module: the host set up as the options say, the module
// loaded and registered, one scripting object, and what the host saw the
// module do (browser calls, the message window, movie arrivals, the trace),
// printed as it happens.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.h"
#include "module_library.h"
#include "network.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/browser_recorder.h"
#include "vandrel_host/streams/url_resolver.h"

namespace vandrel_run {

struct SessionOptions {
    std::string modulePath;
    bool sjisSystem = false;
    bool inBrowser = false;
    bool author = false;
    bool trace = false;         // host calls and module calls, as Console::traceLine lines
    bool compactTrace = false;  // runs of one host call folded into one line
    std::vector<std::pair<std::string, std::string>> externals;
    std::string scratchFolder;  // application-information item 4
    std::string configFolder;
    std::string cacheFolder;
    bool savePreferences = true;
    std::string caFile;  // the authorities https trusts; empty: the system's
    std::string caPath;
    // Where the movie is: relative page URLs resolve against it (a folder
    // ends with a separator).
    std::string movieLocation;
};

class Session {
public:
    Session(SessionOptions options, Console& console);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Sets up the host, loads and registers the module and makes the
    // scripting object. False with a reason naming the step that failed.
    bool open(std::string* error);

    // The selector the stored message table gives the function.
    std::optional<uint32_t> selectorOf(std::string_view function) const;
    const std::vector<std::string>& functions() const { return functions_; }

    // Calls a script function by selector; what the host saw is printed
    // after. Traced as the call, the host calls it made indented under it,
    // and its result.
    vandrel::host::CallResult call(const std::string& function, uint32_t selector,
                                   const vandrel::host::DatumList& arguments);
    // The same without trace lines, for the tool's own look at a transfer.
    vandrel::host::CallResult quietCall(uint32_t selector, const vandrel::host::DatumList& arguments);

    // A line of the trace that is not a host call (a note on the arguments).
    void traceNote(const std::string& text);
    bool tracing() const { return options_.trace; }

    // One idle tick of the main loop.
    void idle();
    void waitForActivity(int timeoutMs) { network_->waitForActivity(timeoutMs); }
    bool transferProgress(const std::string& url, uint32_t* soFar, uint32_t* total) {
        return network_->transferProgress(url, soFar, total);
    }

    // Destroys the scripting object and prints what that made the host see;
    // then the host's audit.
    vandrel::host::AuditReport finish();
    // Saves the preferences the run changed; false when they stay unsaved.
    bool savePreferences() { return !network_ || network_->flushPreferences(); }

private:
    void applyOptions();
    void report();
    void reportTrace(const char* indent = "");
    void reportMessageWindow(bool flushPartial);
    void reportBrowser();

    SessionOptions options_;
    Console& console_;
    // The library outlives the host, which may still call into it as it goes.
    ModuleLibrary library_;
    std::unique_ptr<Network> network_;
    // No browser embeds the movie: what it sends is shown instead.
    std::unique_ptr<vandrel::host::BrowserRecorder> browser_;
    std::unique_ptr<vandrel::host::UrlResolverService> resolver_;
    vandrel::host::Module* module_ = nullptr;
    std::unique_ptr<vandrel::host::ScriptObject> script_;
    std::vector<std::string> functions_;
    std::string messageLine_;
};

}  // namespace vandrel_run
