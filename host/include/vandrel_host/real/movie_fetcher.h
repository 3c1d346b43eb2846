// A MovieNavigator that fetches each movie through a stream backend (the
// libcurl one in a real host): the load is done once every byte has arrived,
// the arrival is reported (URL and destination inside the movie), and the
// movie-loaded notification goes out at the next deliverDue.
//
//   MovieFetcher navigator(host, backend);    // getInterface(MovieNavigator)
//   ... gotoNetMovie("http://127.0.0.1:8080/intro.dir#start") ...
//   streams.idle(); navigator.deliverDue();   // each tick of the main loop
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

class Host;

struct MovieArrival {
    std::string url;
    std::optional<std::string> destination;
    uint32_t bytes = 0;
};

// "loaded movie URL (N bytes), destination "D"" or "..., no destination".
std::string describeArrival(const MovieArrival& arrival);

class MovieFetcher {
public:
    using ArrivalReport = std::function<void(const MovieArrival&)>;
    // Without a report, arrivals are printed to standard output.
    MovieFetcher(Host& host, StreamBackend& backend, ArrivalReport report = {});
    MovieFetcher(const MovieFetcher&) = delete;
    MovieFetcher& operator=(const MovieFetcher&) = delete;
    ~MovieFetcher();

    MovieNavigator* service() { return interfaceOf<MovieNavigator>(object_); }
    // Sends the movie-loaded notification once for each movie that arrived
    // since the last call. Runs outside the module's own calls, after the
    // idle notification of a tick.
    void deliverDue();

    const std::vector<MovieArrival>& arrivals() const { return arrivals_; }
    // Loads begun and not yet handed back with endLoad.
    size_t pendingLoads() const { return loads_.size(); }

private:
    friend struct MovieFetcherOps;
    struct Load {
        std::string url;
        std::optional<std::string> destination;
        std::unique_ptr<Transfer> transfer;
        bool arrived = false;
    };
    ResultCode begin(const char* url, const char* destination, uint32_t* navState);
    ResultCode step(Load& load, uint8_t* done);

    Host& host_;
    StreamBackend& backend_;
    ArrivalReport report_;
    HostObject* object_;
    std::map<uint32_t, Load> loads_;
    uint32_t nextLoad_ = 1;
    int due_ = 0;
    std::vector<MovieArrival> arrivals_;
};

}  // namespace vandrel::host
