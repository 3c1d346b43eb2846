// Stream notices as a host written from the contract alone sends them: one
// notice record reused for every notice, and in the stream word of an ended
// notice whatever was there before. With one scripting object each ended
// notice ends the record of its ID and nothing else; with two, each object's
// record of an announced stream ends with it, and no notice meant for one
// object's record touches another's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bare_host.h"
#include "support/script_selectors.h"

namespace vandrel::bare {
namespace {

using namespace vandrel::selectors;

constexpr const char* kUrl = "http://a.test/text";

// Stand-ins for the host's own stream objects: the module only keeps them.
int gStreams[8];
void* hostStream(int n) { return &gStreams[n]; }
void* const kGarbage = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5EEDF00Du));

class BareNotices : public ::testing::Test {
protected:
    void TearDown() override {
        for (InterfaceObject* object : objects) BareHost::release(object);
        EXPECT_EQ(std::vector<std::string>{}, host.leftovers()) << "given back at the end";
    }
    // A scripting object whose client is registered.
    InterfaceObject* newObject() {
        InterfaceObject* object = host.createScriptObject();
        EXPECT_NE(nullptr, object);
        objects.push_back(object);
        host.call(object, kGetLatestNetID);
        return object;
    }
    void destroy(InterfaceObject* object) {
        std::erase(objects, object);
        BareHost::release(object);
    }
    // The host's one notice record: announcing leaves its netId as the last
    // client wrote it; ending writes the ID and leaves the stream word as it is.
    int32_t announce(void* stream) {
        notice.stream = stream;
        notice.subtype = kNoticeNewStream;
        host.sendStreamNotice(&notice);
        return notice.netId;
    }
    void end(int32_t netId, ResultCode code, int32_t subtype = kNoticeStreamEnded) {
        notice.subtype = subtype;
        notice.code = code;
        notice.netId = netId;
        host.sendStreamNotice(&notice);
    }
    int32_t done(InterfaceObject* object, int32_t netId) {
        return host.callWithId(object, kNetDone, netId).integer;
    }
    std::string error(InterfaceObject* object, int32_t netId) {
        const BareHost::Result r = host.callWithId(object, kNetError, netId);
        return r.isText ? r.text : std::to_string(r.integer);
    }
    // "running", or "done " and the error as netError shows it.
    std::string state(InterfaceObject* object, int32_t netId) {
        return done(object, netId) == 0 ? "running" : "done " + error(object, netId);
    }

    BareHost host;
    std::vector<InterfaceObject*> objects;
    StreamNotice notice{kGarbage, 0, 0x5A5A, 0x7777};
};

TEST_F(BareNotices, OneObjectEndsTheRecordOfTheIdWhateverTheStreamWordHolds) {
    InterfaceObject* a = newObject();
    const int32_t first = announce(hostStream(1));
    const int32_t second = announce(hostStream(2));
    ASSERT_EQ(1, first);
    ASSERT_EQ(2, second) << "the reused record still held the first ID";

    end(first, 0);  // the stream word still names the second stream
    EXPECT_EQ("done OK", state(a, first));
    EXPECT_EQ("running", state(a, second));

    notice.stream = kGarbage;
    end(second, -1, kNoticeStreamEndedOther);
    EXPECT_EQ("done -1", state(a, second));
}

TEST_F(BareNotices, OneObjectTellsAnnouncementsOfOneStreamApart) {
    InterfaceObject* a = newObject();
    const int32_t once = announce(hostStream(3));
    const int32_t twice = announce(hostStream(3));
    ASSERT_NE(once, twice);
    end(twice, 0);
    EXPECT_EQ("running", state(a, once));
    EXPECT_EQ("done OK", state(a, twice));
}

TEST_F(BareNotices, OneObjectChangesNothingForIdZeroWhateverTheStreamWordNames) {
    InterfaceObject* a = newObject();
    host.serve(kUrl, {"abc", 6});
    const BareHost::Result started = host.call(a, kGetNetText, {kUrl});
    ASSERT_EQ(0, started.code);
    const int32_t text = started.integer;
    ASSERT_EQ(1u, host.openedStreams().size());
    const int32_t announced = announce(hostStream(4));

    notice.stream = hostStream(4);
    end(0, -1);
    notice.stream = host.openedStreams()[0];  // the module's own stream of the text
    end(0, 0);
    EXPECT_EQ("running", state(a, announced));
    EXPECT_EQ("running", state(a, text));

    end(announced, 0);  // the stream word still names the text's stream
    EXPECT_EQ("done OK", state(a, announced));
    EXPECT_EQ("running", state(a, text));

    host.serve(kUrl, {"abcdef", 6});
    host.idle();
    EXPECT_EQ("done OK", state(a, text));
    EXPECT_EQ("abcdef", host.callWithId(a, kNetTextResult, text).text);
}

// The host holds the ID that the last client wrote into each new-stream
// notice: here the second object's. The first object numbers the same
// streams otherwise, and its own transfer carries an ID that the second
// object gives an announced stream.
TEST_F(BareNotices, TwoObjectsEachEndTheirOwnRecordOfAStreamAndNoOther) {
    InterfaceObject* a = newObject();
    InterfaceObject* b = newObject();
    host.serve(kUrl, {"ab", 4});
    const int32_t text = host.call(a, kGetNetText, {kUrl}).integer;
    ASSERT_EQ(1, text);

    const int32_t s1 = announce(hostStream(1));  // a: 2, b: 1
    const int32_t s2 = announce(hostStream(2));  // a: 3, b: 2
    const int32_t s3 = announce(hostStream(3));  // a: 4, b: 3
    ASSERT_EQ(1, s1);
    ASSERT_EQ(2, s2);
    ASSERT_EQ(3, s3);

    notice.stream = kGarbage;
    end(s1, -1);
    EXPECT_EQ("done -1", state(b, 1));
    EXPECT_EQ("done -1", state(a, 2)) << "a's record of the first stream";
    EXPECT_EQ("running", state(a, text)) << "the ID was b's, not a's transfer";

    notice.stream = hostStream(3);  // another stream's object
    end(s2, 0);
    EXPECT_EQ("done OK", state(b, 2));
    EXPECT_EQ("done OK", state(a, 3));
    EXPECT_EQ("running", state(b, 3));
    EXPECT_EQ("running", state(a, 4));
    EXPECT_EQ("done -1", state(a, 2)) << "an ended record keeps its code";

    end(s3, -1);
    EXPECT_EQ("done -1", state(b, 3));
    EXPECT_EQ("done -1", state(a, 4));
    EXPECT_EQ("running", state(a, text));

    host.serve(kUrl, {"abcd", 4});
    host.idle();
    EXPECT_EQ("done OK", state(a, text));
    EXPECT_EQ("abcd", host.callWithId(a, kNetTextResult, text).text);
}

// A reused notice record still holds the ID written last, so only what an
// object has recorded already tells a new announcement of the same stream
// from the one still going round; and a client that has recorded nothing
// yet tells them apart by the stream of the new-stream notice.
TEST_F(BareNotices, TwoObjectsTellAnnouncementsApartInAReusedRecord) {
    InterfaceObject* a = newObject();
    InterfaceObject* b = newObject();
    const int32_t once = announce(hostStream(5));   // a: 1, b: 1
    const int32_t twice = announce(hostStream(5));  // a: 2, b: 2
    ASSERT_EQ(1, once);
    ASSERT_EQ(2, twice);
    end(twice, -1);
    EXPECT_EQ("running", state(a, 1));
    EXPECT_EQ("running", state(b, 1));
    EXPECT_EQ("done -1", state(a, 2));
    EXPECT_EQ("done -1", state(b, 2));

    // A third object, served first from now on, has recorded neither.
    host.deliverLatestFirst(true);
    InterfaceObject* c = newObject();
    const int32_t other = announce(hostStream(6));  // c: 1, b: 3, a: 3
    ASSERT_EQ(3, other);
    end(other, 0);
    EXPECT_EQ("done OK", state(a, 3));
    EXPECT_EQ("done OK", state(b, 3));
    EXPECT_EQ("done OK", state(c, 1)) << "c's record is of the other stream";
    EXPECT_EQ("running", state(a, 1));
    EXPECT_EQ("running", state(b, 1));
    EXPECT_EQ("done -1", state(b, 2));
}

// Once the object whose IDs the host holds is destroyed, those IDs name no
// record of the survivor: its own records carry other numbers for them.
TEST_F(BareNotices, IdsOfADestroyedObjectEndNoRecordOfTheSurvivor) {
    InterfaceObject* a = newObject();
    InterfaceObject* b = newObject();
    const int32_t s1 = announce(hostStream(1));  // a: 1, b: 1
    const int32_t s2 = announce(hostStream(2));  // a: 2, b: 2
    host.serve(kUrl, {"ab", 4});
    const int32_t text = host.call(a, kGetNetText, {kUrl}).integer;
    ASSERT_EQ(3, text);
    destroy(b);
    end(s2, -1);
    end(3, -1);  // a's own transfer, by its own ID
    EXPECT_EQ("running", state(a, 1));
    EXPECT_EQ("running", state(a, s2)) << "b's ID for it is not a's";
    EXPECT_EQ("done -1", state(a, text));

    const int32_t s3 = announce(hostStream(3));
    EXPECT_EQ(4, s3) << "a alone names the streams now";
    end(s3, 0);
    EXPECT_EQ("done OK", state(a, s3));
    EXPECT_EQ("running", state(a, s1));
}

}  // namespace
}  // namespace vandrel::bare
