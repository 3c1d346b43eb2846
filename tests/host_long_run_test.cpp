// What a host that runs for days keeps: the notification log, the places of
// host objects and the properties object of a waiting transfer must not
// grow with the ticks and transfers that pass.
#include <gtest/gtest.h>

#include "support/netops_session.h"

namespace vandrel::netops_test {
namespace {

constexpr const char* kUrl = "http://a.test/x";

TEST(HostLongRun, TheNotificationLogIsBoundedAndKeptOnlyUnderTest) {
    for (const bool probe : {true, false}) {
        SCOPED_TRACE(probe ? "probe on" : "probe off");
        host::Host host({.probe = probe, .movingHandles = false});
        host.probe().setLogging(false);
        NetWorld world(host);
        world.backend.script(kUrl, {.arrivals = {"ab"}});
        const int32_t id = world.start(kGetNetText, {kUrl});
        ASSERT_GT(id, 0);
        world.idle(3 * static_cast<int>(host::Notifications::kDeliveriesKept));
        const auto& delivered = host.notifications().delivered();
        if (probe) {
            EXPECT_EQ(delivered.size(), host::Notifications::kDeliveriesKept);
            EXPECT_TRUE(delivered.back().starts_with("IdleNotification -> ")) << delivered.back();
        } else {
            EXPECT_TRUE(delivered.empty());
        }
    }
}

// Each transfer makes a location, a stream, a reader and a properties
// object, all given back once it has ended: their places are used again.
TEST(HostLongRun, ThePlacesOfGoneObjectsAreUsedAgain) {
    host::Host host({.probe = true, .movingHandles = false});
    host.probe().setLogging(false);
    NetWorld world(host);
    world.backend.script(kUrl, {.arrivals = {"ab"}});
    auto transfer = [&] {
        const int32_t id = world.start(kGetNetText, {kUrl});
        world.idle(2);
        EXPECT_EQ(world.text(id), "ab");
    };
    for (int i = 0; i < 2000; ++i) transfer();
    const size_t places = host.objectPlaces();
    for (int i = 0; i < 2000; ++i) transfer();
    EXPECT_LE(host.objectPlaces(), places + 8) << "grew from " << places;
    world.script.reset();
    EXPECT_AUDIT_CLEAN(host);
}

// Handle numbers are given out again, but only long after their free: a
// handle freed a moment ago is still known as freed.
TEST(HostLongRun, HandleNumbersAreUsedAgainLongAfterTheirFree) {
    host::Host host(host::testHostOptions());
    host.probe().setLogging(false);
    HostHandles* handles = host.handles().service();
    for (int i = 0; i < 20000; ++i) handles->ops->freeHandle(handles, handles->ops->newHandle(handles, 16));
    EXPECT_LE(host.handles().numbersInUse(), 4200u);
    HostHandle handle = handles->ops->newHandle(handles, 16);
    handles->ops->freeHandle(handles, handle);
    handles->ops->freeHandle(handles, handle);
    const auto violations = host.probe().violations();
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(std::string::npos, violations[0].find("freed twice")) << violations[0];
    host.probe().clearViolations();
}

TEST(HostLongRun, AReleasedObjectIsStillRecognisedUntilItsPlaceIsTaken) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    HostLocation* location = nullptr;
    ASSERT_EQ(kOk, host.createInstance(kHostLocationClassId, kHostLocationInterfaceId,
                                       reinterpret_cast<void**>(&location)));
    location->ops->Release(location);
    location->ops->assign(location, "x", 0, 0, 0);
    const auto violations = host.probe().violations();
    ASSERT_FALSE(violations.empty());
    EXPECT_NE(std::string::npos, violations.back().find("last reference was released")) << violations.back();
}

// A transfer held back for its cache file is asked for its properties at
// every poll; the reader answers with the one object it has, also after the
// module gave the last one back.
TEST(HostLongRun, AReaderHandsOutTheOnePropertiesObjectItHas) {
    host::Host host(host::testHostOptions());
    NetWorld world(host);
    world.backend.script(kUrl, {.arrivals = {"ab"}});
    HostStream* stream = nullptr;
    ASSERT_EQ(kOk, host.createInstance(kNetStreamClassId, kHostStreamInterfaceId,
                                       reinterpret_cast<void**>(&stream)));
    ASSERT_EQ(kOk, stream->ops->setPathText(stream, kUrl));
    StreamAccess* reader = nullptr;
    ASSERT_EQ(kOk, stream->ops->openAccess(stream, 0, &reader));
    ASSERT_EQ(kOk, reader->ops->open(reader, kAccessRead, 0));
    StreamProperties* first = nullptr;
    StreamProperties* second = nullptr;
    StreamProperties* third = nullptr;
    ASSERT_EQ(kOk, reader->ops->getProperties(reader, &first));
    ASSERT_EQ(kOk, reader->ops->getProperties(reader, &second));
    EXPECT_EQ(first, second);
    first->ops->Release(first);
    second->ops->Release(second);
    const size_t places = host.objectPlaces();
    ASSERT_EQ(kOk, reader->ops->getProperties(reader, &third));
    EXPECT_EQ(third, first) << "the same object, not a new one";
    EXPECT_EQ(host.objectPlaces(), places);
    third->ops->Release(third);
    reader->ops->Release(reader);
    stream->ops->Release(stream);
    world.script.reset();
    EXPECT_AUDIT_CLEAN(host);
}

}  // namespace
}  // namespace vandrel::netops_test
