// vandrel-run as a tool in a shell: its exit statuses, the line naming a
// transfer that failed, --fail, the stall timeout and --max-time against
// loopback servers, sleep, help, several mistakes reported at once, the
// nesting limit, folder options and the spool files a crashed run left.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback/ports.h"
#include "loopback/reply_server.h"
#include "support/vandrel_run_tool.h"

namespace vandrel_run_test {
namespace {

using Clock = std::chrono::steady_clock;
using vandrel::loopback::freePort;
using vandrel::loopback::ReplyServer;
using Tool = VandrelRunTest;

std::string fileUrl(const std::string& path) { return "file://" + path; }

// One row of the exit status table. An empty error is the strict case: standard error must then
// hold nothing at all, while other rows need only contain the text.
struct StatusCase {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string error;  // a part of standard error
};

// A preference the script changed is written back to the preferences file
// at the end of the run, unless --no-save says to leave the file alone.
TEST_F(Tool, ChangedPreferencesAreKeptUnlessNoSave) {
    const struct {
        std::vector<std::string> option;
        bool kept;
    } rows[] = {
        {{}, true},
        {{"--no-save"}, false},
    };
    for (const auto& row : rows) {
        const std::string config = folder.string() + "/config" + std::to_string(&row - rows);
        std::vector<std::string> first = {"--config", config};
        first.insert(first.end(), row.option.begin(), row.option.end());
        first.insert(first.end(), {"-e", "cacheSize(500)"});
        const ToolRun changed = run(first);
        ASSERT_EQ(0, changed.status) << changed.err;
        const ToolRun next = run({"--config", config, "-e", "print cacheSize()"});
        ASSERT_EQ(0, next.status) << next.err;
        EXPECT_EQ(row.kept, next.out == "500\n") << (row.kept ? "saved" : "--no-save") << ": " << next.out;
    }
}

// A folder the run cannot write: one of its own without write permission,
// or, for root, whom permissions do not stop, one on a read-only file
// system; empty when there is none.
std::string unwritableFolder(const std::string& own) {
    if (geteuid() != 0) {
        mkdir(own.c_str(), 0555);
        return own;
    }
    return access("/proc/sys", W_OK) != 0 ? "/proc/sys" : "";
}

TEST_F(Tool, AScratchFolderThatCannotBeWrittenStopsTheRun) {
    const std::string scratch = unwritableFolder(folder.string() + "/read-only");
    if (scratch.empty()) GTEST_SKIP() << "no folder here that this user cannot write";
    const ToolRun result = run({"--scratch", scratch, "-e", "print 1"});
    EXPECT_EQ(2, result.status) << result.err;
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0u, result.err.find("vandrel-run: --scratch " + scratch + ": ")) << result.err;
}

TEST_F(Tool, ExitStatusesSayWhatWentWrong) {
    const std::string missing = fileUrl(folder.string() + "/missing.txt");
    const std::string file = folder.string() + "/a-file";
    writeFile(file, "x");
    const StatusCase cases[] = {
        {"a script that ran", lines({"print 1"}), 0, ""},
        {"quit ends it", lines({"quit", "print 1"}), 0, ""},
        {"a syntax error", lines({"print ["}), 1, "syntax error"},
        {"an unknown function", lines({"nope()"}), 1, "unknown function nope"},
        {"a name with nothing kept", lines({"print x"}), 1, "nothing is kept under the name x"},
        {"an unknown option", {"--nope"}, 2, "unknown option --nope"},
        {"an option without its value",
         {"-e", "print 1", "--max-time"},
         2,
         "vandrel-run: --max-time needs a value"},
        {"-e without its line", {"-e"}, 2, "vandrel-run: -e needs a value"},
        {"--scratch that is not there",
         {"--scratch", folder.string() + "/none", "-e", "print 1"},
         2,
         "vandrel-run: --scratch " + folder.string() + "/none: No such file or directory"},
        {"--cache that is a file",
         {"--cache", file, "-e", "print 1"},
         2,
         "vandrel-run: --cache " + file + ": not a folder"},
        {"--max-time",
         {"--max-time", "0.2", "-e", "sleep 5000"},
         3,
         "-e:1:1: the run took longer than 0.2 s (--max-time)"},
        {"a failed transfer", lines({"x = getNetText(\"" + missing + "\")", "wait x"}), 0, "NetFileNotFound"},
        {"a failed transfer with --fail",
         {"--fail", "-e", "x = getNetText(\"" + missing + "\")", "-e", "wait x"},
         4,
         "NetFileNotFound"},
        {"--fail without a failure",
         {"--fail", "-e", "x = getNetText(\"" + fileUrl(file) + "\")", "-e", "wait x"},
         0,
         ""},
        {"a module that cannot be loaded", {"--module", file, "-e", "print 1"}, 1, "cannot load the module"},
    };
    for (const StatusCase& row : cases) {
        const ToolRun result = run(row.arguments);
        EXPECT_EQ(row.status, result.status) << row.what << "\n" << result.err;
        if (row.error.empty()) EXPECT_EQ("", result.err) << row.what;
        else EXPECT_TRUE(contains(result.err, row.error)) << row.what << "\n" << result.err;
    }
    // A failure waited for twice is named once.
    EXPECT_EQ("transfer 1 (" + missing + "): 8201 NetFileNotFound: no such file\n",
              run(lines({"x = getNetText(\"" + missing + "\")", "wait x", "wait x"})).err);
    // The script's mistakes are not written to standard output.
    EXPECT_EQ("", run(lines({"print 1", "print ["})).out);
}

TEST_F(Tool, VersionNamesTheProgramAndItsVersion) {
    const ToolRun result = runTool({"--version"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(0u, result.out.find("vandrel-run ")) << result.out;
    // The 12 characters dropped are "vandrel-run " with its space.
    const std::string version = result.out.substr(12);
    // This has to stop the test when it fails, because back() on an empty string is undefined.
    ASSERT_FALSE(version.empty());
    EXPECT_EQ('\n', version.back());
    EXPECT_NE(std::string::npos, version.find('.')) << version;
    EXPECT_EQ(std::string::npos, version.find_first_not_of("0123456789.\n")) << version;
}

// Each failure names the transfer's ID, its URL, the code netError shows,
// the code's name and what it means, on standard error alone.
TEST_F(Tool, ATransferThatFailsIsNamedOnStandardError) {
    ReplyServer server({.status = 404, .size = 10});
    const std::string refused = "http://127.0.0.1:" + std::to_string(freePort()) + "/x";
    const std::string missing = fileUrl(folder.string() + "/missing.txt");
    const std::string here = folder.string() + "/here.txt";
    writeFile(here, "here");
    const struct {
        std::string start;
        std::string line;
    } cases[] = {
        {"getNetText(\"" + server.url("x") + "\")",
         "transfer 1 (" + server.url("x") + "): 8596 NetHttpStatus404: HTTP status 404\n"},
        {"getNetText(\"" + refused + "\")",
         "transfer 1 (" + refused + "): 8194 NetConnectionRefused: connection refused\n"},
        {"getNetText(\"" + missing + "\")",
         "transfer 1 (" + missing + "): 8201 NetFileNotFound: no such file\n"},
        {"getNetText(\"\")",
         "transfer 1: 8199 NetBadUrl: URL cannot be parsed or its scheme is not one this host transfers\n"},
        {"downloadNetThing(\"" + fileUrl(here) + "\", \"" + folder.string() + "/no-folder/copy.txt\")",
         "transfer 1 (" + fileUrl(here) +
             "): -2147467259 HostFailure: the host failed (a folder that does not exist, say)\n"},
        {"downloadNetThing(\"" + fileUrl(here) + "\", \"" + folder.string() + "\")",
         "transfer 1 (" + fileUrl(here) +
             "): 8211 NetDestinationNotFile: the download's destination is not a regular file (a folder, a "
             "FIFO or a device)\n"},
        {"postNetText(\"" + missing + "\", \"a\")",
         "transfer 1 (" + missing +
             "): 4159 PostNeedsHttp: data can be posted only to an http or https URL\n"},
        // A URL's control bytes would retitle the window and forge a line.
        {"getNetText(\"file:///nope/\\x1b]0;title\\x07\\nforged\")",
         "transfer 1 (file:///nope/\\x1B]0;title\\x07\\nforged): 8199 NetBadUrl: URL cannot be parsed or "
         "its scheme is not one this host transfers\n"},
    };
    for (const auto& row : cases) {
        const ToolRun result = run(lines({"t = " + row.start, "wait t", "print \"after\""}));
        EXPECT_EQ(0, result.status) << row.start;
        EXPECT_EQ(row.line, result.err) << row.start;
        EXPECT_EQ("after\n", result.out) << row.start;
    }
}

TEST_F(Tool, ErrorNameAndDescriptionAreTheToolsOwnFunctions) {
    const ToolRun result = run(lines(
        {"print errorName(8596), errorDescription(8596)",
         "print errorName(2017), errorDescription(0x800407E1)",
         "print errorName(4160), errorDescription(4160)", "print errorName(\"OK\"), errorDescription(\"OK\")",
         "print [errorName(\"\"), errorDescription(\"\")]", "print errorName(-2147467259)",
         "print [errorName(4242)]", "print errorName(0), errorDescription(0)"}));
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(
        "NetHttpStatus404 HTTP status 404\n"
        "MissingFirstArgument the first argument is missing\n"
        "StreamEndedShort a download's stream ended before its length\n"
        "OK no error\n"
        "[\"\", \"not finished\"]\n"
        "HostFailure\n"
        "[\"\"]\n"
        "OK no error\n",
        result.out);
    const ToolRun wrong = run(lines({"print errorName([1])"}));
    EXPECT_EQ(1, wrong.status);
    EXPECT_TRUE(contains(wrong.err, "errorName takes one code, as netError shows it")) << wrong.err;
}

#if VANDREL_WITH_CURL

// --timeout is a stall timeout: a steady transfer longer than it completes,
// a server that stops sending fails it.
TEST_F(Tool, AWaitFailsOnlyWhenNoByteMovesForTheTimeout) {
    {
        ReplyServer steady({.size = 300000, .pieces = 30, .pauseMs = 50});
        const auto start = Clock::now();
        const ToolRun result =
            run({"--timeout", "1", "-e", "t = getNetText(\"" + steady.url("steady") + "\")", "-e", "wait t",
                 "-e", "print netError(t)"});
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_EQ("OK\n", result.out);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400))
            << "the transfer took longer than the timeout";
    }
    {
        ReplyServer quiet({.size = 200000, .pieces = 20, .stallAfter = 5000});
        const auto start = Clock::now();
        const ToolRun result =
            run({"--timeout", "0.5", "--audit", "-e", "t = getNetText(\"" + quiet.url("quiet") + "\")", "-e",
                 "wait t", "-e", "print \"not reached\""});
        EXPECT_EQ(3, result.status);
        EXPECT_EQ(0u, result.err.find("-e:2:1: wait t: transfer 1 moved no byte for 0.5 s (--timeout)"))
            << result.err;
        EXPECT_FALSE(contains(result.out, "not reached"));
        // The transfer still running at the end is given back like any other.
        EXPECT_TRUE(contains(result.out, "host audit: clean")) << result.out;
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
    }
}

// 0 is no limit, for --timeout as for --max-time: the quiet transfer is
// waited for until the run's own limit ends it.
TEST_F(Tool, ZeroSecondsMeansNoLimit) {
    ReplyServer quiet({.size = 200000, .pieces = 20, .stallAfter = 5000});
    const auto start = Clock::now();
    const ToolRun stalled = run({"--timeout", "0", "--max-time", "1", "-e",
                                 "t = getNetText(\"" + quiet.url("quiet") + "\")", "-e", "wait t"});
    EXPECT_EQ(3, stalled.status);
    EXPECT_EQ(0u, stalled.err.find("-e:2:1: the run took longer than 1 s (--max-time)")) << stalled.err;
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
    const ToolRun unlimited = run({"--max-time", "0", "--timeout", "0", "-e", "sleep 300", "-e", "print 1"});
    EXPECT_EQ(0, unlimited.status) << unlimited.err;
    EXPECT_EQ("1\n", unlimited.out);
}

TEST_F(Tool, MaxTimeLimitsTheWholeRunEvenWhileBytesMove) {
    ReplyServer steady({.size = 400000, .pieces = 80, .pauseMs = 50});
    const auto start = Clock::now();
    const ToolRun result = run({"--max-time", "0.5", "--audit", "-e",
                                "t = getNetText(\"" + steady.url("steady") + "\")", "-e", "wait t"});
    EXPECT_EQ(3, result.status);
    EXPECT_EQ(0u, result.err.find("-e:2:1: the run took longer than 0.5 s (--max-time)")) << result.err;
    EXPECT_TRUE(contains(result.out, "host audit: clean")) << result.out;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3500)) << "the run waited for the transfer";
}

// sleep waits wall time while idle ticks go on: a script aborts a transfer
// after a span of time, and the transfer moved meanwhile.
TEST_F(Tool, SleepWaitsWallTimeWithTheMainLoopTurning) {
    ReplyServer slow({.size = 400000, .pieces = 80, .pauseMs = 50});
    const auto start = Clock::now();
    const ToolRun result =
        run({"--audit", "-e", "t = getNetText(\"" + slow.url("slow") + "\")", "-e", "sleep 600", "-e",
             "s = getStreamStatus(t)", "-e", "netAbort(t)", "-e", "print netDone(t)", "-e", "print s"});
    const auto took = Clock::now() - start;
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_GE(took, std::chrono::milliseconds(600));
    EXPECT_LT(took, std::chrono::milliseconds(3500)) << "the abort did not wait for the rest";
    EXPECT_EQ(0u, result.out.find("1\n[#URL: ")) << result.out;
    EXPECT_TRUE(contains(result.out, "#state: \"InProgress\"")) << result.out;
    EXPECT_FALSE(contains(result.out, "#bytesSoFar: 0,")) << result.out;
    EXPECT_TRUE(contains(result.out, "host audit: clean")) << result.out;
}

// Several IDs in one wait, each failure named as it ends.
TEST_F(Tool, OneWaitForSeveralTransfers) {
    ReplyServer good({.size = 30000, .pieces = 5, .pauseMs = 20});
    ReplyServer bad({.status = 500, .size = 3});
    const ToolRun result =
        run(lines({"a = getNetText(\"" + good.url("a") + "\")", "b = getNetText(\"" + bad.url("b") + "\")",
                   "wait a, b", "print netDone(a), netDone(b), netError(a), netError(b)"}));
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("1 1 OK 8692\n", result.out);
    EXPECT_EQ("transfer 2 (" + bad.url("b") + "): 8692 NetHttpStatus500: HTTP status 500\n", result.err);
}

#endif  // VANDREL_WITH_CURL

TEST_F(Tool, HelpListsTheFunctionsAndOneFunctionAtATime) {
    const ToolRun all = run(lines({"help"}));
    EXPECT_EQ(0, all.status) << all.err;
    for (const char* part : {"wait NAME, ...", "sleep MS", "netStatus(text)", "getNetText(url [, form]",
                             "postNetText(url, form", "downloadNetThing(url, destination)", "urlEncode(form",
                             "vandrel-run's own functions:", "errorName(code)"})
        EXPECT_TRUE(contains(all.out, part)) << part << "\n" << all.out;
    // Every function of the module's message table, as --info prints it, is listed with its arguments.
    const ToolRun info = runTool({"--info"});
    int listed = 0;
    // Walks the entries that --info prints as "* name ...", each at the start of a line. at rests
    // on the newline, so the name begins at at + 3 and runs to the next space; searching again
    // from at + 1 moves past the entry just read.
    for (size_t at = info.out.find("\n* "); at != std::string::npos; at = info.out.find("\n* ", at + 1)) {
        const std::string name = info.out.substr(at + 3, info.out.find(' ', at + 3) - at - 3);
        EXPECT_TRUE(contains(all.out, "\n  " + name + "(")) << name;
        EXPECT_TRUE(contains(run(lines({"help " + name})).out, name + "(")) << name;
        ++listed;
    }
    // Without this count the loop would pass if it matched no entry at all. A function added to or
    // taken from the message table changes the number, and the prompt's banner in the terminal
    // tests expects the same 24.
    EXPECT_EQ(24, listed);
    EXPECT_EQ("netDone([id])\n  1 when the transfer has finished, else 0\n",
              run(lines({"help netDone"})).out);
    EXPECT_EQ("no function netDon (did you mean netDone?)\n", run(lines({"help netDon"})).out);
    // Kept names are suggested as well.
    const ToolRun near = run(lines({"count = 1", "print cont"}));
    EXPECT_EQ(1, near.status);
    EXPECT_EQ(0u, near.err.find("-e:2:7: nothing is kept under the name cont (did you mean count?)\n"))
        << near.err;
    // A name still keeps a value: help and exit are statements only alone.
    EXPECT_EQ("3\n", run(lines({"exit = 3", "print exit"})).out);
}

TEST_F(Tool, ASymbolReadsTheSameWrittenEitherWay) {
    // #name and :name are two spellings of one symbol, and output always uses the first, so :once
    // comes back as #once. Braces and brackets likewise build the same form for urlEncode.
    const ToolRun same = run(lines({"print cacheDocVerify(#always), cacheDocVerify(:once)",
                                    "print urlEncode([#a: #b]), urlEncode({a: :b}), urlEncode([a: #b])"}));
    EXPECT_EQ(0, same.status) << same.err;
    EXPECT_EQ("#always #once\na=b a=b a=b\n", same.out);
}

// Every mistake of a file is listed, up to ten, in line order, and nothing runs.
TEST_F(Tool, SeveralMistakesAreReportedBeforeAnythingRuns) {
    const std::string path = folder.string() + "/many.vrun";
    std::string script = "print \"ran\"\nx = getNetTxt(1)\nprint [\n";
    for (int i = 0; i < 10; ++i) script += "nope" + std::to_string(i) + "()\n";
    writeFile(path, script);
    const ToolRun result = run({path});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0u, result.err.find(path + ":2:5: unknown function getNetTxt (did you mean getNetText?)\n"))
        << result.err;
    EXPECT_TRUE(contains(result.err, "\n" + path + ":3:8: syntax error: a value is missing\n")) << result.err;
    EXPECT_TRUE(contains(result.err, "\n" + path + ":11:1: unknown function nope7\n")) << result.err;
    EXPECT_FALSE(contains(result.err, "nope8()")) << result.err;
    EXPECT_TRUE(
        contains(result.err, path + ": 2 more mistakes not shown\n" + path + ": 12 mistakes; nothing ran\n"))
        << result.err;
}

// Neither parsing nor the values a line builds recurse without bound.
TEST_F(Tool, DeepNestingIsAClearErrorNotACrash) {
    // Far beyond the limit of 200, so that a parser recursing once per level would be likely to
    // exhaust its stack.
    const int deep = 100000;
    const struct {
        std::string open;
        std::string close;
    } shapes[] = {{"[", "]"}, {"{a: ", "}"}, {"netPresent(", ")"}, {"[#a: ", "]"}};
    for (const auto& shape : shapes) {
        std::string line = "print ";
        for (int i = 0; i < deep; ++i) line += shape.open;
        line += "1";
        for (int i = 0; i < deep; ++i) line += shape.close;
        // The script goes in as input under "-" and not as an -e argument: 100000 times
        // "netPresent(" is over a megabyte, more than Linux accepts in one argument.
        const ToolRun result = run({"-"}, line + "\n");
        EXPECT_EQ(1, result.status) << shape.open;
        EXPECT_TRUE(contains(result.err, "brackets and calls nest deeper than 200 levels")) << shape.open;
    }
    std::string allowed = "print ";
    // Exactly 200 levels must still work, which fixes the boundary: the error begins at 201.
    for (int i = 0; i < 200; ++i) allowed += "[";
    allowed += "1";
    for (int i = 0; i < 200; ++i) allowed += "]";
    const ToolRun result = run({"-"}, allowed + "\n");
    EXPECT_EQ(0, result.status) << result.err.substr(0, 200);
    // Dropping the six characters of "print " leaves the list as it was written, which is also how
    // it must be printed.
    EXPECT_EQ(allowed.substr(6) + "\n", result.out);
}

// A spool file nobody holds was left by a crash and goes at the next start;
// one another run holds, and files the host did not name, stay.
// A setting the preferences file cannot keep fails its call and spoils no
// later save; preferences that cannot be saved are named once on standard
// error and the run ends with 6.
TEST_F(Tool, PreferencesThatCannotBeSavedAreNamedAndTheStatusSaysSo) {
    const std::string config = folder.string() + "/config";
    const std::string preferences = config + "/preferences";
    ASSERT_EQ(0, mkdir(config.c_str(), 0700));
    const ToolRun refused =
        run(lines({"proxyServer(#http, \"a\\nb\", 80)", "cacheSize(100)", "print proxyServer(#http)"}));
    EXPECT_EQ(0, refused.status) << refused.err;
    EXPECT_EQ("", refused.err);
    EXPECT_TRUE(contains(refused.out, "proxyServer failed with NetUnstorableSetting (0x80042015)"))
        << refused.out;
    EXPECT_TRUE(contains(fileBytes(preferences), "cache.size 102400\n")) << fileBytes(preferences);

    // A link into a folder that is not there: the file cannot be written.
    const std::string target = folder.string() + "/gone/preferences";
    unlink(preferences.c_str());
    ASSERT_EQ(0, symlink(target.c_str(), preferences.c_str()));
    const ToolRun unsaved = run(lines({"cacheSize(200)", "sleep 50", "cacheSize(300)"}));
    EXPECT_EQ(6, unsaved.status) << unsaved.err;
    EXPECT_EQ("vandrel host: " + target + ": cannot be written\n", unsaved.err);
    EXPECT_EQ(0, run(lines({"print cacheSize()"})).status) << "a run that changes nothing saves nothing";
}

// A spool file nobody holds was left by a crash and goes at the next start;
// one another run holds, and files the host did not name, stay.
TEST_F(Tool, SpoolFilesACrashLeftAreRemovedAtTheNextStart) {
    const std::string cache = folder.string() + "/cache";
    ASSERT_EQ(0, mkdir(cache.c_str(), 0700));
    writeFile(cache + "/spool-abc123", std::string(100000, 'x'));
    writeFile(cache + "/spool-held42", "in use");
    writeFile(cache + "/notes.txt", "mine");
    // This name contains "spool-" but does not start with it, so a cleanup that matched anywhere
    // in the name would wrongly delete it.
    writeFile(cache + "/myspool-1", "mine");
    const int held = open((cache + "/spool-held42").c_str(), O_RDONLY);
    // The test plays the other run by holding an exclusive flock, which works on a file opened
    // only for reading. The lock belongs to this open descriptor, so held has to stay open until
    // the tool has ended; closed earlier, the file would look abandoned and be removed.
    ASSERT_EQ(0, flock(held, LOCK_EX));
    const ToolRun result = run(lines({"print 1"}));
    close(held);
    EXPECT_EQ(0, result.status) << result.err;
    struct stat info;
    // stat fails once the file is gone, so a nonzero result is the wanted one here, and 0 for the
    // three files that must stay.
    EXPECT_NE(0, stat((cache + "/spool-abc123").c_str(), &info));
    EXPECT_EQ(0, stat((cache + "/spool-held42").c_str(), &info));
    EXPECT_EQ(0, stat((cache + "/notes.txt").c_str(), &info));
    EXPECT_EQ(0, stat((cache + "/myspool-1").c_str(), &info));
}

std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The tool with the words and the shell's redirections after them: its
// status, and what the shell command wrote to its standard output.
ToolRun throughShell(const std::vector<std::string>& words, const std::string& redirections) {
    std::string command = shellQuoted(toolPath());
    for (const std::string& word : words) command += " " + shellQuoted(word);
    ToolRun run;
    std::FILE* shell = popen((command + " " + redirections).c_str(), "r");
    if (shell == nullptr) return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, shell)) > 0) run.out.append(buffer, got);
    const int status = pclose(shell);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Output that goes nowhere is named once, on standard error, and the run
// ends with 5; a script that cannot be read runs nothing and ends with 1.
TEST_F(Tool, OutputThatCannotBeWrittenIsNamedOnceAndTheStatusSaysSo) {
    const struct {
        const char* what;
        std::vector<std::string> words;
        std::string redirections;  // standard error goes to the shell's output
        int status;
        std::string error;
    } cases[] = {
        {"print to a full disk", lines({"print 1", "print 2"}), "2>&1 >/dev/full", 5,
         "vandrel-run: cannot write to standard output: No space left on device\n"},
        {"print to a closed output", lines({"print 1", "print 2"}), "2>&1 >&-", 5,
         "vandrel-run: cannot write to standard output: Bad file descriptor\n"},
        {"the trace to a full disk",
         {"--trace=/dev/full", "-e", "print netPresent()"},
         "2>&1 >/dev/null",
         5,
         "vandrel-run: cannot write to --trace=/dev/full: No space left on device\n"},
        {"help to a full disk",
         {"--help"},
         "2>&1 >/dev/full",
         5,
         "vandrel-run: cannot write to standard output: No space left on device\n"},
        {"a folder as the script",
         {},
         "<" + folder.string() + " 2>&1",
         1,
         "vandrel-run: cannot read the script from standard input: Is a directory\n"},
        {"output that is written", lines({"print 1"}), "2>&1 >/dev/null", 0, ""},
    };
    for (const auto& row : cases) {
        const ToolRun result = throughShell(isolated(folder, row.words), row.redirections);
        EXPECT_EQ(row.status, result.status) << row.what << "\n" << result.out;
        EXPECT_EQ(row.error, result.out) << row.what;
    }
    // The trace file opened while standard output or error is closed does
    // not take its place and receive what goes there.
    const struct {
        const char* closed;
        std::string statement;
        std::string redirections;
        int status;
        std::string sent;  // what the closed stream would have had
    } closedCases[] = {
        {"standard output", "print \"printed\"", "2>&1 >&-", 5, "printed\n"},
        {"standard error", "print nope()", "2>&-", 1, "unknown function nope"},
    };
    for (const auto& row : closedCases) {
        const std::string trace = folder.string() + "/trace-" + std::to_string(&row - closedCases);
        const ToolRun closed =
            throughShell(isolated(folder, {"--trace=" + trace, "-e", row.statement}), row.redirections);
        EXPECT_EQ(row.status, closed.status) << row.closed << "\n" << closed.out;
        EXPECT_FALSE(contains(fileBytes(trace), row.sent)) << row.closed << "\n" << fileBytes(trace);
    }
}

#if VANDREL_WITH_CURL

// A pipe's reader that goes away (SIGPIPE) ends the run as an interrupt
// does: the transfer in flight aborted, its spool file and the scratch
// folder the run made removed, the status 128 + 13. The audit's line, sent
// to the same pipe, raises SIGPIPE again: that is no second interrupt.
TEST_F(Tool, AReaderThatGoesAwayEndsTheRunCleanly) {
    ReplyServer server({.size = 3000000, .pieces = 300, .pauseMs = 20});
    const std::string status = folder.string() + "/status";
    const std::string errors = folder.string() + "/errors";
    std::vector<std::string> words =
        isolated(folder, lines({"d = downloadNetThing(\"" + server.url("big.bin") + "\", \"big.bin\")",
                                "print scratch", "sleep 300", "print \"second\"", "wait d"}));
    words.insert(words.begin(), "--audit");
    std::string command = "{ " + shellQuoted(toolPath());
    for (const std::string& word : words) command += " " + shellQuoted(word);
    command += " 2>" + shellQuoted(errors) + "; echo $? >" + shellQuoted(status) + "; } | head -n 1";
    std::FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, shell);
    std::string scratch;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) scratch.append(buffer, got);
    pclose(shell);
    ASSERT_FALSE(scratch.empty());
    scratch.pop_back();  // its line feed
    EXPECT_EQ("141\n", fileBytes(status)) << fileBytes(errors);
    EXPECT_EQ("vandrel-run: interrupted; 1 transfer aborted\n", fileBytes(errors));
    struct stat info;
    EXPECT_NE(0, stat(scratch.c_str(), &info)) << scratch << " is left";
    EXPECT_EQ(std::vector<std::string>{}, filesStarting(folder.string() + "/cache", "spool-"));
}

#endif  // VANDREL_WITH_CURL

}  // namespace
}  // namespace vandrel_run_test
#endif
