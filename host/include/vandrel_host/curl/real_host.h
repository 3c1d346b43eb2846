// The reference host as a person runs it: the host with its network on
// libcurl, its preferences kept in a file of the user's configuration folder,
// transfers spooled into the user's cache folder, and movie loads fetched for
// real. Built only with VANDREL_WITH_CURL.
//
//   std::string error;
//   std::unique_ptr<RealHost> real = RealHost::create({}, &error);
//   if (!real) { fprintf(stderr, "%s\n", error.c_str()); return 1; }
//   Module* module = real->host().loadModule(path, &error);
//   module->registerModule();
//   auto script = module->createScriptObject();
//   CallResult id = script->call("getNetText", {Datum("http://127.0.0.1:8080/")});
//   while (...) { real->idle(); real->waitForActivity(50); }
//   script.reset();                    // before the real host goes
//
// The module finds the host's hostStreamCheck as the C symbol of the running
// program: linking this library (vandrel::host, or pkg-config vandrel-host)
// brings the link options that export it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vandrel_host/curl/curl_backend.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/real/movie_fetcher.h"
#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

struct RealHostOptions {
    HostOptions host = {};
    // Empty: userConfigFolder() and userCacheFolder(). Both are made when missing.
    std::string configFolder = {};
    std::string cacheFolder = {};
    // Write changed preferences back to the file (at each idle tick that finds
    // a change, and when the host goes).
    bool savePreferences = true;
    // Where a save that failed is reported, once for each new reason: on
    // standard error ("vandrel host: <reason>") when unset.
    std::function<void(const std::string& reason)> saveReport = {};
    // Timeouts, redirects, base URL; its cacheFolder is set from the above.
    CurlOptions curl = {};
    // Where movie arrivals are reported; standard output when unset.
    MovieFetcher::ArrivalReport movieArrivals = {};
};

class RealHost {
public:
    // Null with a reason (naming the file and line of a bad setting, or the
    // folder that cannot be made) when the host cannot be set up; a
    // preferences file it could not take is left as it was. Sets SIGXFSZ to
    // be ignored (unless the program chose a handler), so that a file size
    // limit fails a write instead of ending the process.
    static std::unique_ptr<RealHost> create(RealHostOptions options, std::string* error);
    RealHost(const RealHost&) = delete;
    RealHost& operator=(const RealHost&) = delete;
    ~RealHost();

    Host& host() { return host_; }
    CurlBackend& backend() { return backend_; }
    StreamService& streams() { return streams_; }
    NetPreferencesService& preferences() { return preferences_; }
    MovieFetcher& navigator() { return navigator_; }

    // One tick of the main loop: transfers advance, the idle notification goes
    // out, movie-loaded notifications that fell due follow, changed
    // preferences are saved.
    void idle();
    // Sleeps until a transfer has work or timeoutMs has passed.
    void waitForActivity(int timeoutMs) { backend_.waitForActivity(timeoutMs); }

    // The preferences file ("<config folder>/preferences").
    const std::string& preferencesPath() const { return preferencesPath_; }
    const std::string& cacheFolder() const { return backend_.cacheFolder(); }
    // Writes the preferences now; false with a reason (also reported).
    bool savePreferences(std::string* error);
    // Saves what is not saved yet, trying again after a save that failed;
    // false when changes stay unsaved (the reason was reported). The host's
    // end does the same: a program that would tell its user calls this first.
    bool flushPreferences();
    // The reason the latest save failed; empty once one succeeds.
    const std::string& saveError() const { return saveError_; }

private:
    RealHost(RealHostOptions options, std::string preferencesPath);
    void saveIfChanged();
    void reportSaveError(const std::string& error);
    void answerUrlQueries();

    RealHostOptions options_;
    std::string preferencesPath_;
    Host host_;
    NetPreferencesService preferences_;
    CurlBackend backend_;
    StreamService streams_;
    MovieFetcher navigator_;
    std::string saveError_;
    NetPreferencesService::Settings failedSettings_;  // what the failed save tried to write
    bool loaded_ = false;                             // the preferences file was read (or found absent)
};

}  // namespace vandrel::host
