// A stand-alone gotoNetPage really starting the browser program: the URL
// reaches it as its one argument, byte for byte, and no shell ever reads it.
//
// The browser here is this test program itself. Started with
// VANDREL_ARGV_RECORD in its environment, it writes its arguments into that
// file, NUL after each, before any test runs, and exits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/browser_scene.h"
#include "platform/launch_stand_in.h"

namespace {

// Runs when the program starts: as the recording browser, it never reaches main.
const bool kRecordedAsBrowser = [] {
    const char* record = std::getenv("VANDREL_ARGV_RECORD");
    if (record == nullptr) return false;
    std::ifstream arguments("/proc/self/cmdline", std::ios::binary);
    std::stringstream bytes;
    bytes << arguments.rdbuf();
    const std::string partial = std::string(record) + ".part";
    {
        std::ofstream out(partial, std::ios::binary);
        out << bytes.str();
    }
    std::rename(partial.c_str(), record);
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
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!exists(record) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return splitAtNul(bytes.str());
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
    preferences().setBrowser("/bin/true", 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(call(kGotoNetPage, {"http://a.example/"}).result, Datum(1));
    // The browsers end at once; give them a moment to have ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
