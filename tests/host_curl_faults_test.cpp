// The real host where the machine fights back: a full disk, a file size
// limit, a FIFO where a file should be, the cache folder removed, a reply
// that never ends. Every transfer ends with its code, the host goes on, and
// nothing saved before is lost.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <atomic>
#include <map>

#include "loopback/reply_server.h"
#include "support/curl_world.h"
#include "support/in_child.h"

namespace vandrel::curl_test {
namespace {

// Spoils the file system under a running host and checks that each transfer still ends, with the
// right error where one is due, and that files saved earlier survive. Small scope classes create a
// condition and undo it in their destructors, so the host can be tried again afterwards. Most
// tests fetch local files through the URLs built here, which need no server; only the endless
// reply uses the echo server. The usual path is start, runUntilDone, netError, and then the bytes
// on disk.
std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }

// The file names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the lists could not be compared without this.
    std::sort(names.begin(), names.end());
    return names;
}

// Lowers this process's file size limit for the length of a scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lowered = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges. A write past the limit also raises SIGXFSZ, whose
        // default action ends the process, so the process must ignore or handle that signal for
        // the write to fail with an error instead.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

TEST(HostCurlFaults, AFileSizeLimitFailsTheTransferAndTheHostGoesOn) {
    CurlWorld world;
    const fs::path source = world.folders / "large.bin";
    writeFile(source, std::string(3 << 20, 'L'));
    const fs::path destination = world.folders / "kept.bin";
    writeFile(destination, "saved before");
    {
        FileSizeLimit limit(1 << 20);
        const int32_t text = world.start("getNetText", {fileUrl(source)});
        const int32_t download = world.start("downloadNetThing", {fileUrl(source), destination.string()});
        ASSERT_TRUE(world.runUntilDone(text, 20));
        ASSERT_TRUE(world.runUntilDone(download, 20));
        EXPECT_EQ(shownAs(host::kNetCacheWriteFailed), world.query("netError", text));
        EXPECT_EQ(shownAs(host::kNetCacheWriteFailed), world.query("netError", download));
    }
    EXPECT_EQ("saved before", fileBytes(destination));
    EXPECT_EQ((std::vector<std::string>{"cache", "config", "kept.bin", "large.bin"}),
              namesIn(world.folders.path()));
    // The host is still there and works.
    const fs::path small = world.folders / "small.txt";
    writeFile(small, "after");
    const int32_t again = world.start("getNetText", {fileUrl(small)});
    ASSERT_TRUE(world.runUntilDone(again, 10));
    EXPECT_EQ("after", world.text(again));
    world.finish();
    EXPECT_TRUE(host::auditClean(world.host()));
}

// A tmpfs of 1 MB, mounted for the test (which needs root for it).
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        // The mount point must exist first. The mount itself can be refused even to root, as in
        // many containers, so its result decides too.
        mounted_ = geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk() {
        // A detached unmount works even while a file on the disk is still open; a plain one would
        // fail as busy.
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(HostCurlFaults, AFullDiskLeavesTheOldDestinationWhole) {
    CurlWorld world;
    SmallDisk disk(world.folders / "small");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    const fs::path source = world.folders / "large.bin";
    writeFile(source, std::string(3 << 20, 'L'));
    const fs::path destination = world.folders / "small/kept.bin";
    writeFile(destination, "saved before");
    const int32_t download = world.start("downloadNetThing", {fileUrl(source), destination.string()});
    ASSERT_TRUE(world.runUntilDone(download, 20));
    // The cache was fine: the code names the destination.
    EXPECT_EQ(shownAs(host::kNetDestinationWriteFailed), world.query("netError", download));
    EXPECT_EQ("saved before", fileBytes(destination));
    EXPECT_EQ((std::vector<std::string>{"kept.bin"}), namesIn(world.folders / "small"))
        << "no temporary file left";

    // A download that fits replaces the file whole.
    writeFile(source, "new content");
    const int32_t fits = world.start("downloadNetThing", {fileUrl(source), destination.string()});
    ASSERT_TRUE(world.runUntilDone(fits, 20));
    EXPECT_EQ(Datum("OK"), world.query("netError", fits));
    EXPECT_EQ("new content", fileBytes(destination));
    world.finish();
    EXPECT_TRUE(host::auditClean(world.host()));
}

// Opens the FIFO for writing, without waiting, again and again until the
// time is up or it is told to stop: a host blocked opening it for reading
// would be set free after the time, and the test sees how long it took.
class FifoRescuer {
public:
    // The path is captured by value, so the thread does not depend on the caller's object.
    FifoRescuer(const fs::path& fifo, std::chrono::seconds after)
        : thread_([this, fifo, after] {
              const auto until = std::chrono::steady_clock::now() + after;
              // Waits in short steps, so a destructor that runs early is not held up for the full
              // time.
              while (!stop_ && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              while (!stop_) {
                  // Without a reader this open fails at once, so it succeeds only when someone has
                  // the FIFO open for reading, and that frees a reader blocked in open.
                  const int descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  if (descriptor >= 0) close(descriptor);
                  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // frees a blocked writer
                  if (reader >= 0) close(reader);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~FifoRescuer() {
        // Must precede the join, or the thread would loop on and the join would not return.
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before the thread, which starts in the initializer list and reads this flag right
    // away.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(HostCurlFaults, AFifoNeverBlocksTheHost) {
    CurlWorld world;
    const fs::path fifo = world.folders / "fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const fs::path source = world.folders / "source.txt";
    writeFile(source, "bytes");
    FifoRescuer rescuer(fifo, std::chrono::seconds(3));
    const auto started = std::chrono::steady_clock::now();
    const int32_t text = world.start("getNetText", {fileUrl(fifo)});
    ASSERT_TRUE(world.runUntilDone(text, 10));
    EXPECT_EQ(shownAs(host::kNetFileNotFound), world.query("netError", text));
    const int32_t download = world.start("downloadNetThing", {fileUrl(source), fifo.string()});
    ASSERT_TRUE(world.runUntilDone(download, 10));
    EXPECT_EQ(shownAs(host::kNetDestinationNotFile), world.query("netError", download));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(fs::is_fifo(fifo));
    world.finish();
    EXPECT_TRUE(host::auditClean(world.host()));
}

// Holds every descriptor the process may still open while it lives, but
// the spare ones; take() takes the spare ones too.
class DescriptorsUsedUp {
public:
    explicit DescriptorsUsedUp(size_t spare) {
        take();
        for (; spare > 0 && !held_.empty(); --spare) {
            close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorsUsedUp() {
        for (int descriptor : held_) close(descriptor);
    }
    void take() {
        for (int descriptor; (descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(descriptor);
    }

private:
    std::vector<int> held_;
};

// Whatever the descriptor was for, a host that has none left says so, and
// works again once it has. Each row runs in a child of its own, which no
// thread shares: a sanitizer's allocator may be held by another thread at
// the fork, and stay held in the child.
TEST(HostCurlFaults, RunningOutOfDescriptorsIsToldAsSuchAndTheHostGoesOn) {
    // Nothing listens there: refused, unless there is no socket to try with.
    const std::string refused = "http://127.0.0.1:" + std::to_string(freePort()) + "/x";
    struct Row {
        const char* what;  // that finds no descriptor
        bool download;     // else a text
        bool toRefused;    // else a file: URL
        size_t spare;
        const char* takenAt;  // the host call after which the spare ones are taken too
        Datum before;         // with descriptors to spare
    };
    const Row rows[] = {
        {"the cache file", false, false, 0, nullptr, Datum("OK")},
        {"the socket", false, true, 1, nullptr, shownAs(host::kNetConnectionRefused)},
        {"a file: URL's file", false, false, 1, nullptr, Datum("OK")},
        {"the destination's file", true, false, 2, "FileStream.prepareFile", Datum("OK")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string outcome = outcomeInChild(
            [&] {
                // Few descriptors, so that they are soon all taken.
                const rlimit few{256, 256};
                setrlimit(RLIMIT_NOFILE, &few);
                const auto prepare = [&](CurlWorld& world) {
                    writeFile(world.folders / "source.txt", std::string(1000, 'x'));
                };
                // netError of the row's transfer.
                const auto play = [&](CurlWorld& world) {
                    const std::string url = row.toRefused ? refused : fileUrl(world.folders / "source.txt");
                    const std::string copy = (world.folders / "copy.txt").string();
                    const int32_t id = row.download ? world.start("downloadNetThing", {url, copy})
                                                    : world.start("getNetText", {url});
                    return world.runUntilDone(id, 10) ? host::literal(world.query("netError", id))
                                                      : "not done";
                };
                // Once in a host of its own first, gone before the next: a
                // sanitizer that checks an object's type needs a descriptor
                // the first time it meets the type.
                std::string outcome;
                {
                    CurlWorld first;
                    prepare(first);
                    outcome = play(first) + ", then ";
                }
                CurlWorld world;
                prepare(world);
                {
                    DescriptorsUsedUp used(row.spare);
                    if (row.takenAt) world.host().probe().deliverOn(row.takenAt, 1, [&] { used.take(); });
                    outcome += play(world) + ", then ";
                }
                const int32_t again = world.start("getNetText", {fileUrl(world.folders / "source.txt")});
                if (!world.runUntilDone(again, 10)) return outcome + "not done";
                return outcome + host::literal(world.query("netError", again)) + " " +
                       std::to_string(world.text(again).size());
            },
            30);
        EXPECT_EQ(host::literal(row.before) + ", then " + host::literal(shownAs(host::kNetOutOfDescriptors)) +
                      ", then \"OK\" 1000",
                  outcome);
    }
}

// libcurl reads a file: URL whole inside one tick; the backend reads it a
// few MB a tick, so the host's other work goes on meanwhile.
TEST(HostCurlFaults, ALargeFileIsReadWithoutStallingATick) {
    CurlWorld world;
    const fs::path source = world.folders / "sparse.bin";
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is resized.
        std::ofstream(source, std::ios::binary).put('x');
        fs::resize_file(source, 128u << 20);  // sparse: read fast, no disk used
    }
    const int32_t id = world.start("preloadNetThing", {fileUrl(source)});
    ASSERT_GT(id, 0);
    std::chrono::duration<double, std::milli> worst{0};
    int ticks = 0;
    while (!world.done(id) && ticks < 10000) {
        const auto before = std::chrono::steady_clock::now();
        world.real->idle();
        // Times each idle call by itself, since an average would hide one long stall.
        worst = std::max<std::chrono::duration<double, std::milli>>(
            worst, std::chrono::steady_clock::now() - before);
        ++ticks;
    }
    EXPECT_EQ(Datum("OK"), world.query("netError", id));
    // 128 MB in 11 ticks is still nearly 12 MB a tick, so a backend that reads a few MB at a time
    // passes easily.
    EXPECT_GT(ticks, 10) << "the file came in a few ticks";
    EXPECT_LT(worst.count(), 250.0) << "the slowest tick";
}

TEST(HostCurlFaults, ACacheFolderRemovedWhileRunningIsMadeAgain) {
    CurlWorld world;
    const fs::path source = world.folders / "source.txt";
    writeFile(source, "still here");
    // The first round removes the folder before any transfer, the second after one has used it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(world.folders / "cache");
        const int32_t text = world.start("getNetText", {fileUrl(source)});
        ASSERT_TRUE(world.runUntilDone(text, 10));
        EXPECT_EQ(Datum("OK"), world.query("netError", text));
        EXPECT_EQ("still here", world.text(text));
    }
    EXPECT_TRUE(fs::is_directory(world.folders / "cache"));
}

// The names and bytes of the files in a folder.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = fileBytes(entry.path());
    return files;
}

// The spool files live in the folder the host holds: a cache folder swapped
// for a symbolic link while transfers run leads nothing of theirs into the
// link's target, where files of the same names stand.
TEST(HostCurlFaults, ACacheFolderSwappedForALinkLeadsNothingElsewhere) {
    loopback::ReplyServer server(loopback::HttpReply{.size = 100000, .pieces = 10, .pauseMs = 50});
    ASSERT_NE(0, server.port());
    struct Row {
        const char* what;
        bool renamed;  // else removed
        Datum later;   // a transfer started after the swap
    };
    const Row rows[] = {
        // The folder held lives on under its new name and takes new files.
        {"renamed away", true, Datum("OK")},
        // The folder is gone, and a link in its place is not followed.
        {"removed", false, shownAs(host::kNetCacheWriteFailed)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CurlWorld world;
        const fs::path cache = world.folders / "cache";
        const fs::path elsewhere = world.folders.folder("elsewhere");
        const std::vector<int32_t> running = {
            world.start("getNetText", {server.url("a")}), world.start("getNetText", {server.url("b")}),
            world.start("downloadNetThing", {server.url("c"), (world.folders / "copy.bin").string()})};
        std::map<std::string, std::string> decoys = {{"spool-AAAAAA", "no transfer's"}};
        for (const auto& [name, bytes] : filesIn(cache)) decoys[name] = "a decoy named " + name;
        ASSERT_EQ(running.size() + 1, decoys.size()) << "a spool file for each transfer";
        for (const auto& [name, bytes] : decoys) writeFile(elsewhere / name, bytes);

        const fs::path renamed = world.folders / "cache.old";
        if (row.renamed) fs::rename(cache, renamed);
        else fs::remove_all(cache);
        fs::create_directory_symlink(elsewhere, cache);

        const int32_t later = world.start("getNetText", {server.url("d")});
        for (int32_t id : running) {
            ASSERT_TRUE(world.runUntilDone(id, 20));
            EXPECT_EQ(Datum("OK"), world.query("netError", id));
        }
        EXPECT_EQ(100000u, world.text(running[0]).size());
        EXPECT_EQ(100000u, fs::file_size(world.folders / "copy.bin"));
        ASSERT_TRUE(world.runUntilDone(later, 20));
        EXPECT_EQ(row.later, world.query("netError", later));
        EXPECT_EQ(kOk, world.call("clearCache").code);
        world.finish();

        EXPECT_EQ(decoys, filesIn(elsewhere));
        if (row.renamed) {
            EXPECT_EQ(std::vector<std::string>{}, namesIn(renamed)) << "spool files left";
        }
        EXPECT_TRUE(host::auditClean(world.host()));
    }
}

TEST(HostCurlFaults, ADriveLetterNameIsAPlainNameInTheHostFolder) {
    CurlWorld world;
    const fs::path folder = world.folders.folder("app");
    world.host().appInfo().set(kAppInfoFolder, folder.string());
    const fs::path source = world.folders / "source.txt";
    writeFile(source, "lettered");
    const fs::path stray = fs::current_path() / "C:lettered.txt";
    const int32_t download = world.start("downloadNetThing", {fileUrl(source), "C:lettered.txt"});
    ASSERT_TRUE(world.runUntilDone(download, 10));
    EXPECT_EQ(Datum("OK"), world.query("netError", download));
    EXPECT_EQ("lettered", fileBytes(folder / "C:lettered.txt"));
    EXPECT_FALSE(fs::exists(stray)) << "written to the working folder";
    fs::remove(stray);
}

TEST(HostCurlFaults, AnEndlessTextStopsAtTheTextLimitAndDownloadsDoNot) {
    ServedFolder served;
    EchoServer server(served);
    if (python().empty() || !server.ready()) GTEST_SKIP() << "python3 not installed";
    CurlWorld world;
    // Set to 1 MB before the start. The reply has no end of its own, so this limit is what
    // finishes the transfer.
    world.real->preferences().setTextLimitBytes(1 << 20);
    const int32_t text = world.start("getNetText", {server.url("/endless")});
    ASSERT_TRUE(world.runUntilDone(text, 30));
    EXPECT_EQ(shownAs(host::kNetTextTooLarge), world.query("netError", text));

    const fs::path source = world.folders / "large.bin";
    // Three times the text limit, which is still in force, so the whole file arriving shows that
    // downloads are not measured by it.
    writeFile(source, std::string(3 << 20, 'D'));
    const fs::path destination = world.folders / "copy.bin";
    const int32_t download = world.start("downloadNetThing", {fileUrl(source), destination.string()});
    ASSERT_TRUE(world.runUntilDone(download, 20));
    EXPECT_EQ(Datum("OK"), world.query("netError", download));
    EXPECT_EQ(fs::file_size(destination), 3u << 20);
    world.finish();
    EXPECT_TRUE(host::auditClean(world.host()));
}

TEST(HostCurlFaults, TheTextLimitIsKeptInThePreferencesFile) {
    ServedFolder folder;
    fs::create_directories(folder / "config");
    writeFile(folder / "config/preferences", "text.limit 4096\n");
    host::RealHostOptions options;
    options.configFolder = (folder / "config").string();
    options.cacheFolder = (folder / "cache").string();
    std::string error;
    std::unique_ptr<host::RealHost> real = host::RealHost::create(options, &error);
    ASSERT_TRUE(real) << error;
    EXPECT_EQ(4096, real->preferences().textLimitBytes());
    real->preferences().setTextLimitBytes(8192);
    real->idle();
    EXPECT_NE(std::string::npos, fileBytes(folder / "config/preferences").find("text.limit 8192\n"));
}

}  // namespace
}  // namespace vandrel::curl_test

#endif
