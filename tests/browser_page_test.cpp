// gotoNetPage through the scripting interface: in the embedding browser, and
// stand-alone over a DDE system and a launcher that play the user's browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/browser_fakes.h"
#include "support/browser_scene.h"

namespace vandrel::testing {
namespace {

using host::symbol;
using Lines = std::vector<std::string>;

constexpr char kPage[] = "http://a.example/page.htm";
constexpr char kBrowserPath[] = "C:\\Web\\BROWSER.EXE";
// The DDE open request carries this item: the URL with the DDE arguments behind it. The suffix is
// spelled out here instead of taken from kDdeOpenUrlSuffix, so changing that constant makes these
// tests fail until the text here is changed too.
const std::string kOpenItem = std::string(kPage) + ",,0xFFFFFFFF,0x1,,,";
// Path and URL are each put in quotes with one blank between them, which adds five characters to
// their lengths: 18 + 25 + 5 = 48 here.
const std::string kLaunchLine = "\"" + std::string(kBrowserPath) + "\" \"" + kPage + "\"";

// Fixture for both ways of opening a page. The launcher gets the address of the DDE fake and
// writes its "launch" lines into the same dde.log, so one log shows the order of launches and DDE
// calls. Settings made by a test last until it changes them, so tests that loop over rows reset
// the fakes themselves.
class PageTest : public BrowserTest {
protected:
    PageTest() : launch(&dde) {}
    void standAlone(const char* path = kBrowserPath, int32_t enabled = 1) {
        preferences().setInBrowser(false);
        preferences().setBrowser(path, enabled);
    }
    // The checks follow the base class's TearDown, so whatever the scene gives back at its end is
    // counted as well. They run after each test of this fixture, which is why many tests do not
    // repeat them.
    void TearDown() override {
        BrowserTest::TearDown();
        EXPECT_TRUE(dde.allGivenBack()) << dde.liveReport();
        EXPECT_EQ(host.openScopes(), 0u);
    }
    // Declared before launch, which is given its address: members are destroyed in reverse order,
    // so the DDE fake outlives the launcher.
    FakeDde dde;
    FakeLaunch launch;
};

// --- in the embedding browser ------------------------------------------------

struct TargetCase {
    DatumList arguments;
    // The target the browser host must receive, which is not always the one in the arguments.
    const char* target;
};

// A missing, empty, numeric or symbol target becomes "_self", while a text goes through with its
// case kept. "_new" has no special meaning here: it reaches the browser host like any other name,
// and a third argument changes nothing.
TEST_F(PageTest, InBrowserPassesTargetsUnchangedAndSelfForNone) {
    preferences().setInBrowser(true);
    const TargetCase cases[] = {
        {{kPage}, "_self"},
        {{kPage, ""}, "_self"},
        {{kPage, 5}, "_self"},
        {{kPage, symbol("frame")}, "_self"},
        {{kPage, "_new"}, "_new"},
        {{kPage, "_NEW"}, "_NEW"},
        {{kPage, "contents"}, "contents"},
        {{kPage, "_top", "ignored"}, "_top"},
    };
    for (const TargetCase& row : cases) {
        // The opened pages pile up from call to call; without this the second row would find two
        // and fail the size check.
        browser().clearRecords();
        CallResult r = call(kGotoNetPage, row.arguments);
        EXPECT_EQ(r.code, kOk) << row.target;
        EXPECT_EQ(r.result, Datum(1)) << row.target;
        ASSERT_EQ(browser().openedPages().size(), 1u) << row.target;
        EXPECT_EQ(browser().openedPages()[0].url, kPage);
        EXPECT_EQ(browser().openedPages()[0].target, row.target);
    }
    // Neither log is cleared in the loop, so one look here covers all the rows.
    EXPECT_TRUE(dde.log.empty());
    EXPECT_TRUE(launch.launches.empty());
}

// A refusal by the browser is an answer, not an error: the code stays kOk and only the result is
// 0. The single opened page shows that the request is not tried again.
TEST_F(PageTest, InBrowserRefusedPageAnswersZeroWithoutFailing) {
    preferences().setInBrowser(true);
    browser().answerOpenPage(kBrowserRefusedText);
    CallResult r = call(kGotoNetPage, {kPage});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(0));
    EXPECT_EQ(browser().openedPages().size(), 1u);
}

// In the browser a bad URL argument fails the call itself. Stand-alone it does not: the "no URL"
// row of FailureTable expects kOk with result 0.
TEST_F(PageTest, InBrowserUrlFailuresAreTheCallsCode) {
    preferences().setInBrowser(true);
    CallResult missing = call(kGotoNetPage);
    EXPECT_EQ(missing.code, kMissingFirstArgument);
    EXPECT_EQ(missing.result, Datum(0));
    CallResult notText = call(kGotoNetPage, {7});
    EXPECT_EQ(notText.code, kNotText);
    EXPECT_EQ(notText.result, Datum(0));
    EXPECT_TRUE(browser().openedPages().empty());
}

// A failed lookup of the browser host must not be remembered, or the page would stay unreachable
// after the host appears. A successful one is remembered.
TEST_F(PageTest, InBrowserWithoutBrowserHostAnswersZeroAndLooksAgainNextTime) {
    preferences().setInBrowser(true);
    preferences().setBrowserHostAvailable(false);
    CallResult r = call(kGotoNetPage, {kPage});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(0));

    preferences().setBrowserHostAvailable(true);
    CallResult again = call(kGotoNetPage, {kPage});
    EXPECT_EQ(again.result, Datum(1));
    EXPECT_EQ(browser().openedPages().size(), 1u);
    // Once found it is kept: a third call needs no lookup.
    const int lookups = host.probe().calls("NetPreferences.QueryInterface");
    call(kGotoNetPage, {kPage});
    EXPECT_EQ(host.probe().calls("NetPreferences.QueryInterface"), lookups);
}

// The lines of the log that begin with one of the prefixes, in order, each
// prefix taken at its first match after the one before.
std::string firstMissing(const std::vector<std::string>& log, const Lines& prefixes) {
    // Returns the first prefix that has no line left to match, or an empty text when all were
    // found. The position only moves forward and other lines may lie between matches. With the log
    // A, X, B the prefixes A, B give "", but B, A give "A": B matches at index 2, and nothing is
    // left after it.
    size_t at = 0;
    for (const std::string& prefix : prefixes) {
        while (at < log.size() && log[at].rfind(prefix, 0) != 0) ++at;
        if (at == log.size()) return prefix;
        // Steps past the matched line, so a prefix listed twice needs two separate lines.
        ++at;
    }
    return {};
}

TEST_F(PageTest, InBrowserHostCallsComeInOrderAndNothingIsHeldLonger) {
    preferences().setInBrowser(true);
    // Drops the lines written during set-up, so that only the call's own lines can match.
    host.probe().clearLog();
    call(kGotoNetPage, {kPage, "main"});
    // These must appear in this order, but other calls may come between them. The unlock listed
    // after freeHandle requires a value text to be still locked while the page is opened.
    const Lines order = {
        "NetPreferences.isInBrowser",
        "NetPreferences.Release",         // fetched per use, released at once
        "NetPreferences.QueryInterface",  // the browser host, looked up after
        "HostValues.lockValueText",       // the URL, read by the resolution
        "HostValues.lockValueText",       // then the target
        "HostHandles.lockHandle",        "BrowserHost.openPage(\"http://a.example/page.htm\", \"main\")",
        "HostHandles.unlockHandle",      "HostHandles.freeHandle",
        "HostValues.unlockValueText",    "HostValues.valueFromInteger(1",
    };
    EXPECT_EQ(firstMissing(host.probe().log(), order), "") << host.probe().logText();
    // The ordered list would also accept a second result value; this count does not.
    EXPECT_EQ(host.probe().logged("HostValues.valueFromInteger"), 1);
}

TEST_F(PageTest, LaunchUsesTheUrlWhileLockedAndFreesItAfter) {
    standAlone();
    host.probe().clearLog();
    call(kGotoNetPage, {kPage});
    // No DDE server answers here, so the resource scope is entered and left before the URL is
    // locked for the launch. The launch is not a host call and leaves no line in this log; the
    // count below covers it.
    const Lines order = {
        "NetPreferences.isInBrowser",    "NetPreferences.Release",          "NetPreferences.getBrowser",
        "NetPreferences.Release",        "HostCallback.enterResourceScope", "HostCallback.leaveResourceScope",
        "HostHandles.lockHandle",        "HostHandles.unlockHandle",        "HostHandles.freeHandle",
        "HostValues.valueFromInteger(1",
    };
    EXPECT_EQ(firstMissing(host.probe().log(), order), "") << host.probe().logText();
    EXPECT_EQ(launch.launches.size(), 1u);
}

// --- the failure table, row by row -------------------------------------------

struct OutcomeCase {
    const char* situation;
    // Run inside the loop, after the fakes were reset, so it need only set what differs from a
    // working launcher and no DDE server.
    std::function<void()> arrange;
    DatumList arguments;
    int32_t result;
};

// The code is kOk in each row; only the result tells the outcomes apart. 1 means that the page was
// handed over or the browser started, and also that the user has no browser enabled or named. 0
// means that something failed: unreadable settings, no URL, or a program that did not start.
TEST_F(PageTest, FailureTable) {
    const OutcomeCase cases[] = {
        {"stand-alone, browser disabled", [this] { standAlone(kBrowserPath, 0); }, {kPage}, 1},
        {"stand-alone, no path", [this] { standAlone("", 1); }, {kPage}, 1},
        // Nothing was handed over, and a failure of the host is no choice of the user's.
        {"stand-alone, settings unreadable",
         [this] {
             standAlone();
             host.probe().failOperation("NetPreferences.getBrowser", 0, 1);
         },
         {kPage},
         0},
        {"stand-alone, DDE open succeeded",
         [this] {
             standAlone();
             dde.answer("browser", "WWW_OpenUrl");
         },
         {kPage},
         1},
        {"stand-alone, no DDE answer, browser started", [this] { standAlone(); }, {kPage}, 1},
        {"stand-alone, browser cannot be started",
         [this] {
             standAlone();
             launch.result = 2;  // ERROR_FILE_NOT_FOUND
         },
         {kPage},
         0},
        {"stand-alone, no URL", [this] { standAlone(); }, {}, 0},
        {"_new, browser started, no partner", [this] { standAlone(); }, {kPage, "_new"}, 1},
        {"_new, browser started, partner",
         [this] {
             standAlone();
             // A server answers once the code has slept this many times; -1 means that none ever
             // does.
             dde.anyServerAfterSleeps = 1;
         },
         {kPage, "_new"},
         1},
        {"_new, browser not started",
         [this] {
             standAlone();
             launch.result = 0;
         },
         {kPage, "_new"},
         0},
    };
    for (const OutcomeCase& row : cases) {
        // Undoes what the row before arranged; this has to come before arrange, which would
        // otherwise be overwritten.
        dde.servers.clear();
        dde.anyServerAfterSleeps = -1;
        // Results above 31 count as started, so 42 is a success, while the 2 and 0 set by the rows
        // are failures.
        launch.result = 42;
        host.probe().clearFaults();
        row.arrange();
        CallResult r = call(kGotoNetPage, row.arguments);
        EXPECT_EQ(r.code, kOk) << row.situation;
        EXPECT_EQ(r.result, Datum(row.result)) << row.situation;
        EXPECT_TRUE(dde.allGivenBack()) << row.situation << ": " << dde.liveReport();
        EXPECT_EQ(host.openScopes(), 0u) << row.situation;
    }
}

// Without the preferences the code cannot tell which way to open the page, so it tries neither and
// answers 0. A disabled browser also opens nothing, but answers 1.
TEST_F(PageTest, WithoutNetPreferencesNothingHappens) {
    host.player().setNetPreferences(nullptr);
    CallResult r = call(kGotoNetPage, {kPage});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(0));
    EXPECT_TRUE(dde.log.empty());
    EXPECT_TRUE(launch.launches.empty());
}

TEST_F(PageTest, DisabledBrowserOpensNothing) {
    standAlone(kBrowserPath, 0);
    CallResult r = call(kGotoNetPage, {kPage});
    EXPECT_EQ(r.result, Datum(1));
    EXPECT_TRUE(dde.log.empty());
    EXPECT_TRUE(launch.launches.empty());
    // The setting is looked at before the DDE work starts, so not even the resource scope is
    // entered.
    EXPECT_EQ(host.probe().calls("HostCallback.enterResourceScope"), 0);
}

// --- stand-alone over DDE ----------------------------------------------------

TEST_F(PageTest, AnsweredOpenRequestThenActivationBringsTheBrowserForward) {
    standAlone();
    dde.answer("browser", "WWW_OpenUrl");
    // A second topic of the same service. Without it the page would still count as opened, but the
    // browser would stay in the background.
    dde.answer("browser", "WWW_Activate");
    CallResult r = call(kGotoNetPage, {kPage});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(1));
    // Compared line for line, so an added, lost or moved call fails the test. The "browser" string
    // is made once and serves both connections, and the first conversation ends before the second
    // begins. The window is brought forward before the activation item is made, so a failure to
    // make that item cannot prevent it.
    const Lines expected = {
        "initialize 0x10",
        "createString \"WWW_OpenUrl\" 1004",
        "createString \"browser\" 1004",
        "connect browser WWW_OpenUrl",
        "createString \"" + kOpenItem + "\" 1004",
        "request \"" + kOpenItem + "\" format 1 type 0x20b0 timeout 1000 length 0xffffffff no data",
        "freeString \"WWW_OpenUrl\"",
        "createString \"WWW_Activate\" 1004",
        "disconnect",
        "connect browser WWW_Activate",
        "queryInfo size 96 transaction 0xffffffff",
        "isWindow 0x5150",
        "setForegroundWindow 0x5150",
        "freeString \"" + kOpenItem + "\"",
        "createString \"0xFFFFFFFF,0\" 1004",
        "request \"0xFFFFFFFF,0\" format 1 type 0x20b0 timeout 1000 length 0xffffffff no data",
        "disconnect",
        "freeString \"WWW_Activate\"",
        "freeString \"browser\"",
        "freeString \"0xFFFFFFFF,0\"",
        "uninitialize",
    };
    EXPECT_EQ(dde.log, expected);
    EXPECT_TRUE(launch.launches.empty());
    ASSERT_EQ(dde.contexts.size(), 2u);
    // One context per connection, the same for both topics. The sizes are written as plain
    // numbers, so a change in the structure's layout shows up here.
    for (const platform::DdeConversationContext& context : dde.contexts) {
        EXPECT_EQ(context.size, 36u);
        EXPECT_EQ(context.codePage, 1004);
        EXPECT_EQ(context.quality.length, 12u);
        EXPECT_EQ(context.quality.impersonationLevel, 2);
        EXPECT_EQ(context.quality.effectiveOnly, 1);
    }
    // One scope spans both conversations.
    EXPECT_EQ(host.probe().calls("HostCallback.enterResourceScope"), 1);
    EXPECT_EQ(host.probe().calls("HostCallback.leaveResourceScope"), 1);
    // The callback answers advise data only.
    ASSERT_NE(dde.callback, nullptr);
    // 0x4010 is the advise-data type and is acknowledged with 0x8000. 0x20B0, the type the code's
    // own requests carry, gets a null answer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dde.callback(0x4010, 1, nullptr, nullptr, nullptr, nullptr, 0, 0)),
              0x8000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dde.callback(0x20B0, 1, nullptr, nullptr, nullptr, nullptr, 0, 0)),
              0u);
}

TEST_F(PageTest, NoBrowserRunningLaunchesItWithTheBareUrl) {
    standAlone();
    CallResult r = call(kGotoNetPage, {kPage});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(1));
    // The connection fails, so the item string with the URL is never made. Both strings are freed
    // and DDE is ended before the "launch" line, which means the browser starts with no DDE
    // session open.
    const Lines expected = {
        "initialize 0x10",
        "createString \"WWW_OpenUrl\" 1004",
        "createString \"browser\" 1004",
        "connect browser WWW_OpenUrl",
        "freeString \"WWW_OpenUrl\"",
        "freeString \"browser\"",
        "uninitialize",
        "launch " + kLaunchLine,
    };
    EXPECT_EQ(dde.log, expected);
    ASSERT_EQ(launch.launches.size(), 1u);
    EXPECT_EQ(launch.launches[0].commandLine, kLaunchLine);
    EXPECT_EQ(launch.launches[0].showCommand, 1u);
    EXPECT_EQ(launch.launches[0].program, kBrowserPath);
    EXPECT_EQ(launch.launches[0].url, kPage);  // no DDE suffix
    // The launch comes after the resource scope was left.
    EXPECT_EQ(host.openScopes(), 0u);
}

// Each way the DDE exchange can break down before the page is opened falls
// back to the launch; a breakdown after it never does.
struct DdeBreakdownCase {
    const char* situation;
    std::function<void(FakeDde&)> arrange;
    // Whether the launcher must run: true only for rows that break before the open request is
    // answered. Launching after that would open the page twice.
    bool launched;
    // Whether the window is still brought forward. This holds for the row without an activation
    // item, since that item is made only after the window was raised.
    bool foreground;
};

TEST_F(PageTest, DdeBreakdownsDecideOnlyWhetherTheLaunchRuns) {
    const DdeBreakdownCase cases[] = {
        {"initialisation fails", [](FakeDde& d) { d.initializeFails = true; }, true, false},
        {"no topic handle", [](FakeDde& d) { d.stringsThatFail = {"WWW_OpenUrl"}; }, true, false},
        {"no service handle", [](FakeDde& d) { d.stringsThatFail = {"browser"}; }, true, false},
        {"no item handle", [](FakeDde& d) { d.stringsThatFail = {kOpenItem}; }, true, false},
        {"request unanswered", [](FakeDde& d) { d.requestsAnswer = false; }, true, false},
        {"no activation topic", [](FakeDde& d) { d.stringsThatFail = {"WWW_Activate"}; }, false, false},
        {"activation not answered", [](FakeDde& d) { d.servers["browser"].erase("WWW_Activate"); }, false,
         false},
        {"no activation item", [](FakeDde& d) { d.stringsThatFail = {"0xFFFFFFFF,0"}; }, false, true},
        {"no conversation information", [](FakeDde& d) { d.queryInfoSucceeds = false; }, false, false},
        {"partner is no window", [](FakeDde& d) { d.partnerIsWindow = false; }, false, false},
        {"no partner window", [](FakeDde& d) { d.partnerWindow = nullptr; }, false, false},
    };
    standAlone();
    for (const DdeBreakdownCase& row : cases) {
        dde.log.clear();
        // Each row starts from an exchange in which both topics answer and everything succeeds,
        // and arrange then breaks one thing. A field that a new row changes must be reset here
        // too, or it leaks into the rows after it.
        dde.servers = {{"browser", {"WWW_OpenUrl", "WWW_Activate"}}};
        dde.initializeFails = false;
        dde.stringsThatFail.clear();
        dde.requestsAnswer = true;
        dde.queryInfoSucceeds = true;
        dde.partnerIsWindow = true;
        dde.partnerWindow = reinterpret_cast<platform::WindowHandle>(uintptr_t{0x5150});
        launch.launches.clear();
        row.arrange(dde);

        CallResult r = call(kGotoNetPage, {kPage});
        EXPECT_EQ(r.code, kOk) << row.situation;
        // 1 in all rows: either DDE took the page or the launch that replaced it succeeded.
        EXPECT_EQ(r.result, Datum(1)) << row.situation;
        EXPECT_EQ(launch.launches.size(), row.launched ? 1u : 0u) << row.situation;
        EXPECT_EQ(dde.linesStarting("setForegroundWindow").size(), row.foreground ? 1u : 0u) << row.situation;
        EXPECT_TRUE(dde.allGivenBack()) << row.situation << ": " << dde.liveReport();
        EXPECT_TRUE(dde.linesStarting("ERROR").empty()) << row.situation;
        EXPECT_EQ(host.openScopes(), 0u) << row.situation;
    }
}

// Stand-alone, only the exact text "_new" asks for a new browser. Another case, a trailing blank,
// another name, a number or an empty text all go through DDE first.
TEST_F(PageTest, OtherTargetsTakeTheDdePathStandAlone) {
    standAlone();
    dde.answer("browser", "WWW_OpenUrl");
    const DatumList targets[] = {{kPage, "_NEW"}, {kPage, "_new "}, {kPage, "main"}, {kPage, 3}, {kPage, ""}};
    for (const DatumList& arguments : targets) {
        dde.log.clear();
        CallResult r = call(kGotoNetPage, arguments);
        EXPECT_EQ(r.result, Datum(1));
        ASSERT_FALSE(dde.log.empty());
        // For "_new" the first line would be "launch ..." instead, because there the browser is
        // started before DDE is touched.
        EXPECT_EQ(dde.log[0], "initialize 0x10") << host::literal(arguments[1]);
        EXPECT_TRUE(launch.launches.empty());
    }
}

// --- the command-line bound through gotoNetPage --------------------------------

TEST_F(PageTest, LaunchLineOf519CharactersStartsAndOneMoreDoesNot) {
    const std::string path = "C:\\b.exe";
    standAlone(path.c_str());
    const std::string prefix = "http://a.example/";
    // Two quotes round the path, a blank and two round the URL.
    const std::string url514 = prefix + std::string(514 - path.size() - prefix.size(), 'x');
    // The names count path and URL together: the path has 8 characters, the prefix 17 and the
    // filling 489, which makes 514. The five for quotes and blank bring the line to 519, the
    // longest accepted; this one more gives 520.
    const std::string url515 = url514 + "x";

    CallResult fits = call(kGotoNetPage, {url514});
    EXPECT_EQ(fits.result, Datum(1));
    ASSERT_EQ(launch.launches.size(), 1u);
    EXPECT_EQ(launch.launches[0].commandLine.size(), 519u);

    CallResult tooLong = call(kGotoNetPage, {url515});
    // A line that is too long counts as a browser that did not start: result 0, with no error
    // code.
    EXPECT_EQ(tooLong.code, kOk);
    EXPECT_EQ(tooLong.result, Datum(0));
    EXPECT_EQ(launch.launches.size(), 1u);  // nothing more was started
}

// --- "_new" --------------------------------------------------------------------

TEST_F(PageTest, NewWindowWithAServerThatNeverAnswersGivesOneAfterFiftyWaits) {
    standAlone();
    CallResult r = call(kGotoNetPage, {kPage, "_new"});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(1));
    // The round brackets matter: fifty elements of 200 each, where braces would make a list of the
    // two numbers. There is one connection attempt per sleep.
    EXPECT_EQ(launch.sleeps, std::vector<uint32_t>(50, 200));
    EXPECT_EQ(dde.linesStarting("connect * *").size(), 50u);
    ASSERT_EQ(launch.launches.size(), 1u);
    EXPECT_EQ(launch.launches[0].commandLine, kLaunchLine);
    // The order is the reverse of the plain case: launch first, then DDE to find the new window.
    // DDE is also initialised with other flags here, 0x3c0010 instead of 0x10.
    EXPECT_EQ(dde.log.front(), "launch " + kLaunchLine);
    EXPECT_EQ(dde.log[1], "initialize 0x3c0010");
    EXPECT_EQ(dde.log.back(), "uninitialize");
    EXPECT_TRUE(dde.linesStarting("setForegroundWindow").empty());
    EXPECT_TRUE(dde.linesStarting("request").empty());
    EXPECT_EQ(host.probe().calls("HostCallback.enterResourceScope"), 1);
}

TEST_F(PageTest, NewWindowBringsTheFirstServerThatAnswersForward) {
    standAlone();
    // Each sleep comes before its connection attempt, so three sleeps mean that the third attempt
    // is the one answered. Connecting first would take four attempts.
    dde.anyServerAfterSleeps = 3;
    CallResult r = call(kGotoNetPage, {kPage, "_new"});
    EXPECT_EQ(r.result, Datum(1));
    // The partner is found by connecting to any service and topic. The activation request differs
    // from the one after a DDE open: its item ends in "0x0" instead of "0" and its length is 0
    // instead of 0xffffffff, so the two cannot share one constant.
    const Lines expected = {
        "launch " + kLaunchLine,
        "initialize 0x3c0010",
        "connect * *",
        "connect * *",
        "connect * *",
        "queryInfo size 96 transaction 0xffffffff",
        "isWindow 0x5150",
        "setForegroundWindow 0x5150",
        "createString \"0xFFFFFFFF,0x0\" 1004",
        "request \"0xFFFFFFFF,0x0\" format 1 type 0x20b0 timeout 1000 length 0x0 no data",
        "disconnect",
        "freeString \"0xFFFFFFFF,0x0\"",
        "uninitialize",
    };
    EXPECT_EQ(dde.log, expected);
    EXPECT_EQ(launch.sleeps.size(), 3u);
    // Failed attempts pass a context as well, one for each of the three connections.
    EXPECT_EQ(dde.contexts.size(), 3u);
    EXPECT_EQ(dde.contexts.back().size, 36u);
}

TEST_F(PageTest, NewWindowThatCannotStartTouchesNoDde) {
    standAlone();
    launch.result = 31;  // not above 31: not started
    CallResult r = call(kGotoNetPage, {kPage, "_new"});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(0));
    // The attempt is logged even though it failed; nothing may follow it, neither a wait nor a DDE
    // call.
    EXPECT_EQ(dde.log, Lines{"launch " + kLaunchLine});
    EXPECT_TRUE(launch.sleeps.empty());
}

// The browser was started, so "_new" answers 1 whatever DDE does after:
// DDE that cannot start is never used further (and never uninitialised),
// an activation item that cannot be made is never requested, and the
// conversation ends either way.
TEST_F(PageTest, NewWindowAnswersOneWhenDdeCannotStartOrItsItemCannotBeMade) {
    standAlone();
    dde.initializeFails = true;
    CallResult r = call(kGotoNetPage, {kPage, "_new"});
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.result, Datum(1));
    EXPECT_EQ(launch.launches.size(), 1u);
    // The waits belong to the search for a partner, which is skipped when DDE did not start.
    EXPECT_TRUE(launch.sleeps.empty());
    EXPECT_TRUE(dde.linesStarting("connect").empty());
    EXPECT_TRUE(dde.linesStarting("uninitialize").empty());
    EXPECT_EQ(host.openScopes(), 0u);

    dde.initializeFails = false;
    // Only the DDE log starts afresh for the second half. The launches are kept, so the count
    // below is 2.
    dde.log.clear();
    dde.anyServerAfterSleeps = 1;
    dde.stringsThatFail = {"0xFFFFFFFF,0x0"};
    r = call(kGotoNetPage, {kPage, "_new"});
    EXPECT_EQ(r.result, Datum(1));
    EXPECT_EQ(launch.launches.size(), 2u);
    EXPECT_EQ(dde.linesStarting("setForegroundWindow").size(), 1u) << "the partner still comes forward";
    EXPECT_TRUE(dde.linesStarting("request").empty()) << "no item, no request";
    EXPECT_EQ(dde.linesStarting("disconnect").size(), 1u);
    EXPECT_EQ(dde.log.back(), "uninitialize");
    EXPECT_TRUE(dde.allGivenBack()) << dde.liveReport();
}

// --- faults --------------------------------------------------------------------

struct SweepCase {
    // Names the route through the code in failure messages; it is not a file path.
    const char* path;
    bool inBrowser;
    std::function<void(FakeDde&)> arrange;
    DatumList arguments;
};

// A plain TEST without the fixture, because the sweep repeats the whole scene with a different
// host call failing each time. Each run builds its own fakes and scene, so nothing left by one run
// can hide or cause a failure in the next.
TEST(PageFaults, EveryHostCallFailingInTurnLeavesEverythingGivenBack) {
    const SweepCase cases[] = {
        {"in a browser", true, [](FakeDde&) {}, {kPage, "main"}},
        {"DDE answered",
         false,
         [](FakeDde& d) {
             d.servers = {{"browser", {"WWW_OpenUrl", "WWW_Activate"}}};
         },
         {kPage}},
        {"launched", false, [](FakeDde&) {}, {kPage}},
        {"new window", false, [](FakeDde& d) { d.anyServerAfterSleeps = 2; }, {kPage, "_new"}},
    };
    for (const SweepCase& row : cases) {
        const int64_t runs = host::sweepFaults(
            [&](Host& host) {
                host.probe().setLogging(true);
                // The fakes live outside the inner block, so they are still there for the checks
                // after the scene has been destroyed and has returned what it held.
                FakeDde dde;
                FakeLaunch launch(&dde);
                row.arrange(dde);
                {
                    BrowserScene scene(host);
                    // The failing call may be one that the set-up makes; such a run ends here
                    // without calling gotoNetPage.
                    if (!scene.ready()) return;
                    scene.preferences().setInBrowser(row.inBrowser);
                    scene.preferences().setBrowser(kBrowserPath, 1);
                    CallResult r = scene.call(kGotoNetPage, row.arguments);
                    // Void is allowed too, since making the result value is itself a host call
                    // that can be the one to fail.
                    EXPECT_TRUE(r.result == Datum(0) || r.result == Datum(1) || r.result.isVoid())
                        << row.path;
                }
                EXPECT_TRUE(dde.allGivenBack()) << row.path << ": " << dde.liveReport();
                EXPECT_TRUE(dde.linesStarting("ERROR").empty()) << row.path;
                EXPECT_EQ(host.openScopes(), 0u) << row.path;
            },
            checkBrowserSweep);
        // Guards against a sweep that ends almost at once and so proves nothing: more than five
        // runs must have taken place on each route.
        EXPECT_GT(runs, 5) << row.path;
    }
}

}  // namespace
}  // namespace vandrel::testing
