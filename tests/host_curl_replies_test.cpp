// The real host against servers that break HTTP: a reply cut inside its
// header block, a redirect with no target, two different lengths, a length
// past what a transfer can hold. Each such transfer fails with a code that
// says so, and a download leaves the file that was there before whole.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include "support/curl_world.h"
#include "loopback/reply_server.h"

namespace vandrel::curl_test {
namespace {

struct BrokenReply {
    const char* what;
    std::string raw;
    ResultCode code;
};

const BrokenReply kBrokenReplies[] = {
    {"cut inside the header block", "HTTP/1.1 200 OK\r\nContent-Le", host::kNetConnectionLost},
    {"cut after the status line", "HTTP/1.1 200 OK\r\n", host::kNetConnectionLost},
    {"a redirect with an empty Location", "HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 0\r\n\r\n",
     host::kNetBadRedirect},
    {"a redirect with no Location", "HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n", host::kNetBadRedirect},
    {"two different lengths",
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789",
     host::kNetConnectionLost},
    {"a length past 4 GB", "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\nConnection: close\r\n\r\nabc",
     host::kNetTooLarge},
};

TEST(HostCurlReplies, ABrokenReplyFailsAndTheOldFileStaysWhole) {
    for (const BrokenReply& row : kBrokenReplies) {
        SCOPED_TRACE(row.what);
        loopback::ReplyServer server(loopback::RawReply{row.raw});
        ASSERT_NE(0, server.port());
        CurlWorld world;
        const fs::path destination = world.folders / "kept.txt";
        writeFile(destination, "saved before");

        const int32_t text = world.start("getNetText", {server.url("a")});
        ASSERT_TRUE(world.runUntilDone(text, 20));
        EXPECT_EQ(shownAs(row.code), world.query("netError", text));

        const int32_t download = world.start("downloadNetThing", {server.url("b"), destination.string()});
        ASSERT_TRUE(world.runUntilDone(download, 20));
        EXPECT_EQ(shownAs(row.code), world.query("netError", download));
        EXPECT_EQ("saved before", fileBytes(destination));
        world.finish();
        EXPECT_TRUE(host::auditClean(world.host()));
    }
}

// Repeating one length is allowed and the reply is taken.
TEST(HostCurlReplies, ALengthSentTwiceAlikeIsTaken) {
    loopback::ReplyServer server(loopback::RawReply{
        "HTTP/1.1 200 OK\r\nContent-Length: 3\r\ncontent-length: 3\r\nConnection: close\r\n\r\nabc"});
    CurlWorld world;
    const int32_t text = world.start("getNetText", {server.url("a")});
    ASSERT_TRUE(world.runUntilDone(text, 20));
    EXPECT_EQ(Datum("OK"), world.query("netError", text));
    EXPECT_EQ("abc", world.text(text));
}

}  // namespace
}  // namespace vandrel::curl_test

#endif
