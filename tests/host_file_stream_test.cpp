// The host's stream of a local file, driven as the module drives it through
// its tables: a file read through it arrives whole, and a call without what
// it needs is refused rather than followed.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/netops_session.h"
#include "support/temp_folder.h"

namespace vandrel::netops_test {
namespace {

HostStream* fileStream(host::Host& host) {
    HostStream* stream = nullptr;
    EXPECT_EQ(kOk, host.createInstance(kFileStreamClassId, kHostStreamInterfaceId,
                                       reinterpret_cast<void**>(&stream)));
    return stream;
}

TEST(HostFileStream, AFileIsReadWholeThroughItsStream) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    TempFolder folder("vandrel-file-stream");
    writeFile(folder / "movie.txt", "the bytes of a file");
    HostStream* stream = fileStream(host);
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(kOk, stream->ops->setPathText(stream, (folder / "movie.txt").string().c_str()));
    StreamAccess* reader = nullptr;
    ASSERT_EQ(kOk, stream->ops->openAccess(stream, 0, &reader));
    ASSERT_EQ(kOk, reader->ops->open(reader, kAccessRead, 0));
    char bytes[64] = {};
    uint32_t done = 0;
    EXPECT_EQ(kOk, reader->ops->read(reader, bytes, sizeof bytes, &done));
    EXPECT_EQ("the bytes of a file", std::string(bytes, done));
    EXPECT_EQ(kOk, reader->ops->close(reader));
    reader->ops->Release(reader);
    stream->ops->Release(stream);
}

TEST(HostFileStream, CallsWithoutWhatTheyNeedAreRefused) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    HostStream* stream = fileStream(host);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(kBadArgumentForm, stream->ops->setPathText(stream, nullptr));
    EXPECT_EQ(kBadArgumentForm, stream->ops->openAccess(stream, 0, nullptr));
    StreamAccess* reader = nullptr;
    ASSERT_EQ(kOk, stream->ops->openAccess(stream, 0, &reader));
    EXPECT_EQ(kBadArgumentForm, reader->ops->getProperties(reader, nullptr));
    // A location must be one of the host's own.
    EXPECT_EQ(kBadArgumentForm, stream->ops->setLocation(stream, nullptr));
    EXPECT_EQ(kBadArgumentForm, stream->ops->setLocation(stream, reinterpret_cast<HostLocation*>(reader)));
    HostLocation* location = nullptr;
    ASSERT_EQ(kOk, stream->ops->getLocation(stream, &location));
    EXPECT_EQ(kBadArgumentForm, location->ops->getTextLength(location, nullptr));
    EXPECT_EQ(kOk, stream->ops->setLocation(stream, location));
    location->ops->Release(location);
    reader->ops->Release(reader);
    stream->ops->Release(stream);
}

}  // namespace
}  // namespace vandrel::netops_test
