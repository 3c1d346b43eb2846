// MovieFetcher: movie loads carried out by the host's own transfers.
#include "vandrel_host/real/movie_fetcher.h"

#include "vandrel_host/core/host.h"

namespace vandrel::host {

// Carries out the module's movie loads on a StreamBackend, one transfer per load. loadMovie is
// called repeatedly: the first call, with navState 0, goes to begin, which opens the transfer and
// hands back a name, and later calls with that name go to step, which checks progress. When a
// movie has fully arrived, step reports it and adds to due_, and deliverDue sends the
// notifications later, outside the module's loadMovie call. endLoad drops the load and its
// transfer.
std::string describeArrival(const MovieArrival& arrival) {
    std::string line = "loaded movie " + arrival.url + " (" + std::to_string(arrival.bytes) + " bytes), ";
    line +=
        arrival.destination ? "destination \"" + *arrival.destination + "\"" : std::string("no destination");
    return line;
}

struct MovieFetcherOps {
    static MovieFetcher* of(MovieNavigator* self) { return stateOf<MovieFetcher>(self); }

    // navState 0 begins a load and names it; every later call with that
    // name asks how far it has come.
    static ResultCode VANDREL_CALL loadMovie(MovieNavigator* self, HostPlayer*, const char* url,
                                             const char* destination, int32_t one, uint32_t* navState,
                                             uint8_t* done) {
        Gate gate(self, "loadMovie", Failable::Yes, [&] { return args(url, destination, one); });
        // Cleared before the gate, so a failed call also reads as not done; step only ever writes
        // 1.
        if (done != nullptr) *done = 0;
        if (gate.fails()) return gate.code();
        if (url == nullptr || navState == nullptr || done == nullptr) return kBadArgumentForm;
        MovieFetcher* fetcher = of(self);
        if (*navState == 0) return fetcher->begin(url, destination, navState);
        auto found = fetcher->loads_.find(*navState);
        if (found == fetcher->loads_.end()) return kBadArgumentForm;
        return fetcher->step(found->second, done);
    }

    static ResultCode VANDREL_CALL endLoad(MovieNavigator* self, HostPlayer*, uint32_t* navState) {
        Gate gate(self, "endLoad", Failable::Yes);
        if (gate.fails()) return gate.code();
        // Erasing destroys the Transfer the load owns. An unknown name erases nothing and still
        // answers kOk.
        if (navState != nullptr) of(self)->loads_.erase(*navState);
        return kOk;
    }
};

namespace {
const MovieNavigatorOps kMovieFetcherOps = {
    VANDREL_HOST_BASE_SLOTS(MovieNavigator),
    VANDREL_GUARDED(MovieFetcherOps::loadMovie),
    VANDREL_GUARDED(MovieFetcherOps::endLoad),
};
}  // namespace

MovieFetcher::MovieFetcher(Host& host, StreamBackend& backend, ArrivalReport report)
    : host_(host),
      backend_(backend),
      report_(std::move(report)),
      object_(host.createObject({"MovieNavigator", &kMovieNavigatorId, &kMovieFetcherOps, this})) {
    if (!report_)
        report_ = [](const MovieArrival& arrival) { std::printf("%s\n", describeArrival(arrival).c_str()); };
    host.registerService(kMovieNavigatorId, object_);
}

MovieFetcher::~MovieFetcher() { host_.removeService(kMovieNavigatorId); }

ResultCode MovieFetcher::begin(const char* url, const char* destination, uint32_t* navState) {
    TransferRequest request;
    request.url = url;
    request.locationMode = kLocationModeNet;
    request.locationFlag = 1;
    request.streamMode = kStreamModePreload;
    ResultCode code = kOk;
    std::unique_ptr<Transfer> transfer = backend_.open(request, &code);
    // navState stays 0 here, so a further call begins afresh.
    if (!transfer) return code;
    const uint32_t name = nextLoad_++;
    loads_[name] = Load{url, destination != nullptr ? std::optional<std::string>(destination) : std::nullopt,
                        std::move(transfer)};
    *navState = name;
    return kOk;
}

ResultCode MovieFetcher::step(Load& load, uint8_t* done) {
    // Later polls of a finished load answer done again without a second report or notification.
    if (load.arrived) {
        *done = 1;
        return kOk;
    }
    uint32_t length = 0;
    uint32_t available = 0;
    ResultCode code = load.transfer->length(&length);
    if (code == kOk) code = load.transfer->available(&available);
    // Still loading is a success with done left 0: 4096 of 10000 bytes returns here. An empty
    // movie, 0 of 0, passes on and arrives.
    if (code == kNoDataYet || (code == kOk && available < length)) return kOk;
    if (code != kOk) return code;
    load.arrived = true;
    *done = 1;
    const MovieArrival arrival{load.url, load.destination, available};
    arrivals_.push_back(arrival);
    ++due_;
    report_(arrival);
    return kOk;
}

void MovieFetcher::deliverDue() {
    while (due_ > 0) {
        // Counted down before the call, so a nested deliverDue would not send the same
        // notification twice.
        --due_;
        host_.notifications().movieLoaded();
    }
}

}  // namespace vandrel::host
