// The host's stream of a URL, driven as the module drives it through its
// tables: what it is told before its reader opens reaches the transfer,
// and a property it cannot take is refused rather than followed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/netops_session.h"

namespace vandrel::netops_test {
namespace {

// Checks how a stream for a URL passes text properties between its caller and the transfer behind
// it. Both tests script the answer for this URL in a NetWorld, create the stream through the host,
// set its path, open an access as reader and ask that reader for its properties. The first sets
// properties before open and then inspects the recorded request; the second opens first and reads
// back a scripted property. Both end with close and then a Release of the properties, the reader
// and the stream.
constexpr const char* kUrl = "http://a.test/form";

// Refusals are tried first and the good values set afterwards, so the request inspected at the end
// shows the accepted calls.
TEST(HostNetStream, ItTakesTextPropertiesWithAKeyAndGivesThemToTheTransfer) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    world.backend.script(kUrl, {.arrivals = {"sent"}});
    HostStream* stream = nullptr;
    ASSERT_EQ(kOk, host.createInstance(kNetStreamClassId, kHostStreamInterfaceId,
                                       reinterpret_cast<void**>(&stream)));
    ASSERT_EQ(kOk, stream->ops->setPathText(stream, kUrl));
    EXPECT_EQ(kBadArgumentForm, stream->ops->getLocation(stream, nullptr));
    StreamAccess* reader = nullptr;
    ASSERT_EQ(kOk, stream->ops->openAccess(stream, 0, &reader));
    StreamProperties* properties = nullptr;
    ASSERT_EQ(kOk, reader->ops->getProperties(reader, &properties));
    // The array holds seven characters and a terminator, so sizeof body is 8.
    const char body[] = "a=1&b=2";
    const int32_t seconds = 0;
    const struct {
        const char* what;
        int32_t type;
        const void* bytes;
        uint32_t size;
        const char* key;
    } refused[] = {
        {"no bytes", kPropertyText, nullptr, sizeof body, kKeyPostString},
        {"no key", kPropertyText, body, sizeof body, nullptr},
        {"not text", kPropertyDate, &seconds, sizeof seconds, kKeyPostString},
        {"no room", kPropertyText, body, 0, kKeyPostString},
    };
    // Every row spoils one argument and keeps the others usable, so a refusal can be put down to
    // that argument. The date row, for example, has bytes, a matching size and a key.
    for (const auto& r : refused)
        EXPECT_EQ(kBadArgumentForm, properties->ops->setProperty(properties, r.type, r.bytes, r.size, r.key))
            << r.what;
    ASSERT_EQ(kOk,
              properties->ops->setProperty(properties, kPropertyText, body, sizeof body, kKeyPostString));
    // The size counts the terminator here too: 11 characters plus one give 12.
    ASSERT_EQ(kOk,
              properties->ops->setProperty(properties, kPropertyText, "text/x-test", 12, kKeyPostMimeType));
    // Both properties have to be set by now, because the request recorded for this open is the one
    // examined below.
    ASSERT_EQ(kOk, reader->ops->open(reader, kAccessRead, 0));
    // An ASSERT, since the next line indexes the first request.
    ASSERT_EQ(1u, world.backend.requests().size());
    const host::TransferRequest& request = world.backend.requests()[0];
    EXPECT_TRUE(request.hasPostBody);
    EXPECT_EQ(body, request.postBody);
    EXPECT_EQ("text/x-test", request.postMimeType);
    EXPECT_EQ(kOk, reader->ops->close(reader));
    properties->ops->Release(properties);
    reader->ops->Release(reader);
    stream->ops->Release(stream);
}

// The scripted backend answers a property in the type it offers it in, and
// only in that type, as a real transfer does.
TEST(HostNetStream, AScriptedPropertyAnswersOnlyInItsOwnType) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    world.backend.script(kUrl,
                         {.arrivals = {"x"}, .properties = {{.key = kKeyFileType, .text = "text/plain"}}});
    HostStream* stream = nullptr;
    ASSERT_EQ(kOk, host.createInstance(kNetStreamClassId, kHostStreamInterfaceId,
                                       reinterpret_cast<void**>(&stream)));
    ASSERT_EQ(kOk, stream->ops->setPathText(stream, kUrl));
    StreamAccess* reader = nullptr;
    ASSERT_EQ(kOk, stream->ops->openAccess(stream, 0, &reader));
    // Opened before the properties are asked for, the reverse of the test above: what is read here
    // comes with the scripted answer.
    ASSERT_EQ(kOk, reader->ops->open(reader, kAccessRead, 0));
    StreamProperties* properties = nullptr;
    ASSERT_EQ(kOk, reader->ops->getProperties(reader, &properties));
    // Zero filled, so the string comparison meets a terminator; the ten characters of the expected
    // text fit with room to spare.
    char text[32] = {};
    EXPECT_EQ(kOk, properties->ops->getProperty(properties, kPropertyText, text, sizeof text, kKeyFileType));
    EXPECT_STREQ("text/plain", text);
    int32_t seconds = 0;
    // The same key asked for as a date gives a code of its own, and seconds keeps its 0.
    EXPECT_EQ(kPropertyOtherType, properties->ops->getProperty(properties, kPropertyDate, &seconds,
                                                               sizeof seconds, kKeyFileType));
    EXPECT_EQ(0, seconds);
    EXPECT_EQ(kOk, reader->ops->close(reader));
    properties->ops->Release(properties);
    reader->ops->Release(reader);
    stream->ops->Release(stream);
}

}  // namespace
}  // namespace vandrel::netops_test
