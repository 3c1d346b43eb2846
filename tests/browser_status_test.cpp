// netStatus and externalEvent: texts for the embedding browser, shown in the
// message window instead only in the authoring environment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/browser_scene.h"

namespace vandrel::testing {
namespace {

using host::RunMode;
using Texts = std::vector<std::string>;

// One row per script function, so that a single test body can drive both. The two member pointers
// pick the matching half of the browser recorder: sent reads back the texts the browser received,
// answer sets the code it gives. printedForAbc holds the separate pieces expected in the message
// window for the argument "ABC".
struct Function {
    const char* name;
    uint32_t selector;
    const Texts& (host::BrowserRecorder::*sent)() const;
    void (host::BrowserRecorder::*answer)(ResultCode);
    Texts printedForAbc;
};

// The order is fixed: index 0 is netStatus and index 1 externalEvent, and the code and printed
// arrays of StatusCase are read with the same index.
const Function kFunctions[] = {
    {"netStatus",
     kNetStatus,
     &host::BrowserRecorder::statusTexts,
     &host::BrowserRecorder::answerStatusText,
     {"ABC", "\n"}},
    {"externalEvent",
     kExternalEvent,
     &host::BrowserRecorder::externalEvents,
     &host::BrowserRecorder::answerExternalEvent,
     {"externalEvent: ", "ABC", "\n"}},
};

// Missing makes the lookup of the browser host fail; Answers lets it succeed, even where the
// browser then refuses the text.
enum class Browser { Answers, Missing };

// One situation with the outcome expected of each function. browserAnswer has no effect where the
// browser is Missing, since nothing reaches it.
struct StatusCase {
    const char* situation;
    Browser browser;
    ResultCode browserAnswer;
    const char* runMode;  // null: the host cannot tell
    // Per function: netStatus, externalEvent.
    ResultCode code[2];
    // True expects exactly the function's printedForAbc; false expects nothing printed at all.
    bool printed[2];
};

// A failure that is neither of the two refusals that lead to the message window, so both functions
// must hand it back unchanged and print nothing.
constexpr ResultCode kOtherRefusal = resultFromBits(0x80004005u);

// The functions differ only on kBrowserRefusedEvent: externalEvent then turns to the message
// window and answers kOk, while netStatus returns the code. Once a function turns to the window,
// the run mode decides: exactly "Author" prints, other texts print nothing and still give kOk, and
// an unreadable mode gives kBadArgumentForm.
const StatusCase kCases[] = {
    // situation                           browser           answer                runMode   code printed
    {"browser takes it, authoring", Browser::Answers, kOk, "Author", {kOk, kOk}, {false, false}},
    {"browser takes it, player", Browser::Answers, kOk, "Player", {kOk, kOk}, {false, false}},
    {"refused text, authoring", Browser::Answers, kBrowserRefusedText, "Author", {kOk, kOk}, {true, true}},
    {"refused text, player", Browser::Answers, kBrowserRefusedText, "Player", {kOk, kOk}, {false, false}},
    {"refused event, authoring",
     Browser::Answers,
     kBrowserRefusedEvent,
     "Author",
     {kBrowserRefusedEvent, kOk},
     {false, true}},
    {"refused event, player",
     Browser::Answers,
     kBrowserRefusedEvent,
     "Player",
     {kBrowserRefusedEvent, kOk},
     {false, false}},
    {"other refusal, authoring",
     Browser::Answers,
     kOtherRefusal,
     "Author",
     {kOtherRefusal, kOtherRefusal},
     {false, false}},
    {"refused, run mode unreadable",
     Browser::Answers,
     kBrowserRefusedText,
     nullptr,
     {kBadArgumentForm, kBadArgumentForm},
     {false, false}},
    {"no browser, authoring", Browser::Missing, kOk, "Author", {kOk, kOk}, {true, true}},
    {"no browser, stand-alone player", Browser::Missing, kOk, "Player", {kOk, kOk}, {false, false}},
    {"no browser, run mode author in lower case",
     Browser::Missing,
     kOk,
     "author",
     {kOk, kOk},
     {false, false}},
    {"no browser, run mode longer than Author",
     Browser::Missing,
     kOk,
     "Authoring",
     {kOk, kOk},
     {false, false}},
    {"no browser, run mode unreadable",
     Browser::Missing,
     kOk,
     nullptr,
     {kBadArgumentForm, kBadArgumentForm},
     {false, false}},
};

class StatusTest : public BrowserTest {};

// Runs each of the 13 rows for both functions, 26 calls in all, rebuilding the state before each
// call so that no row depends on the one before.
TEST_F(StatusTest, EachSituationForBothFunctions) {
    for (const StatusCase& row : kCases) {
        for (int f = 0; f < 2; ++f) {
            const Function& function = kFunctions[f];
            // The browser host, once found, is kept by the scripting object:
            // each situation gets a fresh one.
            scene.restart();
            // The checks below compare whole lists, so texts recorded for an earlier row have to
            // go first; the printed pieces are cleared for the same reason.
            browser().clearRecords();
            preferences().setBrowserHostAvailable(row.browser == Browser::Answers);
            (browser().*function.answer)(row.browserAnswer);
            host.values().clearPrinted();
            if (row.runMode != nullptr) host.appInfo().set(kAppInfoRunMode, row.runMode);
            else host.appInfo().remove(kAppInfoRunMode);  // then answers kBadArgumentForm

            CallResult r = call(function.selector, {"ABC"});
            const std::string where = std::string(function.name) + ", " + row.situation;
            EXPECT_EQ(r.code, row.code[f]) << where;
            // Neither function gives the script a value, whether it succeeds or fails.
            EXPECT_FALSE(r.resultWritten) << where;
            const Texts& sent = (browser().*function.sent)();
            // A refused text still counts as received, so a browser that answers has exactly one
            // "ABC" whatever its code.
            EXPECT_EQ(sent, row.browser == Browser::Answers ? Texts{"ABC"} : Texts{}) << where;
            EXPECT_EQ(host.values().printed(), row.printed[f] ? function.printedForAbc : Texts{}) << where;
        }
    }
}

// With no browser and the authoring mode set, a valid text would be printed. That nothing is
// printed and the run mode is never asked shows that the argument is checked first.
TEST_F(StatusTest, MissingOrUnreadableArgument) {
    setRunMode(host, RunMode::Author);
    preferences().setBrowserHostAvailable(false);
    for (const Function& function : kFunctions) {
        CallResult missing = call(function.selector);
        EXPECT_EQ(missing.code, kMissingFirstArgument) << function.name;
        CallResult notText = call(function.selector, {12});
        EXPECT_EQ(notText.code, kNotText) << function.name;
    }
    EXPECT_TRUE(host.values().printed().empty());
    EXPECT_EQ(host.probe().calls("HostAppInfo.getAppInfo"), 0);
}

// An empty text is a valid argument, not a missing one: it is sent on, and in the message window
// it remains a piece of its own.
TEST_F(StatusTest, EmptyTextGoesToTheBrowserAndPrintsAnEmptyLine) {
    setRunMode(host, RunMode::Author);
    CallResult sent = call(kNetStatus, {""});
    EXPECT_EQ(sent.code, kOk);
    EXPECT_EQ(browser().statusTexts(), Texts{""});

    // Drops the browser host kept since the first call; otherwise the next text would go there and
    // nothing would be printed.
    scene.restart();
    preferences().setBrowserHostAvailable(false);
    host.values().clearPrinted();
    call(kNetStatus, {""});
    EXPECT_EQ(host.values().printed(), (Texts{"", "\n"}));
    host.values().clearPrinted();
    call(kExternalEvent, {""});
    EXPECT_EQ(host.values().printed(), (Texts{"externalEvent: ", "", "\n"}));
}

// Without the preferences object there is nothing to ask for a browser host, which must count as
// no browser and not as an error.
TEST_F(StatusTest, WithoutNetPreferencesTheMessageWindowStillServes) {
    host.player().setNetPreferences(nullptr);
    setRunMode(host, RunMode::Author);
    CallResult r = call(kExternalEvent, {"go"});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(host.values().printed(), (Texts{"externalEvent: ", "go", "\n"}));
}

// A failed lookup must not be remembered, or a browser that turns up later would never be used.
TEST_F(StatusTest, FailedLookupIsTriedAgainAndAFoundBrowserKept) {
    preferences().setBrowserHostAvailable(false);
    EXPECT_EQ(call(kNetStatus, {"one"}).code, kOk);
    EXPECT_TRUE(browser().statusTexts().empty());

    preferences().setBrowserHostAvailable(true);
    EXPECT_EQ(call(kNetStatus, {"two"}).code, kOk);
    // Taken after the lookup that succeeded. An unchanged count after the next call shows that
    // externalEvent reuses the browser netStatus found.
    const int lookups = host.probe().calls("NetPreferences.QueryInterface");
    EXPECT_EQ(call(kExternalEvent, {"three"}).code, kOk);
    EXPECT_EQ(host.probe().calls("NetPreferences.QueryInterface"), lookups);
    // "one" is absent: a text sent while no browser was there is not kept for later delivery.
    EXPECT_EQ(browser().statusTexts(), Texts{"two"});
    EXPECT_EQ(browser().externalEvents(), Texts{"three"});
}

TEST_F(StatusTest, RunModeIsAskedWithFifteenBytes) {
    preferences().setBrowserHostAvailable(false);
    host.appInfo().set(kAppInfoRunMode, "Author");
    call(kNetStatus, {"x"});
    EXPECT_EQ(host.probe().logged("HostAppInfo.getAppInfo(1, "), 1);
    bool fifteen = false;
    // The rfind at position 0 is a prefix test. There is no break, so the last getAppInfo line in
    // the log decides.
    for (const std::string& line : host.probe().log())
        if (line.rfind("HostAppInfo.getAppInfo(", 0) == 0) fifteen = line.find(", 15)") != std::string::npos;
    EXPECT_TRUE(fifteen) << host.probe().logText();
}

// Sweeps three routes through the functions, with checkBrowserSweep as the check handed to the
// sweep.
TEST(StatusFaults, EveryHostCallFailingInTurnLeavesEverythingGivenBack) {
    struct Path {
        const char* name;
        uint32_t selector;
        bool browserAvailable;
        ResultCode answer;
    };
    const Path paths[] = {
        {"netStatus to the browser", kNetStatus, true, kOk},
        {"netStatus to the message window", kNetStatus, false, kOk},
        {"externalEvent refused, then the message window", kExternalEvent, true, kBrowserRefusedEvent},
    };
    for (const Path& path : paths) {
        const int64_t runs = host::sweepFaults(
            [&](Host& host) {
                host.probe().setLogging(true);
                BrowserScene scene(host);
                // An injected failure can strike while the scene is being built; then there is
                // nothing to call and the run ends here.
                if (!scene.ready()) return;
                setRunMode(host, RunMode::Author);
                scene.preferences().setBrowserHostAvailable(path.browserAvailable);
                // Set on each path, but it matters only for the externalEvent one, as the other
                // two call netStatus.
                scene.browser().answerExternalEvent(path.answer);
                scene.call(path.selector, {"text"});
            },
            checkBrowserSweep);
        // Guards against a sweep that ends almost at once and so proves nothing.
        EXPECT_GT(runs, 3) << path.name;
    }
}

}  // namespace
}  // namespace vandrel::testing
