// Faults the fault sweep found, each pinned down on its own: a host call
// failing at the one place, or a notice arriving inside the one host call,
// that made the module lose, leak or misreport something.
#include "netops_session.h"
#include "instance/conventions.h"
#include "vandrel_host/net_preferences.h"
#include "vandrel_host/stream_status.h"

namespace vandrel::netops_test {
namespace {

constexpr const char* kUrl = "http://a.test/r";

class ReliabilityTest : public host::HostTest {
protected:
    void TearDown() override {
        world.finish();
        host::HostTest::TearDown();
    }
    int32_t startText(const char* url = kUrl) {
        world.backend.script(url, {.arrivals = {"ab", "cd"}});
        return world.start(kGetNetText, {url});
    }
    // Every notice a host may send, delivered before the n-th call of operation returns.
    void noticesInside(const char* operation, int fromOccurrence, int toOccurrence) {
        for (int n = fromOccurrence; n <= toOccurrence; ++n) {
            host.probe().deliverOn(operation, n, [this] {
                host.idle();
                world.streams.announce("http://a.test/inside");
                host.notifications().movieLoaded();
            });
        }
    }

    NetWorld world{host};
};

TEST_F(ReliabilityTest, AStartWhoseTableCannotGrowHandsOutNoEarlierId) {
    ASSERT_EQ(1, startText());
    ASSERT_EQ(2, startText("http://a.test/second"));  // the table's two records are taken
    host.probe().failOperation("HostHandles.resizeHandle", 0, -1);
    const CallResult r = world.call(kGetNetText, {"http://a.test/third"});
    EXPECT_EQ(kOutOfMemory, r.code);
    EXPECT_FALSE(r.resultWritten) << "the script would read transfer 2's results as this one's";
    host.probe().clearFaults();
}

TEST_F(ReliabilityTest, ANoticeInsideTheTablesLockNeverResizesIt) {
    int violations = 0;
    host.probe().onViolation([&](const std::string&) { ++violations; });
    noticesInside("HostHandles.lockHandle", 1, 60);
    const int32_t id = startText();
    world.idle(3);
    EXPECT_EQ("abcd", world.text(id));
    EXPECT_EQ(0, violations);
}

TEST_F(ReliabilityTest, ANoticeInsideTheLastReleaseOfTheScriptingObjectFindsNothingFreed) {
    startText();  // the notification client is registered and attached
    noticesInside("HostMemory.freeBlock", 1, 5);
    world.finish();  // under AddressSanitizer a freed object read here is reported
    EXPECT_TRUE(host.probe().violations().empty());
}

TEST_F(ReliabilityTest, ARecordFreedWhileANoticeTakesItLeaksNothing) {
    world.navigator.answer("http://a.test/one.dir", 0);
    world.navigator.answer("http://a.test/two.dir", 2);
    world.start(kGotoNetMovie, {"http://a.test/one.dir#start"});
    world.idle();
    // The second load ends the first and frees its record; a stream
    // announced inside the unlock takes that record at once.
    noticesInside("HostHandles.unlockHandle", 1, 40);
    const int32_t id = world.start(kGotoNetMovie, {"http://a.test/two.dir"});
    world.idle(2);
    host.notifications().movieLoaded();
    world.idle();
    EXPECT_EQ(1, world.done(id));
    // The audit at teardown finds the first load's URL handles given back.
}

TEST_F(ReliabilityTest, ATextTheHostEndsWithAFailureIsNotHandedOutInPart) {
    world.backend.script(kUrl, {.arrivals = {"part one ", "part two"}});
    const int32_t id = world.start(kGetNetText, {kUrl});  // "part one " has arrived
    world.streams.endForeign(id, host::kHostFailure);
    world.idle(2);
    EXPECT_TRUE(world.error(id).isInteger());
    EXPECT_EQ("", world.text(id));
}

TEST(ReliabilityHost, ANoticeAtTheEndOfATurnNeverReleasesTheReaderBeingClosed) {
    // The host ends the stream inside the n-th unlock, for each n in turn:
    // one of them is the unlock of the turn that finds the preload done.
    for (int n = 1; n <= 40; ++n) {
        host::Host host(host::testHostOptions());
        {
            NetWorld world(host);
            world.backend.script(kUrl, {.arrivals = {"abc"}});
            // The preload's ID is 1.
            host.probe().deliverOn("HostHandles.unlockHandle", n,
                                   [&world] { world.streams.endForeign(1, host::kHostFailure); });
            const int32_t id = world.start(kPreloadNetThing, {kUrl});
            world.idle(2);
            EXPECT_EQ(1, world.done(id)) << n;
            world.finish();
        }
        EXPECT_TRUE(host.probe().violations().empty())
            << "ended inside unlock " << n << ": " << host.probe().violations().front();
        EXPECT_AUDIT_CLEAN(host);
    }
}

TEST(ReliabilityHost, StatusByUrlWithoutHostHandlesAsksTheHostForNothing) {
    host::Host host(host::testHostOptions());
    host.removeService(kHostHandlesId);
    {
        NetWorld world(host);
        host::NetPreferencesService preferences(host);
        host::HostStreamReports reports(preferences, world.streams);
        world.streams.announce("http://a.test/own");
        const CallResult r = world.call(kGetStreamStatus, {"http://a.test/own"});
        EXPECT_EQ(kServiceMissing, r.code);
        EXPECT_EQ(0, host.probe().calls("NetPreferences.getUrlStatus"))
            << "its url handle could not be given back";
        world.finish();
    }
    EXPECT_AUDIT_CLEAN(host);
}

TEST_F(ReliabilityTest, AnOptionTheHostCannotReadFailsTheEncoding) {
    // The platform name's lock fails: taken as absent, "Win" would be dropped
    // and the text sent with other line ends, or the next option read in its place.
    host.probe().failOperation("HostValues.lockValueText", 1, 1);
    const CallResult r = world.call(kUrlEncode, {"a\nb", "Win"});
    EXPECT_EQ(host::kHostFailure, r.code);
    EXPECT_FALSE(r.resultWritten);
    host.probe().clearFaults();
    EXPECT_EQ(Datum("a%0d%0ab"), world.call(kUrlEncode, {"a\nb", "Win"}).result);
}

}  // namespace
}  // namespace vandrel::netops_test
