// A saved download that is a verbatim copy of the host's cache file becomes
// that file under the destination's name instead of a second copy, and every
// way a save can stray from that ends with the right bytes or the old file:
// a block that differs, a destination on another file system, a cache file
// evicted or changed before the commit, a host killed halfway. The module's
// own save runs through its exports; where a case needs a save the module
// would never make, the test writes through the host's file writer itself.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "support/curl_world.h"

namespace vandrel::curl_test {
namespace {

// The module saves through a buffer of this size; a few blocks and a short
// last one.
constexpr uint32_t kBlock = 307200;
constexpr uint32_t kSize = 11 * kBlock + 4321;

std::string randomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

struct stat statOf(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info;
}

// What a folder holds besides the files named.
std::vector<std::string> othersIn(const fs::path& folder, const std::vector<std::string>& named) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(named.begin(), named.end(), name) == named.end()) others.push_back(name);
    }
    return others;
}

// The one spool file in the cache folder, opened: it keeps the file's inode
// to compare with the destination's after the cache has let it go.
int openSpoolFile(CurlWorld& world) {
    for (const auto& entry : fs::directory_iterator(world.folders / "cache"))
        if (entry.path().filename().string().starts_with("spool-"))
            return open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    return -1;
}

// A file of its own at path: never written in place, as a saved file may be
// the cache's file itself.
void putOldFile(const fs::path& path) {
    fs::remove(path);
    writeFile(path, "old");
}

ino_t inodeOf(int descriptor) {
    struct stat info {};
    fstat(descriptor, &info);
    return info.st_ino;
}

// A reference the test holds on a host object, given back at the end.
template <class T>
class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { releaseRef(object_); }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T** out() { return &object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// A network stream of url read as the module reads one, ticked until its
// cache file is there.
class FinishedStream {
public:
    FinishedStream(CurlWorld& world, const std::string& url) {
        host::Host& host = world.host();
        EXPECT_EQ(kOk, host.createInstance(kNetStreamClassId, kHostStreamInterfaceId,
                                           reinterpret_cast<void**>(stream_.out())));
        if (!stream_) return;
        EXPECT_EQ(kOk, stream_->ops->setPathText(stream_.get(), url.c_str()));
        EXPECT_EQ(kOk, stream_->ops->openAccess(stream_.get(), kBlock, reader_.out()));
        if (!reader_) return;
        EXPECT_EQ(kOk, reader_->ops->open(reader_.get(), kAccessRead, 0));
        Held<StreamProperties> properties;
        EXPECT_EQ(kOk, reader_->ops->getProperties(reader_.get(), properties.out()));
        if (!properties) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char path[260] = {};
        while (std::chrono::steady_clock::now() < until) {
            world.real->idle();
            if (properties->ops->getProperty(properties.get(), kPropertyText, path, sizeof path,
                                             kKeyCacheFile) == kOk) {
                cacheFile_ = path;
                return;
            }
            world.real->waitForActivity(10);
        }
        ADD_FAILURE() << "the transfer did not end with a cache file";
    }
    StreamAccess* reader() const { return reader_.get(); }
    const fs::path& cacheFile() const { return cacheFile_; }

private:
    Held<HostStream> stream_;
    Held<StreamAccess> reader_;
    fs::path cacheFile_;
};

// How the test's save strays from the module's.
struct SaveSteps {
    // Changes a block read at offset before it is written.
    std::function<void(uint32_t offset, std::string* block)> change = [](uint32_t, std::string*) {};
    // Runs before the write of the block at offset, and with the length
    // before the close.
    std::function<void(uint32_t offset)> before = [](uint32_t) {};
    // Bytes written after the last block read.
    std::string appended;
    // Where the reading stops; the length by default.
    uint32_t readTo = UINT32_MAX;
};

// Saves the stream to destination through the host's file writer, as the
// module's save does but with the steps' changes: "saved", or the step that
// failed. A writer whose write failed is given back unclosed, as the
// module gives it back.
std::string saveThroughWriter(CurlWorld& world, const FinishedStream& stream, const fs::path& destination,
                              const SaveSteps& steps) {
    StreamAccess* reader = stream.reader();
    if (reader == nullptr) return "no reader";
    uint32_t length = 0;
    if (reader->ops->seek(reader, 0) != kOk || reader->ops->getLength(reader, &length) != kOk)
        return "no length";
    Held<HostStream> file;
    if (world.host().createInstance(kFileStreamClassId, kHostStreamInterfaceId,
                                    reinterpret_cast<void**>(file.out())) != kOk)
        return "no file stream";
    Held<StreamAccess> writer;
    if (file->ops->setPathText(file.get(), destination.c_str()) != kOk ||
        file->ops->prepareFile(file.get()) != kOk ||
        file->ops->openAccess(file.get(), kBlock, writer.out()) != kOk ||
        writer->ops->open(writer.get(), kAccessWrite, 0) != kOk)
        return "no writer";
    const uint32_t end = std::min(length, steps.readTo);
    std::string block;
    for (uint32_t at = 0; at < end; at += static_cast<uint32_t>(block.size())) {
        block.assign(std::min(kBlock, end - at), '\0');
        uint32_t got = 0;
        if (reader->ops->read(reader, block.data(), static_cast<uint32_t>(block.size()), &got) != kOk ||
            got == 0)
            return "read failed at " + std::to_string(at);
        block.resize(got);
        steps.change(at, &block);
        steps.before(at);
        uint32_t written = 0;
        if (writer->ops->write(writer.get(), block.data(), got, &written) != kOk)
            return "write failed at " + std::to_string(at);
    }
    uint32_t written = 0;
    if (!steps.appended.empty() &&
        writer->ops->write(writer.get(), steps.appended.data(), static_cast<uint32_t>(steps.appended.size()),
                           &written) != kOk)
        return "write failed at the end";
    steps.before(end);
    const ResultCode closed = writer->ops->close(writer.get());
    if (closed == host::kNetCacheWriteFailed) return "close failed to write";
    return closed == kOk ? "saved" : "close failed with " + std::to_string(closed);
}

class SaveLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveNginx()) GTEST_SKIP() << kNginx << " is absent (scripts/setup.sh ci installs it)";
        server = std::make_unique<Nginx>(files);
        ASSERT_TRUE(server->ready()) << "nginx did not start:\n" << fileBytes(server->errorLog());
        served = randomBytes(kSize, 31);
        writeFile(server->root() / "reply.bin", served);
        url = server->url("/reply.bin");
    }

    // A folder for destinations on another file system than the cache's,
    // where the machine has one (a memory file system); empty otherwise.
    fs::path otherFileSystem(const CurlWorld& world) {
        if (!fs::is_directory("/dev/shm")) return {};
        if (statOf("/dev/shm").st_dev == statOf(world.folders / "cache").st_dev) return {};
        elsewhere = std::make_unique<TempFolder>("/dev/shm/vandrel-save");
        return elsewhere->path();
    }

    ServedFolder files;
    std::unique_ptr<Nginx> server;
    std::unique_ptr<TempFolder> elsewhere;
    std::string served;
    std::string url;
};

// The module's save of a download: the destination is the cache file
// itself, with the permissions of a new file or of the one it replaces, and
// nothing beside it.
TEST_F(SaveLinkTest, TheModulesSaveOfADownloadIsTheCacheFileItself) {
    struct Row {
        const char* what;
        bool replaces;
        mode_t before;  // of the file replaced
        mode_t umask;
        mode_t after;
    };
    const Row rows[] = {
        {"a new file", false, 0, 022, 0644},
        {"a new file, a tight umask", false, 0, 077, 0600},
        {"a replaced file", true, 0640, 022, 0640},
        {"a replaced setuid program", true, 04755, 022, 0755},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CurlWorld world;
        const fs::path destination = world.folders / "saved.bin";
        if (row.replaces) {
            putOldFile(destination);
            ASSERT_EQ(0, chmod(destination.c_str(), row.before));
        }
        const mode_t oldMask = umask(row.umask);
        const int32_t id = world.start("downloadNetThing", {url, destination.string()});
        const int spool = openSpoolFile(world);
        ASSERT_GE(spool, 0) << "no spool file for the download";
        const bool ended = world.runUntilDone(id, 30);
        umask(oldMask);
        ASSERT_TRUE(ended);
        EXPECT_EQ(Datum("OK"), world.query("netError", id));
        EXPECT_TRUE(fileBytes(destination) == served) << "the saved file differs from the served bytes";
        const struct stat saved = statOf(destination);
        EXPECT_EQ(inodeOf(spool), saved.st_ino) << "the save wrote a copy rather than linking the cache file";
        EXPECT_EQ(row.after, saved.st_mode & 07777);
        EXPECT_EQ(std::vector<std::string>{},
                  othersIn(world.folders.path(), {"saved.bin", "cache", "config"}));
        close(spool);
    }
}

// A save whose bytes are not the cache file's, or not all of it, or that
// goes to another file system, gets exactly the bytes written, from the
// cache where they matched it, and is never the cache file itself.
TEST_F(SaveLinkTest, ASaveThatStraysFromTheCacheFileGetsTheBytesWritten) {
    struct Row {
        const char* what;
        uint32_t changedAt;  // the offset of a changed byte, UINT32_MAX for none
        uint32_t readTo;
        std::string appended;
        bool linked;  // on the cache's file system
    };
    const Row rows[] = {
        {"every block the cache's", UINT32_MAX, UINT32_MAX, "", true},
        {"the first block differs", 17, UINT32_MAX, "", false},
        {"a block in the middle differs", 5 * kBlock + 99, UINT32_MAX, "", false},
        {"the last byte differs", kSize - 1, UINT32_MAX, "", false},
        {"only the first half written", UINT32_MAX, 5 * kBlock + 1000, "", false},
        {"more written after the cache's bytes", UINT32_MAX, UINT32_MAX, "tail", false},
    };
    CurlWorld world;
    const FinishedStream stream(world, url);
    ASSERT_FALSE(stream.cacheFile().empty());
    const fs::path other = otherFileSystem(world);
    if (other.empty()) std::printf("no other file system beside the cache's: the same one only\n");
    for (const fs::path& folder : {world.folders.path(), other}) {
        if (folder.empty()) continue;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " in " + folder.string());
            const fs::path destination = folder / "saved.bin";
            putOldFile(destination);
            SaveSteps steps;
            steps.change = [&](uint32_t at, std::string* block) {
                if (row.changedAt >= at && row.changedAt < at + block->size())
                    (*block)[row.changedAt - at] ^= 0x5a;
            };
            steps.readTo = row.readTo;
            steps.appended = row.appended;
            std::string expected =
                served.substr(0, std::min<size_t>(row.readTo, served.size())) + row.appended;
            if (row.changedAt != UINT32_MAX) expected[row.changedAt] ^= 0x5a;

            EXPECT_EQ("saved", saveThroughWriter(world, stream, destination, steps));
            EXPECT_TRUE(fileBytes(destination) == expected)
                << "the saved file differs from the bytes written";
            const bool linked = statOf(destination).st_ino == statOf(stream.cacheFile()).st_ino;
            EXPECT_EQ(row.linked && folder == world.folders.path(), linked);
            EXPECT_TRUE(fileBytes(stream.cacheFile()) == served) << "the cache file changed";
            EXPECT_EQ(std::vector<std::string>{}, othersIn(folder, {"saved.bin", "cache", "config"}));
        }
    }
}

// Two saves of one download are two files: the second is a copy, so that a
// change to one of them in place never shows in the other.
TEST_F(SaveLinkTest, TwoSavesOfOneDownloadAreTwoFiles) {
    CurlWorld world;
    const FinishedStream stream(world, url);
    ASSERT_FALSE(stream.cacheFile().empty());
    const fs::path first = world.folders / "first.bin";
    const fs::path second = world.folders / "second.bin";
    ASSERT_EQ("saved", saveThroughWriter(world, stream, first, {}));
    ASSERT_EQ("saved", saveThroughWriter(world, stream, second, {}));
    EXPECT_NE(statOf(first).st_ino, statOf(second).st_ino);
    {
        std::ofstream inPlace(first, std::ios::binary | std::ios::in | std::ios::out);
        inPlace.seekp(1000);
        inPlace << "changed";
    }
    EXPECT_TRUE(fileBytes(second) == served) << "a change to the first file shows in the second";
}

// A cache file that the cache lets go of keeps its bytes while the save
// holds it, and the save takes a copy; one whose bytes changed meanwhile
// fails the save, which leaves the old file: what matched it is nowhere
// else.
TEST_F(SaveLinkTest, ACacheFileEvictedOrChangedBeforeTheCommit) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& cacheFile)> act;
        uint32_t when;  // before the write at this offset, or before the close at kSize
        std::string outcome;
    };
    const auto evict = [](const fs::path& cacheFile) { fs::remove(cacheFile); };
    const auto truncate = [](const fs::path& cacheFile) { fs::resize_file(cacheFile, kBlock); };
    const auto overwrite = [](const fs::path& cacheFile) {
        // Later than the cache's last write by more than the clock's step.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int descriptor = open(cacheFile.c_str(), O_WRONLY | O_CLOEXEC);
        (void)!pwrite(descriptor, "x", 1, 100);
        close(descriptor);
    };
    const Row rows[] = {
        {"evicted before the close", evict, kSize, "saved"},
        {"evicted halfway", evict, 5 * kBlock, "saved"},
        {"truncated before the close", truncate, kSize, "close failed to write"},
        {"truncated halfway", truncate, 5 * kBlock, "write failed at " + std::to_string(5 * kBlock)},
        {"a byte overwritten before the close", overwrite, kSize, "close failed to write"},
        {"a byte of the matched part overwritten halfway", overwrite, 5 * kBlock, "close failed to write"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CurlWorld world;
        const FinishedStream stream(world, url);
        ASSERT_FALSE(stream.cacheFile().empty());
        const fs::path destination = world.folders / "saved.bin";
        putOldFile(destination);
        SaveSteps steps;
        steps.before = [&](uint32_t at) {
            if (at == row.when) row.act(stream.cacheFile());
        };
        EXPECT_EQ(row.outcome, saveThroughWriter(world, stream, destination, steps));
        const std::string left = fileBytes(destination);
        if (row.outcome == "saved")
            EXPECT_TRUE(left == served) << "the saved file differs from the served bytes";
        else EXPECT_EQ("old", left);
        EXPECT_EQ(std::vector<std::string>{},
                  othersIn(world.folders.path(), {"saved.bin", "cache", "config"}));
    }
}

// Runs saves in a child host, one after another, the module's kind and
// ones with a changed block taking turns, until the child is killed. Once
// its transfer has ended the child writes its host's folder to *ready: a
// killed child removes nothing, so the test does.
pid_t startSavingChild(const std::string& url, const fs::path& destination, int* ready) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child != 0) {
        close(channel[1]);
        *ready = channel[0];
        return child;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(channel[0]);
    CurlWorld world;
    const FinishedStream stream(world, url);
    const std::string folder = world.folders.path().string();
    (void)!write(channel[1], folder.data(), folder.size());
    SaveSteps changed;
    changed.change = [](uint32_t at, std::string* block) {
        if (at == 5 * kBlock) (*block)[0] ^= 0x5a;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (unsigned turn = 0; std::chrono::steady_clock::now() < until; ++turn)
        saveThroughWriter(world, stream, destination, turn % 2 == 0 ? SaveSteps{} : changed);
    _exit(0);
}

// A host killed at any moment of a save leaves the old file or the whole new
// one at the destination, never a part of either.
TEST_F(SaveLinkTest, AHostKilledDuringASaveLeavesTheOldFileOrAWholeNewOne) {
    std::string changed = served;
    changed[5 * kBlock] ^= 0x5a;
    const TempFolder place("vandrel-killed");
    const fs::path destination = place / "saved.bin";
    for (int delayMs : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms into the saves");
        putOldFile(destination);
        int ready = -1;
        const pid_t child = startSavingChild(url, destination, &ready);
        ASSERT_GT(child, 0);
        pollfd readable{ready, POLLIN, 0};
        char folder[4096];
        const ssize_t got = poll(&readable, 1, 30000) == 1 ? read(ready, folder, sizeof folder) : -1;
        const bool started = got > 0;
        close(ready);
        if (started) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        if (started) fs::remove_all(std::string(folder, static_cast<size_t>(got)));
        ASSERT_TRUE(started) << "the child's transfer did not end";
        const std::string left = fileBytes(destination);
        EXPECT_TRUE(left == "old" || left == served || left == changed)
            << "the destination holds " << left.size() << " bytes that are neither file";
    }
}

}  // namespace
}  // namespace vandrel::curl_test

#endif
