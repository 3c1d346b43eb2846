// What a browser program started by gotoNetPage gets of a host in the middle
// of its work: a transfer still running with its cache file, one aborted,
// a text and a download finished over a connection libcurl keeps. The
// program is tests/programs/listing_browser, which writes down the
// descriptors it was started with: only standard input, output and error.
// And every descriptor the host opened closes on exec by itself, so another
// program the process starts, by whatever road, inherits none either. The
// same for vandrel-run, seen from outside while it runs.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>

#include <set>

#include "loopback/file_server.h"
#include "loopback/reply_server.h"
#include "support/curl_world.h"
#include "support/vandrel_run_tool.h"

namespace vandrel::curl_test {
namespace {

constexpr uint32_t kKiB = 1024;

struct Descriptor {
    int number;
    std::string target;  // what /proc says it is
    bool closesOnExec;
};

std::string targetOf(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? "?" : target.string();
}

// The descriptors open in this process now; the listing's own is left out.
std::vector<Descriptor> ownDescriptors() {
    std::vector<Descriptor> open;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return open;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int number = std::stoi(entry->d_name);
        const int flags = fcntl(number, F_GETFD);
        if (number == dirfd(folder) || flags < 0) continue;
        open.push_back(
            {number, targetOf(fs::path("/proc/self/fd") / entry->d_name), (flags & FD_CLOEXEC) != 0});
    }
    closedir(folder);
    return open;
}

// The descriptors of another process of this user: /proc's fdinfo shows
// O_CLOEXEC among the flags.
std::vector<Descriptor> descriptorsOf(pid_t pid) {
    std::vector<Descriptor> open;
    const fs::path folder = fs::path("/proc") / std::to_string(pid);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder / "fdinfo", error)) {
        std::istringstream info(fileBytes(entry.path()));
        std::string field, flags;
        while (info >> field >> flags && field != "flags:") {}
        if (field != "flags:") continue;  // closed meanwhile
        open.push_back({std::stoi(entry.path().filename().string()),
                        targetOf(folder / "fd" / entry.path().filename()),
                        (std::stoul(flags, nullptr, 8) & O_CLOEXEC) != 0});
    }
    return open;
}

// The numbers from 3 up that a started program would inherit.
std::set<int> inheritable(const std::vector<Descriptor>& open) {
    std::set<int> numbers;
    for (const Descriptor& descriptor : open)
        if (descriptor.number > 2 && !descriptor.closesOnExec) numbers.insert(descriptor.number);
    return numbers;
}

// Fails for each descriptor from 3 up that does not close on exec, but for
// those numbered in skipped.
void expectAllCloseOnExec(const std::vector<Descriptor>& open, const std::set<int>& skipped,
                          const char* whose) {
    for (const Descriptor& descriptor : open) {
        if (descriptor.number <= 2 || skipped.count(descriptor.number) != 0) continue;
        EXPECT_TRUE(descriptor.closesOnExec)
            << descriptor.number << " " << descriptor.target << " of " << whose << " would be inherited";
    }
}

// Waits (at most ten seconds) for a file to appear; false when it did not.
bool awaitFile(const fs::path& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::set<int> listedNumbers(const std::string& listing) {
    std::set<int> numbers;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) numbers.insert(std::stoi(line));
    return numbers;
}

class ChildDescriptorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What this test program was itself started with is not the host's.
        before = inheritable(ownDescriptors());
        world = std::make_unique<CurlWorld>();
        ASSERT_TRUE(world->real);
        fs::path www = world->folders.folder("www");
        writeFile(www / "page.txt", std::string(64 * kKiB, 'p'));
        std::string error;
        files = loopback::FileServer::start(world->folders.path().string(), &error);
        ASSERT_TRUE(files) << error;
        ASSERT_NE(stalling.port(), 0);
    }
    void TearDown() override {
        if (world) world->finish();
        unsetenv("VANDREL_FD_RECORD");
    }

    // Until the host has bytes of the URL's transfer; false after ten seconds.
    bool awaitBytes(const std::string& url) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (world->real->backend().latestStatusOf(url).value_or(host::UrlTransferStatus{}).bytesSoFar ==
               0) {
            if (std::chrono::steady_clock::now() > until) return false;
            world->idleFor(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The host at work: a transfer running with its cache file, one aborted
    // halfway, a text and a download finished.
    void runScenario() {
        const std::string running = stalling.url("running");
        ASSERT_GT(world->start("getNetText", {running}), 0);
        ASSERT_TRUE(awaitBytes(running));

        const std::string aborted = stalling.url("aborted");
        ASSERT_GT(
            world->start("downloadNetThing", {aborted, (world->folders.path() / "aborted.bin").string()}), 0);
        ASSERT_TRUE(awaitBytes(aborted));
        ASSERT_EQ(kOk, world->call("netAbort", {aborted}).code);

        const int32_t text = world->start("getNetText", {files->url("page.txt")});
        ASSERT_TRUE(world->runUntilDone(text));
        ASSERT_EQ(Datum("OK"), world->query("netError", text));
        const fs::path saved = world->folders.path() / "saved.txt";
        const int32_t download = world->start("downloadNetThing", {files->url("page.txt"), saved.string()});
        ASSERT_TRUE(world->runUntilDone(download));
        ASSERT_EQ(Datum("OK"), world->query("netError", download));

        ASSERT_EQ(1u, world->real->backend().runningCount()) << "the first transfer is to be still running";
        ASSERT_GE(world->spoolFiles(), 1u) << "the running transfer is to hold a cache file";
    }

    std::set<int> before;
    std::unique_ptr<CurlWorld> world;
    // Sends part of a larger reply, then holds the connection open.
    loopback::ReplyServer stalling{loopback::HttpReply{.size = 4096 * kKiB, .stallAfter = 256 * kKiB}};
    std::unique_ptr<loopback::FileServer> files;
};

TEST_F(ChildDescriptorsTest, BrowserStartedMidRunHoldsOnlyTheStandardThree) {
    ASSERT_NO_FATAL_FAILURE(runScenario());
    // One that another library of the host's process opened the old way.
    const int plain = open("/dev/null", O_RDONLY);
    ASSERT_GT(plain, 2);
    const fs::path record = world->folders.path() / "descriptors";
    ASSERT_EQ(0, setenv("VANDREL_FD_RECORD", record.c_str(), 1));
    world->real->preferences().setBrowser(VANDREL_LISTING_BROWSER, 1);

    const CallResult opened = world->call("gotoNetPage", {files->url("page.txt")});
    close(plain);
    ASSERT_EQ(kOk, opened.code);
    ASSERT_EQ(Datum(1), opened.result) << "the browser did not start";
    ASSERT_TRUE(awaitFile(record)) << "the browser wrote no list";
    const std::string listing = fileBytes(record);
    EXPECT_EQ((std::set<int>{0, 1, 2}), listedNumbers(listing)) << "the browser was started with\n"
                                                                << listing;
}

TEST_F(ChildDescriptorsTest, EveryDescriptorTheHostOpenedClosesOnExec) {
    ASSERT_NO_FATAL_FAILURE(runScenario());
    expectAllCloseOnExec(ownDescriptors(), before, "the host");
}

// vandrel-run, started as a person starts it, with a trace file and a
// transfer running, opens the page; while it waits on, its own descriptors
// are looked at from here, then it is ended as a person ends it.
TEST(ToolChildDescriptorsTest, BrowserStartedByTheToolHoldsOnlyTheStandardThree) {
    if (!vandrel_run_test::toolBuilt()) GTEST_SKIP() << vandrel_run_test::toolPath() << " is not built";
    const std::set<int> inherited = inheritable(ownDescriptors());  // what the tool gets from this program
    ServedFolder folder;
    loopback::ReplyServer stalling{loopback::HttpReply{.size = 4096 * kKiB, .stallAfter = 256 * kKiB}};
    ASSERT_NE(stalling.port(), 0);
    const fs::path config = folder.folder("config"), record = folder.path() / "descriptors";
    const fs::path trace = folder.path() / "trace", script = folder.path() / "page.vr";
    writeFile(config / "preferences",
              std::string("browser.path ") + VANDREL_LISTING_BROWSER + "\nbrowser.enabled 1\n");
    writeFile(script, "running = getNetText(\"" + stalling.url("running") + "\")\nsleep 300\n" +
                          "gotoNetPage(\"" + stalling.url("page") + "\")\nsleep 30000\n");

    const std::string program = vandrel_run_test::toolPath();
    std::vector<std::string> arguments = {program,
                                          "--config",
                                          config.string(),
                                          "--cache",
                                          (folder.path() / "cache").string(),
                                          "--no-save",
                                          "--trace=" + trace.string(),
                                          script.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(0, setenv("VANDREL_FD_RECORD", record.c_str(), 1));
    pid_t tool = -1;
    const int spawned = posix_spawn(&tool, program.c_str(), &actions, nullptr, argv.data(), environ);
    unsetenv("VANDREL_FD_RECORD");
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(0, spawned);

    const bool listed = awaitFile(record);
    const std::vector<Descriptor> held = descriptorsOf(tool);
    kill(tool, SIGTERM);
    int status = 0;
    ASSERT_EQ(tool, waitpid(tool, &status, 0));
    ASSERT_TRUE(listed) << "the browser wrote no list";
    const std::string listing = fileBytes(record);
    EXPECT_EQ((std::set<int>{0, 1, 2}), listedNumbers(listing)) << "the browser was started with\n"
                                                                << listing;
    expectAllCloseOnExec(held, inherited, "vandrel-run");
    const bool traceHeld = std::any_of(held.begin(), held.end(),
                                       [&](const Descriptor& open) { return open.target == trace.string(); });
    EXPECT_TRUE(traceHeld) << "vandrel-run was looked at after it let its trace go";
}

}  // namespace
}  // namespace vandrel::curl_test

#endif
