// vandrel-run's host inside the page: the web host, whose network is the
// browser's. Each idle tick runs on a frame of its own: the run waits for the
// page's next frame first, so the browser runs its fetches and draws the
// output in between, as a player's frame loop does.
#include <emscripten.h>

#include "network.h"
#include "vandrel_host/web/web_host.h"

namespace vandrel_run {
namespace {

using namespace vandrel::host;

// The next animation frame, or 100 ms when the browser runs no frames (a
// page in a background tab), so a wait never stalls.
EM_ASYNC_JS(void, waitForNextFrame, (), {
    await new Promise(function(resolve) {
        var timer = setTimeout(resolve, 100);
        requestAnimationFrame(function() {
            clearTimeout(timer);
            resolve();
        });
    });
});

class WebNetwork : public Network {
public:
    explicit WebNetwork(const NetworkOptions& options)
        : web_(WebHostOptions{.host = options.host, .movieArrivals = [this](const MovieArrival& arrival) {
                                  reports_.push_back(describeArrival(arrival));
                              }}) {}
    Host& host() override { return web_.host(); }
    NetPreferencesService& preferences() override { return web_.preferences(); }
    void idle() override {
        waitForNextFrame();
        web_.idle();
    }
    // The tick itself waited for the browser.
    void waitForActivity(int) override {}
    bool transferProgress(const std::string& url, uint32_t* soFar, uint32_t* total) override {
        const std::optional<FetchStatus> status = web_.backend().latestStatusOf(url);
        if (!status) return false;
        *soFar = status->bytesSoFar;
        *total = status->bytesTotal;
        return true;
    }
    std::vector<std::string> takeMovieReports() override {
        std::vector<std::string> taken;
        taken.swap(reports_);
        return taken;
    }

private:
    std::vector<std::string> reports_;
    WebHost web_;
};

}  // namespace

std::unique_ptr<Network> openNetwork(const NetworkOptions& options, std::string*) {
    return std::make_unique<WebNetwork>(options);
}

}  // namespace vandrel_run
