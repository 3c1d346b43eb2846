// What a transfer of the libcurl backend keeps of its bytes, from nginx on
// loopback: a reader that takes them as they arrive and one that comes only
// once the transfer has ended get every byte, also where the backend's
// pieces in memory meet what it has put on file; the cache file holds the
// whole reply; a cache file that cannot be written fails the transfer.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <sys/resource.h>

#include <random>

#include "support/curl_world.h"

namespace vandrel::curl_test {
namespace {

// The backend keeps what arrives in pieces of this size.
constexpr uint32_t kMiB = 1u << 20;
// More than libcurl reads in one tick, so that a reader keeping up reads while it runs.
constexpr uint32_t kSize = 40 * kMiB + 12345;

std::string randomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// What the transfer's read gives of count bytes at offset.
std::string readAt(host::Transfer& transfer, uint32_t offset, uint32_t count) {
    std::string bytes(count, '\0');
    uint32_t done = 0;
    const ResultCode code = transfer.read(offset, bytes.data(), count, &done);
    EXPECT_EQ(kOk, code) << "read at " << offset;
    bytes.resize(done);
    return bytes;
}

// Everything arrived from offset on, in reads of count bytes.
std::string readOn(host::Transfer& transfer, uint32_t offset, uint32_t count) {
    std::string bytes;
    for (;;) {
        const std::string piece = readAt(transfer, offset + static_cast<uint32_t>(bytes.size()), count);
        if (piece.empty()) return bytes;
        bytes += piece;
    }
}

// Files of this process may grow to limit bytes while it lives; a write past
// that fails instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        limited.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

class SpoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveNginx()) GTEST_SKIP() << kNginx << " is absent (scripts/setup.sh ci installs it)";
        server = std::make_unique<Nginx>(files);
        ASSERT_TRUE(server->ready()) << "nginx did not start:\n" << fileBytes(files / "nginx/error.log");
        served = randomBytes(kSize, 7);
        writeFile(server->root() / "reply.bin", served);
    }

    ServedFolder files;
    std::unique_ptr<Nginx> server;
    std::string served;
};

TEST_F(SpoolTest, ReaderKeepingUpAndReaderComingLateGetEveryByte) {
    for (const bool keepsUp : {true, false}) {
        SCOPED_TRACE(keepsUp ? "a reader that takes the bytes as they arrive"
                             : "a reader that comes once it ended");
        ServedFolder cache;
        host::CurlBackend backend({.cacheFolder = cache.path().string()});
        host::TransferRequest request;
        request.url = server->url("/reply.bin");
        ResultCode code = host::kHostFailure;
        std::unique_ptr<host::Transfer> transfer = backend.open(request, &code);
        ASSERT_EQ(kOk, code);
        ASSERT_TRUE(transfer);

        std::string received;
        int ticksWithBytes = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (backend.runningCount() > 0 && std::chrono::steady_clock::now() < until) {
            backend.tick();
            backend.waitForActivity(10);
            if (!keepsUp) continue;
            const std::string piece = readOn(*transfer, static_cast<uint32_t>(received.size()), 100003);
            if (!piece.empty()) ++ticksWithBytes;
            received += piece;
        }
        ASSERT_EQ(0u, backend.runningCount()) << "the transfer did not end";
        if (keepsUp) {
            received += readOn(*transfer, static_cast<uint32_t>(received.size()), 100003);
            EXPECT_GT(ticksWithBytes, 1) << "the reply arrived in one tick: nothing was read while it ran";
            EXPECT_TRUE(received == served) << "bytes read as they arrived differ from the served ones";
        }
        uint32_t length = 0;
        ASSERT_EQ(kOk, transfer->length(&length));
        EXPECT_EQ(kSize, length);

        // From the start again, as a download is saved.
        EXPECT_TRUE(readOn(*transfer, 0, 307200) == served)
            << "bytes read once ended differ from the served ones";
        for (uint32_t edge = kMiB; edge < kSize; edge += kMiB)
            EXPECT_EQ(served.substr(edge - 3, 7), readAt(*transfer, edge - 3, 7)) << "across " << edge;
        EXPECT_EQ(served.substr(kSize - 5), readAt(*transfer, kSize - 5, 100)) << "reads stop at the end";

        char path[260] = {};
        ASSERT_EQ(kOk, transfer->property(kPropertyText, path, sizeof path, kKeyCacheFile));
        EXPECT_TRUE(fileBytes(path) == served) << "the cache file differs from the served bytes";
        transfer.reset();
        EXPECT_FALSE(fs::exists(path)) << "the cache file goes with the transfer";
    }
}

// The memory of a transfer's pieces serves the next transfers: what one of
// them reads, from memory and from file, is its own reply and nothing left
// from an earlier one, also in a piece it fills only in part.
TEST_F(SpoolTest, LaterTransfersGetOnlyTheirOwnBytes) {
    const std::string shorter = randomBytes(3 * kMiB + 77, 8);
    writeFile(server->root() / "shorter.bin", shorter);
    ServedFolder cache;
    host::CurlBackend backend({.cacheFolder = cache.path().string()});
    for (const auto& [name, expected] : {std::pair<const char*, const std::string&>{"/reply.bin", served},
                                         {"/shorter.bin", shorter},
                                         {"/shorter.bin", shorter}}) {
        SCOPED_TRACE(name);
        host::TransferRequest request;
        request.url = server->url(name);
        ResultCode code = host::kHostFailure;
        std::unique_ptr<host::Transfer> transfer = backend.open(request, &code);
        ASSERT_EQ(kOk, code);
        std::string received;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (backend.runningCount() > 0 && std::chrono::steady_clock::now() < until) {
            backend.tick();
            backend.waitForActivity(10);
            received += readOn(*transfer, static_cast<uint32_t>(received.size()), 100003);
        }
        ASSERT_EQ(0u, backend.runningCount()) << "the transfer did not end";
        received += readOn(*transfer, static_cast<uint32_t>(received.size()), 100003);
        EXPECT_TRUE(received == expected) << "bytes read as they arrived differ from the served ones";
        EXPECT_TRUE(readOn(*transfer, 0, 307200) == expected) << "bytes read again differ";
        char path[260] = {};
        ASSERT_EQ(kOk, transfer->property(kPropertyText, path, sizeof path, kKeyCacheFile));
        EXPECT_TRUE(fileBytes(path) == expected) << "the cache file differs from the served bytes";
    }
}

// The write that fails is one of the many while the reply arrives, or the
// last one, which is made only once the transfer has ended.
TEST_F(SpoolTest, CacheFileThatCannotBeWrittenFailsTheTransfer) {
    writeFile(server->root() / "short.bin", served.substr(0, 2 * kMiB + 100));
    const struct {
        const char* name;
        rlim_t limit;
    } cases[] = {{"/reply.bin", 2 * kMiB}, {"/short.bin", 2 * kMiB + 50}};
    for (const auto& c : cases) {
        for (const std::string& url :
             {server->url(c.name), "file://" + (server->root() / (c.name + 1)).string()}) {
            SCOPED_TRACE(url);
            CurlWorld world({}, false);
            const int32_t id = world.start("getNetText", {url});
            ASSERT_GT(id, 0);
            {
                FileSizeLimit limit(c.limit);
                ASSERT_TRUE(world.runUntilDone(id));
            }
            EXPECT_EQ(shownAs(host::kNetCacheWriteFailed), world.query("netError", id));
            EXPECT_EQ("", world.text(id)) << "a failed transfer gives no text";
            world.finish();
            EXPECT_TRUE(host::auditClean(world.host()));
            EXPECT_EQ(0u, world.spoolFiles());
        }
    }
}

}  // namespace
}  // namespace vandrel::curl_test

#else

#include <gtest/gtest.h>

TEST(HostCurlSpool, NeedsLibcurlOnPosix) { GTEST_SKIP() << "built without the libcurl backend"; }

#endif
