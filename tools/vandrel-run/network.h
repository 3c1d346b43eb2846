// The host vandrel-run runs the module in: the reference host with its
// streams, preferences and movie navigator. With libcurl that is the real
// host (every URL scheme, preferences in the user's configuration folder,
// spooling into the cache folder); without it a host whose streams read file
// URLs only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vandrel_host/core/host.h"
#include "vandrel_host/streams/net_preferences.h"

namespace vandrel_run {

struct NetworkOptions {
    vandrel::host::HostOptions host;
    std::string configFolder;  // empty: the user's
    std::string cacheFolder;   // empty: the user's
    bool savePreferences = true;
    // What https trusts instead of the system's authorities; empty: the system's.
    std::string caFile;
    std::string caPath;
};

class Network {
public:
    virtual ~Network() = default;
    virtual vandrel::host::Host& host() = 0;
    virtual vandrel::host::NetPreferencesService& preferences() = 0;
    // One tick of the main loop.
    virtual void idle() = 0;
    // Sleeps until a transfer has work, at most timeoutMs.
    virtual void waitForActivity(int timeoutMs) = 0;
    // What the host's latest transfer of the URL has received, and its total
    // (0 while unknown); false when the host knows no transfer of it.
    virtual bool transferProgress(const std::string& url, uint32_t* soFar, uint32_t* total) = 0;
    // Lines about movies that arrived since the last call.
    virtual std::vector<std::string> takeMovieReports() = 0;
    // Saves changed preferences that are not saved yet; false when they stay
    // unsaved (the host has said why on standard error).
    virtual bool flushPreferences() { return true; }
};

// Null with a reason when the host cannot be set up.
std::unique_ptr<Network> openNetwork(const NetworkOptions& options, std::string* error);

// The two kinds; openNetwork picks the first the build has.
std::unique_ptr<Network> openRealNetwork(const NetworkOptions& options, std::string* error);
std::unique_ptr<Network> openFileNetwork(const NetworkOptions& options, std::string* error);
bool haveRealNetwork();

}  // namespace vandrel_run
