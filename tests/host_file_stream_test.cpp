// The host's stream of a local file, driven as the module drives it through
// its tables: a file read through it arrives whole, and a call without what
// it needs is refused rather than followed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/netops_session.h"
#include "support/temp_folder.h"
#include "vandrel_host/streams/net_errors.h"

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
    EXPECT_EQ(kBadArgumentForm, reader->ops->open(reader, kAccessRead, 0)) << "it is open already";
    EXPECT_EQ(kBadArgumentForm, reader->ops->open(reader, kAccessWrite, 0)) << "it is open already";
    char bytes[64] = {};
    uint32_t done = 0;
    EXPECT_EQ(kOk, reader->ops->read(reader, bytes, sizeof bytes, &done));
    EXPECT_EQ("the bytes of a file", std::string(bytes, done));
    // A seek goes back into what was read.
    ASSERT_EQ(kOk, reader->ops->seek(reader, 4));
    EXPECT_EQ(kOk, reader->ops->read(reader, bytes, 5, &done));
    EXPECT_EQ("bytes", std::string(bytes, done));
    EXPECT_EQ(kOk, reader->ops->close(reader));
    reader->ops->Release(reader);
    stream->ops->Release(stream);
}

// A host may keep the module's files elsewhere than the paths it names.
TEST(HostFileStream, APathIsReadWhereTheHostPlacesIt) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    TempFolder folder("vandrel-file-stream");
    writeFile(folder / "movie.txt", "placed");
    world.streams.placeFiles([&](const std::string& path) { return (folder / path).string(); });
    HostStream* stream = fileStream(host);
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(kOk, stream->ops->setPathText(stream, "movie.txt"));
    StreamAccess* reader = nullptr;
    ASSERT_EQ(kOk, stream->ops->openAccess(stream, 0, &reader));
    ASSERT_EQ(kOk, reader->ops->open(reader, kAccessRead, 0));
    char bytes[16] = {};
    uint32_t done = 0;
    EXPECT_EQ(kOk, reader->ops->read(reader, bytes, sizeof bytes, &done));
    EXPECT_EQ("placed", std::string(bytes, done));
    EXPECT_EQ(kOk, reader->ops->close(reader));
    reader->ops->Release(reader);
    stream->ops->Release(stream);
}

// A writer opened straight on a folder or a FIFO, with no check before it,
// is refused with the code that says so, and what stands there is kept.
TEST(HostFileStream, AWriterOnWhatIsNoFileSaysSo) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    TempFolder folder("vandrel-file-stream");
    std::filesystem::create_directories(folder / "a folder");
    std::vector<std::string> names = {"a folder"};
#if !defined(_WIN32)
    ASSERT_EQ(0, mkfifo((folder / "a fifo").c_str(), 0600));
    names.push_back("a fifo");
#endif
    for (const std::string& name : names) {
        HostStream* stream = fileStream(host);
        ASSERT_NE(nullptr, stream);
        ASSERT_EQ(kOk, stream->ops->setPathText(stream, (folder / name).string().c_str()));
        StreamAccess* writer = nullptr;
        ASSERT_EQ(kOk, stream->ops->openAccess(stream, 0, &writer));
        EXPECT_EQ(host::kNetDestinationNotFile, writer->ops->open(writer, kAccessWrite, 0)) << name;
        writer->ops->Release(writer);
        stream->ops->Release(stream);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a folder"));
#if !defined(_WIN32)
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "a fifo"));
#endif
}

// A location is a full path when it has a scheme or starts at a separator;
// a drive letter makes one only on Windows, elsewhere "C:x" is a file name.
TEST(HostFileStream, ALocationKnowsWhetherItIsAFullPath) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
#if defined(_WIN32)
    const bool drives = true;
#else
    const bool drives = false;
#endif
    const struct {
        const char* text;
        bool full;
    } cases[] = {
        {"http://a.test/x", true},
        {"/movies/a.txt", true},
        {"\\movies\\a.txt", true},
        {"movies/a.txt", false},
        {"C:", drives},
        {"C:\\a.txt", drives},
        {"C", false},
        {"", false},
    };
    for (const auto& c : cases) {
        HostStream* stream = fileStream(host);
        ASSERT_NE(nullptr, stream);
        ASSERT_EQ(kOk, stream->ops->setPathText(stream, c.text));
        HostLocation* location = nullptr;
        ASSERT_EQ(kOk, stream->ops->getLocation(stream, &location));
        EXPECT_EQ(c.full ? 1 : 0, location->ops->isFullPath(location)) << c.text;
        location->ops->Release(location);
        stream->ops->Release(stream);
    }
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
