// vandrel-run as a build without libcurl and libedit makes it, run as a
// person runs it: its streams read file URLs from the disk and fail as the
// real host's do, its preferences live for the run alone, and its prompt
// reads plain lines.
#if !defined(_WIN32) && defined(VANDREL_RUN_PLAIN)
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/vandrel_run_tool.h"

namespace vandrel_run_test {
namespace {

class PlainTool : public VandrelRunTest {
protected:
    void SetUp() override {
        VandrelRunTest::SetUp();
        if (access(VANDREL_RUN_PLAIN, X_OK) != 0) GTEST_SKIP() << VANDREL_RUN_PLAIN " is not built";
    }
    ToolRun plain(std::vector<std::string> arguments) {
        return runTool(isolated(folder, std::move(arguments)), "", "", VANDREL_RUN_PLAIN);
    }
    std::string path(const std::string& name) const { return folder.string() + "/" + name; }
};

// Bytes of every value, long enough to be read in several pieces.
std::string binaryBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Each transfer's text or failure: what the module's calls answer and what
// standard error says of a failure, the run going on after it either way.
TEST_F(PlainTool, FileUrlsAreReadOrFailAsTheRealHostsDo) {
    writeFile(path("hello.txt"), "hello, file");
    writeFile(path("two words.txt"), "spaced");
    ASSERT_EQ(0, mkdir(path("folder").c_str(), 0700));
    const std::string here = "file://" + folder.string() + "/";
    struct Case {
        std::string url;
        std::string out;    // netError, then the text
        std::string error;  // standard error
    };
    std::vector<Case> cases = {
        {here + "hello.txt", "OK\nhello, file\n", ""},
        {"file://localhost" + folder.string() + "/hello.txt", "OK\nhello, file\n", ""},
        {here + "two%20words.txt?q=1#part", "OK\nspaced\n", ""},
        {here + "missing.txt", "NetFileNotFound\n\n",
         "transfer 1 (" + here + "missing.txt): 8201 NetFileNotFound: no such file\n"},
        {here + "folder", "NetFileNotFound\n\n",
         "transfer 1 (" + here + "folder): 8201 NetFileNotFound: no such file\n"},
        {"http://127.0.0.1:9/x", "NetBadUrl\n\n", "transfer 1 (http://127.0.0.1:9/x): 8199 NetBadUrl"},
    };
    // Larger than a transfer may be, and sparse, so using no disk; a build
    // whose file offsets have 32 bits cannot tell such a file's size.
    if (sizeof(off_t) >= 8) {
        writeFile(path("huge.bin"), "");
        ASSERT_EQ(0, truncate(path("huge.bin").c_str(), off_t{1} << 31));
        cases.push_back(
            {here + "huge.bin", "NetTooLarge\n\n", "transfer 1 (" + here + "huge.bin): 8205 NetTooLarge"});
    }
    for (const auto& row : cases) {
        const ToolRun result =
            plain({"--max-time", "10", "-e", "t = getNetText(\"" + row.url + "\")", "-e", "wait t", "-e",
                   "print errorName(netError(t))", "-e", "print netTextResult(t)", "-e", "netAbort(t)"});
        EXPECT_EQ(0, result.status) << row.url << "\n" << result.err;
        EXPECT_EQ(row.out, result.out) << row.url;
        EXPECT_EQ(0u, result.err.find(row.error)) << row.url << "\n" << result.err;
    }
}

// A download is the file's bytes, read piece by piece; the date a transfer
// tells is the file's.
TEST_F(PlainTool, ADownloadCopiesTheFileAndTellsItsDate) {
    const std::string bytes = binaryBytes(300000);
    writeFile(path("source.bin"), bytes);
    const timeval when[2] = {{981173106, 0}, {981173106, 0}};  // 2001-02-03 04:05:06 UTC
    ASSERT_EQ(0, utimes(path("source.bin").c_str(), when));
    setenv("TZ", "UTC0", 1);
    const std::string url = "file://" + path("source.bin");
    const ToolRun result =
        plain(lines({"t = downloadNetThing(\"" + url + "\", \"" + path("copy.bin") + "\")", "wait t",
                     "print errorName(netError(t))", "d = getNetText(\"" + url + "\")", "wait d",
                     "print netLastModDate(d)"}));
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("OK\nSat Feb  3 04:05:06 2001\n", result.out) << result.err;
    EXPECT_TRUE(fileBytes(path("copy.bin")) == bytes) << "the copy differs";
}

// This host reads a file URL whole at the first tick after it opened, so
// idle's count of ticks shows: none for idle 0, the reply after idle 1.
TEST_F(PlainTool, IdleRunsAsManyTicksAsItIsTold) {
    writeFile(path("ticks.txt"), "ticked");
    const ToolRun result = plain(lines({"t = getNetText(\"file://" + path("ticks.txt") + "\")", "idle 0",
                                        "print netDone(t)", "idle 1", "print netDone(t), netTextResult(t)"}));
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("0\n1 ticked\n", result.out) << result.err;
}

// A preference set in a run holds for the rest of it and is written nowhere.
TEST_F(PlainTool, PreferencesLastForTheRunAlone) {
    const ToolRun changed = plain(lines({"print cacheSize()", "cacheSize(500)", "print cacheSize()"}));
    EXPECT_EQ(0, changed.status) << changed.err;
    const ToolRun next = plain(lines({"print cacheSize()"}));
    EXPECT_EQ(0, next.status) << next.err;
    EXPECT_EQ(changed.out.substr(0, changed.out.find('\n') + 1) + "500\n", changed.out);
    EXPECT_EQ(changed.out.substr(0, changed.out.find('\n') + 1), next.out);
    EXPECT_NE(0, access(path("config/preferences").c_str(), F_OK));
}

// The prompt without line editing: each line typed runs without its line
// end, and the end of input ends the session.
TEST_F(PlainTool, ThePromptReadsPlainLines) {
    TerminalInput input;
    input.prompt = "vandrel> ";
    input.limitMs = 10000;
    for (const std::string ending : {"quit\n", "\x04"}) {
        input.typed = "x = 6\nprint x\n" + ending;
        const TerminalRun run = runOnTerminal(isolated(folder, {}), input, VANDREL_RUN_PLAIN);
        EXPECT_EQ(0, run.status) << run.shown;
        EXPECT_TRUE(contains(run.shown, "help lists them, quit or Ctrl-D ends")) << run.shown;
        EXPECT_TRUE(contains(run.shown, "\r\n6\r\n")) << run.shown;
        EXPECT_FALSE(contains(run.shown, "error")) << run.shown;
        EXPECT_TRUE(run.restored);
    }
}

}  // namespace
}  // namespace vandrel_run_test
#endif
