// getStreamStatus and tellStreamStatus: the status list of a transfer of the
// scripting object by its ID, and of a stream the host runs itself by its
// URL; the host's status reporting setting; failing host calls.
#include <functional>

#include "support/netops_session.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/stream_status.h"

namespace vandrel::netops_test {
namespace {

constexpr const char* kUrl = "http://a.test/s";
constexpr const char* kOther = "http://a.test/other";
constexpr const char* kMovie = "http://a.test/m.dir";
constexpr const char* kOwn = "http://a.test/host-own";

// The tests also read this list by position: 1 is the state, 2 the bytes so far and 3 the total,
// so the order here has to stay that of the module's own list. The error is a Datum because it may
// be text such as "OK" or a number such as 4153.
Datum statusList(std::string url, std::string state, int32_t soFar, int32_t total, Datum error) {
    return DatumPropertyList{{host::symbol("URL"), std::move(url)},
                             {host::symbol("state"), std::move(state)},
                             {host::symbol("bytesSoFar"), soFar},
                             {host::symbol("bytesTotal"), total},
                             {host::symbol("error"), std::move(error)}};
}

// The same answer stands for several cases: no transfer yet, an unknown ID, an announced or freed
// record, and a state of the host's outside its table.
Datum noInformation() { return statusList("", "NoInformation", 0, 0, ""); }

// A scripting object with streams, and the host's NetPreferences answering
// for the host's own streams.
struct Scene {
    explicit Scene(host::Host& host) : world(host), preferences(host), reports(preferences, world.streams) {}
    // An empty argument list asks for the latest transfer, a number for a transfer by its ID, and
    // a text for a stream of the host's by its URL.
    CallResult status(const DatumList& arguments = {}) { return world.call(kGetStreamStatus, arguments); }
    Datum statusOf(int32_t netId) { return status({netId}).result; }

    // Members are built in the order they are declared, and reports takes both preferences and the
    // streams of world, so it has to stay last.
    NetWorld world;
    host::NetPreferencesService preferences;
    host::HostStreamReports reports;
};

class StatusTest : public host::HostTest {
protected:
    // The world is finished first, while the host that its scripting object lives on is still up;
    // the base class then takes down its part.
    void TearDown() override {
        scene.world.finish();
        host::HostTest::TearDown();
    }
    CallResult status(const DatumList& arguments = {}) { return scene.status(arguments); }
    Datum statusOf(int32_t netId) { return scene.statusOf(netId); }
    // The reply has to be scripted before the start, because the start already works with the
    // first arrival. A reply whose first arrival is empty therefore leaves the transfer at
    // "Connecting".
    int32_t startText(const char* url, host::ScriptedReply reply) {
        world.backend.script(url, std::move(reply));
        return world.start(kGetNetText, {url});
    }

    Scene scene{host};
    // A shorthand that refers into scene, so it must be declared after it.
    NetWorld& world = scene.world;
};

TEST_F(StatusTest, BeforeAnyTransferNothingIsKnown) {
    const CallResult r = status();
    EXPECT_EQ(kOk, r.code);
    EXPECT_EQ(noInformation(), r.result);
    EXPECT_EQ(noInformation(), statusOf(7)) << "an ID never handed out";
    // Neither the call without an argument nor an unknown ID falls back on asking the host by URL.
    EXPECT_EQ(0, host.probe().calls("NetPreferences.getUrlStatus"));
}

TEST_F(StatusTest, TextTransferConnectsRunsAndCompletes) {
    // One arrival is used per step: nothing at the start, then 3 bytes, then 4 more, which makes
    // 7. No length is scripted, so the total equals the bytes so far at each step.
    const int32_t id = startText(kUrl, {.arrivals = {"", "abc", "defg"}});
    ASSERT_EQ(1, id);
    EXPECT_EQ(statusList(kUrl, "Connecting", 0, 0, ""), statusOf(id));
    world.idle();
    EXPECT_EQ(statusList(kUrl, "InProgress", 3, 3, ""), statusOf(id));
    world.idle();
    EXPECT_EQ(statusList(kUrl, "Complete", 7, 7, "OK"), statusOf(id));
    EXPECT_EQ(statusOf(id), status().result) << "no argument names the latest transfer";
}

// The whole text has come after one tick, yet the transfer has had no turn since. Only the poll
// inside getStreamStatus can take it to "Complete" here.
TEST_F(StatusTest, StatusBringsTransfersUpToDateFirst) {
    const int32_t id = startText(kUrl, {.arrivals = {"", "abc"}});
    world.backend.tick();  // bytes arrive, but no idle notification polls them
    EXPECT_EQ(statusList(kUrl, "Complete", 3, 3, "OK"), statusOf(id));
}

TEST_F(StatusTest, ReaderCountsWithoutText) {
    // A preload keeps no text, so its counts come from the reader: 2 bytes at first, then 2 + 4 =
    // 6. The length of 10 is known only from tick 1 on, hence a total of 0 before the idle.
    world.backend.script(kUrl, {.arrivals = {"ab", "cdef"}, .length = 10, .lengthFromTick = 1});
    const int32_t id = world.start(kPreloadNetThing, {kUrl});
    EXPECT_EQ(statusList(kUrl, "InProgress", 2, 0, ""), statusOf(id)) << "the total is not known yet";
    world.idle();
    EXPECT_EQ(statusList(kUrl, "InProgress", 6, 10, ""), statusOf(id));
}

TEST_F(StatusTest, FailedAvailableCountLeavesBothCountsZero) {
    world.backend.script(kUrl, {.arrivals = {"ab"},
                                .length = 10,
                                .failures = {{.operation = "getAvailable", .code = kBadArgumentForm}}});
    const int32_t id = world.start(kPreloadNetThing, {kUrl});
    // Counted after the start, so that the comparison below covers only what the status call
    // itself asks.
    const int lengthCalls = host.probe().calls("StreamAccess.getLength");
    const Datum answer = statusOf(id);
    ASSERT_TRUE(answer.isPropertyList());
    // Position 2 is bytesSoFar and position 3 is bytesTotal. The scripted length of 10 must not
    // show up beside a count that could not be had.
    EXPECT_EQ(Datum(0), answer.propertyList()[2].second);
    EXPECT_EQ(Datum(0), answer.propertyList()[3].second);
    EXPECT_EQ(lengthCalls, host.probe().calls("StreamAccess.getLength"))
        << "the total is asked only after the count of arrived bytes";
}

// The host may end a stream inside any of its calls, also inside those that
// bring the transfer up to date and those that take its snapshot. The notice
// is handled at once and its failure stands: the transfer never goes on to
// finish "OK".
TEST_F(StatusTest, AFailureNoticedInsideTheStatusCallStands) {
    struct Case {
        const char* name;
        // The status call asks getAvailable once while it polls the transfer and once more for the
        // snapshot, so 1 and 2 select those two moments.
        int availableCall;  // which getAvailable of the status call the notice comes in
    };
    const Case cases[] = {
        {"in the poll's turn", 1},
        {"in the snapshot", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a URL of its own, so that its scripted reply is not mixed up with that of
        // the case before.
        const std::string url = std::string(kUrl) + "?" + std::to_string(c.availableCall);
        // The two arrivals add up to the length, 2 + 4 = 6. Without the notice the transfer would
        // have all its bytes after the next idle, so a lost failure would show as "OK" below.
        world.backend.script(url, {.arrivals = {"ab", "cdef"}, .length = 6});
        const int32_t id = world.start(kPreloadNetThing, {url});
        ASSERT_EQ(0, world.done(id));
        host.probe().deliverOn("StreamAccess.getAvailable", c.availableCall,
                               [&] { world.streams.endForeign(id, kTransferStopped); });
        // A transfer that fails during the call does not make the call fail. The list it returns
        // is left unchecked here, and a later call is asked for the settled state.
        EXPECT_EQ(kOk, status({id}).code);
        host.probe().clearDeliveries();
        EXPECT_TRUE(host.probe().unmatched().empty()) << "the notice was delivered";
        // These turns would let a transfer that is still running finish, which is what must not
        // happen to one the host has ended.
        world.idle(2);
        EXPECT_EQ(1, world.done(id));
        EXPECT_EQ(Datum(-1), world.error(id)) << "the host's failure stands";
        const Datum answer = statusOf(id);
        ASSERT_TRUE(answer.isPropertyList());
        EXPECT_EQ(Datum("Error"), answer.propertyList()[1].second);
    }
}

TEST_F(StatusTest, ErrorsShowInTheScriptForm) {
    // The reader counts normally at the start and fails from tick 1 on, so the failure comes in
    // the turn that the idle below gives.
    const int32_t noReader =
        startText(kUrl, {.arrivals = {"ab", "cd"},
                         .failures = {{.operation = "getAvailable", .fromTick = 1, .code = kNoReader}}});
    world.idle();
    EXPECT_EQ(statusList(kUrl, "Error", 0, 0, 4153), statusOf(noReader))
        << "the failed text is gone and the reader cannot count";

    // Here the host ends the transfer, not a failed read. The 3 bytes of "xyz" still count, while
    // the URL is gone together with the stream.
    const int32_t ended = startText(kOther, {.arrivals = {"xyz", "more"}});
    world.streams.endForeign(ended, kNoDestination);
    EXPECT_EQ(statusList("", "Error", 3, 3, -50), statusOf(ended)) << "the ended stream was given back";
}

// A text's URL is known only through its stream, so it is lost when a later start recycles that
// stream; counts and error stay. A movie has no such dependence and still shows its URL after
// another transfer has started.
TEST_F(StatusTest, RecycledTextLosesItsUrlAndAMovieKeepsItsOwn) {
    const int32_t text = startText(kUrl, {.arrivals = {"abc"}});
    EXPECT_EQ(statusList(kUrl, "Complete", 3, 3, "OK"), statusOf(text));
    world.navigator.answer(kMovie, 0);
    const int32_t movie = world.start(kGotoNetMovie, {std::string(kMovie) + "#intro"});
    startText(kOther, {.arrivals = {"x", "y"}});
    EXPECT_EQ(statusList("", "Complete", 3, 3, "OK"), statusOf(text)) << "the start recycled its stream";
    EXPECT_EQ(statusList(kMovie, "Connecting", 0, 0, ""), statusOf(movie));

    // The navigator's answer of 1 gives a movie that is complete at once, where 0 left the one
    // above connecting. The URL is cut at the first "#", so "2#a#b" comes back as "2".
    world.navigator.answer(std::string(kMovie) + "2", 1);
    const int32_t loaded = world.start(kGotoNetMovie, {std::string(kMovie) + "2#a#b"});
    EXPECT_EQ(statusList(std::string(kMovie) + "2", "Complete", 0, 0, "OK"), statusOf(loaded));
}

TEST_F(StatusTest, AnnouncedAndFreedRecordsAnswerNoInformation) {
    // This call registers the notification client. Without it, no one would give the announced
    // stream an ID.
    world.call(kGetLatestNetID);
    const int32_t announced = world.streams.announce(kOwn);
    ASSERT_EQ(1, announced);
    EXPECT_EQ(noInformation(), statusOf(announced));
    EXPECT_EQ(0, host.probe().calls("AnnouncedStream.callHandler"));

    const int32_t text = startText(kUrl, {.arrivals = {"abc"}});
    // Two finished texts are needed: the next start takes one of the freed records for itself, and
    // the other stays free to be asked about.
    const int32_t reused = startText(kUrl, {.arrivals = {"abc"}});
    // Reading the texts matters beyond the check, since the recycling pass frees records whose
    // text has been read.
    EXPECT_EQ("abc", world.text(text));
    EXPECT_EQ("abc", world.text(reused));
    // Its recycling pass frees both read texts and reuses the last one freed.
    startText(kOther, {.arrivals = {"x"}});
    ASSERT_EQ(OpState::Free, world.record(text).state);
    EXPECT_EQ(noInformation(), statusOf(text));
}

TEST_F(StatusTest, UrlsAreAnsweredByTheHost) {
    world.call(kGetLatestNetID);
    const int32_t own = world.streams.announce(kOwn);
    const int32_t fresh = world.streams.announce(kOther);
    world.streams.progressAnnounced(own, 10, 40);
    // Taken before the first status call by URL, so any handle that such a call leaves behind
    // shows up in the comparison below.
    const size_t handles = host.handles().liveCount();

    EXPECT_EQ(statusList(kOwn, "InProgress", 10, 40, ""), status({kOwn}).result)
        << "the host fills no error while its stream runs";
    EXPECT_EQ(statusList(kOther, "Started", 0, 0, ""), status({kOther}).result);
    world.streams.endAnnounced(own, kNoReader);
    // The host's stream has already ended, so this report is dropped and the counts stay at 10 of
    // 40.
    world.streams.progressAnnounced(own, 20, 40);
    EXPECT_EQ(statusList(kOwn, "Error", 10, 40, 4153), status({kOwn}).result) << "no progress once ended";
    world.streams.endAnnounced(fresh, kOk);
    EXPECT_EQ(statusList(kOther, "Complete", 0, 0, "OK"), status({kOther}).result);
    EXPECT_EQ(handles, host.handles().liveCount()) << "every url handle of the host was freed";

    startText(kUrl, {.arrivals = {"abc"}});
    EXPECT_EQ(noInformation(), status({kUrl}).result) << "the module's own records are not looked at";
    // Each of the five calls asked the host exactly once, in this order, including the one for the
    // URL of the module's own transfer.
    EXPECT_EQ((std::vector<std::string>{kOwn, kOther, kOwn, kOther, kUrl}), scene.preferences.statusUrls());
}

// The handle holds just the three characters with no zero after them, so the length must be
// bounded by the handle's size and not by a search for the end of the text.
TEST_F(StatusTest, HostUrlWithoutTerminatorIsReadToTheHandlesEnd) {
    scene.preferences.onUrlStatus([&](std::string_view, StreamStatus* out) {
        out->url = host.handles().create("abc");
        out->state = kStreamStarted;
        return kOk;
    });
    EXPECT_EQ(statusList("abc", "Started", 0, 0, ""), status({"x"}).result);
}

TEST_F(StatusTest, HostStatesOutsideTheTableAreNoInformation) {
    int32_t state = 0;
    // The handler refers to the variable, not to a copy, so setting state in the loop changes the
    // next answer. The other fields are left as the module passed them.
    scene.preferences.onUrlStatus([&](std::string_view, StreamStatus* out) {
        out->state = state;
        return kOk;
    });
    const struct {
        int32_t state;
        const char* name;
    } cases[] = {{0, "NoInformation"}, {1, "Connecting"},    {2, "Started"},
                 {3, "InProgress"},    {4, "Complete"},      {5, "Error"},
                 {6, "PreFetched"},    {7, "NoInformation"}, {-1, "NoInformation"}};
    for (const auto& c : cases) {
        state = c.state;
        EXPECT_EQ(statusList("", c.name, 0, 0, ""), status({"x"}).result) << c.state;
    }
}

TEST_F(StatusTest, UrlFormFailuresAreTheCallsCodeAndLeaveTheResult) {
    // The host fills the record, then fails: what it filled is given back all the same.
    scene.preferences.onUrlStatus([&](std::string_view, StreamStatus* out) {
        out->url = host.handles().create(std::string("half") + '\0');
        out->error = host.values().make(Datum(9));
        return kBadArgumentForm;
    });
    const size_t handles = host.handles().liveCount();
    CallResult r = status({"x"});
    EXPECT_EQ(kBadArgumentForm, r.code);
    EXPECT_FALSE(r.resultWritten);
    // The url handle filled in before the failure was freed, although its content never reached a
    // result.
    EXPECT_EQ(handles, host.handles().liveCount());

    // The two numbers are how many calls pass first and how many then fail: here none passes and
    // one fails.
    host.probe().failOperation("NetPreferences.getUrlStatus", 0, 1, kOutOfMemory);
    r = status({"x"});
    EXPECT_EQ(kOutOfMemory, r.code);
    EXPECT_FALSE(r.resultWritten);

    host.player().setNetPreferences(nullptr);
    r = status({"x"});
    // Put back before the checks, so the rest of the test and its teardown find the host complete
    // again.
    host.player().setNetPreferences(scene.preferences.service());
    EXPECT_EQ(kNoNetPreferences, r.code);
    EXPECT_FALSE(r.resultWritten);
}

// The count is checked for numbers and texts alike, and a list is not unpacked: one that holds a
// single valid ID is still refused. None of these reaches the host.
TEST_F(StatusTest, ArgumentsOtherThanOneIdOrTextAreRefused) {
    const struct {
        DatumList arguments;
        ResultCode code;
    } cases[] = {
        {{1, 2}, kWrongArgumentCount},
        {{"a", "b"}, kWrongArgumentCount},
        {{DatumList{1}}, kNotIdOrText},
        {{DatumPropertyList{{host::symbol("a"), 1}}}, kNotIdOrText},
    };
    for (const auto& c : cases) {
        const CallResult r = status(c.arguments);
        EXPECT_EQ(c.code, r.code) << host::literal(Datum(c.arguments));
        EXPECT_FALSE(r.resultWritten);
    }
    EXPECT_EQ(0, host.probe().calls("NetPreferences.getUrlStatus"));
}

TEST_F(StatusTest, ListBuildingFailureKeepsThePropertiesThatWereAdded) {
    const int32_t id = startText(kUrl, {.arrivals = {"abc"}});
    // One addProperty passes and the next fails, so "URL" goes in, "state" is missing, and the
    // three after it are still added. The call then reports the failure and returns the shortened
    // list as well.
    host.probe().failOperation("HostLists.addProperty", 1, 1, kBadArgumentForm);
    const CallResult r = status({id});
    EXPECT_EQ(kBadArgumentForm, r.code);
    EXPECT_EQ((DatumPropertyList{{host::symbol("URL"), kUrl},
                                 {host::symbol("bytesSoFar"), 3},
                                 {host::symbol("bytesTotal"), 3},
                                 {host::symbol("error"), "OK"}}),
              r.result);

    host.probe().failOperation("HostLists.newPropertyList", 0, 1, kOutOfMemory);
    EXPECT_EQ(kOutOfMemory, status({id}).code);
}

TEST_F(StatusTest, TellStreamStatusPassesTheValueAndAnswersWhatTheHostHolds) {
    host::NetPreferencesService& preferences = scene.preferences;
    EXPECT_EQ(Datum(2), world.call(kTellStreamStatus).result) << "no argument passes 2";
    EXPECT_EQ(Datum(0), world.call(kTellStreamStatus, {0}).result);
    EXPECT_EQ(Datum(7), world.call(kTellStreamStatus, {7}).result);
    // The value is handed on unchanged, with no range check: 7 goes through just as 0 and 2 do.
    EXPECT_EQ((std::vector<int32_t>{2, 0, 7}), preferences.statusReportingCalls());
    EXPECT_EQ(7, preferences.statusReporting());

    host.probe().failOperation("NetPreferences.setStatusReporting", 0, 1);
    const CallResult ignored = world.call(kTellStreamStatus, {5});
    EXPECT_EQ(kOk, ignored.code) << "the host's own code is not looked at";
    EXPECT_EQ(Datum(5), ignored.result);
}

TEST_F(StatusTest, TellStreamStatusRefusals) {
    CallResult r = world.call(kTellStreamStatus, {1, 2});
    EXPECT_EQ(kMissingFirstArgument, r.code);
    EXPECT_FALSE(r.resultWritten);
    r = world.call(kTellStreamStatus, {"x"});
    EXPECT_NE(kOk, r.code);
    EXPECT_FALSE(r.resultWritten);
    // The failure comes while the answer is being built, after the setting was passed on. That is
    // why the 3 appears in the host's calls below although the call failed.
    host.probe().failOperation("HostValues.valueFromInteger", 0, 1, kOutOfMemory);
    r = world.call(kTellStreamStatus, {3});
    EXPECT_EQ(kOutOfMemory, r.code);
    EXPECT_FALSE(r.resultWritten);
    host.player().setNetPreferences(nullptr);
    r = world.call(kTellStreamStatus);
    host.player().setNetPreferences(scene.preferences.service());
    EXPECT_EQ(kNoNetPreferences, r.code);
    EXPECT_FALSE(r.resultWritten);
    // Only the 3 got through. The call with two arguments and the one with a text were refused
    // before the host was asked.
    EXPECT_EQ((std::vector<int32_t>{3}), scene.preferences.statusReportingCalls());
}

// With a fault injected, any failure code is accepted, but a call that reports success must have a
// list to show. The number k tells which fault broke the rule.
void expectStatusList(const CallResult& r, int64_t k) {
    if (r.code == kOk) {
        EXPECT_TRUE(r.result.isPropertyList()) << "fault " << k;
    }
}

// A sweep of the call, whose answers judge accepts.
int64_t sweepCall(const std::function<void(Scene&)>& setup, const std::function<CallResult(Scene&)>& act,
                  const std::function<void(const CallResult&, int64_t)>& judge = expectStatusList) {
    return sweepAfterSetup<Scene>(setup, act, [&](Scene&, const CallResult& r, int64_t k) { judge(r, k); });
}

TEST(StatusFaultSweep, ByIdWhileRunningDoneAndForAMovie) {
    const auto running = [](Scene& scene) {
        scene.world.backend.script(kUrl, {.arrivals = {"ab", "cd", "ef"}});
        scene.world.start(kGetNetText, {kUrl});
    };
    // The first start in a scene gets ID 1. Asking by that ID and without an argument reach the
    // same transfer, by different ways through the argument handling.
    EXPECT_GT(sweepCall(running, [](Scene& scene) { return scene.status({1}); }), 20);
    EXPECT_GT(sweepCall(running, [](Scene& scene) { return scene.status(); }), 20);

    const auto preload = [](Scene& scene) {
        scene.world.backend.script(kUrl, {.arrivals = {"ab", "cd"}, .length = 9});
        scene.world.start(kPreloadNetThing, {kUrl});
    };
    EXPECT_GT(sweepCall(preload, [](Scene& scene) { return scene.status({1}); }), 20);

    const auto movie = [](Scene& scene) {
        // The answer of 0 keeps the movie connecting, so the sweep meets a record that is still
        // being polled.
        scene.world.navigator.answer(kMovie, 0);
        scene.world.start(kGotoNetMovie, {std::string(kMovie) + "#x"});
    };
    EXPECT_GT(sweepCall(movie, [](Scene& scene) { return scene.status({1}); }), 10);
}

TEST(StatusFaultSweep, ByUrlWithAHandleAndAnErrorFromTheHost) {
    const auto ended = [](Scene& scene) {
        scene.world.call(kGetLatestNetID);
        // Ending the stream with a failure makes the host fill both the url and the error, so each
        // fault is tried while there are two things to give back.
        const int32_t id = scene.world.streams.announce(kOwn);
        scene.world.streams.progressAnnounced(id, 5, 8);
        scene.world.streams.endAnnounced(id, kNoReader);
    };
    EXPECT_GT(sweepCall(ended, [](Scene& scene) { return scene.status({kOwn}); }), 10);
}

TEST(StatusFaultSweep, TellStreamStatus) {
    // Stricter than the default judge: the answer is either exactly the value passed or not
    // written at all.
    const auto answersItsValue = [](const CallResult& r, int64_t k) {
        if (r.code == kOk) {
            EXPECT_EQ(Datum(4), r.result) << "fault " << k;
        } else {
            EXPECT_FALSE(r.resultWritten) << "fault " << k;
        }
    };
    EXPECT_GT(sweepCall([](Scene&) {}, [](Scene& scene) { return scene.world.call(kTellStreamStatus, {4}); },
                        answersItsValue),
              3);
}

// Notices and idle ticks handled inside each host call of getStreamStatus:
// the table may grow and transfers end meanwhile, and the answer stays sound.
TEST(StatusReentry, NoticesInsideEveryHostCall) {
    // Each round puts the notices into the k-th host call on a fresh host. The loop normally ends
    // at the break below, and 400 is only a ceiling.
    for (int64_t k = 1; k < 400; ++k) {
        host::Host host(host::testHostOptions());
        host.probe().setLogging(false);
        bool reached = false;
        {
            Scene scene(host);
            scene.world.backend.script(kUrl, {.arrivals = {"ab", "cd", "ef"}});
            const int32_t id = scene.world.start(kGetNetText, {kUrl});
            // Set only after the start, so the calls counted are those of the status call. The
            // announcement adds a record, the idle gives the transfers a turn, and the last notice
            // ends the very transfer being asked about.
            host.probe().deliverAtCall(k, [&] {
                reached = true;
                scene.world.streams.announce(kOwn);
                scene.world.idle();
                scene.world.streams.endForeign(id, kNoReader);
            });
            const CallResult r = scene.status({id});
            EXPECT_EQ(kOk, r.code) << k;
            EXPECT_TRUE(r.result.isPropertyList()) << k;
            // Needed before finish: otherwise a k beyond the status call would be reached by a
            // call of the teardown, and the sweep would run on into it.
            host.probe().clearDeliveries();
            scene.world.finish();
        }
        // The run past the last call has nothing delivered: it ends the sweep.
        if (!reached) break;
        EXPECT_TRUE(host.probe().violations().empty()) << k;
        EXPECT_TRUE(host::auditClean(host)) << "with notices inside call " << k;
    }
}

}  // namespace
}  // namespace vandrel::netops_test
