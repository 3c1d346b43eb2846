// Whole transfers under a failing host and under a host that delivers its
// notices inside its own calls: every host call failing in turn must give a
// sound result and leave nothing behind; notices handled inside any call must
// change no result and never reach a stale record.
#include <cstdlib>
#include <filesystem>

#include "support/files.h"
#include "support/netops_session.h"
#include "support/temp_folder.h"
#include "support/text_reply.h"
#include "instance/conventions.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/stream_status.h"

namespace vandrel::netops_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUrl = "http://a.test/f";
const std::string kQueryUrl = std::string(kUrl) + "?k=v+w";

struct TextOutcome {
    ResultCode code = kOk;
    Datum error;
    std::string text;
    Datum mime;
    Datum date;
    bool operator==(const TextOutcome&) const = default;
};

void PrintTo(const TextOutcome& o, std::ostream* out) {
    *out << "{code " << o.code << ", error " << host::literal(o.error) << ", text "
         << testing::PrintToString(o.text) << ", mime " << host::literal(o.mime) << ", date "
         << host::literal(o.date) << "}";
}

// getNetText with a form, followed to its end.
TextOutcome getTextRun(NetWorld& world) {
    world.backend.script(kQueryUrl, textReply());
    TextOutcome outcome;
    CallResult r = world.call(kGetNetText, {kUrl, DatumPropertyList{{"k", "v w"}}});
    outcome.code = r.code;
    if (r.code != kOk) return outcome;
    const int32_t id = r.result.isInteger() ? r.result.integer() : 0;
    for (int tick = 0; tick < 4 && world.done(id) == 0; ++tick) world.idle();
    outcome.error = world.error(id);
    outcome.mime = world.query(kNetMime, id);
    outcome.date = world.query(kNetLastModDate, id);
    outcome.text = world.text(id);
    return outcome;
}

// A failing host call may spoil a query's answer ("" or none at all), but
// the text is never partial or corrupted, and a failed transfer has none.
void expectSoundText(const TextOutcome& outcome) {
    if (outcome.code != kOk) return;
    const bool spoiled = outcome.text == "" || outcome.text == "<not text>";
    EXPECT_TRUE(spoiled || outcome.text == kFinalText) << testing::PrintToString(outcome);
    if (outcome.error.isInteger()) {
        EXPECT_TRUE(spoiled) << testing::PrintToString(outcome);
    }
}

void checkAudit(host::Host& host, int64_t k) {
    host.probe().clearFaults();
    const host::AuditReport report = host.audit();
    // A failed unregistration at teardown leaves the client with the host
    // (with its interface object and instance), so the module cannot be
    // unloaded yet; nothing else may be left.
    if (!report.clean() && host::onlyProtocolLosses(report, host.probe().faults()) &&
        host::keepsNotifyClient(report)) {
        EXPECT_TRUE(host::keptClientStaysQuiet(host)) << "fault " << k;
        return;
    }
    EXPECT_TRUE(report.clean()) << "with failable host call " << k << " failing:\n" << report.report();
}

TEST(NetFaultSweep, GetNetText) {
    const int64_t runs = host::sweepFaults(
        [](host::Host& host) {
            NetWorld world(host);
            expectSoundText(getTextRun(world));
        },
        checkAudit);
    EXPECT_GT(runs, 50);
}

TEST(NetFaultSweep, PostNetTextWithPropertyList) {
    const int64_t runs = host::sweepFaults(
        [](host::Host& host) {
            NetWorld world(host);
            world.backend.script(kUrl, {.arrivals = {"ok", "!"}});
            CallResult r =
                world.call(kPostNetText, {kUrl, DatumPropertyList{{host::symbol("a"), "1 2"}, {"b", 3}}});
            if (r.code != kOk) return;
            const int32_t id = r.result.isInteger() ? r.result.integer() : 0;
            world.idle(2);
            const std::string text = world.text(id);
            EXPECT_TRUE(text == "ok!" || text == "" || text == "<not text>") << text;
            if (!world.backend.requests().empty() && world.backend.requests()[0].hasPostBody) {
                EXPECT_EQ("a=1+2&b=3", world.backend.requests()[0].postBody);
            }
        },
        checkAudit);
    EXPECT_GT(runs, 30);
}

TEST(NetFaultSweep, DownloadNetThing) {
    const TempFolder temp("vandrel-sweep");
    const fs::path folder = temp.path();
    const std::string bytes(5000, 'z');
    // A location that cannot be made places the file by its plain path,
    // relative to the working folder: let that be the same folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(folder);
    const int64_t runs = host::sweepFaults(
        [&](host::Host& host) {
            NetWorld world(host);
            host.appInfo().set(kAppInfoFolder, folder.string());
            fs::remove(folder / "d.bin");
            world.backend.script(kUrl, {.arrivals = {bytes.substr(0, 1000), bytes.substr(1000)}});
            CallResult r = world.call(kDownloadNetThing, {kUrl, "d.bin"});
            if (r.code != kOk) return;
            const int32_t id = r.result.isInteger() ? r.result.integer() : 0;
            world.idle(2);
            if (world.error(id) == ok()) {
                EXPECT_TRUE(bytes == fileBytes(folder / "d.bin"))
                    << fileBytes(folder / "d.bin").size() << " bytes written";
            }
        },
        checkAudit);
    fs::current_path(cwd);
    EXPECT_GT(runs, 40);
}

TEST(NetFaultSweep, GotoNetMovie) {
    const int64_t runs = host::sweepFaults(
        [](host::Host& host) {
            NetWorld world(host);
            world.navigator.answer("http://a.test/one.dir", 0);
            world.navigator.answer("http://a.test/two.dir", 0);
            world.call(kGotoNetMovie, {"http://a.test/one.dir#start"});
            world.idle();
            world.call(kGotoNetMovie, {"http://a.test/two.dir"});
            world.idle();
            host.notifications().movieLoaded();
            world.idle();
        },
        checkAudit);
    EXPECT_GT(runs, 20);
}

// Notices delivered inside the host's own calls, as a host may deliver them.
class ReentryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ReentryTest, SameResultsWithNoticesInsideHostCalls) {
    TextOutcome plain;
    {
        host::Host host(host::testHostOptions());
        NetWorld world(host);
        plain = getTextRun(world);
        world.finish();
        EXPECT_AUDIT_CLEAN(host);
    }
    ASSERT_EQ(kFinalText, plain.text);

    host::Host host(host::testHostOptions());
    NetWorld world(host);
    int delivered = 0;
    for (int occurrence = 1; occurrence <= 40; ++occurrence) {
        host.probe().deliverOn(GetParam(), occurrence, [&] {
            ++delivered;
            host.idle();
            world.streams.announce("http://a.test/inside");
            host.notifications().movieLoaded();
        });
    }
    const TextOutcome reentered = getTextRun(world);
    EXPECT_GT(delivered, 0);
    EXPECT_EQ(plain, reentered);
    world.finish();
    EXPECT_AUDIT_CLEAN(host);
}

INSTANTIATE_TEST_SUITE_P(HostCalls, ReentryTest,
                         ::testing::Values("HostCallback.createInstance", "StreamAccess.open",
                                           "StreamAccess.read", "StreamAccess.getAvailable",
                                           "StreamAccess.getProperties", "StreamProperties.getProperty",
                                           "HostHandles.resizeHandle", "HostHandles.newHandle",
                                           "HostValues.valueFromText", "HostStream.setLocation"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::erase_if(name, [](char c) { return c == '.'; });
                             return name;
                         });

class DownloadReentryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DownloadReentryTest, SameFileWithNoticesInsideHostCalls) {
    const TempFolder temp("vandrel-reentry");
    const fs::path folder = temp.path();
    const std::string bytes(3000, 'q');
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    host.appInfo().set(kAppInfoFolder, folder.string());
    world.backend.script(kUrl, {.arrivals = {bytes.substr(0, 100), bytes.substr(100)}});
    int delivered = 0;
    for (int occurrence = 1; occurrence <= 10; ++occurrence) {
        host.probe().deliverOn(GetParam(), occurrence, [&] {
            ++delivered;
            host.idle();
            world.streams.announce("http://a.test/inside");
        });
    }
    const int32_t id = world.start(kDownloadNetThing, {kUrl, "r.bin"});
    world.idle(2);
    EXPECT_GT(delivered, 0);
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_TRUE(bytes == fileBytes(folder / "r.bin"));
    world.finish();
    EXPECT_AUDIT_CLEAN(host);
}

INSTANTIATE_TEST_SUITE_P(HostCalls, DownloadReentryTest,
                         ::testing::Values("StreamAccess.seek", "StreamAccess.write", "HostLocation.assign",
                                           "HostLocation.appendName", "FileStream.prepareFile",
                                           "HostAppInfo.getAppInfo", "StreamAccess.close"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::erase_if(name, [](char c) { return c == '.'; });
                             return name;
                         });

TEST(MovieReentry, NoticesInsideLoadMovie) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    world.navigator.answer("http://a.test/r.dir", 3);
    for (int occurrence = 1; occurrence <= 5; ++occurrence) {
        host.probe().deliverOn("MovieNavigator.loadMovie", occurrence, [&] {
            host.idle();
            world.streams.announce("http://a.test/inside");
            host.notifications().movieLoaded();
        });
    }
    const int32_t id = world.start(kGotoNetMovie, {"http://a.test/r.dir"});
    world.idle(3);
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ(1u, world.navigator.ends().size());
    world.finish();
    EXPECT_AUDIT_CLEAN(host);
}

// ----- Faults the sweep found, each pinned down on its own -----
// A host call failing at the one place, or a notice arriving inside the one
// host call, that made the module lose, leak or misreport something.
namespace pinned {

constexpr const char* kUrl = "http://a.test/r";

class PinnedFault : public host::HostTest {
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

TEST_F(PinnedFault, AStartWhoseTableCannotGrowHandsOutNoEarlierId) {
    ASSERT_EQ(1, startText());
    ASSERT_EQ(2, startText("http://a.test/second"));  // the table's two records are taken
    host.probe().failOperation("HostHandles.resizeHandle", 0, -1);
    const CallResult r = world.call(kGetNetText, {"http://a.test/third"});
    EXPECT_EQ(kOutOfMemory, r.code);
    EXPECT_FALSE(r.resultWritten) << "the script would read transfer 2's results as this one's";
    host.probe().clearFaults();
}

TEST_F(PinnedFault, ANoticeInsideTheTablesLockNeverResizesIt) {
    int violations = 0;
    host.probe().onViolation([&](const std::string&) { ++violations; });
    noticesInside("HostHandles.lockHandle", 1, 60);
    const int32_t id = startText();
    world.idle(3);
    EXPECT_EQ("abcd", world.text(id));
    EXPECT_EQ(0, violations);
}

TEST_F(PinnedFault, AStreamAnnouncedInsideTheTablesLockTakesAFreeRecord) {
    ASSERT_EQ(1, startText());  // the table has two records, the second free
    int32_t announced = -1;
    host.probe().deliverOn("HostHandles.lockHandle", 1,
                           [&] { announced = world.streams.announce("http://a.test/inside"); });
    EXPECT_EQ(0, world.done(1));  // the query locks the table to find the record
    EXPECT_EQ(2, announced) << "only growth of a locked table is refused";
    EXPECT_EQ(OpKind::Announced, world.record(2).kind);
    EXPECT_EQ(OpState::InProgress, world.record(2).state);
    ASSERT_EQ(2, world.instance()->opCount);

    int32_t refused = -1;
    host.probe().deliverOn("HostHandles.lockHandle", 1,
                           [&] { refused = world.streams.announce("http://a.test/no-room"); });
    world.done(1);
    EXPECT_EQ(0, refused) << "no free record: the locked table is not grown";
    EXPECT_EQ(2, world.instance()->opCount);
}

// netAbort of an ID whose table gives no address cannot stop anything: it
// fails rather than let the script take the transfer for stopped.
TEST_F(PinnedFault, AnAbortThatCannotReadTheTableFails) {
    const int32_t id = startText();
    host.probe().failOperation("HostHandles.lockHandle", 0, -1);
    const CallResult r = world.call(kNetAbort, {id});
    host.probe().clearFaults();
    EXPECT_EQ(kOutOfMemory, r.code);
    EXPECT_EQ(OpState::InProgress, world.record(id).state) << "the transfer goes on";
    world.idle(2);
    EXPECT_EQ("abcd", world.text(id));
}

// A text whose size cannot be told when it is finished is not handed out
// with its line ends as they came.
// A turn in which the record cannot be reached, neither before its text
// grows nor after, must not leave the record with a size the text no longer
// has: the next turn would write its bytes over received ones.
TEST_F(PinnedFault, ATextSizeTheRecordCouldNotTakeIsNeverUsed) {
    world.backend.script(kUrl, {.arrivals = {"abc", "def", "ghi"}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    ASSERT_EQ("abc", world.handleText(world.record(id).textResult).substr(0, 3));
    // The turn locks the table to begin, then the record to forget the kept
    // size, the text to append to, and the record again to keep the new size.
    host.probe().failOperation("HostHandles.lockHandle", 1, 1);
    host.probe().deliverOn("HostHandles.resizeHandle", 1,
                           [this] { host.probe().failOperation("HostHandles.lockHandle", 1, 1); });
    world.idle();
    host.probe().clearFaults();
    host.probe().clearDeliveries();
    host.probe().acceptUnmatched();  // a turn that cannot reach its record may leave the text as it is
    for (int tick = 0; tick < 4 && world.done(id) == 0; ++tick) world.idle();
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ("abcdefghi", world.text(id));
}

TEST_F(PinnedFault, ATextThatCannotBeFinishedFailsTheTransfer) {
    world.backend.script(kUrl, {.arrivals = {"", "a\r\nb"}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    // The turn asks the text's size once, to finish the text: while
    // appending, the module knows the size it gave the handle itself.
    host.probe().failOperation("HostHandles.handleSize", 0, 1);
    world.idle();
    EXPECT_EQ(1, host.probe().faultsInjected());
    host.probe().clearFaults();
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(Datum(2), world.error(id));
    EXPECT_EQ("", world.text(id));
}

TEST_F(PinnedFault, ANoticeInsideTheLastReleaseOfTheScriptingObjectFindsNothingFreed) {
    startText();  // the notification client is registered and attached
    noticesInside("HostMemory.freeBlock", 1, 5);
    world.finish();  // under AddressSanitizer a freed object read here is reported
    EXPECT_TRUE(host.probe().violations().empty());
}

TEST_F(PinnedFault, ARecordFreedWhileANoticeTakesItLeaksNothing) {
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

TEST_F(PinnedFault, ATextTheHostEndsWithAFailureIsNotHandedOutInPart) {
    world.backend.script(kUrl, {.arrivals = {"part one ", "part two"}});
    const int32_t id = world.start(kGetNetText, {kUrl});  // "part one " has arrived
    world.streams.endForeign(id, host::kHostFailure);
    world.idle(2);
    EXPECT_TRUE(world.error(id).isInteger());
    EXPECT_EQ("", world.text(id));
}

TEST(PinnedFaultHost, ANoticeAtTheEndOfATurnNeverReleasesTheReaderBeingClosed) {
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

TEST(PinnedFaultHost, StatusByUrlWithoutHostHandlesAsksTheHostForNothing) {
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

TEST_F(PinnedFault, AnOptionTheHostCannotReadFailsTheEncoding) {
    // The platform name's lock fails: taken as absent, "Win" would be dropped
    // and the text sent with other line ends, or the next option read in its place.
    host.probe().failOperation("HostValues.lockValueText", 1, 1);
    const CallResult r = world.call(kUrlEncode, {"a\nb", "Win"});
    EXPECT_EQ(host::kHostFailure, r.code);
    EXPECT_FALSE(r.resultWritten);
    host.probe().clearFaults();
    EXPECT_EQ(Datum("a%0d%0ab"), world.call(kUrlEncode, {"a\nb", "Win"}).result);
}

}  // namespace pinned

}  // namespace
}  // namespace vandrel::netops_test
