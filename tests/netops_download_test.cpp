// downloadNetThing and preloadNetThing from the call to the file on disk:
// real files in a temporary folder, written through the host's file streams.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "support/files.h"
#include "support/netops_session.h"
#include "support/temp_folder.h"

namespace vandrel::netops_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUrl = "http://a.test/file.bin";

// The i / 251 term shifts the sequence by one every 251 bytes, so it does not simply repeat every
// 256: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. A block copied twice, skipped or put
// in the wrong place therefore shows up in a comparison.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class DownloadTest : public host::HostTest {
protected:
    void TearDown() override {
        // The session ends while the host it was built on is still up; the base class takes the
        // host down afterwards.
        world.finish();
        host::HostTest::TearDown();
    }
    // Declaration order matters here: folder is initialized from temp, and destruction runs in
    // reverse, so world is gone before the temporary folder object is.
    TempFolder temp{"vandrel-download"};
    const fs::path folder = temp.path();
    NetWorld world{host};
};

TEST_F(DownloadTest, ZeroBytesMakeAnEmptyFile) {
    world.backend.script(kUrl, {.arrivals = {}});
    const fs::path target = folder / "empty.bin";
    const int32_t id = world.start(kDownloadNetThing, {kUrl, target.string()});
    ASSERT_EQ(1, id);
    // With no arrivals scripted, the transfer is already done when start returns, without an idle
    // turn.
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(0u, fs::file_size(target));
}

// The copy buffer is at most 307200 bytes, and 1000000 = 3 * 307200 + 78400, which gives three
// full steps and one short one. A single handle serves all four.
TEST_F(DownloadTest, MillionBytesInFourSteps) {
    const std::string bytes = pattern(1000000);
    world.backend.script(kUrl, {.arrivals = {bytes.substr(0, 400000), bytes.substr(400000)}});
    const fs::path target = folder / "big.bin";
    const int32_t id = world.start(kDownloadNetThing, {kUrl, target.string()});
    // The first arrival comes during start and the second in the next idle turn, so the transfer
    // is still open here.
    EXPECT_EQ(0, world.done(id));
    // Clearing the log now limits the counts below to the turn that does the copy.
    host.probe().clearLog();
    world.idle();
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ(1, host.probe().logged("HostHandles.newHandle(307200)"));
    EXPECT_EQ(3, host.probe().logged("StreamAccess.read(307200)"));
    EXPECT_EQ(1, host.probe().logged("StreamAccess.read(78400)"));
    EXPECT_EQ(3, host.probe().logged("StreamAccess.write(307200)"));
    EXPECT_EQ(1, host.probe().logged("StreamAccess.write(78400)"));
    EXPECT_TRUE(bytes == fileBytes(target)) << "the file differs from what was sent";
}

// The host hears of each saved file once, when its stream is closed with
// every byte in it (the web host offers it to the person then).
TEST_F(DownloadTest, HostHearsOfEachSavedFileOnceItIsWhole) {
    std::vector<std::pair<std::string, uintmax_t>> written;
    // The size is taken inside the callback, so an early notice would record fewer than the 7
    // bytes of "abc" and "defg".
    world.streams.onFileWritten(
        [&](const std::string& path) { written.emplace_back(path, fs::file_size(path)); });
    world.backend.script(kUrl, {.arrivals = {"abc", "defg"}});
    const fs::path target = folder / "saved.bin";
    const int32_t id = world.start(kDownloadNetThing, {kUrl, target.string()});
    EXPECT_TRUE(written.empty());
    world.idle();
    ASSERT_EQ(1, world.done(id));
    // Comparing the whole list also catches a second notice for the same file.
    EXPECT_EQ(written, (std::vector<std::pair<std::string, uintmax_t>>{{target.string(), 7u}}));
}

// A reader may bring fewer bytes than asked and still have more: each read's
// bytes are written and the copy goes on to the stream's length. A stream
// that runs dry before its length fails the save, and no cut file is left.
TEST_F(DownloadTest, ShortReadsAreCopiedToTheLengthAndARunDryStreamFails) {
    struct Case {
        const char* name;
        std::optional<uint32_t> readsEndAt;
        size_t written;
        Datum error;
    };
    const Case cases[] = {
        {"all of it in short reads", {}, 10000, ok()},
        {"the reads end 4000 bytes short", 6000u, 6000, Datum(4160)},
    };
    const std::string bytes = pattern(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = std::string(kUrl) + "?" + std::to_string(c.written);
        world.backend.script(url, {.arrivals = {bytes}, .readLimit = 1000, .readsEndAt = c.readsEndAt});
        const fs::path target = folder / ("short-" + std::to_string(c.written) + ".bin");
        host.probe().clearLog();
        const int32_t id = world.start(kDownloadNetThing, {url, target.string()});
        world.idle();
        EXPECT_EQ(1, world.done(id));
        EXPECT_EQ(c.error, world.error(id));
        EXPECT_EQ(static_cast<int>(c.written / 1000), host.probe().logged("StreamAccess.write("));
        if (c.error == ok()) {
            EXPECT_TRUE(bytes == fileBytes(target))
                << "the file holds " << fileBytes(target).size() << " bytes";
        } else {
            EXPECT_FALSE(fs::exists(target)) << "a cut file was put in place";
        }
    }
}

#ifndef _WIN32
// Lowers this process's file size limit for the length of a scope, with the
// signal that would end the process ignored: a write past it fails as one to
// a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};
#endif

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Whatever makes a save fail, the module's side or the host's, the file that
// stood at the destination stays as it was, and nothing is left beside it.
TEST_F(DownloadTest, AFailedSaveKeepsTheOldFileWhole) {
    enum class Fault { EndsShort, ReadFails, DiskFull };
    struct Case {
        const char* name;
        Fault fault;
        Datum error;
    };
    std::vector<Case> cases = {
        {"the stream ends short", Fault::EndsShort, Datum(4160)},
        {"a read fails", Fault::ReadFails, Datum(static_cast<int32_t>(host::kHostFailure))},
    };
#ifndef _WIN32
    // The host's code for a destination whose write failed, as netError
    // shows it; a full disk is played by a file size limit, which only POSIX
    // systems have.
    cases.push_back({"the disk takes no more", Fault::DiskFull, Datum(8210)});
#endif
    const std::string old = pattern(3000);
    const std::string bytes = pattern(20000).substr(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder / "kept.bin";
        writeFile(target, old);
        const std::string url = std::string(kUrl) + "?" + std::to_string(static_cast<int>(c.fault));
        world.backend.script(
            url, {.arrivals = {"", bytes},
                  .readLimit = 4000,
                  .readsEndAt = c.fault == Fault::EndsShort ? std::optional<uint32_t>(8000u) : std::nullopt});
        const int32_t id = world.start(kDownloadNetThing, {url, target.string()});
        {
#ifndef _WIN32
            std::optional<FileSizeLimit> limit;
            if (c.fault == Fault::DiskFull) limit.emplace(6000);
#endif
            if (c.fault == Fault::ReadFails) host.probe().failOperation("StreamAccess.read", 2, 1);
            world.idle();
            host.probe().clearFaults();
        }
        EXPECT_EQ(1, world.done(id));
        EXPECT_EQ(c.error, world.error(id));
        EXPECT_TRUE(old == fileBytes(target))
            << "the file now holds " << fileBytes(target).size() << " bytes";
        EXPECT_EQ(std::vector<std::string>{"kept.bin"}, namesIn(folder));
    }
}

TEST_F(DownloadTest, BufferIsHalvedUnderMemoryPressure) {
    const std::string bytes = pattern(100000);
    // The empty first arrival keeps the transfer open after start, which leaves room to arm the
    // fault before the copy begins.
    world.backend.script(kUrl, {.arrivals = {"", bytes}});
    const fs::path target = folder / "halved.bin";
    const int32_t id = world.start(kDownloadNetThing, {kUrl, target.string()});
    // In the next pass the copy buffer is the first handle asked for.
    host.probe().failOperation("HostHandles.newHandle", 0, 2);
    host.probe().clearLog();
    world.idle();
    EXPECT_EQ(ok(), world.error(id));
    // A stream shorter than 307200 bytes asks for a buffer of its own length. The requests for
    // 100000 and 50000 fail, the one for 25000 succeeds, and four reads of that size cover the
    // 100000 bytes.
    EXPECT_EQ(1, host.probe().logged("HostHandles.newHandle(100000)"));
    EXPECT_EQ(1, host.probe().logged("HostHandles.newHandle(50000)"));
    EXPECT_EQ(1, host.probe().logged("HostHandles.newHandle(25000)"));
    EXPECT_EQ(4, host.probe().logged("StreamAccess.read(25000)"));
    EXPECT_TRUE(bytes == fileBytes(target));
}

TEST_F(DownloadTest, RelativeDestinationGoesUnderTheApplicationFolder) {
    world.backend.script(kUrl, {.arrivals = {"relative"}});
    host.appInfo().set(kAppInfoFolder, folder.string());
    const int32_t id = world.start(kDownloadNetThing, {kUrl, "inside.txt"});
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ("relative", fileBytes(folder / "inside.txt"));
}

TEST_F(DownloadTest, PlacingFailureFallsBackToThePathText) {
    world.backend.script(kUrl, {.arrivals = {"fallback"}});
    // Without the application folder no location can be built from the relative name, so the file
    // stream is given the plain path text.
    host.appInfo().remove(kAppInfoFolder);
    const fs::path cwd = fs::current_path();
    // Plain path text resolves against the working folder, which belongs to the whole process. The
    // single arrival is written before start returns, so the old folder can be restored right
    // after it.
    fs::current_path(folder);
    const int32_t id = world.start(kDownloadNetThing, {kUrl, "plain.txt"});
    fs::current_path(cwd);
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ("fallback", fileBytes(folder / "plain.txt"));
    EXPECT_EQ(1, host.probe().logged("FileStream.setPathText(\"plain.txt\")"));
}

TEST_F(DownloadTest, NoDestinationEndsWithMinusFifty) {
    world.backend.script(kUrl, {.arrivals = {"a", "b"}});
    const int32_t id = world.start(kDownloadNetThing, {kUrl, (folder / "never").string()});
    {
        // The record loses its destination while the transfer runs.
        RecordRef record(world.instance(), findRecord(world.script->get(), id));
        ASSERT_TRUE(record);
        HostHandles* handles = world.instance()->handles;
        handles->ops->freeHandle(handles, record->target);
        // The handle was just freed, so the record must not keep pointing at it; a null target is
        // what the copy then meets as a missing destination. The block also ends the RecordRef
        // before the next idle turn.
        record->target = nullptr;
    }
    world.idle();
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(Datum(-50), world.error(id));
    EXPECT_FALSE(fs::exists(folder / "never"));
}

TEST_F(DownloadTest, RefusalsUseNoId) {
    world.backend.script(kUrl, {.arrivals = {"x"}});
    host.player().setProperty("safePlayer", Datum(1));
    CallResult refused = world.call(kDownloadNetThing, {kUrl, (folder / "x").string()});
    EXPECT_EQ(kSafePlayerRefused, refused.code);
    EXPECT_FALSE(refused.resultWritten);
    // With safePlayer still on, the next call could be refused for that reason instead of for its
    // missing argument.
    host.player().setProperty("safePlayer", Datum(0));
    CallResult oneArgument = world.call(kDownloadNetThing, {kUrl});
    EXPECT_EQ(kMissingSecondArgument, oneArgument.code);
    EXPECT_EQ(Datum(0), world.call(kGetLatestNetID).result);
    // Both refusals left the latest ID at 0, so the first transfer that really starts gets 1.
    EXPECT_EQ(1, world.start(kPreloadNetThing, {kUrl}));
}

// Unlike the refusals above, this failure comes after a record has been taken: the call returns an
// error code, yet ID 1 exists as a download and holds error 2012 for later queries.
TEST_F(DownloadTest, DestinationThatIsNotTextIsRecorded) {
    world.backend.script(kUrl, {.arrivals = {"x"}});
    CallResult r = world.call(kDownloadNetThing, {kUrl, 5});
    EXPECT_EQ(kNotText, r.code);
    EXPECT_EQ(OpKind::Download, world.record(1).kind);
    EXPECT_EQ(Datum(2012), world.error(1));
}

TEST_F(DownloadTest, PreloadKeepsOnlyMetadataAndError) {
    world.backend.script(
        kUrl, {.arrivals = {"p", "q"}, .properties = {{.key = kKeyFileType, .text = "image/png"}}});
    const int32_t id = world.start(kPreloadNetThing, {kUrl});
    EXPECT_EQ(0, world.done(id));
    world.idle();
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ(Datum("image/png"), world.query(kNetMime, id));
    // The request itself carries the preload mode, so the backend can tell it from other
    // transfers.
    EXPECT_EQ(kStreamModePreload, world.backend.requests().back().streamMode);
}

}  // namespace
}  // namespace vandrel::netops_test
