// A stand-alone gotoNetPage really starting the browser program: the URL
// reaches it as its one argument, byte for byte, and no shell ever reads it.
//
// The browser here is this test program itself. Started with
// VANDREL_ARGV_RECORD in its environment, it writes its arguments into that
// file, NUL after each, before any test runs, and exits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/browser_scene.h"
#include "support/files.h"
#include "support/in_child.h"
#include "platform/launch_stand_in.h"

namespace {

// Puts bytes at path whole: written beside it, then renamed into place.
void putWhole(const std::string& path, const std::string& bytes) {
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary);
        out << bytes;
    }
    std::rename(partial.c_str(), path.c_str());
}

// Runs when the program starts: as the recording browser, it never reaches
// main. With VANDREL_PID_RECORDS it only leaves a file named by its process
// ID in that folder, so a test can wait for its end.
const bool kRecordedAsBrowser = [] {
    if (const char* folder = std::getenv("VANDREL_PID_RECORDS")) {
        putWhole(std::string(folder) + "/" + std::to_string(getpid()), "");
        std::_Exit(0);
    }
    const char* record = std::getenv("VANDREL_ARGV_RECORD");
    if (record == nullptr) return false;
    std::ifstream arguments("/proc/self/cmdline", std::ios::binary);
    std::stringstream bytes;
    bytes << arguments.rdbuf();
    putWhole(record, bytes.str());
    std::_Exit(0);
}();

std::string selfPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    return std::string(path, static_cast<size_t>(length));
}

std::vector<std::string> splitAtNul(const std::string& bytes) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\0', start);
        parts.push_back(bytes.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The names in folder but for the partial files being written.
std::vector<std::string> wholeFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".part")) names.push_back(name);
    }
    return names;
}

// Waits until done() holds, woken by each file renamed into folder; false
// when ten seconds pass first.
bool awaitRenamesInto(const std::string& folder, const std::function<bool()>& done) {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO) < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool reached = false;
    while (!(reached = done())) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd ready{watch, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        alignas(inotify_event) char events[4096];
        (void)!read(watch, events, sizeof events);
    }
    close(watch);
    return reached;
}

// Waits for the process to end; false when ten seconds pass first. A process
// already gone has ended.
bool awaitEnd(pid_t pid) {
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0) return errno == ESRCH;
    pollfd ended{handle, POLLIN, 0};
    const bool done = poll(&ended, 1, 10000) == 1;
    close(handle);
    return done;
}

// A kernel without the system calls named (close_range before Linux 5.9),
// played in this process from now on, and in the programs it starts: a
// seccomp filter answers ENOSYS to each. False where no filter can be set.
bool refuseSystemCalls(const std::vector<long>& calls) {
    std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (long call : calls) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           syscall(SYS_close_range, 3u, 3u, 0u) < 0 && errno == ENOSYS;
}

}  // namespace

namespace vandrel::testing {
namespace {

class LaunchTest : public BrowserTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vandrel-launch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        record = folder + "/argv";
        ASSERT_EQ(setenv("VANDREL_ARGV_RECORD", record.c_str(), 1), 0);
    }
    void TearDown() override {
        unsetenv("VANDREL_ARGV_RECORD");
        std::filesystem::remove_all(folder);
        BrowserTest::TearDown();
    }
    // Waits (at most ten seconds) for the started browser's record and reads it.
    std::vector<std::string> recordedArguments() {
        awaitRenamesInto(folder, [&] { return exists(record); });
        return splitAtNul(vandrel::fileBytes(record));
    }
    std::string folder;
    std::string record;
};

TEST_F(LaunchTest, UrlReachesTheProgramAsOneUnchangedArgument) {
    (void)kRecordedAsBrowser;
    const std::string browser = selfPath();
    ASSERT_FALSE(browser.empty());
    preferences().setBrowser(browser, 1);
    // Each of these would run a command if a shell read the line.
    const std::string url = "http://a.example/x?q=\"two words\";touch " + folder + "/semicolon;" +
                            "&c=$(touch " + folder + "/substituted)&d=`touch " + folder + "/backquoted`" +
                            " | touch " + folder + "/piped & touch " + folder + "/background'\\";

    CallResult r = call(kGotoNetPage, {url});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(1));
    const std::vector<std::string> arguments = recordedArguments();
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], browser);
    EXPECT_EQ(arguments[1], url);
    for (const char* name : {"semicolon", "substituted", "backquoted", "piped", "background"})
        EXPECT_FALSE(exists(folder + "/" + name)) << name << " was created: something else ran";
}

TEST_F(LaunchTest, ProgramThatCannotStartAnswersZero) {
    preferences().setBrowser(folder + "/no-such-browser", 1);
    CallResult r = call(kGotoNetPage, {"http://a.example/"});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(0));
}

// On an older kernel the program still gets only the standard three: the
// launch walks the descriptors /proc lists, or without a listing every
// number up to the limit. Played in a child of this test, which holds
// descriptors opened the old way at numbers of one to three digits (and its
// pipe to the test).
TEST_F(LaunchTest, OnAnOlderKernelTheProgramStillGetsOnlyTheStandardThree) {
    struct Row {
        const char* kernel;
        std::vector<long> refused;
    };
    const Row rows[] = {
        {"without close_range", {SYS_close_range}},
        {"without close_range, with no /proc listing", {SYS_close_range, SYS_getdents64}},
    };
    preferences().setBrowser(VANDREL_LISTING_BROWSER, 1);
    ASSERT_EQ(0, setenv("VANDREL_FD_RECORD", record.c_str(), 1));
    for (const Row& row : rows) {
        std::filesystem::remove(record);
        const std::string listing = outcomeInChild([&]() -> std::string {
            const int plain = open("/dev/null", O_RDONLY);
            for (int number : {19, 100, 255})
                if (fcntl(plain, F_DUPFD, number) != number) return "no descriptor " + std::to_string(number);
            if (!refuseSystemCalls(row.refused)) return "no seccomp";
            if (call(kGotoNetPage, {"http://a.example/"}).result != Datum(1)) return "not started";
            if (!awaitRenamesInto(folder, [&] { return exists(record); })) return "no list";
            return vandrel::fileBytes(record);
        });
        if (listing == "no seccomp") GTEST_SKIP() << "no seccomp filter can be set here";
        std::vector<std::string> numbers;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) numbers.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ((std::vector<std::string>{"0", "1", "2"}), numbers)
            << row.kernel << ": the browser was started with\n"
            << listing;
    }
    unsetenv("VANDREL_FD_RECORD");
}

// This process's children that have ended and wait to be reaped.
int zombieChildren() {
    int zombies = 0;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return -1;
    const std::string self = std::to_string(getpid());
    while (dirent* entry = readdir(processes)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold blanks, so read after its ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (state == "Z" && parent == self) ++zombies;
    }
    closedir(processes);
    return zombies;
}

TEST_F(LaunchTest, StartedBrowsersLeaveNoZombies) {
    const std::string browser = selfPath();
    ASSERT_FALSE(browser.empty());
    const std::string started = folder + "/started";
    std::filesystem::create_directories(started);
    ASSERT_EQ(setenv("VANDREL_PID_RECORDS", started.c_str(), 1), 0);
    preferences().setBrowser(browser, 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(call(kGotoNetPage, {"http://a.example/"}).result, Datum(1));
    unsetenv("VANDREL_PID_RECORDS");
    // Each browser names itself, then ends: count zombies once all have ended.
    ASSERT_TRUE(awaitRenamesInto(started, [&] { return wholeFilesIn(started).size() == 20; }));
    for (const std::string& pid : wholeFilesIn(started)) EXPECT_TRUE(awaitEnd(std::stoi(pid))) << pid;
    EXPECT_EQ(zombieChildren(), 0);
}

// A browser named without a slash is found in PATH's folders, never in the
// working folder.
TEST_F(LaunchTest, ABareNameIsLookedUpInPathOnly) {
    const std::string browser = selfPath();
    ASSERT_FALSE(browser.empty());
    const std::string bin = folder + "/bin", work = folder + "/work";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(work);
    std::filesystem::copy_file(browser, bin + "/recorder");
    std::filesystem::copy_file(browser, work + "/planted");
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const std::filesystem::path oldFolder = std::filesystem::current_path();
    std::filesystem::current_path(work);
    setenv("PATH", ("relative:" + bin).c_str(), 1);

    preferences().setBrowser("planted", 1);
    EXPECT_EQ(call(kGotoNetPage, {"http://a.example/planted"}).result, Datum(0));
    preferences().setBrowser("recorder", 1);
    EXPECT_EQ(call(kGotoNetPage, {"http://a.example/found"}).result, Datum(1));
    const std::vector<std::string> arguments = recordedArguments();

    setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::current_path(oldFolder);
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], "recorder");
    EXPECT_EQ(arguments[1], "http://a.example/found");
}

}  // namespace
}  // namespace vandrel::testing
