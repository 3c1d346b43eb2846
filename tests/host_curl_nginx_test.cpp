// Transfers through the libcurl backend from nginx on loopback, driven
// through the module as a host would: text, binary and large files with
// their types and dates, failures, redirects and a movie load.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <utime.h>

#include <random>

#include "support/curl_world.h"

namespace vandrel::curl_test {
namespace {

// Each test gets its own served folder and its own nginx. A test body puts files in place with
// serve, builds a CurlWorld, starts a request by the module's function name, runs the world until
// that request's id is done, reads the results by the same id, and ends with expectCleanEnd.
class NginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies use
        // server without checking it for null.
        if (!haveNginx()) GTEST_SKIP() << kNginx << " is absent (scripts/setup.sh ci installs it)";
        server = std::make_unique<Nginx>(files);
        ASSERT_TRUE(server->ready()) << "nginx did not start:\n" << fileBytes(files / "nginx/error.log");
    }
    // A file under the server's root with a chosen modification time.
    void serve(const std::string& name, const std::string& bytes, time_t modified = 1000000000) {
        const fs::path path = server->root() / name;
        writeFile(path, bytes);
        // Sets the access and modification times together. This has to follow the write, which
        // would itself stamp the file with the current time.
        utimbuf times{modified, modified};
        utime(path.c_str(), &times);
    }
    // Comes last in a test, once codes, types and text have been read: it finishes the world
    // first, and only then audits the host and counts the spool files left.
    static void expectCleanEnd(CurlWorld& world) {
        world.finish();
        EXPECT_TRUE(host::auditClean(world.host()));
        EXPECT_EQ(0u, world.spoolFiles()) << "a transfer's cache file outlived its streams";
    }

    // Declared before server, so it is destroyed after it: nginx goes away while the folder it was
    // built on still exists.
    ServedFolder files;
    std::unique_ptr<Nginx> server;
};

std::string everyByte(size_t size) {
    std::string bytes(size, '\0');
    // As 7 is odd, each full run of 256 bytes holds every byte value once, and i / 256 shifts each
    // run by one, so a misplaced block shows. Byte 1 is 7; byte 256 is 1793 cut to 8 bits, which
    // is 1. The pattern repeats after 65536 bytes.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    return bytes;
}

std::string randomBytes(size_t size, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// Printable text in lines of 80 with line feeds, and what the module makes
// of it (every line feed a carriage return).
std::string printableLines(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    // Starts as all line feeds; the loop skips indexes 80, 161 and so on, which stay as line ends.
    // The others get '!' to '~', so the text holds no carriage return of its own.
    std::string text(size, '\n');
    for (size_t i = 0; i < size; ++i)
        if (i % 81 != 80) text[i] = static_cast<char>('!' + generator() % 94);
    return text;
}

// Changes byte for byte and keeps the length. It matches the module only for text with lone line
// feeds: a CR LF pair would become two carriage returns here, where the module makes one.
std::string withCarriageReturns(std::string text) {
    for (char& c : text)
        if (c == '\n') c = '\r';
    return text;
}

TEST_F(NginxTest, TextArrivesWithItsTypeAndModificationDate) {
    serve("text.txt", "first line\nsecond line\r\nthird", 1000000000);
    CurlWorld world;
    const int32_t id = world.start("getNetText", {server->url("/text.txt")});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(world.runUntilDone(id));
    EXPECT_EQ(Datum("OK"), world.query("netError", id));
    EXPECT_EQ(Datum("text/plain"), world.query("netMime", id));
    EXPECT_EQ(Datum(ctimeText(1000000000)), world.query("netLastModDate", id));
    // The lone line feed and the CR LF pair each arrive as one carriage return, and the unfinished
    // last line gains no ending.
    EXPECT_EQ("first line\rsecond line\rthird", world.text(id));
    expectCleanEnd(world);
}

TEST_F(NginxTest, BinaryFileDownloadedAndPreloaded) {
    const std::string bytes = everyByte(70000);
    serve("data.bin", bytes, 1200000000);
    CurlWorld world;
    const fs::path destination = world.folders / "data-copy.bin";
    const int32_t download =
        world.start("downloadNetThing", {server->url("/data.bin"), destination.string()});
    ASSERT_GT(download, 0);
    ASSERT_TRUE(world.runUntilDone(download));
    EXPECT_EQ(Datum("OK"), world.query("netError", download));
    EXPECT_EQ(Datum("application/octet-stream"), world.query("netMime", download));
    EXPECT_EQ(Datum(ctimeText(1200000000)), world.query("netLastModDate", download));
    // Compared inside EXPECT_TRUE so that a mismatch prints the message and not 70000 bytes of
    // binary.
    EXPECT_TRUE(fileBytes(destination) == bytes) << "the downloaded file differs from the served one";

    // A preload names no destination, so only its code and type are checked.
    const int32_t preload = world.start("preloadNetThing", {server->url("/data.bin")});
    ASSERT_TRUE(world.runUntilDone(preload));
    EXPECT_EQ(Datum("OK"), world.query("netError", preload));
    EXPECT_EQ(Datum("application/octet-stream"), world.query("netMime", preload));
    expectCleanEnd(world);
}

TEST_F(NginxTest, EmptyFileEndsAsEmptyText) {
    serve("empty.txt", "");
    CurlWorld world;
    const int32_t id = world.start("getNetText", {server->url("/empty.txt")});
    ASSERT_TRUE(world.runUntilDone(id));
    // Empty text alone would not tell an empty file from a transfer that brought nothing; the OK
    // does.
    EXPECT_EQ(Datum("OK"), world.query("netError", id));
    EXPECT_EQ("", world.text(id));
    expectCleanEnd(world);
}

TEST_F(NginxTest, LargeFileByTextAndByDownload) {
    // 40 * 1048576 = 41943040 bytes for each of the two files.
    constexpr size_t kSize = 40u << 20;
    const std::string text = printableLines(kSize, 1);
    const std::string binary = randomBytes(kSize, 2);
    serve("large.txt", text);
    serve("large.bin", binary);
    // Handles that stay in place: moving 40 MB at every turn would only slow the test.
    CurlWorld world({}, false);
    const int32_t textId = world.start("getNetText", {server->url("/large.txt")});
    const fs::path destination = world.folders / "large-copy.bin";
    const int32_t downloadId =
        world.start("downloadNetThing", {server->url("/large.bin"), destination.string()});
    // Both requests were started before this first wait, so the download can progress, or even
    // end, while the text is waited for.
    ASSERT_TRUE(world.runUntilDone(textId));
    ASSERT_TRUE(world.runUntilDone(downloadId));
    EXPECT_EQ(Datum("OK"), world.query("netError", textId));
    EXPECT_EQ(Datum("OK"), world.query("netError", downloadId));
    const std::string received = world.text(textId);
    // Checked apart from the contents, so that a short transfer reports its size.
    EXPECT_EQ(kSize, received.size());
    EXPECT_TRUE(received == withCarriageReturns(text)) << "the text differs from the served file";
    EXPECT_TRUE(fileBytes(destination) == binary) << "the downloaded file differs from the served one";
    expectCleanEnd(world);
}

TEST_F(NginxTest, RedirectIsFollowed) {
    serve("text.txt", "moved here");
    CurlWorld world;
    const int32_t id = world.start("getNetText", {server->url("/moved")});
    ASSERT_TRUE(world.runUntilDone(id));
    EXPECT_EQ(Datum("OK"), world.query("netError", id));
    EXPECT_EQ("moved here", world.text(id));
    // The type is that of the file reached, not of the redirect reply.
    EXPECT_EQ(Datum("text/plain"), world.query("netMime", id));
    expectCleanEnd(world);
}

TEST_F(NginxTest, HttpsTrustsOnlyTheCertificatesItIsGiven) {
    const std::string url = server->secureUrl("/text.txt");
    if (url.empty()) GTEST_SKIP() << "no certificate: openssl is absent";
    serve("text.txt", "over TLS");
    {
        // The server's own certificate is given as the authority. This success shows that the
        // server works over TLS, so the failure below comes down to trust.
        CurlWorld trusting({.cacheFolder = {}, .caFile = server->certificate().string()});
        const int32_t id = trusting.start("getNetText", {url});
        ASSERT_TRUE(trusting.runUntilDone(id));
        EXPECT_EQ(Datum("OK"), trusting.query("netError", id));
        EXPECT_EQ("over TLS", trusting.text(id));
        expectCleanEnd(trusting);
    }
    CurlWorld world;
    const int32_t id = world.start("getNetText", {url});
    ASSERT_TRUE(world.runUntilDone(id));
    EXPECT_EQ(shownAs(host::kNetTlsFailed), world.query("netError", id))
        << "a certificate from a private authority";
    expectCleanEnd(world);
}

TEST_F(NginxTest, FailuresEndWithTheHostsCode) {
    // The case relies on nothing listening on this port when the connection is tried.
    const int refusedPort = freePort();
    struct Case {
        const char* name;
        std::string url;
        ResultCode code;
    };
    const Case cases[] = {
        {"missing file", server->url("/missing.txt"), host::httpStatusError(404)},
        {"refused port", "http://127.0.0.1:" + std::to_string(refusedPort) + "/",
         host::kNetConnectionRefused},
        {"redirect loop", server->url("/loop"), host::kNetTooManyRedirects},
        {"redirect into a local file", server->url("/to-file"), host::kNetBadUrl},
        {"scheme not served", "gopher://127.0.0.1/x", host::kNetBadUrl},
        {"line break in the URL", server->url("/text.txt\r\nX-Injected: 1"), host::kNetBadUrl},
    };
    for (const char* function : {"getNetText", "preloadNetThing"}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(function) + ": " + row.name);
            // A new host for each row and function, so nothing carries over between cases. The
            // limit of 5 is what ends the redirect loop.
            CurlWorld world({.maxRedirects = 5});
            const int32_t id = world.start(function, {row.url});
            // Even a URL that is refused gets a positive id; the failure is reported later,
            // through netError.
            ASSERT_GT(id, 0);
            ASSERT_TRUE(world.runUntilDone(id));
            EXPECT_EQ(shownAs(row.code), world.query("netError", id));
            expectCleanEnd(world);
        }
    }
    // The rows pass their expected codes through shownAs too, so this line alone pins the number a
    // script sees.
    EXPECT_EQ(Datum(8596), shownAs(host::httpStatusError(404))) << "a 404 reads as 8192 + 404";
}

TEST_F(NginxTest, FailedDownloadWritesNoFile) {
    CurlWorld world;
    const fs::path destination = world.folders / "never.bin";
    const int32_t id = world.start("downloadNetThing", {server->url("/missing.bin"), destination.string()});
    ASSERT_TRUE(world.runUntilDone(id));
    EXPECT_EQ(shownAs(host::httpStatusError(404)), world.query("netError", id));
    // A 404 can carry an error page as its body; none of it may land at the destination.
    EXPECT_FALSE(fs::exists(destination));
    expectCleanEnd(world);
}

TEST_F(NginxTest, MovieIsFetchedThenAnnouncedAsLoaded) {
    serve("intro.dir", everyByte(5000));
    CurlWorld world;
    // The part after # is no part of the address fetched: it comes back as the arrival's
    // destination, with its space kept, while the arrival's url ends at intro.dir.
    const int32_t id = world.start("gotoNetMovie", {server->url("/intro.dir#start here")});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(world.runUntilDone(id));
    EXPECT_EQ(Datum("OK"), world.query("netError", id));
    ASSERT_EQ(1u, world.arrivals.size());
    EXPECT_EQ(server->url("/intro.dir"), world.arrivals[0].url);
    EXPECT_EQ(std::optional<std::string>("start here"), world.arrivals[0].destination);
    EXPECT_EQ(5000u, world.arrivals[0].bytes);
    EXPECT_EQ("loaded movie " + server->url("/intro.dir") + " (5000 bytes), destination \"start here\"",
              host::describeArrival(world.arrivals[0]));
    // One more idle turn before the log is read. The exact count of 1 catches a repeated
    // notification as well as a missing one.
    world.real->idle();
    const auto& delivered = world.host().notifications().delivered();
    EXPECT_EQ(
        1, std::count_if(delivered.begin(), delivered.end(),
                         [](const std::string& line) { return line.starts_with("MovieLoadedNotification"); }))
        << "one movie-loaded notification after the arrival";
    EXPECT_EQ(0u, world.real->navigator().pendingLoads());
    expectCleanEnd(world);
}

TEST_F(NginxTest, MovieThatCannotArriveEndsWithItsCode) {
    CurlWorld world;
    const int32_t id = world.start("gotoNetMovie", {server->url("/absent.dir")});
    ASSERT_TRUE(world.runUntilDone(id));
    EXPECT_EQ(shownAs(host::httpStatusError(404)), world.query("netError", id));
    // A failed load reports its code and leaves no arrival behind.
    EXPECT_TRUE(world.arrivals.empty());
    expectCleanEnd(world);
}

}  // namespace
}  // namespace vandrel::curl_test

#else

#include <gtest/gtest.h>

// Keeps one test in this build, so the suite shows as skipped rather than absent.
TEST(HostCurlNginx, NeedsLibcurlOnPosix) { GTEST_SKIP() << "built without the libcurl backend"; }

#endif
