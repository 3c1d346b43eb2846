// Text transfers from the call to the result: getNetText and postNetText
// through Call, with the scripted backend, the probe on and moving handles.
#include <ctime>
#include <set>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "japanese/charset.h"
#include "support/netops_session.h"
#include "platform/charset.h"

namespace vandrel::netops_test {
namespace {

constexpr const char* kUrl = "http://a.test/page";

// Each test scripts what the backend delivers turn by turn, starts the transfer through a script
// function and looks at the record or at the script's queries. A start makes the first pass over
// its transfer itself, so tick 0 is over when start() returns, and each idle() is one tick more.
class TextTest : public host::HostTest {
protected:
    // The font character set override and the remembered answer about the system belong to the
    // process, not to this fixture. Left in place they would decide how the next test's text is
    // converted. The override goes first, so that the next check asks the platform itself.
    void TearDown() override {
        world.finish();
        host::HostTest::TearDown();
        overrideGuiFontCharSet(nullptr);
        resetJapaneseStateForTests();
    }
    NetWorld world{host};
};

TEST_F(TextTest, ArrivesInSeveralTurnsAlwaysTerminated) {
    // The empty third arrival is a turn that brings nothing: the text stays "one two " and the
    // transfer must not take it for the end.
    world.backend.script(kUrl, {.arrivals = {"one ", "two ", "", "three"}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    ASSERT_EQ(1, id);
    const char* expected[] = {"one ", "one two ", "one two ", "one two three"};
    for (int tick = 0; tick < 4; ++tick) {
        if (tick > 0) world.idle();
        const NetOperation record = world.record(id);
        // The handle is compared with its terminator, so it has to be exactly one byte longer than
        // the text at every tick, not just at the end.
        EXPECT_EQ(std::string(expected[tick]) + '\0', world.handleText(record.textResult)) << "tick " << tick;
        EXPECT_EQ(tick < 3 ? OpState::InProgress : OpState::Done, record.state) << "tick " << tick;
    }
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ("one two three", world.text(id));
}

// A turn that finds nothing new asks the stream for each count once, and
// the text's handle not at all: the module gave the handle its size, both
// when some text has come and when none has yet.
TEST_F(TextTest, IdleTurnAsksForLengthAndAvailableOnlyOnce) {
    // The announced length of 1000 is never reached, so the transfer is still running when its
    // arrivals are used up. In the first case text has come before the measured turn, in the
    // second none has.
    const struct {
        std::vector<std::string> arrivals;
        std::string text;
    } cases[] = {{{"abc"}, "abc"}, {{"", "", ""}, ""}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string url = "http://a.test/" + std::to_string(n++);
        world.backend.script(url, {.arrivals = c.arrivals, .length = 1000});
        const int32_t id = world.start(kGetNetText, {url});
        world.idle();
        ASSERT_EQ(OpState::InProgress, world.record(id).state);
        host.probe().clearLog();
        world.idle();
        // The lines are cut at the parenthesis, so the calls are compared by name and order and
        // not by their arguments.
        std::vector<std::string> streamAndHandleCalls;
        for (const std::string& line : host.probe().log())
            if (line.starts_with("StreamAccess.") || line.starts_with("HostHandles.handleSize") ||
                line.starts_with("HostHandles.resizeHandle"))
                streamAndHandleCalls.push_back(line.substr(0, line.find('(')));
        const std::vector<std::string> expected = {"StreamAccess.getLength", "StreamAccess.getAvailable"};
        EXPECT_EQ(expected, streamAndHandleCalls) << url << "\n" << host.probe().logText();
        EXPECT_EQ(c.text + '\0', world.handleText(world.record(id).textResult)) << url;
        // This transfer would never end by itself. If it were left running, the next case's idle
        // turns would poll it too and its calls would show up in that case's log.
        world.call(kNetAbort, {id});
    }
}

TEST_F(TextTest, RunningTransferAnswersEmpty) {
    // The start has already read "ab" into the handle, but the script gets "" until the transfer
    // is done. Asking early does no harm: after the next turn the whole text is there.
    world.backend.script(kUrl, {.arrivals = {"ab", "cd"}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    EXPECT_EQ(0, world.done(id));
    EXPECT_EQ(none(), world.error(id));
    EXPECT_EQ("", world.text(id));
    world.idle();
    EXPECT_EQ("abcd", world.text(id));
}

TEST_F(TextTest, EmptyReplyIsEmptyText) {
    world.backend.script(kUrl, {.arrivals = {}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id));
    // An empty reply leaves a handle with nothing but the terminator. It is not a null handle,
    // which is what a failed transfer leaves.
    EXPECT_EQ(std::string(1, '\0'), world.handleText(world.record(id).textResult));
    EXPECT_EQ("", world.text(id));
}

TEST_F(TextTest, LineEndsBecomeOneCarriageReturn) {
    // The text is read from left to right, and CR LF or LF CR counts as one line end, while two
    // equal characters are two. So "a\n\r\nb" is the pair LF CR and then a single LF, which gives
    // two returns, and "a\r\r\nb" is a single CR and then a pair, two again.
    struct Case {
        const char* received;
        const char* expected;
    } cases[] = {
        {"a\r\nb", "a\rb"},   {"a\n\rb", "a\rb"},       {"a\nb", "a\rb"}, {"a\rb", "a\rb"},
        {"a\n\nb", "a\r\rb"}, {"a\r\n\r\nb", "a\r\rb"}, {"\n", "\r"},     {"a\r\r\nb", "a\r\rb"},
        {"plain", "plain"},   {"a\n\r\nb", "a\r\rb"},   {"x\r", "x\r"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = "http://a.test/" + std::to_string(n++);
        world.backend.script(url, {.arrivals = {c.received}});
        const int32_t id = world.start(kGetNetText, {url});
        EXPECT_EQ(c.expected, world.text(id)) << "received " << testing::PrintToString(c.received);
    }
}

// EUC-JP, JIS and Shift-JIS forms of the same two kanji (nihon).
constexpr const char* kEuc = "\xC6\xFC\xCB\xDC";
// The escape sequences switch to the two-byte set and back to ASCII. Between them stand the EUC
// bytes without their high bit: 0xC6 is 0x46 + 0x80. This form takes 3 + 4 + 3 = 10 bytes where
// the other two take 4, so converting it makes the text shorter.
constexpr const char* kJis = "\x1B$B\x46\x7C\x4B\x5C\x1B(B";
constexpr const char* kSjis = "\x93\xFA\x96\x7B";

void pretendShiftJisSystem(bool yes) {
    // The plus signs turn the lambdas into plain function pointers. Without them the two branches
    // would have different types and could not be joined in one expression.
    overrideGuiFontCharSet(yes ? +[]() -> uint8_t { return kShiftJisCharSet; }
                               : +[]() -> uint8_t { return 0; });
    // The answer about the system is remembered after the first check, so it has to be forgotten
    // after the override is set, or an earlier answer would still hold.
    resetJapaneseStateForTests();
}

TEST_F(TextTest, CharacterSetOnShiftJisSystem) {
    struct Case {
        std::string received;
        const char* charSet;
        std::string expected;
    } cases[] = {
        {kEuc, "EUC", kSjis},
        {kJis, "JIS", kSjis},
        {kSjis, "AUTO", kSjis},            // detected Shift-JIS: as received
        {kEuc, "AUTO", kSjis},             // detected EUC: converted
        {kJis, "AUTO", kSjis},             // detected JIS: converted
        {"plain\r\n", "AUTO", "plain\r"},  // detected ASCII: line ends only
        {kEuc, "ASCII", kEuc},             // no conversion asked
        {std::string(kEuc) + "\n", "EUC", std::string(kSjis) + "\r"},
    };
    // The system has to be settled before the first start that names a character set, since that
    // start is what asks for it.
    pretendShiftJisSystem(true);
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = "http://a.test/j" + std::to_string(n++);
        world.backend.script(url, {.arrivals = {c.received}});
        const int32_t id = world.start(kGetNetText, {url, "Unix", c.charSet});
        EXPECT_EQ(c.expected, world.text(id)) << "case " << n << " as " << c.charSet;
    }
}

// A host may answer lockHandle with no address. HostHandles in front of the
// host's own pass every call on, but answer the k-th lock of a handle other
// than the operation table with null. The lock is taken all the same, so the
// unlock after it matches.
struct NullLock {
    // The host's own service. The functions below call it with itself as first argument, not with
    // the object they were called on, because its functions work on the object they are given.
    HostHandles* real = nullptr;
    // Locks of this handle are neither counted nor refused, so the count is about the text and not
    // about how often the records are reached.
    HostHandle table = nullptr;
    // Counts from 1. At 0 nothing is refused and locks are not counted either.
    int failAt = 0;
    int locks = 0;
    // Stays 0 when a run takes fewer than failAt locks, which tells the test that it has been
    // through them all.
    int nullLocks = 0;
};

NullLock& lockState(HostHandles* self) { return *host::stateOf<NullLock>(self); }

HostHandle VANDREL_CALL passNewHandle(HostHandles* self, uint32_t size) {
    HostHandles* real = lockState(self).real;
    return real->ops->newHandle(real, size);
}
HostHandle VANDREL_CALL passNewClearedHandle(HostHandles* self, uint32_t size) {
    HostHandles* real = lockState(self).real;
    return real->ops->newClearedHandle(real, size);
}
void VANDREL_CALL passFreeHandle(HostHandles* self, HostHandle handle) {
    HostHandles* real = lockState(self).real;
    real->ops->freeHandle(real, handle);
}
uint32_t VANDREL_CALL passHandleSize(HostHandles* self, HostHandle handle) {
    HostHandles* real = lockState(self).real;
    return real->ops->handleSize(real, handle);
}
int32_t VANDREL_CALL passResizeHandle(HostHandles* self, HostHandle handle, uint32_t newSize) {
    HostHandles* real = lockState(self).real;
    return real->ops->resizeHandle(real, handle, newSize);
}
void* VANDREL_CALL lockOrNull(HostHandles* self, HostHandle handle) {
    NullLock& state = lockState(self);
    void* data = state.real->ops->lockHandle(state.real, handle);
    // The order of the conditions matters: the count goes up only for a handle that is not the
    // table while refusing is switched on. With failAt at 2 the first such lock gets its address,
    // the second null, and the third its address again.
    if (handle == state.table || state.failAt == 0 || ++state.locks != state.failAt) return data;
    ++state.nullLocks;
    return nullptr;
}
void VANDREL_CALL passUnlockHandle(HostHandles* self, HostHandle handle) {
    HostHandles* real = lockState(self).real;
    real->ops->unlockHandle(real, handle);
}

// The entries are matched by position. newHandle and newClearedHandle have the same signature, and
// so do freeHandle and unlockHandle, so the compiler would not notice if two of them changed
// places.
const HostHandlesOps kNullLockOps = {VANDREL_HOST_BASE_SLOTS(HostHandles),
                                     passNewHandle,
                                     passNewClearedHandle,
                                     passFreeHandle,
                                     passHandleSize,
                                     passResizeHandle,
                                     lockOrNull,
                                     passUnlockHandle};

// Whatever lock of a converted text answers without an address, the text is
// kept whole and terminated: as received or converted, its line ends united
// or not, or none at all, never a cut part that runs past its handle's end.
TEST(TextConversionTest, ALockWithoutAddressNeverLeavesAPartOfTheText) {
    // JIS text with a CR LF in the middle gives both steps something to do. Converted and with its
    // line end united it shrinks from 22 bytes to 4 + 1 + 4 = 9, so a step that stopped halfway
    // would leave a text that is none of those below.
    const std::string received = std::string(kJis) + "\r\n" + kJis;
    const std::set<std::string> sound = {
        received + '\0',
        std::string(kJis) + "\r" + kJis + '\0',
        std::string(kSjis) + "\r\n" + kSjis + '\0',
        std::string(kSjis) + "\r" + kSjis + '\0',
        "<null>",
    };
    // Each round uses a new host and refuses one lock, the first, then the second and so on, until
    // a round ends without having refused any. The limit of 100 keeps the loop finite. The counter
    // lives outside the loop because it is looked at afterwards.
    int failAt = 1;
    for (; failAt < 100; ++failAt) {
        host::Host host(host::testHostOptions());
        NullLock state;
        // The host's service is fetched before the other one is registered under the same ID, both
        // to pass calls on to it and to put it back at the end.
        state.real = host.service<HostHandles>(kHostHandlesId);
        host::HostObject* real = host.findService(kHostHandlesId);
        host.registerService(kHostHandlesId,
                             host.createObject({"NullLockHandles", &kHostHandlesId, &kNullLockOps, &state}));
        pretendShiftJisSystem(true);
        std::string held;
        {
            // The world is made after the registration, so the script instance gets the refusing
            // service, and it is gone again before the host's own is put back.
            NetWorld world(host);
            state.table = world.instance()->opTable;
            world.backend.script(kUrl, {.arrivals = {received}});
            // Refusing is on for the start alone. Reading the text below locks its handle too, and
            // with refusing still on that lock could be the one answered with null.
            state.failAt = failAt;
            const int32_t id = world.start(kGetNetText, {kUrl, "Unix", "JIS"});
            state.failAt = 0;
            held = world.handleText(world.record(id).textResult);
            world.finish();
        }
        // state is declared after host and so is destroyed before it. The host must not be left
        // with a registered service that works on it.
        host.registerService(kHostHandlesId, real);
        // This is a plain TEST with no TearDown, so the process-wide settings are undone by hand.
        // It is done before the break, so the last round undoes them too.
        overrideGuiFontCharSet(nullptr);
        resetJapaneseStateForTests();
        if (state.nullLocks == 0) break;
        EXPECT_TRUE(sound.count(held) == 1)
            << "lock " << failAt << " answered null: " << testing::PrintToString(held);
        EXPECT_AUDIT_CLEAN(host) << "lock " << failAt;
    }
    // The round that ends the loop is one past the number of locks taken, so more than 3 means
    // that at least three different locks were refused.
    EXPECT_GT(failAt, 3) << "the transfer and its conversion lock the text several times";
}

TEST_F(TextTest, CharacterSetOnOtherSystemOnlyUnitesLineEnds) {
    // The script names EUC, but conversion goes to Shift-JIS and is done only on a system that
    // uses it. The bytes stay as they came and the CR LF still becomes one return.
    pretendShiftJisSystem(false);
    world.backend.script(kUrl, {.arrivals = {std::string(kEuc) + "\r\n"}});
    const int32_t id = world.start(kGetNetText, {kUrl, "Unix", "EUC"});
    EXPECT_EQ(std::string(kEuc) + "\r", world.text(id));
}

// ctime writes the local time, so the expected text depends on the machine and is worked out here,
// not spelled out. The last character removed is the newline that ctime puts at the end.
std::string ctimeText(int32_t seconds) {
    time_t value = seconds;
    std::string text = ctime(&value);
    text.pop_back();
    return text;
}

TEST_F(TextTest, MimeTypeAndDateFromEachKindOfProperty) {
    // The same moment as the GMT text in the second case. A date that comes as a number is shown
    // through ctime in local time, one that comes as text is shown as it was sent.
    const int32_t when = 1000000000;
    struct Case {
        std::vector<host::OfferedProperty> properties;
        std::string mime;
        std::string date;
    } cases[] = {
        {{{.key = kKeyFileType, .text = "text/html"},
          {.key = kKeyFileModifyDate, .type = kPropertyDate, .date = when}},
         "text/html",
         ctimeText(when)},
        {{{.key = kKeyFileType, .type = kPropertyFourCharCode, .text = "TEXT"},
          {.key = kKeyLastModified, .text = "Sun, 09 Sep 2001 01:46:40 GMT"}},
         "TEXT",
         "Sun, 09 Sep 2001 01:46:40 GMT"},
        {{{.key = kKeyFileModifyDate, .code = kCacheFileUnavailable},
          {.key = kKeyLastModified, .text = "not tried"}},
         "",
         ""},
        {{}, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = "http://a.test/m" + std::to_string(n++);
        world.backend.script(url, {.arrivals = {"x"}, .properties = c.properties});
        const int32_t id = world.start(kGetNetText, {url});
        EXPECT_EQ(Datum(c.mime), world.query(kNetMime, id)) << "case " << n;
        EXPECT_EQ(Datum(c.date), world.query(kNetLastModDate, id)) << "case " << n;
    }
}

TEST_F(TextTest, MimeTypeOfferedLateIsTriedAtEveryQuery) {
    // The file type is there from tick 1 on, and the start uses up tick 0, so both queries before
    // the idle turn come too early.
    world.backend.script(kUrl, {.arrivals = {"a", "b", "c"},
                                .properties = {{.key = kKeyFileType, .text = "text/plain", .fromTick = 1}}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    host.probe().clearLog();
    EXPECT_EQ(none(), world.query(kNetMime, id));
    EXPECT_EQ(none(), world.query(kNetMime, id));
    // Two queries, two tries: a type that was not found is not remembered as missing. It is found
    // one turn later, while the transfer is still running.
    EXPECT_EQ(2, host.probe().logged("StreamAccess.getProperties"));
    world.idle();
    EXPECT_EQ(Datum("text/plain"), world.query(kNetMime, id));
    EXPECT_EQ(0, world.done(id));
}

TEST_F(TextTest, HostStreamCheckHoldsFinishedTransferBack) {
    // Each pair is one answer of the check and the word it leaves. An answer of 0 with the word
    // still set means not yet, so the transfer waits and asks again at its next pass.
    world.backend.script(kUrl, {.arrivals = {"all"},
                                .properties = {{.key = kKeyCacheFile, .text = "/cache/1"}},
                                .awaitsCacheFile = true,
                                .checks = {{0, 1}, {0, 1}}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    EXPECT_EQ(0, world.done(id));  // the start's pass and this one were held back
    world.idle();                  // the checks are used up: it goes on
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ("all", world.text(id));
    // Two held passes and the one that let the transfer go on.
    EXPECT_EQ(3, world.backend.checkCalls());
}

#if !defined(_WIN32)
// On Windows the check is the import of the host's library; elsewhere a
// process may have none.
TEST_F(TextTest, HostWithoutStreamCheckChecksNothing) {
    platform::installHostStreamCheck(nullptr);
    if (dlsym(RTLD_DEFAULT, "hostStreamCheck") != nullptr) GTEST_SKIP() << "this program exports a check";
    // The scripted check would hold the transfer back once and make netDone answer 0. The 1 below
    // and the count of 0 show that it was never asked.
    world.backend.script(kUrl, {.arrivals = {"all"},
                                .properties = {{.key = kKeyCacheFile, .text = "/cache/3"}},
                                .awaitsCacheFile = true,
                                .checks = {{0, 1}}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    EXPECT_EQ(1, world.done(id)) << "a check would have held it back";
    EXPECT_EQ(0, world.backend.checkCalls());
    platform::installHostStreamCheck(&hostStreamCheck);
}
#endif

// The check is the host's; asked about no reader of its transfers, or
// with no word to read, it holds nothing back and asks nothing.
TEST_F(TextTest, HostStreamCheckWithoutATransferOrAWordHoldsNothingBack) {
    // The second arrival keeps the transfer running, so its reader is still there to be passed to
    // the check by hand. The scripted answer would be 0 with the word cleared, which neither call
    // below may give.
    world.backend.script(kUrl, {.arrivals = {"a", "b"}, .awaitsCacheFile = true, .checks = {{0, 0}}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    StreamAccess* reader = world.record(id).reader;
    ASSERT_NE(nullptr, reader);
    // The start may have asked the check already, so the count is compared with what it was here
    // and not with 0.
    const int checksBefore = world.backend.checkCalls();
    // Any value other than 0 would do. It has to be unchanged after the call.
    int32_t word = 7;
    EXPECT_EQ(1, hostStreamCheck(reader, 0, 0, 0, 1, nullptr));
    EXPECT_EQ(1, hostStreamCheck(nullptr, 0, 0, 0, 1, &word));
    EXPECT_EQ(7, word);
    EXPECT_EQ(checksBefore, world.backend.checkCalls());
    world.call(kNetAbort, {id});
}

TEST_F(TextTest, HostStreamCheckClearingTheWordFailsTheTransfer) {
    // Here the answer is 1, go on, but the word comes back as 0. That counts as a failure and not
    // as a delay: the transfer ends with error 6 and its text is dropped, although all of it had
    // arrived.
    world.backend.script(kUrl, {.arrivals = {"all"}, .awaitsCacheFile = true, .checks = {{1, 0}}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(Datum(6), world.error(id));
    EXPECT_EQ("", world.text(id));
}

TEST_F(TextTest, AwaitedCacheFileKeepsTransferRunning) {
    // The whole text is there at tick 0, but the cache file is offered from tick 2 on. The
    // transfer is not done until then: the start is tick 0, the first idle turn tick 1, the second
    // tick 2.
    world.backend.script(kUrl, {.arrivals = {"all"},
                                .properties = {{.key = kKeyCacheFile, .text = "/cache/2", .fromTick = 2}},
                                .awaitsCacheFile = true});
    const int32_t id = world.start(kGetNetText, {kUrl});
    world.idle();
    EXPECT_EQ(0, world.done(id));
    world.idle();
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ("all", world.text(id));
}

TEST_F(TextTest, StartFailuresAndWhatTheScriptSees) {
    // Failures reach the script in two ways. A bad first argument makes the call itself fail, with
    // no result written. For the others the call succeeds and gives an ID, and the failure is seen
    // when netError is asked about it. Either way an ID is used up.
    struct Case {
        uint32_t selector;
        DatumList arguments;
        ResultCode returned;
        Datum shown;  // netError of the latest ID
    } cases[] = {
        {kGetNetText, {}, kMissingFirstArgument, Datum(2017)},
        {kGetNetText, {7}, kNotText, Datum(2012)},
        {kPostNetText, {kUrl}, kOk, Datum(2018)},
        {kPostNetText, {"ftp://a.test/x", "body"}, kOk, Datum(4159)},
        {kPostNetText, {"file:///tmp/x", "body"}, kOk, Datum(4159)},
        {kGetNetText, {"http://a.test/unscripted"}, kOk, Datum(static_cast<int32_t>(host::kHostFailure))},
    };
    int32_t expectedId = 0;
    for (const Case& c : cases) {
        host.probe().clearLog();
        // call() is used in place of start(), since the code and whether a result was written are
        // what differs between the cases.
        CallResult r = world.call(c.selector, c.arguments);
        ++expectedId;
        EXPECT_EQ(c.returned, r.code) << "ID " << expectedId;
        EXPECT_EQ(c.returned == kOk, r.resultWritten) << "ID " << expectedId;
        EXPECT_EQ(Datum(expectedId), world.call(kGetLatestNetID).result);
        EXPECT_EQ(c.shown, world.error(expectedId)) << "ID " << expectedId;
        EXPECT_EQ(1, world.done(expectedId));
    }
}

TEST_F(TextTest, PostToWrongClassMakesNoStreamAndNoRecyclingPass) {
    world.backend.script(kUrl, {.arrivals = {"x"}});
    const int32_t first = world.start(kGetNetText, {kUrl});
    ASSERT_EQ("x", world.text(first));  // keepCount now 0: the next pass frees it
    host.probe().clearLog();
    // The scheme is checked before a stream is made, and the recycling pass belongs to opening a
    // stream. So the refused post leaves the first record Done, although it is due to be freed.
    const int32_t id = world.start(kPostNetText, {"ftp://a.test/x", "body"});
    EXPECT_EQ(Datum(4159), world.error(id));
    EXPECT_EQ(0, host.probe().logged("HostCallback.createInstance(NetStreamClass"));
    EXPECT_EQ(OpState::Done, world.record(first).state);
    world.start(kGetNetText, {kUrl});
    // One stream since the log was cleared: the post made none, and this start made its own.
    EXPECT_EQ(1, host.probe().logged("HostCallback.createInstance(NetStreamClass"));
    EXPECT_EQ(OpKind::None, world.record(first).kind);  // freed, and its record taken again
}

TEST_F(TextTest, PostBodyAndMimeTypeReachTheStream) {
    world.backend.script(kUrl, {.arrivals = {"posted"}});
    // A body given as text is sent as it is, under the MIME type the script named.
    const int32_t plain = world.start(kPostNetText, {kUrl, "a=1", "Unix", "ASCII", "text/x-test"});
    EXPECT_EQ("posted", world.text(plain));
    // A property list is sent as a form: names may be symbols or strings, the space in "J Doe"
    // becomes a plus and the number 5 its digits. With no type named, the form type is used.
    const DatumPropertyList form = {{host::symbol("name"), "J Doe"}, {"x", 5}};
    const int32_t encoded = world.start(kPostNetText, {kUrl, form});
    EXPECT_EQ("posted", world.text(encoded));
    ASSERT_EQ(2u, world.backend.requests().size());
    const host::TransferRequest& first = world.backend.requests()[0];
    EXPECT_TRUE(first.hasPostBody);
    EXPECT_EQ("a=1", first.postBody);
    EXPECT_EQ(std::optional<std::string>("text/x-test"), first.postMimeType);
    const host::TransferRequest& second = world.backend.requests()[1];
    EXPECT_EQ("name=J+Doe&x=5", second.postBody);
    EXPECT_EQ(std::optional<std::string>("application/x-www-form-urlencoded"), second.postMimeType);
    EXPECT_EQ(kLocationModeNet, second.locationMode);
    EXPECT_EQ(1, second.locationFlag);
}

TEST_F(TextTest, GetWithPropertyListRequestsUrlWithQuery) {
    // The reply is scripted under the whole URL with its query, so "found" can come back only if
    // the list was encoded and joined to the URL exactly like this. For a get the list goes into
    // the address and not into a body.
    const std::string asked = std::string(kUrl) + "?q=a+b";
    world.backend.script(asked, {.arrivals = {"found"}});
    const int32_t id = world.start(kGetNetText, {kUrl, DatumPropertyList{{"q", "a b"}}});
    EXPECT_EQ("found", world.text(id));
    ASSERT_EQ(1u, world.backend.requests().size());
    EXPECT_FALSE(world.backend.requests()[0].hasPostBody);
}

TEST_F(TextTest, LocationModeAndFlagBySchemeClass) {
    // The mode follows the scheme: net for mailto, http and ftp, any for file URLs and for paths
    // without a scheme. The flag is 0 for mailto alone.
    struct Case {
        const char* url;
        int32_t mode;
        int32_t flag;
    } cases[] = {
        {"mailto:x@a.test", kLocationModeNet, 0}, {"http://a.test/1", kLocationModeNet, 1},
        {"ftp://a.test/1", kLocationModeNet, 1},  {"file:///tmp/1", kLocationModeAny, 1},
        {"relative/1", kLocationModeAny, 1},
    };
    for (const Case& c : cases) {
        world.backend.script(c.url, {.arrivals = {"x"}});
        world.start(kGetNetText, {c.url});
        ASSERT_FALSE(world.backend.requests().empty());
        EXPECT_EQ(c.mode, world.backend.requests().back().locationMode) << c.url;
        EXPECT_EQ(c.flag, world.backend.requests().back().locationFlag) << c.url;
    }
}

TEST_F(TextTest, ReaderFailureLosesTheText) {
    // "part" is read at tick 0, and at tick 1 the reader fails. What was already read is not kept
    // as a result: the handle is freed, and the reader's code shows as 4819.
    world.backend.script(
        kUrl, {.arrivals = {"part", "rest"},
               .failures = {{.operation = "getAvailable", .fromTick = 1, .code = kCacheFileUnavailable}}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    EXPECT_EQ(0, world.done(id));
    world.idle();
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(Datum(4819), world.error(id));
    EXPECT_EQ("<null>", world.handleText(world.record(id).textResult));
}

// A read may bring fewer bytes than have arrived: the text keeps what it
// brought (the handle cut to it, still terminated) and the transfer goes on
// in the next turn rather than ending with part of the text.
TEST_F(TextTest, ShortReadsCutTheHandleAndLeaveTheTransferRunning) {
    // Eight bytes at three a read take three turns, 3 + 3 + 2. With the terminator the handle
    // holds 4, 7 and then 9 bytes, and the transfer is done once the last two are in.
    world.backend.script(kUrl, {.arrivals = {"abcdefgh"}, .readLimit = 3});
    const int32_t id = world.start(kGetNetText, {kUrl});
    const char* expected[] = {"abc", "abcdef", "abcdefgh"};
    for (int turn = 0; turn < 3; ++turn) {
        if (turn > 0) world.idle();
        const NetOperation record = world.record(id);
        EXPECT_EQ(std::string(expected[turn]) + '\0', world.handleText(record.textResult)) << "turn " << turn;
        EXPECT_EQ(turn < 2 ? OpState::InProgress : OpState::Done, record.state) << "turn " << turn;
    }
    EXPECT_EQ(ok(), world.error(id));
    EXPECT_EQ("abcdefgh", world.text(id));
}

// A property text is read into 88 bytes: a MIME type of 87 characters, the
// longest that fits with its terminator, arrives whole.
TEST_F(TextTest, AnEightySevenCharacterMimeTypeArrivesWhole) {
    // The beginning is 14 characters long and letters fill it up to 87. They run through the
    // alphabet, so a text that was cut or shifted would not compare equal.
    std::string mime = "application/x-";
    while (mime.size() < 87) mime += static_cast<char>('a' + mime.size() % 26);
    world.backend.script(kUrl, {.arrivals = {"x"}, .properties = {{.key = kKeyFileType, .text = mime}}});
    const int32_t id = world.start(kGetNetText, {kUrl});
    world.idle();
    EXPECT_EQ(Datum(mime), world.query(kNetMime, id));
    // One request in all, though there was a start, a turn and a query: once found, the type is
    // kept in the record and not asked for again.
    EXPECT_EQ(1, host.probe().logged("StreamProperties.getProperty(9, 88, \"VexKey_FileType\")"))
        << host.probe().logText();
}

// A host may report success and hand out no stream object: nothing is
// released that was never given, and the record ends with 4153 at its poll.
TEST_F(TextTest, ASuccessWithoutAStreamObjectEndsWith4153) {
    // This class says kOk and leaves the pointer null, so the result code alone does not prove
    // that there is a stream. The start goes on to give the script ID 1, and the failure is shown
    // by the record.
    host.registerClass(kNetStreamClassId, [](host::Host&, const Guid&, void** out) {
        *out = nullptr;
        return kOk;
    });
    const int32_t id = world.start(kGetNetText, {kUrl});
    ASSERT_EQ(1, id);
    EXPECT_EQ(nullptr, world.record(id).stream);
    EXPECT_EQ(nullptr, world.record(id).reader);
    world.idle();
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(Datum(4153), world.error(id));
    EXPECT_EQ("", world.text(id));
    host.removeClass(kNetStreamClassId);
}

// A preload keeps no text: its netTextResult is "", and the query still
// lets the next recycling pass free the record.
TEST_F(TextTest, TextResultOfAFinishedPreloadIsEmptyAndFreesTheRecord) {
    world.backend.script(kUrl, {.arrivals = {"not kept"}});
    const int32_t id = world.start(kPreloadNetThing, {kUrl});
    world.idle();
    ASSERT_EQ(1, world.done(id));
    EXPECT_EQ("", world.text(id));
    // The query itself frees nothing. It only makes the record due, so it is still Done and still
    // found by its ID here.
    EXPECT_EQ(OpState::Done, world.record(id).state);
    world.backend.script("http://a.test/next", {.arrivals = {"y"}});
    // Its start runs a recycling pass, which frees the preload's record; the
    // start then takes that very record, so the ID names none any more.
    EXPECT_EQ(2, world.start(kGetNetText, {"http://a.test/next"}));
    EXPECT_EQ(-1, findRecord(world.script->get(), id));
}

// The system check asks the platform only once a character set is named,
// and then before the name is looked at: a name that is no character set
// runs it all the same.
TEST_F(TextTest, TheSystemCheckRunsOnlyWhenACharacterSetIsNamed) {
    // Static because the override is a plain function pointer: a lambda that captured a local
    // variable could not become one. It is set to 0 separately, so that running the test again in
    // the same process starts from nothing.
    static int asked;
    asked = 0;
    overrideGuiFontCharSet(+[]() -> uint8_t {
        ++asked;
        return 0;
    });
    // An answer remembered from before would keep the override from being called at all, and the
    // counts below would prove nothing.
    resetJapaneseStateForTests();
    world.backend.script(kUrl, {.arrivals = {"plain"}});
    const int32_t plain = world.start(kGetNetText, {kUrl});
    world.idle();
    EXPECT_EQ("plain", world.text(plain));
    // Encoding a URL can name a character set too, as the last call here does. Without one it
    // leaves the system alone just as a transfer does.
    EXPECT_EQ(Datum("a+b"), world.call(kUrlEncode, {"a b"}).result);
    EXPECT_EQ(0, asked) << "no character set named";

    world.backend.script("http://a.test/named", {.arrivals = {"named"}});
    const int32_t named = world.start(kGetNetText, {"http://a.test/named", "no such set"});
    world.idle();
    EXPECT_EQ("named", world.text(named));
    EXPECT_EQ(1, asked) << "the name is looked at only after the check";
    // The override answers 0, which is not the Shift-JIS character set, so the check leaves
    // conversion off.
    EXPECT_FALSE(conversionEnabled);
    // JIS is a real character set and would need the answer, but it is known by now and the count
    // stays at 1.
    world.call(kUrlEncode, {"a b", "JIS"});
    EXPECT_EQ(1, asked) << "asked once";
}

}  // namespace
}  // namespace vandrel::netops_test
