// gotoNetMovie: the load asked of the MovieNavigator by the poll passes, and
// its three ways to end.
#include "support/netops_session.h"

namespace vandrel::netops_test {
namespace {

constexpr const char* kMovie = "http://a.test/m.dir";

// Each test gets a NetWorld built on the base class's host, so TearDown finishes the world first,
// while the host is still whole. A test may call finish itself; TearDown then calls it a second
// time.
class MovieTest : public host::HostTest {
protected:
    void TearDown() override {
        world.finish();
        host::HostTest::TearDown();
    }
    NetWorld world{host};
};

TEST_F(MovieTest, DoneAtItsFirstCall) {
    // With no answer scripted for the URL, the navigator completes the load at its first call, so
    // start returns with the record already Done.
    const int32_t id = world.start(kGotoNetMovie, {std::string(kMovie) + "#intro"});
    ASSERT_EQ(1, id);
    ASSERT_EQ(1u, world.navigator.loads().size());
    EXPECT_EQ(kMovie, world.navigator.loads()[0].url);
    EXPECT_EQ(std::optional<std::string>("intro"), world.navigator.loads()[0].destination);
    EXPECT_EQ(0u, world.navigator.loads()[0].navStateIn);
    EXPECT_NE(nullptr, world.navigator.loads()[0].player);
    ASSERT_EQ(1u, world.navigator.ends().size());
    // endLoad gets the navState that loadMovie left behind: the one call was given 0 and moved it
    // to 1.
    EXPECT_EQ(1u, world.navigator.ends()[0].navState);
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ(nullptr, world.record(id).player);
}

TEST_F(MovieTest, UrlIsSplitAtTheFirstMark) {
    // The first # divides the URL and later ones stay in the destination: c.dir#x#y gives c.dir
    // and x#y. A # with nothing after it counts as no destination rather than an empty one, and a
    // URL that begins with # has an empty base.
    struct Case {
        const char* url;
        const char* base;
        std::optional<std::string> destination;
    } cases[] = {
        {"http://a.test/a.dir", "http://a.test/a.dir", std::nullopt},
        {"http://a.test/b.dir#", "http://a.test/b.dir", std::nullopt},
        {"http://a.test/c.dir#x#y", "http://a.test/c.dir", "x#y"},
        {"#only", "", "only"},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        world.start(kGotoNetMovie, {c.url});
        ASSERT_EQ(++n, world.navigator.loads().size());
        EXPECT_EQ(c.base, world.navigator.loads().back().url) << c.url;
        EXPECT_EQ(c.destination, world.navigator.loads().back().destination) << c.url;
    }
}

TEST_F(MovieTest, EndedByTheMovieLoadedNotification) {
    // An answer count of 0 keeps the load pending however often it is polled here; a count of 1
    // completes it at the first call.
    world.navigator.answer(kMovie, 0);
    const int32_t id = world.start(kGotoNetMovie, {kMovie});
    world.idle(2);
    EXPECT_EQ(0, world.done(id));
    // The start makes one loadMovie call and each of the two idle passes makes another. The
    // navState handed in goes 0, 1, 2, so the third call sees 2.
    EXPECT_EQ(3u, world.navigator.loads().size());
    EXPECT_EQ(2u, world.navigator.loads()[2].navStateIn) << "navState travels between calls";
    host.notifications().movieLoaded();
    EXPECT_EQ(OpState::Free, world.record(id).state) << "freed at once, without passing through Done";
    EXPECT_EQ(1u, world.navigator.ends().size());
    host.notifications().movieLoaded();
    EXPECT_EQ(1u, world.navigator.ends().size()) << "a second notification finds nothing";
    // The ID still answers done after its record was freed, so a script that waits on netDone gets
    // out of its loop.
    EXPECT_EQ(1, world.done(id));
}

TEST_F(MovieTest, ReplacedByASecondLoad) {
    world.navigator.answer(kMovie, 0);
    const int32_t first = world.start(kGotoNetMovie, {kMovie});
    // The first start logged a loadMovie of its own. Without clearing, the search below would find
    // that one and the order check would fail.
    host.probe().clearLog();
    const int32_t second = world.start(kGotoNetMovie, {"http://a.test/next.dir"});
    EXPECT_EQ(first + 1, second);
    // next.dir has no scripted answer, so it completes at its first call and brings the second
    // endLoad.
    ASSERT_EQ(2u, world.navigator.ends().size()) << "the first ended, the second was done at once";
    EXPECT_EQ(kMovie, world.navigator.loads()[0].url);
    EXPECT_EQ("http://a.test/next.dir", world.navigator.loads()[1].url);
    EXPECT_EQ(-1, findRecord(world.script->get(), first)) << "its record was freed and taken again";
    EXPECT_EQ(OpState::Done, world.record(second).state);
    const std::string log = host.probe().logText();
    EXPECT_LT(log.find("MovieNavigator.endLoad"), log.find("MovieNavigator.loadMovie"))
        << "the first load ends before the second is asked for";
}

TEST_F(MovieTest, UnreadableInstanceEndsTheFirstPendingLoad) {
    world.navigator.answer(kMovie, 0);
    // The record then stores -1 as its player instance, and the notification, which cannot read
    // the instance either, still ends the load.
    host.player().removeProperty("instance");
    const int32_t id = world.start(kGotoNetMovie, {kMovie});
    EXPECT_EQ(-1, world.record(id).playerInstance);
    host.notifications().movieLoaded();
    EXPECT_EQ(OpState::Free, world.record(id).state);
}

TEST_F(MovieTest, OtherPlayersInstanceIsNotEnded) {
    world.navigator.answer(kMovie, 0);
    const int32_t id = world.start(kGotoNetMovie, {kMovie});
    // The instance is stored in the record at the start. The notification compares it with the
    // player's present one, so a change to 2 leaves the load pending and going back to 1 lets it
    // end.
    EXPECT_EQ(1, world.record(id).playerInstance);
    host.player().setProperty("instance", Datum(2));
    host.notifications().movieLoaded();
    EXPECT_EQ(OpState::InProgress, world.record(id).state);
    host.player().setProperty("instance", Datum(1));
    host.notifications().movieLoaded();
    EXPECT_EQ(OpState::Free, world.record(id).state);
}

TEST_F(MovieTest, NotificationInsideLoadMovieEndsNoRecord) {
    world.navigator.answer(kMovie, 0);
    // The notification arrives while the first loadMovie call is still running. The record must
    // outlive the call that is working on it, so it stays InProgress and endLoad is not called.
    host.probe().deliverOn("MovieNavigator.loadMovie", 1, [&] { host.notifications().movieLoaded(); });
    const int32_t id = world.start(kGotoNetMovie, {kMovie});
    EXPECT_EQ(OpState::InProgress, world.record(id).state);
    EXPECT_EQ(0u, world.navigator.ends().size());
}

TEST_F(MovieTest, LoadPendingAtTeardownGivesItsPlayerBack) {
    world.navigator.answer(kMovie, 0);
    world.start(kGotoNetMovie, {kMovie});
    world.finish();
    EXPECT_AUDIT_CLEAN(host);
}

TEST_F(MovieTest, FailedLoadShowsItsCode) {
    world.navigator.answer(kMovie, 1, kBadVerifyMode);
    const int32_t id = world.start(kGotoNetMovie, {kMovie});
    // A failed load is finished like a completed one: netDone answers 1, endLoad is called once,
    // and the code appears as its script number.
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(Datum(2002), world.error(id));
    EXPECT_EQ(1u, world.navigator.ends().size());
}

TEST_F(MovieTest, NoNavigatorFailsTheStart) {
    host.removeService(kMovieNavigatorId);
    CallResult r = world.call(kGotoNetMovie, {kMovie});
    EXPECT_EQ(kNoSuchInterface, r.code);
    EXPECT_FALSE(r.resultWritten);
    // The script gets no ID because no result is written, yet a record was taken. It is left Done,
    // not InProgress, so nothing goes on polling it.
    EXPECT_EQ(OpKind::Movie, world.record(1).kind);
    EXPECT_EQ(OpState::Done, world.record(1).state);
}

}  // namespace
}  // namespace vandrel::netops_test
