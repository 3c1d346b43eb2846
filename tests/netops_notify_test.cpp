// The notification client: its registration and introduction, idle polling,
// the host's announced streams, ended-stream notices, the unregistration at
// teardown, and several scripting objects on one host.
#include <filesystem>

#include "support/netops_session.h"
#include "support/temp_folder.h"

namespace vandrel::netops_test {
namespace {

constexpr const char* kUrl = "http://a.test/n";

// Most checks here read the probe's log of host calls, where the order of lines is the order of
// the calls. The world is finished before the base class takes the host down, as it was built on
// that host.
class NotifyTest : public host::HostTest {
protected:
    void TearDown() override {
        world.finish();
        host::HostTest::TearDown();
    }
    // Index of the first log line from `from` on that begins with prefix; -1 if none.
    int logAt(const std::string& prefix, int from = 0) {
        const std::vector<std::string>& log = host.probe().log();
        // The prefix must stand at the very start of a line. A from of -1, as returned by a failed
        // search, turns into the largest size_t and finds nothing, but -1 plus 1 searches from the
        // top again, so callers check the first index of a chain.
        for (size_t i = static_cast<size_t>(from); i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    NetWorld world{host};
};

TEST_F(NotifyTest, FirstStartRegistersThreeTimesAndIntroducesBeforeTheStream) {
    world.backend.script(kUrl, {.arrivals = {"x"}});
    world.start(kGetNetText, {kUrl});
    const int client = logAt("HostCallback.createInstance(NotifyClientClass");
    // Each search begins after the line found before it, so the indices name three different
    // registrations in log order.
    const int idle = logAt("HostNotifications.registerClient", client);
    const int movie = logAt("HostNotifications.registerClient", idle + 1);
    const int stream = logAt("HostNotifications.registerClient", movie + 1);
    const int intro = logAt("HostNotifications.sendNotice(StreamNotification", stream + 1);
    // This search runs from the top, so it finds the earliest stream created. The introduction
    // standing before it shows that no stream was opened until the host's own streams had been
    // asked for.
    const int opened = logAt("HostCallback.createInstance(NetStreamClass");
    ASSERT_GE(client, 0) << host.probe().logText();
    EXPECT_LT(client, idle);
    EXPECT_LT(stream, intro);
    EXPECT_LT(intro, opened) << host.probe().logText();

    const std::vector<host::Registration>& registrations = host.notifications().registrations();
    ASSERT_EQ(3u, registrations.size());
    EXPECT_TRUE(sameGuid(&registrations[0].notificationId, &kIdleNotificationId));
    EXPECT_TRUE(sameGuid(&registrations[1].notificationId, &kMovieLoadedNotificationId));
    EXPECT_TRUE(sameGuid(&registrations[2].notificationId, &kStreamNotificationId));
    // The idle registration alone carries a parameter, a pointer to an int32_t that is still
    // readable here, after the start has returned. The other two pass null.
    ASSERT_NE(nullptr, registrations[0].parameter);
    EXPECT_EQ(60, *static_cast<int32_t*>(registrations[0].parameter));
    EXPECT_EQ(nullptr, registrations[1].parameter);
    EXPECT_EQ(nullptr, registrations[2].parameter);
    // Every registration names the scripting object it serves. That is how several clients on one
    // host are told apart.
    for (const host::Registration& r : registrations) EXPECT_EQ(world.script->get(), r.scriptObject);

    world.start(kGetNetText, {kUrl});
    EXPECT_EQ(3u, host.notifications().registrations().size()) << "registered once";
}

TEST_F(NotifyTest, LatestIdRegistersAndAnnouncedStreamsGetIds) {
    // Asking for the latest ID is enough to register the client, with no transfer started. The
    // answer is 0 because no ID has been handed out, and the stream announced next gets 1.
    EXPECT_EQ(Datum(0), world.call(kGetLatestNetID).result);
    EXPECT_EQ(3u, host.notifications().registrations().size());
    const int32_t id = world.streams.announce("http://a.test/host-own");
    EXPECT_EQ(1, id);
    EXPECT_EQ(Datum(1), world.call(kGetLatestNetID).result);
    EXPECT_EQ(OpKind::Announced, world.record(id).kind);
    EXPECT_EQ(0, world.done(id));
    world.idle(3);
    EXPECT_EQ(0, world.done(id)) << "an announced stream is never polled to its end";
    // The ended notice is what finishes an announced record. It also clears the record's stream
    // pointer, so the host's stream is not held after its end.
    world.streams.endAnnounced(id, kOk);
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ(nullptr, world.record(id).stream);
}

TEST_F(NotifyTest, AnnouncedStreamEndingWithAnErrorShowsIt) {
    world.call(kGetLatestNetID);
    const int32_t id = world.streams.announce("http://a.test/other");
    // The end may come as a different kind of notice, which must finish the record in the same
    // way. The host's code reaches the script as -1.
    world.streams.endAnnounced(id, kTransferStopped, kNoticeStreamEndedOther);
    EXPECT_EQ(Datum(-1), world.error(id));
}

TEST_F(NotifyTest, EndedNoticesThatNameNothingChangeNothing) {
    world.call(kGetLatestNetID);
    const int32_t id = world.streams.announce("http://a.test/a");
    // Neither 0 nor 42 belongs to a record of this object, so the running one must stay
    // unfinished.
    world.streams.endAnnounced(0, kOk);
    world.streams.endAnnounced(42, kOk);
    EXPECT_EQ(0, world.done(id));
    world.streams.endAnnounced(id, kOk);
    // Freeing the record by hand sets up a late notice for an ID whose record is gone. The failure
    // it brings must neither revive the record nor replace the OK it holds.
    freeRecord(world.script->get(), findRecord(world.script->get(), id));
    world.streams.endAnnounced(id, kNoReader);
    EXPECT_EQ(OpState::Free, world.record(id).state);
    EXPECT_EQ(ok(), world.error(id)) << "a freed record keeps its last error";
}

TEST_F(NotifyTest, WithoutNotificationsNoStartCanBeFollowed) {
    // The service has to go before the first start, since that is when the client would register.
    host.removeService(kHostNotificationsId);
    world.backend.script(kUrl, {.arrivals = {"a", "b"}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    ASSERT_EQ(1, id) << "the client is made and held, unregistered";
    world.idle();
    EXPECT_EQ(OpState::InProgress, world.record(id).state) << "nothing happens on idle";
    // With no registration the client gets no idle notification, so netDone has to do the polling
    // itself. Both pieces, a and b, are in the text afterwards.
    EXPECT_EQ(1, world.done(id)) << "netDone polls it to its end";
    EXPECT_EQ("ab", world.text(id));
}

TEST_F(NotifyTest, NoClientMeansNoStart) {
    // The first number is how many calls to let pass and the second how many to fail, so 0 and 1
    // fail the very first createInstance, the one that makes the client.
    host.probe().failOperation("HostCallback.createInstance", 0, 1, kNoSuchClass);
    CallResult r = world.call(kGetNetText, {kUrl});
    EXPECT_EQ(kNotificationsUnavailable, r.code);
    // The call fails, yet record 1 exists and keeps the error in its script form, so netError can
    // still report it.
    EXPECT_EQ(Datum(3016), world.error(1));
}

// The host may announce the end of a stream the module opened itself. Its
// stream and reader are given back at once rather than left behind.
TEST_F(NotifyTest, EndedNoticeForTheModulesOwnStreamGivesItBack) {
    // Three arrivals keep the transfer running after the start, so the notice finds a reader and a
    // stream still open.
    world.backend.script(kUrl, {.arrivals = {"a", "b", "c"}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    ASSERT_NE(nullptr, world.record(id).reader);
    // Releases made during the start must not count, since the order is checked for those the
    // notice causes.
    host.probe().clearLog();
    world.streams.endForeign(id, kNoReader);
    const NetOperation record = world.record(id);
    EXPECT_EQ(OpState::Done, record.state);
    EXPECT_EQ(nullptr, record.reader);
    EXPECT_EQ(nullptr, record.stream);
    EXPECT_EQ(Datum(4153), world.error(id));
    EXPECT_LT(logAt("StreamAccess.Release"), logAt("HostStream.Release"));
    // A missing release gives -1, which would pass the less-than check above. This line makes sure
    // the reader's release really happened, and happened before the stream's.
    EXPECT_GE(logAt("StreamAccess.Release"), 0);
}

// A download is a success only once its file is saved. An ended notice
// without error leaves a running download to its turn, which saves the file;
// one with a failure ends it at once, with nothing saved. A notice that
// names its stream without its ID changes nothing.
TEST_F(NotifyTest, AnEndedNoticeMakesADownloadOkOnlyOnceItsFileIsSaved) {
    struct Case {
        const char* name;
        ResultCode code;
        int32_t doneAtOnce;
        Datum error;
        bool saved;
    };
    const Case cases[] = {
        {"ended without error", kOk, 0, ok(), true},
        {"ended with a failure", kTransferStopped, 1, Datum(-1), false},
    };
    TempFolder temp{"vandrel-notify"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = std::string(kUrl) + "?" + std::to_string(c.code);
        const std::filesystem::path target = temp.path() / ("saved" + std::to_string(c.code));
        world.backend.script(url, {.arrivals = {"", "abc"}});
        const int32_t id = world.start(kDownloadNetThing, {url, target.string()});
        ASSERT_EQ(0, world.done(id));
        StreamNotice byStream{world.record(id).stream, kNoticeStreamEnded, kOk, 0};
        host.notifications().streamNotice(byStream);
        world.streams.endForeign(id, c.code);
        EXPECT_EQ(c.doneAtOnce, world.done(id));
        EXPECT_FALSE(std::filesystem::exists(target));
        world.idle();
        EXPECT_EQ(1, world.done(id));
        EXPECT_EQ(c.error, world.error(id));
        EXPECT_EQ(c.saved, std::filesystem::exists(target));
    }
}

// The host may end a transfer inside a call of the turn that works on it.
// Its failure stands: the turn neither saves a download so ended nor puts a
// failure of its own in the place of the host's.
TEST_F(NotifyTest, AFailureNoticedInsideATurnStands) {
    struct Case {
        const char* name;
        uint32_t selector;
        const char* noticeIn;  // the turn's call the notice comes in
        const char* failing;   // a later call of the turn that fails, or null
    };
    const Case cases[] = {
        {"a download about to be saved", kDownloadNetThing, "StreamAccess.getProperties", nullptr},
        {"a text whose read then fails", kGetNetText, "StreamAccess.getAvailable", "StreamAccess.read"},
    };
    TempFolder temp{"vandrel-notify"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = std::string(kUrl) + "?" + std::to_string(c.selector);
        const std::filesystem::path target = temp.path() / ("saved" + std::to_string(c.selector));
        world.backend.script(url, {.arrivals = {"", "abc"}});
        const int32_t id = c.selector == kDownloadNetThing ? world.start(c.selector, {url, target.string()})
                                                           : world.start(c.selector, {url});
        ASSERT_EQ(0, world.done(id));
        host.probe().deliverOn(c.noticeIn, 1, [&] { world.streams.endForeign(id, kTransferStopped); });
        if (c.failing != nullptr) host.probe().failOperation(c.failing, 0, 1);
        world.idle();
        host.probe().clearDeliveries();
        host.probe().clearFaults();
        EXPECT_TRUE(host.probe().unmatched().empty()) << "the notice came and the call failed";
        EXPECT_EQ(1, world.done(id));
        EXPECT_EQ(Datum(-1), world.error(id));
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(NotifyTest, TeardownUnregistersInOrder) {
    // This call makes and registers the client without any transfer, so the log of the teardown
    // holds no releases of streams.
    world.call(kGetLatestNetID);
    InterfaceObject* client = world.instance()->notifyClient;
    ASSERT_NE(nullptr, client);
    host.probe().clearLog();
    world.finish();
    const int idle = logAt("HostNotifications.unregisterClient");
    // The three unregistrations are searched one after the other and must come in the order of
    // registration: idle, movie loaded, stream.
    const int movie = logAt("HostNotifications.unregisterClient", idle + 1);
    const int stream = logAt("HostNotifications.unregisterClient", movie + 1);
    // The notifications interface is released after the last unregistration, since all three calls
    // go through it.
    const int release = logAt("HostNotifications.Release", stream + 1);
    ASSERT_GE(idle, 0) << host.probe().logText();
    EXPECT_NE(std::string::npos, host.probe().log()[idle].find("IdleNotification"));
    EXPECT_NE(std::string::npos, host.probe().log()[movie].find("MovieLoadedNotification"));
    EXPECT_NE(std::string::npos, host.probe().log()[stream].find("StreamNotification"));
    EXPECT_GT(release, stream);
    // No fourth unregistration may follow, so each registration is taken back once.
    EXPECT_EQ(-1, logAt("HostNotifications.unregisterClient", stream + 1));
    EXPECT_TRUE(host.notifications().registrations().empty());
}

TEST_F(NotifyTest, TeardownWithoutClientLooksNothingUp) {
    host.probe().clearLog();
    world.finish();
    // An object that never made a client has nothing to unregister, so finishing it must not even
    // ask the host for the interface.
    EXPECT_EQ(0, host.probe().logged("HostCallback.getInterface(HostNotifications"));
}

// Every introduction reaches every client; each client keeps serving the
// scripting object it was registered for, so a destroyed one is never served.
TEST_F(NotifyTest, TwoScriptingObjectsOneDestroyedMidFlight) {
    // The second scripting object comes from the same module and host but has its own records and
    // its own numbering.
    std::unique_ptr<host::ScriptObject> other = host.module()->createScriptObject();
    ASSERT_NE(nullptr, other);
    world.backend.script(kUrl, {.arrivals = {"a", "b", "c", "d"}});
    const int32_t mine = world.start(kGetNetText, {kUrl});
    CallResult theirs = other->call(kGetNetText, {kUrl});
    ASSERT_EQ(kOk, theirs.code);

    world.streams.announce("http://a.test/shared");
    // nextNetId is the ID to be given out next, so one less is the latest. The transfer took 1,
    // the shared stream gets 2 here, and the late one gets 3.
    const int32_t announcedHere = world.instance()->nextNetId - 1;
    EXPECT_EQ(OpKind::Announced, world.record(announcedHere).kind)
        << "the first object's client still serves the first object";

    world.idle();
    // The idle passes on both sides of the destruction show that the other object's client is gone
    // from the host: the second pass must serve the survivor alone.
    other.reset();  // destroyed while its transfer is still in flight
    world.idle();
    const int32_t late = world.streams.announce("http://a.test/late");
    EXPECT_EQ(announcedHere + 1, late) << "only the survivor answered";
    world.streams.endAnnounced(late, kOk);
    // The start takes a and the two passes above take b and c, so these two bring d and the end.
    world.idle(2);
    EXPECT_EQ(1, world.done(mine));
    EXPECT_EQ("abcd", world.text(mine));
    EXPECT_EQ(1, world.done(late));
    // Three registrations remain, the survivor's. Those of the destroyed object went with it.
    EXPECT_EQ(3u, host.notifications().registrations().size());
}

// Each client writes its own object's ID into a new-stream notice, so the
// host keeps only the last writer's. The ended notice that carries it must
// end each object's own record of the stream and nothing else: not the
// transfer that happens to have that ID in the first object's numbering.
TEST_F(NotifyTest, AnnouncedStreamsEndOnlyTheirOwnRecordsInEachObject) {
    std::unique_ptr<host::ScriptObject> other = host.module()->createScriptObject();
    ASSERT_NE(nullptr, other);
    world.backend.script(kUrl, {.arrivals = {"a", "b", "c"}});
    const int32_t mine = world.start(kGetNetText, {kUrl});
    ASSERT_EQ(1, mine);
    // The second object registers but starts nothing, so its next ID is 1, the same number as the
    // first object's running transfer. The clash is what this test needs.
    ASSERT_EQ(Datum(0), other->call(kGetLatestNetID).result);

    const int32_t hostsId = world.streams.announce("http://a.test/first");
    EXPECT_EQ(1, hostsId) << "the second object wrote last";
    // In this object the announced stream became 2, because 1 is its transfer. The host knows the
    // stream as 1, so an ended notice matched by number alone would end the wrong record here.
    const int32_t mineAnnounced = world.instance()->nextNetId - 1;
    ASSERT_EQ(2, mineAnnounced);
    world.streams.endAnnounced(hostsId, kOk);

    EXPECT_EQ(OpState::Done, world.record(mineAnnounced).state) << "this object's record ended too";
    EXPECT_EQ(nullptr, world.record(mineAnnounced).stream);
    EXPECT_EQ(ok(), world.error(mineAnnounced));
    EXPECT_EQ(OpState::InProgress, world.record(mine).state) << "the transfer with ID 1 is not the stream";
    // The reader is still open, so the transfer was not given back by a notice that carried its
    // number.
    EXPECT_NE(nullptr, world.record(mine).reader);
    EXPECT_EQ(Datum(1), other->call(kNetDone, {1}).result);
    EXPECT_EQ(ok(), other->call(kNetError, {1}).result);

    // A second stream while the transfer is still in flight, ended with a
    // failure: again each object's own record, and only that, shows it.
    const int32_t second = world.streams.announce("http://a.test/second");
    EXPECT_EQ(2, second);
    world.streams.endAnnounced(second, kTransferStopped);
    EXPECT_EQ(Datum(-1), world.error(3));
    EXPECT_EQ(Datum(-1), other->call(kNetError, {2}).result);
    EXPECT_EQ(OpState::InProgress, world.record(mine).state);

    // The transfer ran through both notices untouched, so the passes left to it must bring the
    // whole text and an OK.
    world.idle(3);
    EXPECT_EQ(1, world.done(mine));
    EXPECT_EQ(ok(), world.error(mine));
    EXPECT_EQ("abc", world.text(mine));
    other.reset();
}

}  // namespace
}  // namespace vandrel::netops_test
