// vandrel-run on a pseudo-terminal, as a person sees it: the progress line
// of each waited transfer, rewritten in place and wiped; an interrupt that
// aborts the transfers in flight and leaves no spool file; the prompt with
// its editing, completion, help and quit; and line ends shown as lines.
#if !defined(_WIN32)
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback/reply_server.h"
#include "support/vandrel_run_tool.h"

namespace vandrel_run_test {
namespace {

using vandrel::loopback::ReplyServer;

// The prompt keeps its history in the state folder: the tests' own.
class Terminal : public VandrelRunTest {
protected:
    void SetUp() override {
        VandrelRunTest::SetUp();
        setenv("XDG_STATE_HOME", (folder.string() + "/state").c_str(), 1);
    }
    std::string historyFile() const { return folder.string() + "/state/vandrel/history"; }
};

TerminalInput typedAtPrompt(std::string typed) {
    TerminalInput input;
    input.typed = std::move(typed);
    input.prompt = "vandrel> ";
    return input;
}

TerminalInput interruptWhenShown(std::string shown, int signal) {
    TerminalInput input;
    input.interruptWhen = std::move(shown);
    input.signal = signal;
    return input;
}

TEST_F(Terminal, PrintShowsCrLineEndsAsLines) {
    const TerminalRun shown = runOnTerminal(isolated(folder, {"-e", "print \"one\\rtwo\\r\\nthree\""}));
    EXPECT_EQ(0, shown.status);
    // The terminal turns each LF into CR LF; a raw CR would overwrite the line.
    EXPECT_EQ("one\r\ntwo\r\nthree\r\n", shown.shown);
}

#if VANDREL_WITH_CURL

std::vector<std::string> withLines(std::vector<std::string> arguments,
                                   std::initializer_list<std::string> statements) {
    const std::vector<std::string> more = lines(statements);
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The line names what is transferred and shows bytes, total, percentage and
// rate; it is wiped before the next line. None of it reaches a pipe.
TEST_F(Terminal, EachWaitedTransferShowsItsProgressAndItIsWiped) {
    const struct {
        const char* what;
        const char* start;  // with URL for the server's URL
    } cases[] = {
        {"a text", "t = getNetText(\"URL\")"},
        {"a download", "t = downloadNetThing(\"URL\", \"big.bin\")"},
        {"a preload", "t = preloadNetThing(\"URL\")"},
    };
    for (const auto& row : cases) {
        ReplyServer server({.size = 250000, .pieces = 25, .pauseMs = 40});
        std::string start = row.start;
        start.replace(start.find("URL"), 3, server.url("big.bin"));
        const TerminalRun run = runOnTerminal(withLines(isolated(folder, {"--scratch", folder.string()}),
                                                        {start, "wait t", "print netError(t)"}));
        EXPECT_EQ(0, run.status) << row.what << "\n" << run.shown;
        // A line rewritten in place: carriage return, the counts, erase to the end.
        EXPECT_TRUE(contains(run.shown, "\rbig.bin: ")) << row.what << "\n" << run.shown;
        EXPECT_TRUE(contains(run.shown, " of 244.1 KB (")) << row.what << "\n" << run.shown;
        EXPECT_TRUE(contains(run.shown, "%), ")) << row.what << "\n" << run.shown;
        EXPECT_TRUE(contains(run.shown, "/s")) << row.what << "\n" << run.shown;
        // Wiped before the next line is written, and nothing of it after.
        const size_t wiped = run.shown.rfind("\r\x1b[KOK\r\n");
        ASSERT_NE(std::string::npos, wiped) << row.what << "\n" << run.shown;
        EXPECT_EQ(run.shown.size(), wiped + 8) << row.what;
    }
    ReplyServer server({.size = 250000, .pieces = 25, .pauseMs = 40});
    const ToolRun piped = run({"--scratch", folder.string(), "-e",
                               "d = downloadNetThing(\"" + server.url("big.bin") + "\", \"big.bin\")", "-e",
                               "wait d", "-e", "print netError(d)"});
    EXPECT_EQ(0, piped.status) << piped.err;
    EXPECT_EQ("OK\n", piped.out);
    EXPECT_EQ("", piped.err);
    EXPECT_EQ(250000u, fileBytes(folder.string() + "/big.bin").size());
}

TEST_F(Terminal, SeveralTransfersWaitedForAtOnceShareOneLine) {
    ReplyServer first({.size = 100000, .pieces = 20, .pauseMs = 40});
    ReplyServer second({.size = 100000, .pieces = 20, .pauseMs = 40});
    const TerminalRun run =
        runOnTerminal(withLines(isolated(folder, {}), {"a = getNetText(\"" + first.url("a") + "\")",
                                                       "b = getNetText(\"" + second.url("b") + "\")",
                                                       "wait a, b", "print netError(a), netError(b)"}));
    EXPECT_EQ(0, run.status) << run.shown;
    EXPECT_TRUE(contains(run.shown, "\r2 transfers, 0 done: ")) << run.shown;
    EXPECT_TRUE(contains(run.shown, " of 195.3 KB (")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "\r\x1b[KOK OK\r\n")) << run.shown;
}

// A transfer that fails keeps the total of the others: what it got is all
// it adds.
TEST_F(Terminal, TheSummaryKeepsTheKnownTotalWhenATransferFails) {
    ReplyServer server({.size = 100000, .pieces = 20, .pauseMs = 40});
    const TerminalRun run = runOnTerminal(
        withLines(isolated(folder, {}),
                  {"a = getNetText(\"file://" + folder.string() + "/missing.txt\")",
                   "b = getNetText(\"" + server.url("b") + "\")", "wait a, b", "print netError(b)"}));
    EXPECT_EQ(0, run.status) << run.shown;
    // The last line before the wipe: the missing file's none, and the other's 100000 bytes.
    const size_t last = run.shown.rfind("\r2 transfers, 1 done: ");
    ASSERT_NE(std::string::npos, last) << run.shown;
    const std::string line = run.shown.substr(last, run.shown.find("\x1b[K", last) - last);
    EXPECT_TRUE(contains(line, " of 97.7 KB (")) << line;
}

// Sizes go up a unit at each 1024 of the one below.
TEST_F(Terminal, ASizeOf1024OfAUnitIsOneOfTheNext) {
    const struct {
        size_t size;
        const char* total;
    } cases[] = {{1024, " of 1.0 KB ("}, {1024 * 1024, " of 1.0 MB ("}};
    for (const auto& c : cases) {
        ReplyServer server({.size = c.size, .pieces = 8, .pauseMs = 60});
        const TerminalRun run = runOnTerminal(
            withLines(isolated(folder, {}), {"t = getNetText(\"" + server.url("sized") + "\")", "wait t"}));
        EXPECT_EQ(0, run.status) << run.shown;
        EXPECT_TRUE(contains(run.shown, c.total)) << c.total << "\n" << run.shown;
    }
}

// A transfer that moves no byte says it is stalled and for how long, with
// no rate or time left, until --timeout ends the wait.
TEST_F(Terminal, AStalledTransferSaysSoAndForHowLong) {
    ReplyServer quiet({.size = 200000, .pieces = 20, .stallAfter = 5000});
    const TerminalRun run =
        runOnTerminal(withLines(isolated(folder, {"--timeout", "3.5"}),
                                {"t = getNetText(\"" + quiet.url("quiet") + "\")", "wait t"}));
    EXPECT_EQ(3, run.status) << run.shown;
    EXPECT_TRUE(contains(run.shown, "\rquiet: 4.9 KB of 195.3 KB (2%), stalled for 2 s\x1b[K")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "\rquiet: 4.9 KB of 195.3 KB (2%), stalled for 3 s\x1b[K")) << run.shown;
}

// The first interrupt aborts the transfer through the module: the host
// removes its spool file, the audit is clean, the progress line is wiped
// and the terminal is left as it was. The status is 128 + the signal. A
// hang-up is such an interrupt.
TEST_F(Terminal, AnInterruptAbortsTransfersAndLeavesNothingBehind) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string cache = folder.string() + "/cache";
        ReplyServer server({.size = 3000000, .pieces = 300, .pauseMs = 20});
        const TerminalRun run =
            runOnTerminal(withLines(isolated(folder, {"--audit", "--scratch", folder.string()}),
                                    {"d = downloadNetThing(\"" + server.url("big.bin") + "\", \"big.bin\")",
                                     "t = getNetText(\"" + server.url("text.txt") + "\")", "wait d",
                                     "print \"not reached\""}),
                          interruptWhenShown("big.bin: ", signal));
        EXPECT_EQ(128 + signal, run.status) << run.shown;
        EXPECT_TRUE(contains(run.shown, "\r\x1b[Kvandrel-run: interrupted; 2 transfers aborted\r\n"))
            << run.shown;
        EXPECT_TRUE(contains(run.shown, "host audit: clean\r\n")) << run.shown;
        EXPECT_FALSE(contains(run.shown, "not reached")) << run.shown;
        EXPECT_TRUE(run.restored);
        EXPECT_EQ(std::vector<std::string>{}, filesStarting(cache, "spool-")) << signal;
    }
}

// A second signal while the first is being handled ends the run at once:
// nothing is aborted or audited, and the spool file stays behind as after a
// crash, until the next run starts and removes it.
TEST_F(Terminal, ASecondInterruptEndsTheRunAtOnce) {
    const std::string cache = folder.string() + "/cache";
    ReplyServer server({.size = 3000000, .pieces = 300, .pauseMs = 20});
    TerminalInput twice = interruptWhenShown("big.bin: ", SIGTERM);
    twice.secondSignal = SIGINT;
    const TerminalRun ended = runOnTerminal(
        withLines(isolated(folder, {"--audit", "--scratch", folder.string()}),
                  {"d = downloadNetThing(\"" + server.url("big.bin") + "\", \"big.bin\")", "wait d"}),
        twice);
    // Signals pending together arrive in the order of their numbers.
    EXPECT_TRUE(ended.status == 128 + SIGINT || ended.status == 128 + SIGTERM) << ended.status << ended.shown;
    // On a loaded machine the test may lose the processor between the two
    // signals, long enough for the clean path to end first.
    if (contains(ended.shown, "aborted"))
        GTEST_SKIP() << "the first signal's clean end came before the second";
    EXPECT_FALSE(contains(ended.shown, "host audit")) << ended.shown;
    EXPECT_EQ(1u, filesStarting(cache, "spool-").size());
    const ToolRun next = run({"-e", "print 1"});
    EXPECT_EQ(0, next.status) << next.err;
    EXPECT_EQ(std::vector<std::string>{}, filesStarting(cache, "spool-"));
}

// Ctrl-C during a wait at the prompt stops the wait and aborts its
// transfer through the module (its spool file goes); the prompt comes back
// with the kept values, and a transfer not waited for goes on.
TEST_F(Terminal, CtrlCAtThePromptStopsAWaitAndAbortsItsTransfers) {
    const std::string cache = folder.string() + "/cache";
    ReplyServer slow({.size = 3000000, .pieces = 300, .pauseMs = 20});
    ReplyServer small({.size = 1000});
    TerminalInput input =
        typedAtPrompt("x = 7\nb = getNetText(\"" + small.url("small.txt") + "\")\nt = getNetText(\"" +
                      slow.url("big.bin") + "\")\nwait t\nprint x\nwait b\nprint netError(b)\nquit\n");
    input.interruptWhen = "big.bin: ";
    const TerminalRun run = runOnTerminal(isolated(folder, {"--audit"}), input);
    EXPECT_EQ(0, run.status) << run.shown;
    EXPECT_TRUE(contains(run.shown, "vandrel-run: cancelled; 1 transfer aborted\r\n")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "\r\n7\r\n")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "\r\nOK\r\n")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "host audit: clean\r\n")) << run.shown;
    EXPECT_EQ(std::vector<std::string>{}, filesStarting(cache, "spool-"));
    EXPECT_TRUE(run.restored);
}

#endif  // VANDREL_WITH_CURL

// The prompt: results of bare calls, mistakes reported and the session
// going on, help, and quit ending it with what follows unread.
TEST_F(Terminal, APromptReportsMistakesAndGoesOnUntilQuit) {
    const TerminalRun run = runOnTerminal(isolated(folder, {}),
                                          typedAtPrompt("print 1\nx = [\nprint nope(1)\nnetPresent()\n"
                                                        "help netDone\nprint getNetTxt()\nquit\nprint 99\n"));
    EXPECT_EQ(0, run.status) << run.shown;
    EXPECT_TRUE(contains(run.shown, "vandrel-run: 24 functions; help lists them")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "line:2:6: syntax error: a value is missing\r\n")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "line:3:7: unknown function nope\r\n")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "\r\nnetDone([id])\r\n  1 when the transfer has finished, else 0\r\n"))
        << run.shown;
    EXPECT_TRUE(contains(run.shown, "unknown function getNetTxt (did you mean getNetText?)")) << run.shown;
    EXPECT_FALSE(contains(run.shown, "99\r\n")) << run.shown;
    EXPECT_TRUE(run.restored);
    // End of input ends it as well.
    const TerminalRun ended = runOnTerminal(isolated(folder, {}), typedAtPrompt("print 5\n\x04"));
    EXPECT_EQ(0, ended.status) << ended.shown;
    EXPECT_TRUE(contains(ended.shown, "5\r\n")) << ended.shown;
}

// --max-time bounds a session at the prompt as it bounds a script: the
// statement that runs out of time ends it, with what follows unread.
TEST_F(Terminal, APromptSessionEndsWhenItRunsOutOfTime) {
    const TerminalRun run = runOnTerminal(isolated(folder, {"--max-time", "0.5"}),
                                          typedAtPrompt("print 1\nidle 100000000\nprint 99\n"));
    EXPECT_EQ(3, run.status) << run.shown;
    EXPECT_TRUE(contains(run.shown, "the run took longer than 0.5 s (--max-time)")) << run.shown;
    EXPECT_FALSE(contains(run.shown, "99\r\n")) << run.shown;
    EXPECT_TRUE(run.restored);
}

// SIGTERM or a hang-up at the prompt ends the session as it ends a script:
// cleanly, with the line editor's hold on the terminal let go.
TEST_F(Terminal, AnInterruptAtThePromptEndsTheSessionCleanly) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        const TerminalRun run =
            runOnTerminal(isolated(folder, {"--audit"}), interruptWhenShown("vandrel> ", signal));
        EXPECT_EQ(128 + signal, run.status) << run.shown;
        EXPECT_TRUE(contains(run.shown, "vandrel-run: interrupted; 0 transfers aborted\r\n")) << run.shown;
        EXPECT_TRUE(contains(run.shown, "host audit: clean\r\n")) << run.shown;
        EXPECT_TRUE(run.restored);
    }
}

// A person who looks a while before typing is waited for; a terminal that
// goes away with no hang-up signal (a tool started with setsid, say) ends
// the session as the end of input does instead of leaving it spinning.
TEST_F(Terminal, ThePromptWaitsForTypingAndEndsWithItsTerminal) {
    const struct {
        const char* what;
        int pauseMs;
        bool hangUp;
        const char* typed;
        int status;
    } cases[] = {
        {"a slow typist", 400, false, "print 6\nquit\n", 0},
        {"a terminal that goes away", 0, true, "print 6\n", 0},
    };
    for (const auto& row : cases) {
        TerminalInput input = typedAtPrompt(row.typed);
        input.pauseMs = row.pauseMs;
        input.hangUpUncontrolled = row.hangUp;
        input.limitMs = 10000;
        const TerminalRun run = runOnTerminal(isolated(folder, {}), input);
        EXPECT_EQ(row.status, run.status) << row.what << "\n" << run.shown;
        EXPECT_TRUE(contains(run.shown, "\r\n6\r\n")) << row.what << "\n" << run.shown;
    }
}

// Ctrl-C at the prompt drops the line being typed, as often as it is
// pressed; what was kept stays and the session goes on.
TEST_F(Terminal, CtrlCAtThePromptDropsTheLineAndTheSessionGoesOn) {
    const TerminalRun run = runOnTerminal(isolated(folder, {"--audit"}),
                                          typedAtPrompt("x = 7\nprint 1\x03print 2\x03print x\nquit\n"));
    EXPECT_EQ(0, run.status) << run.shown;
    EXPECT_TRUE(contains(run.shown, "\r\n7\r\n")) << run.shown;
    EXPECT_FALSE(contains(run.shown, "\r\n1\r\n")) << run.shown;
    EXPECT_FALSE(contains(run.shown, "\r\n2\r\n")) << run.shown;
    EXPECT_TRUE(contains(run.shown, "host audit: clean\r\n")) << run.shown;
    EXPECT_TRUE(run.restored);
}

// A text that ends with its own line end ends the line: no blank line
// comes before the next prompt.
TEST_F(Terminal, ATextPrintedAtThePromptEndsWithoutABlankLine) {
    const TerminalRun run = runOnTerminal(
        isolated(folder, {}), typedAtPrompt("print \"a\\n\"\nprint \"b\\r\\n\"\nprint \"c\"\nquit\n"));
    EXPECT_EQ(0, run.status) << run.shown;
    for (const char* line : {"\r\na\r\nvandrel> ", "\r\nb\r\nvandrel> ", "\r\nc\r\nvandrel> "})
        EXPECT_TRUE(contains(run.shown, line)) << line << "\n" << run.shown;
}

// The history outlives the session, its newest lines only, in a file for
// the user alone.
TEST_F(Terminal, TheHistoryIsKeptBetweenSessions) {
    const TerminalRun banner = runOnTerminal(isolated(folder, {}), typedAtPrompt("quit\n"));
    if (!contains(banner.shown, "Tab completes")) GTEST_SKIP() << "built without line editing";
    const TerminalRun first = runOnTerminal(isolated(folder, {}), typedAtPrompt("print 41\nquit\n"));
    EXPECT_EQ(0, first.status) << first.shown;
    // Ctrl-P twice: past "quit" to "print 41".
    const TerminalRun second = runOnTerminal(isolated(folder, {}), typedAtPrompt("\x10\x10\nquit\n"));
    EXPECT_EQ(0, second.status) << second.shown;
    EXPECT_TRUE(contains(second.shown, "\r\n41\r\n")) << second.shown;
    struct stat info {};
    ASSERT_EQ(0, stat(historyFile().c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);

    std::string many = "_HiStOrY_V2_\n";
    for (int i = 0; i < 3000; ++i) many += "print\\040" + std::to_string(i) + "\n";
    writeFile(historyFile(), many);
    const TerminalRun bounded = runOnTerminal(isolated(folder, {}), typedAtPrompt("\x10\nquit\n"));
    EXPECT_TRUE(contains(bounded.shown, "\r\n2999\r\n")) << bounded.shown;
    const std::string kept = fileBytes(historyFile());
    EXPECT_LT(std::count(kept.begin(), kept.end(), '\n'), 1500) << "the history is bounded";
    EXPECT_NE(std::string::npos, kept.find("print\\0402999\n"));
    EXPECT_EQ(std::string::npos, kept.find("print\\040100\n"));
}

// With line editing: Tab completes a function's name, Ctrl-P brings back the
// line before, Ctrl-A moves to the start of the line.
TEST_F(Terminal, ThePromptCompletesNamesAndKeepsAHistory) {
    const TerminalRun banner = runOnTerminal(isolated(folder, {}), typedAtPrompt("quit\n"));
    if (!contains(banner.shown, "Tab completes")) GTEST_SKIP() << "built without line editing";
    // Ctrl-P and Enter run the line before again; Ctrl-A goes to the start
    // of "rint 4" to put the p in front.
    const TerminalRun run = runOnTerminal(
        isolated(folder, {}), typedAtPrompt("print urlEnc\t(\"a b\")\n\x10\nrint 4\x01p\nquit\n"));
    EXPECT_EQ(0, run.status) << run.shown;
    const size_t first = run.shown.find("a+b\r\n");
    ASSERT_NE(std::string::npos, first) << run.shown;
    const size_t again = run.shown.find("a+b\r\n", first + 5);
    EXPECT_NE(std::string::npos, again) << "the history brought the line back\n" << run.shown;
    EXPECT_NE(std::string::npos, run.shown.find("\r\n4\r\n", again)) << run.shown;
    EXPECT_FALSE(contains(run.shown, "syntax error")) << run.shown;
}

}  // namespace
}  // namespace vandrel_run_test
#endif
