// The idle ticks of the libcurl backend as a host's main loop runs them: the
// wait between ticks ends when a socket has something, not when a timer
// happens to fire.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback/reply_server.h"
#include "loopback/socket_server.h"
#include "support/curl_world.h"
#include "support/in_child.h"

namespace vandrel::curl_test {
namespace {

using Clock = std::chrono::steady_clock;
using loopback::ReplyServer;
using loopback::SocketServer;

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

// Answers each request with a chunk whose header never ends, an extension
// that libcurl reads and drops, and then keeps feeding every connection a
// few more bytes of it: far more sockets stay ready than one look at them
// takes in, for as long as the server runs, and no spool file grows.
class TricklingServer {
public:
    TricklingServer()
        : server_(SocketServer::Connections::OneAtATime, 1024, [this](int client) { return answer(client); }),
          feeders_{std::thread([this] { feed(0); }), std::thread([this] { feed(1); })} {}
    ~TricklingServer() {
        stop_ = true;
        for (std::thread& feeder : feeders_) feeder.join();
    }
    std::string url() const { return loopback::httpOrigin(server_.port()) + "/trickle"; }

private:
    bool answer(int client) {
        char request[4096];
        if (!server_.waitReadable(client) || read(client, request, sizeof request) <= 0) return false;
        const std::string header = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;";
        (void)!send(client, header.data(), header.size(), MSG_NOSIGNAL);
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
        return true;
    }

    // Each feeder keeps every other connection fed.
    void feed(size_t first) {
        while (!stop_) {
            const std::vector<int> clients = answered();
            for (size_t i = first; i < clients.size(); i += 2)
                (void)!send(clients[i], "aaaaaaaa", 8, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }

    std::vector<int> answered() {
        std::lock_guard lock(mutex_);
        return clients_;
    }

    std::mutex mutex_;
    std::vector<int> clients_;
    std::atomic<bool> stop_{false};
    SocketServer server_;
    std::thread feeders_[2];
};

// A tick must end however many sockets stay ready, leaving the rest to the
// next one: a host's loop has other work between ticks. A tick without an
// end goes on for as long as the server keeps up; the child is killed at its
// deadline instead of hanging the suite.
TEST(HostCurlTicks, ABusyTickStillEnds) {
    constexpr size_t kTransfers = 2048;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max < 3 * kTransfers) GTEST_SKIP() << "too few descriptors for the connections";
    ServedFolder cache;
    const std::string outcome = outcomeInChild(
        [&] {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
            TricklingServer server;
            host::CurlBackend backend({.cacheFolder = cache.path().string(), .stallTimeoutSeconds = 0});
            std::vector<std::unique_ptr<host::Transfer>> transfers;
            for (size_t i = 0; i < kTransfers; ++i) transfers.push_back(openTransfer(backend, server.url()));
            long long longest = 0;
            for (const Clock::time_point start = Clock::now(); millisecondsSince(start) < 2000;) {
                const Clock::time_point before = Clock::now();
                backend.tick();
                longest = std::max(longest, millisecondsSince(before));
            }
            const std::string running = std::to_string(backend.runningCount()) + " running, ";
            transfers.clear();
            if (longest < 3000) return running + "every tick ended within three seconds";
            return running + "a tick took " + std::to_string(longest) + " ms";
        },
        10);
    EXPECT_EQ("2048 running, every tick ended within three seconds", outcome);
}

}  // namespace
}  // namespace vandrel::curl_test

#else

#include <gtest/gtest.h>

TEST(HostCurlTicks, NeedsLibcurlOnPosix) { GTEST_SKIP() << "built without the libcurl backend"; }

#endif
