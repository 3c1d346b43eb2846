// HostNotifications: registration per notification ID and parameter,
// delivery in registration order with each client's script object, and
// unregistration, driven with notification clients of the test's own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_harness.h"
#include "vandrel_host/core/host.h"

namespace vandrel::host {
namespace {

// A notification client with the module's interface-object layout.
struct FakeClient {
    // Has to stay the first member: fakeOf casts a pointer to this object straight to the
    // FakeClient around it.
    InterfaceObject object;
    std::string name;
    // Points to the fixture's one journal, shared by the clients, so the entries show the order of
    // delivery across them.
    std::vector<std::string>* journal;
    // Optional; when set it runs inside the notification, which lets a test change registrations
    // while a delivery is under way.
    std::function<void()> onNotify;
};

// Valid only for an InterfaceObject embedded in a FakeClient, not for the bare script objects of
// the fixture.
FakeClient* fakeOf(InterfaceObject* object) { return reinterpret_cast<FakeClient*>(object); }

// Offers no interface at all, and clears the out pointer before refusing.
ResultCode VANDREL_CALL fakeQueryInterface(InterfaceObject*, const Guid*, void** out) {
    *out = nullptr;
    return kNoSuchInterface;
}
int32_t VANDREL_CALL fakeAddRef(InterfaceObject* self) { return ++self->refCount; }
// Only counts: the clients are fixture members, so reaching zero deletes nothing.
int32_t VANDREL_CALL fakeRelease(InterfaceObject* self) { return --self->refCount; }
// Writes its journal entry before running onNotify, so a client that alters registrations has
// already been recorded.
ResultCode VANDREL_CALL fakeNotify(InterfaceObject* client, const Guid* id, void* data, void* refCon) {
    FakeClient* fake = fakeOf(client);
    fake->journal->push_back(fake->name + " " + guidName(*id) + " data=" + argText(data) +
                             " refCon=" + argText(refCon));
    if (fake->onNotify) fake->onNotify();
    return kOk;
}
// Filled by position, so the functions must keep the order of the table's slots.
const NotifyClientOps kFakeOps = {fakeQueryInterface, fakeAddRef, fakeRelease, fakeNotify};

// The clients and the parameter are members here and are destroyed before the inherited host, so a
// test takes back what it registered before it ends.
class NotificationsTest : public HostTest {
protected:
    HostNotifications* service = host.notifications().service();
    const HostNotificationsOps* n = service->ops;
    std::vector<std::string> journal;
    // The 1 is the starting reference count, standing for the fixture's own hold on the client.
    FakeClient a{{&kFakeOps, nullptr, 1}, "a", &journal, {}};
    FakeClient b{{&kFakeOps, nullptr, 1}, "b", &journal, {}};
    FakeClient c{{&kFakeOps, nullptr, 1}, "c", &journal, {}};
    // Has no operations table, so it serves only as an address to hand back and a count to watch;
    // a call through it would go through a null table.
    InterfaceObject scriptA{nullptr, nullptr, 1};
    InterfaceObject scriptB{nullptr, nullptr, 1};
    // Registered by address: the idle tests expect that address back as the data, and the value 60
    // is not looked at.
    int32_t param = 60;

    // Builds the entry fakeNotify would write, with the ID given as the name guidName yields; the
    // two formats have to change together.
    std::string line(FakeClient& client, const char* id, const void* data, const void* refCon) {
        return client.name + " " + id + " data=" + argText(data) + " refCon=" + argText(refCon);
    }
    ResultCode reg(FakeClient& client, const Guid& id, void* parameter, InterfaceObject* script) {
        return n->registerClient(service, &client.object, &id, parameter, script);
    }
    ResultCode unreg(FakeClient& client, const Guid& id, void* parameter) {
        return n->unregisterClient(service, &client.object, &id, parameter);
    }
};

// Registers b before a, so delivery in order of name would fail the comparison. The third client
// sits on another ID and must appear neither in the journal nor in the count of 2.
TEST_F(NotificationsTest, IdleReachesEveryIdleClientInRegistrationOrder) {
    ASSERT_EQ(kOk, reg(b, kIdleNotificationId, &param, &scriptB));
    ASSERT_EQ(kOk, reg(a, kIdleNotificationId, &param, &scriptA));
    ASSERT_EQ(kOk, reg(c, kStreamNotificationId, nullptr, &scriptA));
    host.idle();
    EXPECT_EQ((std::vector<std::string>{line(b, "IdleNotification", &param, &scriptB),
                                        line(a, "IdleNotification", &param, &scriptA)}),
              journal);
    EXPECT_EQ(2, host.notifications().registrationsFor(kIdleNotificationId));
    unreg(b, kIdleNotificationId, &param);
    unreg(a, kIdleNotificationId, &param);
    unreg(c, kStreamNotificationId, nullptr);
}

// Here the data delivered is the notice itself, not the parameter given at registration, which is
// null for these clients.
TEST_F(NotificationsTest, SendNoticeDeliversTheNoticeToTheClientsOfThatIdOnly) {
    reg(a, kStreamNotificationId, nullptr, &scriptA);
    reg(b, kMovieLoadedNotificationId, nullptr, &scriptB);
    reg(c, kStreamNotificationId, nullptr, &scriptB);
    StreamNotice notice{&scriptA, kNoticeIntroduction, 0, 0};
    ASSERT_EQ(kOk, n->sendNotice(service, &kStreamNotificationId, &notice));
    // The call log shows what the notice said.
    EXPECT_EQ(1, host.probe().logged("HostNotifications.sendNotice(StreamNotification, {stream " +
                                     argText(&scriptA) + ", subtype " + std::to_string(kNoticeIntroduction) +
                                     ", code 0, netId 0})"))
        << host.probe().logText();
    EXPECT_EQ((std::vector<std::string>{line(a, "StreamNotification", &notice, &scriptA),
                                        line(c, "StreamNotification", &notice, &scriptB)}),
              journal);
    // Emptied so the next comparison sees only what movieLoaded delivers.
    journal.clear();
    host.notifications().movieLoaded();
    EXPECT_EQ((std::vector<std::string>{line(b, "MovieLoadedNotification", nullptr, &scriptB)}), journal);
    unreg(a, kStreamNotificationId, nullptr);
    unreg(b, kMovieLoadedNotificationId, nullptr);
    unreg(c, kStreamNotificationId, nullptr);
}

// Each refused attempt differs from the registration in a single part, and the count of 1
// afterwards shows that none of them removed it.
TEST_F(NotificationsTest, UnregistrationMatchesClientIdAndParameter) {
    reg(a, kIdleNotificationId, &param, &scriptA);
    EXPECT_NE(kOk, unreg(a, kIdleNotificationId, nullptr)) << "another parameter";
    EXPECT_NE(kOk, unreg(b, kIdleNotificationId, &param)) << "another client";
    EXPECT_NE(kOk, unreg(a, kStreamNotificationId, &param)) << "another ID";
    EXPECT_EQ(1, host.notifications().registrationsFor(kIdleNotificationId));
    EXPECT_EQ(kOk, unreg(a, kIdleNotificationId, &param));
    host.idle();
    EXPECT_TRUE(journal.empty());
    EXPECT_NE(kOk, unreg(a, kIdleNotificationId, &param)) << "already unregistered";
}

// The count goes from 1 to 3 because the two registrations take a reference each, and returns to 1
// once both are undone.
TEST_F(NotificationsTest, ARegistrationHoldsAReferenceOnItsClient) {
    reg(a, kIdleNotificationId, &param, &scriptA);
    reg(a, kStreamNotificationId, nullptr, &scriptA);
    EXPECT_EQ(3, a.object.refCount);
    EXPECT_EQ(1, scriptA.refCount) << "the script object is only handed back";
    unreg(a, kIdleNotificationId, &param);
    unreg(a, kStreamNotificationId, nullptr);
    EXPECT_EQ(1, a.object.refCount);
}

// The first client removes the second while idle is still delivering, so the host must look again
// at what is registered before it calls the next client.
TEST_F(NotificationsTest, AClientUnregisteredDuringADeliveryGetsNothingMore) {
    reg(a, kIdleNotificationId, &param, &scriptA);
    reg(b, kIdleNotificationId, &param, &scriptB);
    a.onNotify = [&] { unreg(b, kIdleNotificationId, &param); };
    host.idle();
    EXPECT_EQ((std::vector<std::string>{line(a, "IdleNotification", &param, &scriptA)}), journal);
    // Only a is left to remove; b went during the delivery.
    unreg(a, kIdleNotificationId, &param);
}

// Audits while the registration stands and removes it afterwards, so that it is not still there
// when the test ends.
TEST_F(NotificationsTest, TheAuditReportsARegistrationLeftBehind) {
    reg(a, kIdleNotificationId, &param, &scriptA);
    AuditReport report = host.audit();
    EXPECT_NE(std::string::npos, report.report().find("still registered for IdleNotification"))
        << report.report();
    unreg(a, kIdleNotificationId, &param);
}

}  // namespace
}  // namespace vandrel::host
