// ftp URLs through the libcurl backend, from Debian's pyftpdlib on loopback.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <utime.h>

#include "support/curl_world.h"

namespace vandrel::curl_test {
namespace {

// Fetches files by ftp URL through the real host and checks the bytes, the date and the error
// code. The fixture starts a server on a folder of its own and skips the test where pyftpdlib is
// absent. A test puts files with a known date there by serve(), then starts transfers in a
// CurlWorld and runs it until each is done.
class FtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePyftpdlib())
            GTEST_SKIP() << "pyftpdlib is absent (scripts/setup.sh ci installs python3-pyftpdlib)";
        root = files.folder("ftp");
        server = std::make_unique<FtpServer>(root);
        ASSERT_TRUE(server->ready()) << "the ftp server did not start";
    }
    void serve(const std::string& name, const std::string& bytes, time_t modified) {
        writeFile(root / name, bytes);
        utimbuf times{modified, modified};
        utime((root / name).c_str(), &times);
    }

    // Declared before the server and so destroyed after it: the folder outlives the server working
    // on it.
    ServedFolder files;
    fs::path root;
    std::unique_ptr<FtpServer> server;
};

TEST_F(FtpTest, TextAndDownloadArriveWithTheServersDate) {
    serve("notes.txt", "over\nftp", 1100000000);
    std::string binary(300000, '\0');
    // Within any 256 bytes of a run all byte values occur, line ends among them, so a newline
    // conversion would show. Adding i / 977 shifts the pattern by one every 977 bytes.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31 + i / 977);
    serve("data.bin", binary, 1100000000);
    CurlWorld world;
    const int32_t text = world.start("getNetText", {server->url("/notes.txt")});
    ASSERT_TRUE(world.runUntilDone(text, 20));
    EXPECT_EQ(Datum("OK"), world.query("netError", text));
    // A text arrives with LF turned into CR; the download below keeps its bytes.
    EXPECT_EQ("over\rftp", world.text(text));
    EXPECT_EQ(Datum(ctimeText(1100000000)), world.query("netLastModDate", text)) << "from the server's MDTM";

    const fs::path destination = world.folders / "data-copy.bin";
    const int32_t download =
        world.start("downloadNetThing", {server->url("/data.bin"), destination.string()});
    ASSERT_TRUE(world.runUntilDone(download, 20));
    EXPECT_EQ(Datum("OK"), world.query("netError", download));
    EXPECT_TRUE(fileBytes(destination) == binary) << "the downloaded file differs from the served one";
    world.finish();
    EXPECT_TRUE(host::auditClean(world.host()));
    EXPECT_EQ(0u, world.spoolFiles());
}

TEST_F(FtpTest, MissingFileEndsWithItsCode) {
    CurlWorld world;
    const int32_t id = world.start("getNetText", {server->url("/absent.txt")});
    ASSERT_TRUE(world.runUntilDone(id, 20));
    EXPECT_EQ(shownAs(host::kNetFileNotFound), world.query("netError", id));
}

}  // namespace
}  // namespace vandrel::curl_test

#else

#include <gtest/gtest.h>

TEST(HostCurlFtp, NeedsLibcurlOnPosix) { GTEST_SKIP() << "built without the libcurl backend"; }

#endif
