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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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
    // Waits for the started browser and reads what it recorded.
    std::vector<std::string> recordedArguments() {
        const pid_t process = platform::lastLaunchedProcess();
        if (process <= 0) return {};
        int status = 0;
        if (waitpid(process, &status, 0) != process || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return {};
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

}  // namespace
}  // namespace vandrel::testing
