// The idle ticks of the libcurl backend as a host's main loop runs them: the
// wait between ticks ends when a socket has something, not when a timer
// happens to fire.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "loopback/reply_server.h"
#include "support/curl_world.h"

namespace vandrel::curl_test {
namespace {

using Clock = std::chrono::steady_clock;
using loopback::ReplyServer;

std::unique_ptr<host::Transfer> openTransfer(host::CurlBackend& backend, const std::string& url) {
    host::TransferRequest request;
    request.url = url;
    ResultCode code = host::kHostFailure;
    std::unique_ptr<host::Transfer> transfer = backend.open(request, &code);
    EXPECT_EQ(kOk, code) << url;
    return transfer;
}

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The reply comes in three pieces 400 ms apart. Each wait must end as soon
// as the socket has news: the first, while the connection is made, long
// before libcurl's first timer (200 ms) would end it, as it would for a
// socket the backend never watched; and none may run past the pauses.
TEST(HostCurlTicks, ASocketEventWakesTheWait) {
    ServedFolder cache;
    ReplyServer server({.size = 3000, .pieces = 3, .pauseMs = 400});
    host::CurlBackend backend({.cacheFolder = cache.path().string(), .stallTimeoutSeconds = 0});
    const std::unique_ptr<host::Transfer> transfer = openTransfer(backend, server.url("pieces"));
    ASSERT_TRUE(transfer);
    const Clock::time_point start = Clock::now();
    std::vector<long long> waits;
    while (backend.runningCount() > 0 && millisecondsSince(start) < 10000) {
        backend.tick();
        if (backend.runningCount() == 0) break;
        const Clock::time_point before = Clock::now();
        backend.waitForActivity(3000);
        waits.push_back(millisecondsSince(before));
    }
    EXPECT_EQ(0u, backend.runningCount());
    uint32_t length = 0;
    EXPECT_EQ(kOk, transfer->length(&length));
    EXPECT_EQ(3000u, length);
    ASSERT_FALSE(waits.empty());
    EXPECT_LT(waits.front(), 120) << "the connection's own event did not end the first wait";
    EXPECT_LT(*std::max_element(waits.begin(), waits.end()), 1500) << "a wait ran past the 400 ms pauses";
}

}  // namespace
}  // namespace vandrel::curl_test

#else

#include <gtest/gtest.h>

TEST(HostCurlTicks, NeedsLibcurlOnPosix) { GTEST_SKIP() << "built without the libcurl backend"; }

#endif
