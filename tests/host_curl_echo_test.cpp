// Transfers through the libcurl backend to Python's standard HTTP server
// with a small echoing handler: posts, refused header values, proxies,
// aborts, the host's status of a URL and timeouts.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include "support/curl_world.h"

namespace vandrel::curl_test {
namespace {

// Gives each test its own echo server, so a test can compare the server's whole log with the
// requests it made itself. The CurlWorld is built by each test, since some need their own options.
class EchoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies
        // use server without checking it for null.
        if (python().empty()) GTEST_SKIP() << "python3 is absent (scripts/setup.sh ci installs it)";
        server = std::make_unique<EchoServer>(files);
        ASSERT_TRUE(server->ready()) << "the echo server did not start";
    }
    // Call this last: it finishes the world before it looks at the host's audit and counts the
    // cache files left over.
    static void expectCleanEnd(CurlWorld& world) {
        world.finish();
        EXPECT_TRUE(host::auditClean(world.host()));
        EXPECT_EQ(0u, world.spoolFiles()) << "a transfer's cache file outlived its streams";
    }
    // The text a finished transfer received, or its netError.
    static std::string received(CurlWorld& world, int32_t id) {
        // Each failure comes back as text in angle brackets, so a comparison with the expected
        // reply prints the reason instead of an empty string.
        if (id <= 0) return "<no ID>";
        if (!world.runUntilDone(id)) return "<not done>";
        Datum error = world.query("netError", id);
        if (error != Datum("OK")) return "<netError " + host::literal(error) + ">";
        return world.text(id);
    }

    // Declared before server, so it is destroyed after the server that was built from it.
    ServedFolder files;
    std::unique_ptr<EchoServer> server;
};

TEST_F(EchoTest, PostOfAPropertyListGoesAsAForm) {
    CurlWorld world;
    // The pairs are joined in list order with & between them, and the space in "J Doe" is sent as
    // +.
    const int32_t id =
        world.start("postNetText", {server->url("/form"), DatumPropertyList{{"name", "J Doe"}, {"n", "42"}}});
    EXPECT_EQ("type application/x-www-form-urlencoded body name=J+Doe&n=42", received(world, id));
    expectCleanEnd(world);
}

TEST_F(EchoTest, PostOfATextGoesWithItsMimeTypeOrWithoutOne) {
    CurlWorld world;
    const int32_t typed =
        world.start("postNetText", {server->url("/text"), "hello body", "Unix", "", "text/x-vandrel"});
    EXPECT_EQ("type text/x-vandrel body hello body", received(world, typed));
    // With no type given the server must see none at all. libcurl by itself would label a post as
    // a form, so the host has to suppress that default.
    const int32_t untyped = world.start("postNetText", {server->url("/text"), "plain body"});
    EXPECT_EQ("type (none) body plain body", received(world, untyped));
    expectCleanEnd(world);
}

TEST_F(EchoTest, MimeTypeHoldingALineBreakIsNeverSent) {
    CurlWorld world;
    // A line break followed by another header, a bare line feed, and a lone carriage return at the
    // very end: each must be refused, not only the full CRLF pair.
    for (const char* type : {"text/plain\r\nX-Injected: 1", "text/plain\nX-Injected: 1", "text/plain\r"}) {
        SCOPED_TRACE(host::literal(Datum(type)));
        const int32_t id = world.start("postNetText", {server->url("/text"), "body", "Unix", "", type});
        ASSERT_TRUE(world.runUntilDone(id));
        EXPECT_EQ(shownAs(host::kNetBadHeaderValue), world.query("netError", id));
    }
    const std::optional<host::UrlTransferStatus> refused =
        world.real->backend().latestStatusOf(server->url("/text"));
    ASSERT_TRUE(refused) << "a refused transfer is remembered with its code";
    EXPECT_EQ(kStreamError, refused->state);
    EXPECT_EQ(host::kNetBadHeaderValue, refused->error);
    // A request that does go out shows that the refused ones would have been logged.
    EXPECT_EQ("path /after", received(world, world.start("getNetText", {server->url("/after")})));
    EXPECT_EQ("GET /after HTTP/1.1\n", server->log());
    expectCleanEnd(world);
}

TEST_F(EchoTest, ProxiesOfThePreferencesApplyToNewTransfers) {
    CurlWorld world;
    // The echo server plays the proxy too. A proxied request names the whole URL, which the server
    // echoes after "proxied", so the example hosts are never looked up.
    const Datum port(server->port());
    ASSERT_EQ(kOk, world.call("proxyServer", {host::symbol("http"), "127.0.0.1", port}).code);
    EXPECT_EQ("proxied http://far.example/page",
              received(world, world.start("getNetText", {"http://far.example/page"})));
    // The ftp URL also goes to the proxy as an HTTP request, so no FTP server is needed.
    ASSERT_EQ(kOk, world.call("proxyServer", {host::symbol("ftp"), "127.0.0.1", port}).code);
    EXPECT_EQ("proxied ftp://files.example/a.txt",
              received(world, world.start("getNetText", {"ftp://files.example/a.txt"})));
    // After "stop" the request goes straight to the server again and carries only its path.
    ASSERT_EQ(kOk, world.call("proxyServer", {host::symbol("stop")}).code);
    EXPECT_EQ("path /direct", received(world, world.start("getNetText", {server->url("/direct")})));
    expectCleanEnd(world);
}

TEST_F(EchoTest, AbortOfAUrlStopsTheHostsTransfer) {
    CurlWorld world;
    const std::string url = server->url("/slow");
    const int32_t id = world.start("getNetText", {url});
    ASSERT_GT(id, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for a first byte so that the abort meets a transfer in progress. Until the backend
    // knows the URL, the default status stands in and counts as zero bytes.
    while (world.real->backend().latestStatusOf(url).value_or(host::UrlTransferStatus{}).bytesSoFar == 0 &&
           std::chrono::steady_clock::now() < until)
        world.idleFor(std::chrono::milliseconds(20));

    CallResult status = world.call("getStreamStatus", {url});
    ASSERT_EQ(kOk, status.code);
    ASSERT_TRUE(status.result.isPropertyList()) << host::literal(status.result);
    const DatumPropertyList& running = status.result.propertyList();
    // The entries are read by position: URL, state, bytes so far, announced total, error.
    ASSERT_EQ(5u, running.size());
    EXPECT_EQ(Datum(url), running[0].second);
    EXPECT_EQ(Datum("InProgress"), running[1].second);
    EXPECT_GT(running[2].second.integer(), 0);
    EXPECT_EQ(Datum(100000), running[3].second);
    EXPECT_FALSE(world.done(id));

    ASSERT_EQ(kOk, world.call("netAbort", {url}).code);
    // The backend drops the transfer during the call itself, while the script's ID is only run to
    // its end afterwards and then shows the abort as its error.
    EXPECT_EQ(0u, world.real->backend().runningCount());
    ASSERT_TRUE(world.runUntilDone(id, 5));
    EXPECT_EQ(shownAs(host::kNetAborted), world.query("netError", id));
    status = world.call("getStreamStatus", {url});
    ASSERT_TRUE(status.result.isPropertyList());
    EXPECT_EQ(Datum("Error"), status.result.propertyList()[1].second);
    EXPECT_EQ(shownAs(host::kNetAborted), status.result.propertyList()[4].second);
    expectCleanEnd(world);
}

TEST_F(EchoTest, AbortOfAnIdGivesTheTransferUp) {
    CurlWorld world;
    const int32_t id =
        world.start("downloadNetThing", {server->url("/slow"), (world.folders / "slow.bin").string()});
    ASSERT_GT(id, 0);
    // Gives the transfer time to start and open its cache file. The counts of one below make the
    // later zeros meaningful.
    world.idleFor(std::chrono::milliseconds(200));
    EXPECT_EQ(1u, world.real->backend().runningCount());
    EXPECT_EQ(1u, world.spoolFiles());
    ASSERT_EQ(kOk, world.call("netAbort", {id}).code);
    EXPECT_EQ(0u, world.real->backend().runningCount()) << "freeing the record ends the transfer";
    EXPECT_EQ(0u, world.spoolFiles());
    EXPECT_FALSE(fs::exists(world.folders / "slow.bin"));
    expectCleanEnd(world);
}

TEST_F(EchoTest, ReplyWithoutALengthEndsWithWhatArrived) {
    CurlWorld world;
    EXPECT_EQ("part one part two", received(world, world.start("getNetText", {server->url("/unsized")})));
    expectCleanEnd(world);
}

// The stream contract of one transfer, asked of the backend directly.
TEST_F(EchoTest, TransferAnswersLengthAndCacheFileOnlyOnceEnded) {
    ServedFolder cache;
    // No CurlWorld drives this backend, so the test has to call tick itself for the transfer to
    // advance.
    host::CurlBackend backend({.cacheFolder = cache.path().string()});
    host::TransferRequest request;
    request.url = server->url("/unsized");
    // Starts as a failure, so the assertion below also proves that open wrote its result.
    ResultCode code = host::kHostFailure;
    std::unique_ptr<host::Transfer> transfer = backend.open(request, &code);
    ASSERT_EQ(kOk, code);
    ASSERT_TRUE(transfer);
    uint32_t length = 0;
    uint32_t available = 0;
    char path[260] = {};
    EXPECT_EQ(kNoDataYet, transfer->available(&available)) << "nothing before the first byte";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Pumps until "part one ", nine bytes with its space, is there. A call that does not answer
    // kOk resets the count, so a stale number cannot end the loop.
    while (available < 9 && std::chrono::steady_clock::now() < until) {
        backend.tick();
        backend.waitForActivity(10);
        if (transfer->available(&available) != kOk) available = 0;
    }
    ASSERT_EQ(9u, available) << "the first part";
    EXPECT_EQ(kNoDataYet, transfer->length(&length)) << "no length was announced";
    EXPECT_EQ(kCacheFileUnavailable, transfer->property(kPropertyText, path, sizeof path, kKeyCacheFile));
    char first[16] = {};
    uint32_t done = 0;
    // Reading from offset 5 with nine bytes present leaves four, "one ", though the buffer has
    // room for sixteen.
    EXPECT_EQ(kOk, transfer->read(5, first, sizeof first, &done));
    EXPECT_EQ("one ", std::string(first, done)) << "reads stop at what has arrived";

    // Shares the deadline set above, so both waits together have ten seconds.
    while (backend.runningCount() > 0 && std::chrono::steady_clock::now() < until) {
        backend.tick();
        backend.waitForActivity(10);
    }
    ASSERT_EQ(kOk, transfer->length(&length));
    // "part one " and "part two" make 9 + 8 = 17 bytes.
    EXPECT_EQ(17u, length) << "once ended, the length is what arrived";
    ASSERT_EQ(kOk, transfer->property(kPropertyText, path, sizeof path, kKeyCacheFile));
    EXPECT_EQ("part one part two", fileBytes(path));
    char type[88] = {};
    ASSERT_EQ(kOk, transfer->property(kPropertyText, type, sizeof type, kKeyFileType));
    EXPECT_STREQ("text/plain", type);
    // A property held as another type and one not held at all answer with different codes.
    EXPECT_EQ(kPropertyOtherType, transfer->property(kPropertyFourCharCode, type, sizeof type, kKeyFileType));
    EXPECT_EQ(kPropertyAbsent, transfer->property(kPropertyText, type, sizeof type, kKeyLastModified));
    // The path was copied into the local buffer, so it can still be checked once the transfer is
    // gone.
    transfer.reset();
    EXPECT_FALSE(fs::exists(path)) << "the cache file goes with the transfer";
    const std::optional<host::UrlTransferStatus> status = backend.latestStatusOf(request.url);
    ASSERT_TRUE(status) << "an ended transfer is remembered";
    EXPECT_EQ(kStreamComplete, status->state);
    EXPECT_EQ(17u, status->bytesSoFar);
}

TEST_F(EchoTest, StalledTransferTimesOut) {
    // The one-second stall limit is far below the ten seconds waited below, so the transfer ends
    // by its own timeout and not by the test's.
    CurlWorld world({.cacheFolder = {}, .stallTimeoutSeconds = 1});
    const int32_t id = world.start("getNetText", {server->url("/hang")});
    ASSERT_TRUE(world.runUntilDone(id, 10));
    EXPECT_EQ(shownAs(host::kNetTimedOut), world.query("netError", id));
    expectCleanEnd(world);
}

}  // namespace
}  // namespace vandrel::curl_test

#else

#include <gtest/gtest.h>

// Keeps a test to report, as skipped, in builds where the whole fixture is compiled out. This
// branch includes gtest itself because the support header is only included in the other one.
TEST(HostCurlEcho, NeedsLibcurlOnPosix) { GTEST_SKIP() << "built without the libcurl backend"; }

#endif
