// netAbort: a transfer of the scripting object stopped by its ID (a running
// text, an announced stream of the host, a movie load), the host's own
// transfers ended by URL, the argument forms, and failing host calls.
#include <functional>
#include <set>

#include "support/netops_session.h"
#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/stream_status.h"

namespace vandrel::netops_test {
namespace {

// Drives netAbort through a simulated host and checks what remains of the transfer record, its
// stream and the host's own streams. A Scene bundles the world with the host's network
// preferences, and the AbortTest fixture wraps one Scene, while the fault sweeps at the end get
// scenes of their own. A test starts or announces a transfer, aborts it by ID, by URL or with no
// argument, then reads the record back by ID, which still works after the abort until another
// transfer takes the record. Announced streams need a scripting object first, so those tests make
// a script call before announcing.
constexpr const char* kUrl = "http://a.test/a";
constexpr const char* kOther = "http://a.test/other";
constexpr const char* kMovie = "http://a.test/m.dir";
constexpr const char* kOwn = "http://a.test/host-own";

// The members are built in declaration order, and reports is constructed from the other two, so it
// has to stay last. The sweeps use this struct without the fixture, which is why the helpers live
// here and AbortTest only forwards to them.
struct Scene {
    explicit Scene(host::Host& host) : world(host), preferences(host), reports(preferences, world.streams) {}
    CallResult abort(const DatumList& arguments = {}) { return world.call(kNetAbort, arguments); }
    int32_t startText(const char* url) {
        // The answer is scripted before the call because the start already takes data in: the
        // download tests show a transfer with a single arrival finishing inside its start. Three
        // arrivals keep this one InProgress, so there is something left to abort.
        world.backend.script(url, {.arrivals = {"ab", "cd", "ef"}});
        return world.start(kGetNetText, {url});
    }

    NetWorld world;
    host::NetPreferencesService preferences;
    host::HostStreamReports reports;
};

class AbortTest : public host::HostTest {
protected:
    // The world is finished while the host it was built on is still up; the base class teardown
    // comes after it.
    void TearDown() override {
        world.finish();
        host::HostTest::TearDown();
    }
    CallResult abort(const DatumList& arguments = {}) { return scene.abort(arguments); }
    int32_t startText(const char* url = kUrl) { return scene.startText(url); }
    OpState state(int32_t netId) { return world.record(netId).state; }
    // Counts the Stop calls among the handler calls made to announced streams, so a call of
    // another handler does not add to the number.
    int stopCalls() {
        int stops = 0;
        for (Symbol handler : world.streams.announcedHandlerCalls())
            if (handler == host.values().symbol("Stop")) ++stops;
        return stops;
    }
    // The free list walked from its head: each index once, each record Free,
    // and every Free record on it.
    ::testing::AssertionResult freeListIntact() {
        ScriptInstance* instance = world.instance();
        // Remembers the indices already visited. A record freed twice could link the list into a
        // ring, and without this set the walk would never end.
        std::set<int32_t> seen;
        for (int32_t index = instance->freeHead; index >= 0;) {
            NetOperation copy;
            // A link that leads outside the table ends the check here with a failure, since no
            // record can be read at that index.
            if (!readRecord(instance, index, &copy))
                return ::testing::AssertionFailure() << "index " << index;
            if (copy.state != OpState::Free) return ::testing::AssertionFailure() << index << " is not Free";
            if (!seen.insert(index).second) return ::testing::AssertionFailure() << index << " twice";
            index = copy.nextFree;
        }
        // The second pass goes over the table by position and finds what the walk cannot: a Free
        // record that no link reaches, which would never be handed out again.
        for (int32_t index = 0; index < instance->opCount; ++index) {
            NetOperation copy;
            readRecord(instance, index, &copy);
            if (copy.state == OpState::Free && seen.count(index) == 0)
                return ::testing::AssertionFailure() << index << " is Free but not on the list";
        }
        return ::testing::AssertionSuccess();
    }

    Scene scene{host};
    // Refers into scene, so it must stay declared after it.
    NetWorld& world = scene.world;
};

TEST_F(AbortTest, NothingToAbortAnswersZero) {
    CallResult r = abort();
    EXPECT_EQ(kOk, r.code);
    EXPECT_FALSE(r.resultWritten);
    // The running text gets ID 1. Aborting 99 must not fall back to the latest transfer, as a call
    // without arguments would, so the text is still InProgress afterwards.
    startText();
    r = abort({99});
    EXPECT_EQ(kOk, r.code) << "an ID never handed out";
    EXPECT_FALSE(r.resultWritten);
    EXPECT_EQ(OpState::InProgress, state(1));
}

TEST_F(AbortTest, RunningTextGivesUpItsStreamAndReaderAtOnce) {
    const int32_t id = startText();
    ASSERT_EQ(OpState::InProgress, state(id));
    // Releases may already have happened during the start, so the counts are taken just before the
    // abort and compared as differences of one.
    const int readers = host.probe().calls("StreamAccess.Release");
    const int streams = host.probe().calls("HostStream.Release");
    const CallResult r = abort({id});
    EXPECT_EQ(kOk, r.code);
    EXPECT_FALSE(r.resultWritten);
    EXPECT_EQ(readers + 1, host.probe().calls("StreamAccess.Release"));
    EXPECT_EQ(streams + 1, host.probe().calls("HostStream.Release"));
    // The freed record still answers to its ID, which is how its cleared pointers and the finished
    // answer of netDone can be checked after the abort.
    const NetOperation record = world.record(id);
    EXPECT_EQ(OpState::Free, record.state);
    EXPECT_EQ(nullptr, record.stream);
    EXPECT_EQ(nullptr, record.reader);
    EXPECT_EQ(nullptr, record.textResult);
    EXPECT_EQ(1, world.done(id));

    const int32_t next = startText(kOther);  // takes the freed record
    // Reuse gives the record a new ID, so the old one is no longer found.
    EXPECT_EQ(-1, findRecord(world.script->get(), id));
    EXPECT_EQ(OpState::InProgress, state(next));
}

TEST_F(AbortTest, AnnouncedStreamIsAskedToStopAndShowsMinusOneUntilReused) {
    // Makes the scripting object and registers it for notices; the announcement after it then gets
    // an ID.
    world.call(kGetLatestNetID);
    const int32_t id = world.streams.announce(kOwn);
    EXPECT_EQ(kOk, abort({id}).code);
    EXPECT_EQ(1, stopCalls());
    ASSERT_EQ(1u, world.streams.announcedHandlerCalls().size());
    // The log text holds the handler's symbol and the argument count, so this checks that Stop is
    // sent with no arguments.
    EXPECT_EQ(1, host.probe().logged("AnnouncedStream.callHandler(" +
                                     std::to_string(host.values().symbol("Stop")) + ", 0)"));
    EXPECT_FALSE(world.streams.hostTransfer(kOwn)->running) << "the host's stream stopped";
    EXPECT_EQ(OpState::Free, state(id));
    EXPECT_EQ(Datum(-1), world.error(id));
    EXPECT_EQ(1, world.done(id));

    startText();  // reuses the record
    // Once the record belongs to the new text, the old ID names nothing and the -1 is gone with
    // it.
    EXPECT_EQ(none(), world.error(id));
}

TEST_F(AbortTest, AnnouncedStreamAlreadyEndedGetsNoStop) {
    world.call(kGetLatestNetID);
    const int32_t id = world.streams.announce(kOwn);
    // The host ends the stream with kOk before the abort. The abort still frees the record, but it
    // sends no Stop and does not replace the result with -1.
    world.streams.endAnnounced(id, kOk);
    EXPECT_EQ(kOk, abort({id}).code);
    EXPECT_EQ(0, stopCalls());
    EXPECT_EQ(OpState::Free, state(id));
    EXPECT_EQ(ok(), world.error(id)) << "the error the host ended it with stays";
}

// The host's own stream answers a module's handler calls as a script
// would, but only a Stop of a running stream ends it, and it has no player.
TEST_F(AbortTest, AnnouncedStreamEndsOnlyOnAStopWhileRunning) {
    world.call(kGetLatestNetID);
    const int32_t id = world.streams.announce(kOwn);
    // The record keeps the host's stream as a plain pointer. Cast to its call interface, it can be
    // driven directly, without going through netAbort.
    auto* calls = reinterpret_cast<HostScriptCalls*>(world.record(id).stream);
    ASSERT_NE(nullptr, calls);
    EXPECT_EQ(kOk, calls->ops->callHandler(calls, host.values().symbol("Pause"), 0, nullptr, nullptr));
    EXPECT_TRUE(world.streams.hostTransfer(kOwn)->running) << "only a Stop ends it";
    // Starts as a non-null pointer on purpose, so the null found afterwards proves that getPlayer
    // cleared it while refusing.
    HostPlayer* player = reinterpret_cast<HostPlayer*>(calls);
    EXPECT_EQ(kBadArgumentForm, calls->ops->getPlayer(calls, &player));
    EXPECT_EQ(nullptr, player);
    EXPECT_EQ(kBadArgumentForm, calls->ops->getPlayer(calls, nullptr));

    world.streams.endAnnounced(id, kOk);
    EXPECT_EQ(kOk, calls->ops->callHandler(calls, host.values().symbol("Stop"), 0, nullptr, nullptr));
    EXPECT_EQ(kOk, world.streams.hostTransfer(kOwn)->code) << "an ended stream is not stopped again";
}

TEST_F(AbortTest, MovieLoadIsHandedBackToTheNavigator) {
    world.navigator.answer(kMovie, 0);
    // The call passes the URL with a fragment, while the navigator's answer is scripted for the
    // URL without one.
    const int32_t id = world.start(kGotoNetMovie, {std::string(kMovie) + "#x"});
    ASSERT_NE(nullptr, world.record(id).player);
    ASSERT_TRUE(world.navigator.ends().empty());
    EXPECT_EQ(kOk, abort({id}).code);
    ASSERT_EQ(1u, world.navigator.ends().size());
    EXPECT_EQ(OpState::Free, state(id));
    EXPECT_EQ(nullptr, world.record(id).player);
    // A load notice arriving after the abort must not end the load a second time, so the count of
    // ends stays at one.
    host.notifications().movieLoaded();
    EXPECT_EQ(1u, world.navigator.ends().size()) << "nothing is left to end";
}

TEST_F(AbortTest, UrlEndsTheHostsTransfersAndLeavesOwnRecordsAlone) {
    // The module's own text and the host's announced stream share one URL on purpose. The abort by
    // URL has to end the second and leave the first with its stream and reader.
    const int32_t own = startText(kOwn);
    const int32_t announced = world.streams.announce(kOwn);
    const int32_t elsewhere = world.streams.announce(kOther);
    EXPECT_EQ(kOk, abort({kOwn}).code);
    EXPECT_EQ((std::vector<std::string>{kOwn}), scene.preferences.abortedUrls());
    const NetOperation record = world.record(own);
    EXPECT_EQ(OpState::InProgress, record.state);
    EXPECT_NE(nullptr, record.stream);
    EXPECT_NE(nullptr, record.reader);
    EXPECT_EQ(0, stopCalls()) << "the module asks no stream of its own";
    // The host ended its stream of that URL and said so.
    EXPECT_EQ(OpState::Done, state(announced));
    EXPECT_EQ(Datum(-1), world.error(announced));
    EXPECT_EQ(OpState::InProgress, state(elsewhere));
}

TEST_F(AbortTest, UrlIsCutToTheBlock) {
    // The URL has 14 + 5000 = 5014 characters. The host is handed the first 4095, one less than
    // the 4096 bytes asked for.
    const std::string longUrl = "http://a.test/" + std::string(5000, 'u');
    EXPECT_EQ(kOk, abort({longUrl}).code);
    ASSERT_EQ(1u, scene.preferences.abortedUrls().size());
    EXPECT_EQ(longUrl.substr(0, 4095), scene.preferences.abortedUrls()[0]);
    EXPECT_EQ(1, host.probe().logged("HostMemory.allocBlock(4096)"));
}

TEST_F(AbortTest, TwiceLeavesTheFreeListIntact) {
    const int32_t first = startText();
    const int32_t second = startText(kOther);
    EXPECT_EQ(kOk, abort({first}).code);
    // The record is already Free but still found by its ID. Putting it on the free list again
    // would corrupt the list, which the walk below would show.
    EXPECT_EQ(kOk, abort({first}).code);
    EXPECT_TRUE(freeListIntact());
    EXPECT_EQ(OpState::InProgress, state(second));
    // This start takes the freed record, so a further abort of the old ID must not hit the new
    // transfer.
    const int32_t third = startText();
    EXPECT_EQ(kOk, abort({first}).code) << "after reuse the ID names nothing";
    EXPECT_EQ(OpState::InProgress, state(third));
    EXPECT_TRUE(freeListIntact());
}

// Only a single text argument selects the URL form. Otherwise a leading ID picks its transfer, and
// anything else falls to the latest: in the first pass the IDs are 1 and 2, and the call without
// arguments frees 2. A list holding an ID does not count as an ID.
TEST_F(AbortTest, ArgumentFormsOtherThanOneTextAbortByIdOrTheLatest) {
    struct Case {
        const char* what;
        std::function<DatumList(int32_t first)> arguments;
        bool abortsFirst;  // else the latest
    };
    const Case cases[] = {
        {"no argument", [](int32_t) { return DatumList{}; }, false},
        {"an ID and more",
         [](int32_t first) {
             return DatumList{first, "x"};
         },
         true},
        {"a text and more",
         [](int32_t) {
             return DatumList{kUrl, 5};
         },
         false},
        {"a list", [](int32_t first) { return DatumList{DatumList{first}}; }, false},
        {"a property list",
         [](int32_t) {
             return DatumList{DatumPropertyList{{host::symbol("a"), 1}}};
         },
         false},
        {"a symbol", [](int32_t) { return DatumList{host::symbol("x")}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t first = startText();
        const int32_t latest = startText(kOther);
        EXPECT_EQ(kOk, abort(c.arguments(first)).code);
        EXPECT_EQ(c.abortsFirst ? OpState::Free : OpState::InProgress, state(first));
        EXPECT_EQ(c.abortsFirst ? OpState::InProgress : OpState::Free, state(latest));
        EXPECT_TRUE(scene.preferences.abortedUrls().empty());
        // Aborts both, whichever the case has already freed, so the next pass does not start with
        // a transfer still running. Repeating an abort does no harm.
        abort({first});
        abort({latest});
    }
}

// A failed block allocation is answered as kOutOfMemory whatever code the host gave; the other
// three failures come back unchanged. In each case the host has taken in no URL and its stream
// runs on.
TEST_F(AbortTest, UrlFormFailuresAreTheCallsCodeAndAbortNothing) {
    const struct {
        const char* operation;
        ResultCode code;  // injected
        ResultCode answer;
        size_t asked;  // URLs the host took in
    } cases[] = {
        {"HostMemory.allocBlock", host::kHostFailure, kOutOfMemory, 0},
        {"HostValues.copyTextFromValue", kBadArgumentForm, kBadArgumentForm, 0},
        {"HostPlayer.getPlayerProperty", kBadArgumentForm, kBadArgumentForm, 0},
        {"NetPreferences.abortUrl", kBadArgumentForm, kBadArgumentForm, 0},
    };
    // One announced stream serves all the cases, since none of them may end it.
    world.call(kGetLatestNetID);
    const int32_t announced = world.streams.announce(kOwn);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // Skips no calls and fails one, so the first call of the named operation in the abort is
        // hit.
        host.probe().failOperation(c.operation, 0, 1, c.code);
        const size_t before = scene.preferences.abortedUrls().size();
        EXPECT_EQ(c.answer, abort({kOwn}).code);
        EXPECT_EQ(before + c.asked, scene.preferences.abortedUrls().size());
        EXPECT_TRUE(world.streams.hostTransfer(kOwn)->running);
        host.probe().clearFaults();
    }
    EXPECT_EQ(OpState::InProgress, state(announced));

    // Takes the preferences service away altogether, which has a result code of its own, and puts
    // it back before teardown.
    host.player().setNetPreferences(nullptr);
    EXPECT_EQ(kNoNetPreferences, abort({kOwn}).code);
    host.player().setNetPreferences(scene.preferences.service());
}

// When the argument's type cannot be read, the call passes the failure on. It must not treat the
// argument as missing and abort the latest transfer instead.
TEST_F(AbortTest, UnreadableTypeAbortsNothing) {
    const int32_t id = startText();
    host.probe().failOperation("HostValues.valueType", 0, 1, kBadArgumentForm);
    EXPECT_EQ(kBadArgumentForm, abort({id}).code);
    EXPECT_EQ(OpState::InProgress, state(id));
}

// A host that stops its stream ends it with a notice inside the Stop call,
// and grows the table with a new stream of its own at the same time.
TEST_F(AbortTest, NoticesInsideTheStopCallReachNoStaleRecord) {
    world.call(kGetLatestNetID);
    const int32_t id = world.streams.announce(kOwn);  // table of two records, both taken below
    // Takes the second and last record, so the announcement made during Stop finds the table full
    // and grows it from two to four.
    startText();
    // Runs inside the first handler call, while netAbort is in the middle of its work. Growth can
    // move the table, so a record address taken before the call cannot be relied on after it.
    host.probe().deliverOn("AnnouncedStream.callHandler", 1, [&] { world.streams.announce(kOther); });
    EXPECT_EQ(kOk, abort({id}).code);
    EXPECT_EQ(4, world.instance()->opCount) << "the table grew inside the call";
    EXPECT_EQ(OpState::Free, state(id));
    EXPECT_EQ(Datum(-1), world.error(id));
    // The stream announced during the call got ID 3, and its record must survive the rest of the
    // abort.
    EXPECT_EQ(OpKind::Announced, world.record(3).kind);
    EXPECT_TRUE(freeListIntact());
    EXPECT_TRUE(host.handles().staleWrites().empty());
}

// A sweep of the call; a failed netAbort never writes a result.
int64_t sweepCall(const std::function<void(Scene&)>& setup, const std::function<CallResult(Scene&)>& act,
                  const std::function<void(Scene&, const CallResult&, int64_t)>& check) {
    return sweepAfterSetup<Scene>(setup, act, [&](Scene& scene, const CallResult& r, int64_t k) {
        // Checked here once for every sweep, which leaves the callers' checks to look at codes and
        // records.
        EXPECT_FALSE(r.resultWritten) << "fault " << k;
        check(scene, r, k);
    });
}

// The ID form always answers 0 and frees the record; only an argument whose
// type cannot be read fails the call, and then nothing is aborted.
void expectFreed(Scene& scene, const CallResult& r, int64_t k) {
    // Each setup used with this check starts its transfer first in a new scene, so ID 1 is the one
    // under test.
    const OpState state = scene.world.record(1).state;
    if (r.code != kOk) {
        // A failure code is accepted only if the type of the argument was asked for, and exactly
        // once. Any other fault must leave the call at kOk and the record Free.
        EXPECT_EQ(1, scene.world.host.probe().logged("HostValues.valueType")) << "fault " << k;
        EXPECT_NE(OpState::Free, state) << "fault " << k;
        return;
    }
    EXPECT_EQ(OpState::Free, state) << "fault " << k;
}

// The lower bound on the sweep's return value keeps the test from passing when hardly any fault
// was tried; the sweeps below do the same.
TEST(AbortFaultSweep, ByIdOfARunningText) {
    EXPECT_GT(sweepCall([](Scene& scene) { scene.startText(kUrl); },
                        [](Scene& scene) { return scene.abort({1}); }, expectFreed),
              1);
}

TEST(AbortFaultSweep, ByIdOfAnAnnouncedStreamAndAMovieLoad) {
    const auto announced = [](Scene& scene) {
        scene.world.call(kGetLatestNetID);
        scene.world.streams.announce(kOwn);
    };
    // Uses the form without arguments, so the sweep also covers finding the latest transfer; the
    // movie load below is named by its ID.
    EXPECT_GT(sweepCall(
                  announced, [](Scene& scene) { return scene.abort(); }, expectFreed),
              1);
    const auto movie = [](Scene& scene) {
        scene.world.navigator.answer(kMovie, 0);
        scene.world.start(kGotoNetMovie, {kMovie});
    };
    EXPECT_GT(sweepCall(
                  movie, [](Scene& scene) { return scene.abort({1}); }, expectFreed),
              1);
}

TEST(AbortFaultSweep, ByUrl) {
    const auto both = [](Scene& scene) {
        // The text is started first so that it gets ID 1, the record checked below; the host's
        // stream of the same URL comes second.
        scene.startText(kOwn);
        scene.world.streams.announce(kOwn);
    };
    // The result code is left alone here, since a fault may or may not fail the URL form. What
    // must hold for every fault is that the module's own text keeps running.
    const auto ownRecordUntouched = [](Scene& scene, const CallResult&, int64_t k) {
        EXPECT_EQ(OpState::InProgress, scene.world.record(1).state) << "fault " << k;
    };
    EXPECT_GT(sweepCall(
                  both, [](Scene& scene) { return scene.abort({kOwn}); }, ownRecordUntouched),
              5);
}

}  // namespace
}  // namespace vandrel::netops_test
