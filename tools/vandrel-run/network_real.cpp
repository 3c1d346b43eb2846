// The real host, when the build has libcurl.
#include "network.h"

#if VANDREL_WITH_CURL
#include "vandrel_host/curl/real_host.h"
#endif

namespace vandrel_run {

#if VANDREL_WITH_CURL

namespace {

using namespace vandrel::host;

class RealNetwork : public Network {
public:
    explicit RealNetwork(std::unique_ptr<RealHost> real) : real_(std::move(real)) {}
    Host& host() override { return real_->host(); }
    NetPreferencesService& preferences() override { return real_->preferences(); }
    void idle() override { real_->idle(); }
    void waitForActivity(int timeoutMs) override { real_->waitForActivity(timeoutMs); }
    // The outputs are written only when a status is found; on false they keep what the caller put
    // there.
    bool transferProgress(const std::string& url, uint32_t* soFar, uint32_t* total) override {
        const std::optional<UrlTransferStatus> status = real_->backend().latestStatusOf(url);
        if (!status) return false;
        *soFar = status->bytesSoFar;
        *total = status->bytesTotal;
        return true;
    }
    bool flushPreferences() override { return real_->flushPreferences(); }
    // The swap empties the vector that the arrival callback also holds, so a line is handed out
    // once.
    std::vector<std::string> takeMovieReports() override {
        std::vector<std::string> taken;
        taken.swap(*reports_);
        return taken;
    }

    // Shared with the callback inside the real host. It starts as an empty vector, so it can be
    // read even before openRealNetwork puts the shared one in its place.
    std::shared_ptr<std::vector<std::string>> reports_ = std::make_shared<std::vector<std::string>>();

private:
    std::unique_ptr<RealHost> real_;
};

}  // namespace

bool haveRealNetwork() { return true; }

std::unique_ptr<Network> openRealNetwork(const NetworkOptions& options, std::string* error) {
    RealHostOptions real;
    real.host = options.host;
    real.configFolder = options.configFolder;
    real.cacheFolder = options.cacheFolder;
    real.savePreferences = options.savePreferences;
    real.curl.caFile = options.caFile;
    real.curl.caPath = options.caPath;
    // The callback goes into the options that create() takes, before a RealNetwork exists, so the
    // vector is made first and owned by both sides.
    auto reports = std::make_shared<std::vector<std::string>>();
    real.movieArrivals = [reports](const MovieArrival& arrival) {
        reports->push_back(describeArrival(arrival));
    };
    // On failure the reason is what create() left in error; nothing is added here.
    std::unique_ptr<RealHost> host = RealHost::create(std::move(real), error);
    if (!host) return nullptr;
    auto network = std::make_unique<RealNetwork>(std::move(host));
    // Without this the network would go on reading its own empty vector, and the movie lines would
    // never come out.
    network->reports_ = reports;
    return network;
}

#else

// Both functions exist in this build too, so callers need no conditional code of their own.
bool haveRealNetwork() { return false; }

std::unique_ptr<Network> openRealNetwork(const NetworkOptions&, std::string* error) {
    *error = "this vandrel-run was built without libcurl";
    return nullptr;
}

#endif

}  // namespace vandrel_run
