// The movie navigators as the module calls them, through their tables: a
// load that does not succeed never says it is done, whatever the caller's
// flag held before.
#include <gtest/gtest.h>

#include <functional>

#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/doubles/scripted_navigator.h"
#include "vandrel_host/real/movie_fetcher.h"

namespace vandrel::host {
namespace {

// Calls loadMovie through the service's table on two navigators, one answering from a script and
// one fetching through a scripted backend. The two table-driven tests give each row a fresh host,
// prepare one situation, make a single call and check both the returned code and the done flag.
// The last test keeps one navState across several calls, so that they all concern the same load.
constexpr const char* kUrl = "http://a.test/m.dir";
// Given to the navigator or the backend as its answer and expected back from loadMovie unchanged.
constexpr ResultCode kRefused = resultFromBits(0x80004005u);

TEST(MovieNavigator, AScriptedLoadThatDoesNotSucceedIsNotDone) {
    const struct {
        const char* situation;
        std::function<void(Host&, ScriptedNavigator&)> prepare;
        const char* url;
        // May be kOk: the row answered with 2 succeeds on its single call and still isn't done, so
        // the code alone doesn't tell that a movie is there.
        ResultCode code;
    } rows[] = {
        {"the host fails the call",
         [](Host& host, ScriptedNavigator&) { host.probe().failOperation("MovieNavigator.loadMovie", 0); },
         kUrl, kHostFailure},
        {"no URL", [](Host&, ScriptedNavigator&) {}, nullptr, kBadArgumentForm},
        {"answered with a code",
         [](Host&, ScriptedNavigator& navigator) { navigator.answer(kUrl, 1, kRefused); }, kUrl, kRefused},
        {"not done yet", [](Host&, ScriptedNavigator& navigator) { navigator.answer(kUrl, 2); }, kUrl, kOk},
    };
    for (const auto& row : rows) {
        Host host(HostOptions{.probe = true});
        ScriptedNavigator navigator(host);
        row.prepare(host, navigator);
        MovieNavigator* service = navigator.service();
        uint32_t navState = 0;
        // Starts at 1 because a call that never wrote the flag would pass unnoticed if it started
        // at 0.
        uint8_t done = 1;
        EXPECT_EQ(row.code, service->ops->loadMovie(service, nullptr, row.url, nullptr, 1, &navState, &done))
            << row.situation;
        EXPECT_EQ(0, done) << row.situation;
    }
}

TEST(MovieNavigator, AFetchedLoadThatDoesNotSucceedIsNotDone) {
    const struct {
        const char* situation;
        std::function<void(Host&, ScriptedBackend&)> prepare;
        const char* url;
        // 0 begins a new load; 99 was never handed out by this fetcher, so that row is refused
        // despite its good URL.
        uint32_t navState;
        ResultCode code;
    } rows[] = {
        {"the host fails the call",
         [](Host& host, ScriptedBackend&) { host.probe().failOperation("MovieNavigator.loadMovie", 0); },
         kUrl, 0, kHostFailure},
        {"no URL", [](Host&, ScriptedBackend&) {}, nullptr, 0, kBadArgumentForm},
        {"a load never begun", [](Host&, ScriptedBackend&) {}, kUrl, 99, kBadArgumentForm},
        {"the backend refuses it",
         [](Host&, ScriptedBackend& backend) { backend.setUnscriptedCode(kRefused); }, kUrl, 0, kRefused},
    };
    for (const auto& row : rows) {
        Host host(HostOptions{.probe = true});
        ScriptedBackend backend;
        MovieFetcher fetcher(host, backend, [](const MovieArrival&) {});
        row.prepare(host, backend);
        MovieNavigator* service = fetcher.service();
        // A copy, since the row is const and loadMovie takes a pointer it can write through.
        uint32_t navState = row.navState;
        uint8_t done = 1;
        EXPECT_EQ(row.code, service->ops->loadMovie(service, nullptr, row.url, nullptr, 1, &navState, &done))
            << row.situation;
        EXPECT_EQ(0, done) << row.situation;
    }
}

// A movie arrives once: the load says it is done at every later call, but is
// reported and announced only the first time.
TEST(MovieNavigator, AFetchedMovieArrivesOnce) {
    Host host(HostOptions{.probe = true});
    ScriptedBackend backend;
    backend.script(kUrl, {.arrivals = {"movie"}});
    int reported = 0;
    MovieFetcher fetcher(host, backend, [&](const MovieArrival&) { ++reported; });
    MovieNavigator* service = fetcher.service();
    uint32_t navState = 0;
    uint8_t done = 0;
    // Begins the load and fills navState, which the calls below need, so a failure ends the test
    // here.
    ASSERT_EQ(kOk, service->ops->loadMovie(service, nullptr, kUrl, nullptr, 1, &navState, &done));
    for (int call = 0; call < 3; ++call) {
        // Cleared each time, so a 1 read afterwards was written by this very call.
        done = 0;
        EXPECT_EQ(kOk, service->ops->loadMovie(service, nullptr, kUrl, nullptr, 1, &navState, &done));
        EXPECT_EQ(1, done) << "call " << call;
    }
    // Four calls were made in all, yet the callback ran once.
    EXPECT_EQ(1, reported);
    EXPECT_EQ(1u, fetcher.arrivals().size());
}

}  // namespace
}  // namespace vandrel::host
