// The operation table: growth, the free list, IDs, lookup and the recycling
// rules, seen through the records and through the queries a script makes.
#include "support/netops_session.h"

namespace vandrel::netops_test {
namespace {

// Two routes lead into the table here. make() calls createRecord directly, with no URL and no
// stream, where a test is about indexes and the free list. world.start() goes through a script
// function and brings a reader, a stream and a text. at() reads a record by its index,
// world.record() by its ID.
class TableTest : public host::HostTest {
protected:
    // The records give back their readers, streams and handles through the host, so the world is
    // finished before the base fixture takes its turn. The teardown test below has already called
    // finish() itself by then, so a second call must be harmless.
    void TearDown() override {
        world.finish();
        host::HostTest::TearDown();
    }
    InterfaceObject* self() const { return world.script->get(); }
    ScriptInstance* instance() const { return world.instance(); }
    // The result tells whether a record could be made, not what the record holds. With kOk as
    // error the record is in progress; with another error it is made already Done, and make()
    // still answers kOk.
    ResultCode make(OpKind kind, ResultCode error = kOk) {
        NewRecord fields;
        fields.kind = kind;
        fields.error = error;
        return createRecord(self(), fields);
    }
    // The answer is a copy, so later changes to the table do not show in it. EXPECT is used
    // because a gtest ASSERT cannot stand in a function that returns a value. An index that cannot
    // be read fails the test and hands back a zeroed record.
    NetOperation at(int32_t index) const {
        NetOperation copy{};
        EXPECT_TRUE(readRecord(instance(), index, &copy)) << "index " << index;
        return copy;
    }
    NetWorld world{host};
};

// The table starts with no records. The first start grows it to two and takes index 0, the second
// takes the spare at index 1, and the third finds the free list empty and grows it to four. The
// IDs run 1, 2, 3 beside that.
TEST_F(TableTest, GrowsTwoRecordsAtATime) {
    ASSERT_EQ(kOk, make(OpKind::Text));
    EXPECT_EQ(2, instance()->opCount);
    EXPECT_EQ(1, at(0).netId);
    EXPECT_EQ(OpState::InProgress, at(0).state);
    EXPECT_EQ(OpState::Free, at(1).state);
    EXPECT_EQ(0, at(1).netId);
    // freeHead is the index of the next record to hand out. It becomes -1 below, once both records
    // are taken.
    EXPECT_EQ(1, instance()->freeHead);

    // A record made with an error takes a place and an ID like one that runs.
    ASSERT_EQ(kOk, make(OpKind::Preload, kNoReader));
    EXPECT_EQ(2, instance()->opCount);
    EXPECT_EQ(OpState::Done, at(1).state);
    EXPECT_EQ(2, at(1).netId);
    EXPECT_EQ(-1, instance()->freeHead);

    ASSERT_EQ(kOk, make(OpKind::Text));
    EXPECT_EQ(4, instance()->opCount);
    EXPECT_EQ(3, at(2).netId);
    EXPECT_EQ(4, instance()->nextNetId);
}

TEST_F(TableTest, FreedRecordsAreReusedLastFreedFirstAndIdsNeverAre) {
    // Four starts fill indexes 0 to 3 with IDs 1 to 4, so until a record is reused its index is
    // its ID less one.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(kOk, make(OpKind::Text));
    // Record 1 goes on the list first and record 3 in front of it, so the next two starts take 3
    // and then 1.
    freeRecord(self(), 1);
    freeRecord(self(), 3);
    EXPECT_EQ(2, findRecord(self(), 3)) << "a record of the ID that was not freed";
    EXPECT_EQ(3, findRecord(self(), 4)) << "a freed record still answers its ID";
    EXPECT_EQ(OpState::Free, at(3).state);

    // The new record writes ID 5 over the 4 that index 3 still carried, and from here on ID 4 is
    // unknown. Both starts are served from the free list, so the table stays at four.
    ASSERT_EQ(kOk, make(OpKind::Text));
    EXPECT_EQ(5, at(3).netId);
    EXPECT_EQ(-1, findRecord(self(), 4));
    ASSERT_EQ(kOk, make(OpKind::Text));
    EXPECT_EQ(6, at(1).netId);
    EXPECT_EQ(4, instance()->opCount);
}

TEST_F(TableTest, FailedGrowthUsesNoId) {
    // The first start needs the table to grow, and that resize fails. An ID may be used up only
    // after there is a record for it: nextNetId stays 1, and the second start, whose resize works,
    // gets ID 1.
    host.probe().failOperation("HostHandles.resizeHandle", 0, 1);
    EXPECT_EQ(kOutOfMemory, make(OpKind::Text));
    EXPECT_EQ(0, instance()->opCount);
    EXPECT_EQ(1, instance()->nextNetId);
    ASSERT_EQ(kOk, make(OpKind::Text));
    EXPECT_EQ(1, at(0).netId);
}

// Past the largest ID, IDs start again from 1: a script keeps getting
// positive IDs, and none that a record still answers for. Reaching the top
// by starts would take 2^31 of them, so the count is set where those starts
// would have left it; everything else goes through the script functions.
TEST_F(TableTest, IdsPastTheLargestStartAgainFromOnePassingOverIdsInUse) {
    const char* const kUrl = "http://a.test/unscripted";  // ends at once with the host's failure
    ASSERT_EQ(1, world.start(kGetNetText, {kUrl}));
    // The starts take INT32_MAX - 1 and INT32_MAX, then the count goes back to 1. The first
    // start's record still answers for 1, so the next IDs are 2 and 3. Four more starts bring
    // fewer recycling passes than the seven that free a Done record, so record 1 is still there.
    instance()->nextNetId = INT32_MAX - 1;
    const std::vector<int32_t> expected = {INT32_MAX - 1, INT32_MAX, 2, 3};
    for (int32_t id : expected) {
        EXPECT_EQ(id, world.start(kGetNetText, {kUrl}));
        EXPECT_EQ(Datum(id), world.call(kGetLatestNetID).result);
    }
    // Five records with five different IDs stand side by side, so the wrap neither replaced nor
    // hid an earlier one.
    for (int32_t id : {1, INT32_MAX - 1, INT32_MAX, 2, 3}) {
        EXPECT_EQ(OpKind::Text, world.record(id).kind) << id;
        EXPECT_EQ(1, world.done(id)) << id;
    }
}

// A start that fails still records its failure under an ID, and the start
// after it answers its own ID, not that one.
TEST_F(TableTest, AStartAfterAFailedOneAnswersItsOwnId) {
    // The number 7 is no URL. The call answers kNotText to its caller, and ID 1 is used up all the
    // same to hold the error that netError shows as 2012.
    EXPECT_EQ(kNotText, world.call(kGetNetText, {7}).code);
    EXPECT_EQ(Datum(2012), world.error(1));
    EXPECT_EQ(2, world.start(kGetNetText, {"http://a.test/unscripted"}));
    EXPECT_EQ(OpKind::Text, world.record(2).kind);
}

// If the second free put record 0 on the list again, both starts after it would get index 0 and
// the table would stay at two. As it is, the first start takes record 0 and the second finds the
// list empty and grows the table to four.
TEST_F(TableTest, FreeingTwiceKeepsTheFreeListWhole) {
    for (int i = 0; i < 2; ++i) ASSERT_EQ(kOk, make(OpKind::Text));
    freeRecord(self(), 0);
    freeRecord(self(), 0);
    ASSERT_EQ(kOk, make(OpKind::Text));
    ASSERT_EQ(kOk, make(OpKind::Text));
    EXPECT_EQ(4, instance()->opCount) << "record 0 went on the free list once";
}

TEST_F(TableTest, ReleaseOfAFreeRecordMakesNoHostCall) {
    // One start grows the table by two, so index 1 is a free record that has never been used.
    ASSERT_EQ(kOk, make(OpKind::Text));
    host.probe().resetCounts();
    releaseRecord(instance(), 1);
    // Reaching the record is the only host work: one lock and one unlock.
    EXPECT_EQ(2, host.probe().callCount());
}

TEST_F(TableTest, ReleaseGivesBackReaderStreamThenEveryHandleInOrder) {
    // The file type and the date are offered from the beginning and a character set is named, so
    // the record holds each of the six things a release has to give back.
    world.backend.script("http://a.test/all", {.arrivals = {"text"},
                                               .properties = {{.key = kKeyFileType, .text = "text/plain"},
                                                              {.key = kKeyLastModified, .text = "today"}}});
    const int32_t id = world.start(kGetNetText, {"http://a.test/all", "Unix", "EUC"});
    // The copy is taken before the release, because the expected lines need the handle values and
    // the release clears them in the record.
    const NetOperation record = world.record(id);
    ASSERT_NE(nullptr, record.reader);
    ASSERT_NE(nullptr, record.stream);
    ASSERT_NE(nullptr, record.textResult);
    ASSERT_NE(nullptr, record.mimeType);
    ASSERT_NE(nullptr, record.lastModified);
    ASSERT_NE(nullptr, record.charSet);
    host.probe().clearLog();
    releaseRecord(instance(), findRecord(self(), id));
    std::vector<std::string> calls;
    // The text "lockHandle" is also part of "unlockHandle", so this one search drops both kinds of
    // line and leaves the releases.
    for (const std::string& line : host.probe().log())
        if (line.find("lockHandle") == std::string::npos) calls.push_back(line);
    const std::vector<std::string> expected = {
        "StreamAccess.Release()",
        "HostStream.Release()",
        "HostHandles.freeHandle(" + host::argText(record.textResult) + ")",
        "HostHandles.freeHandle(" + host::argText(record.mimeType) + ")",
        "HostHandles.freeHandle(" + host::argText(record.lastModified) + ")",
        "HostHandles.freeHandle(" + host::argText(record.charSet) + ")",
    };
    EXPECT_EQ(expected, calls);
    // Releasing is not freeing: the record keeps its place in the table and is still found by its
    // ID.
    const NetOperation after = world.record(id);
    EXPECT_EQ(nullptr, after.reader);
    EXPECT_EQ(nullptr, after.textResult);
    EXPECT_EQ(id, after.netId) << "the ID, state and error stay";
    EXPECT_EQ(OpState::Done, after.state);
}

TEST_F(TableTest, DoneRecordSurvivesSixPassesAndTheSeventhFreesIt) {
    world.backend.script("http://a.test/done", {.arrivals = {"x"}});
    const int32_t id = world.start(kGetNetText, {"http://a.test/done"});
    ASSERT_EQ(OpState::Done, world.record(id).state);
    // keepCount starts at 6 and each pass takes one off: 5 after the first, 0 after the sixth. The
    // seventh finds 0 and frees the record. The reader and the stream go in the first pass
    // already, while the text stays for the script to fetch.
    for (int pass = 1; pass <= 6; ++pass) {
        recycleDone(self());
        const NetOperation record = world.record(id);
        EXPECT_EQ(OpState::Done, record.state) << "pass " << pass;
        EXPECT_EQ(nullptr, record.reader) << "pass " << pass;
        EXPECT_EQ(nullptr, record.stream) << "pass " << pass;
        EXPECT_EQ(6 - pass, record.keepCount) << "pass " << pass;
    }
    // The length of 2 takes in the terminator, which is part of what the handle holds.
    EXPECT_EQ(std::string("x", 2), world.handleText(world.record(id).textResult));
    recycleDone(self());
    EXPECT_EQ(OpState::Free, world.record(id).state);
    EXPECT_EQ(1, world.done(id));
    EXPECT_EQ(ok(), world.error(id)) << "a freed record shows its last error";
    EXPECT_EQ("", world.text(id));
}

// A pass over many records that hold nothing to give back costs one lock
// of the table, not one per record: the table is unlocked only around the
// releases a record needs.
TEST_F(TableTest, RecyclingLocksTheTableOnlyAroundWhatItGivesBack) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(kOk, make(OpKind::Announced));  // running, never recycled
    world.backend.script("http://a.test/done", {.arrivals = {"x"}});
    const int32_t id = world.start(kGetNetText, {"http://a.test/done"});
    ASSERT_EQ(OpState::Done, world.record(id).state);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(kOk, make(OpKind::Announced));
    ASSERT_EQ(kOk, make(OpKind::Text, kNoReader));  // done, holding nothing

    const std::string lock = "HostHandles.lockHandle(" + host::argText(instance()->opTable) + ")";
    const std::string unlock = "HostHandles.unlockHandle(" + host::argText(instance()->opTable) + ")";
    host.probe().clearLog();
    recycleDone(self());
    // The walk passes the three running records under the first lock and unlocks at the finished
    // transfer to release its reader and stream. It then locks again for the rest of the table.
    const std::vector<std::string> firstPass = {
        lock, unlock, "StreamAccess.Release()", "HostStream.Release()", lock, unlock,
    };
    EXPECT_EQ(firstPass, host.probe().log());

    // The transfer's record still holds its text, but a text is not given back while the record
    // counts down, so this pass has nothing to unlock for.
    host.probe().clearLog();
    recycleDone(self());
    EXPECT_EQ((std::vector<std::string>{lock, unlock}), host.probe().log())
        << "records that only count down share the one lock";
    // Both Done records were there for two passes, 6 - 2 = 4. The last one made has the ID just
    // below nextNetId.
    EXPECT_EQ(4, world.record(id).keepCount);
    EXPECT_EQ(4, at(findRecord(self(), instance()->nextNetId - 1)).keepCount);
}

TEST_F(TableTest, TextResultFreesAtTheNextStreamOpened) {
    world.backend.script("http://a.test/t", {.arrivals = {"kept"}});
    world.backend.script("http://a.test/p", {.arrivals = {"p"}});
    const int32_t id = world.start(kGetNetText, {"http://a.test/t"});
    // Asking a finished transfer for its text sets its keepCount to 0 but frees nothing yet. That
    // is left to the recycling pass that runs when a stream is opened.
    EXPECT_EQ("kept", world.text(id));
    EXPECT_EQ("kept", world.text(id)) << "until the next stream, the text stays";
    world.call(kGotoNetMovie, {"http://a.test/m.dir"});
    EXPECT_EQ("kept", world.text(id)) << "a movie load opens no stream";
    // The preload's start runs that pass first and frees the text's record. No record answers to
    // the old ID after it, so the lookup gives an empty record of kind None.
    const int32_t preload = world.start(kPreloadNetThing, {"http://a.test/p"});
    EXPECT_EQ(OpKind::None, world.record(id).kind);
    EXPECT_EQ("", world.text(id));
    EXPECT_EQ("", world.text(preload)) << "a preload has no text";
    world.start(kPreloadNetThing, {"http://a.test/p"});
    EXPECT_EQ(OpKind::None, world.record(preload).kind) << "netTextResult freed the preload too";
}

TEST_F(TableTest, QueriesBeforeAnyTransferAndForUnknownIds) {
    EXPECT_EQ(Datum(0), world.call(kGetLatestNetID).result);
    // Without an argument a query is about the latest transfer, and there is none; 99 is an ID
    // never given out. Both get the same answers. netDone says 1, so a script that waits for it
    // does not wait forever.
    for (const DatumList& arguments : {DatumList{}, DatumList{99}}) {
        EXPECT_EQ(Datum(1), world.call(kNetDone, arguments).result);
        for (uint32_t selector : {kNetError, kNetTextResult, kNetMime, kNetLastModDate})
            EXPECT_EQ(none(), world.call(selector, arguments).result) << "selector " << selector;
    }
}

TEST_F(TableTest, TeardownReleasesEveryRecordBeforeTheTable) {
    // Two arrivals keep both transfers running after their start, so each record still has its
    // reader, stream and text when the instance goes.
    world.backend.script("http://a.test/slow", {.arrivals = {"a", "b"}});
    world.start(kGetNetText, {"http://a.test/slow"});
    world.start(kGetNetText, {"http://a.test/slow"});
    host.probe().clearLog();
    world.finish();
    const std::vector<std::string>& log = host.probe().log();
    // Finds the first line from a given place on that begins with the prefix. A call that is not
    // there gives -1, and -1 as a starting place becomes the largest size_t, so the search after
    // it finds nothing either and the comparisons below fail.
    auto position = [&](const std::string& prefix, size_t from = 0) {
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    };
    const int reader = position("StreamAccess.Release");
    const int stream = position("HostStream.Release");
    const int text = position("HostHandles.freeHandle", static_cast<size_t>(stream));
    const int lastReader = position("StreamAccess.Release", static_cast<size_t>(reader + 1));
    const int table = position("HostHandles.freeHandle", static_cast<size_t>(lastReader));
    ASSERT_GE(reader, 0) << host.probe().logText();
    EXPECT_LT(reader, stream) << "the reader goes before its stream";
    EXPECT_LT(stream, text) << "then the handles";
    EXPECT_LT(lastReader, table);
    EXPECT_LT(table, position("HostHandles.Release")) << "the table before the handles service";
}

}  // namespace
}  // namespace vandrel::netops_test
