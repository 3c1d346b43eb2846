// The scripting object's init and destroy hooks as the host runs them: the
// services acquired in order, each one allowed to be missing, the empty
// operation table, and teardown in its fixed order, giving back everything.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/script_instance.h"
#include "support/linked_module.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"

namespace vandrel {
namespace {

// Ties a service's ID to the place of its pointer in the instance, so one loop can check every
// service in the table below.
struct GeneralService {
    const Guid* iid;
    size_t offset;  // of its field in ScriptInstance
};
// In the order init acquires them.
const GeneralService kGeneralServices[] = {
    {&kHostHandlesId, offsetof(ScriptInstance, handles)},
    {&kHostHeapId, offsetof(ScriptInstance, heap)},
    {&kHostAppInfoId, offsetof(ScriptInstance, appInfo)},
    {&kHostValuesId, offsetof(ScriptInstance, values)},
    {&kHostListsId, offsetof(ScriptInstance, lists)},
    {&kHostScriptCallsId, offsetof(ScriptInstance, scriptCalls)},
    {&kAuxServiceId, offsetof(ScriptInstance, auxService)},
};

// Reads the field as a plain void pointer, whatever its declared type. This holds only for fields
// that are themselves object pointers, as those in kGeneralServices are.
void* fieldOf(ScriptInstance* instance, const GeneralService& service) {
    return *reinterpret_cast<void**>(reinterpret_cast<char*>(instance) + service.offset);
}

// The log lines that begin with one of the prefixes, in order.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& log,
                                           const std::vector<std::string>& prefixes) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // The break keeps a line that fits several prefixes from being added twice, which would upset
    // the counts the callers compare.
    std::vector<std::string> out;
    for (const std::string& line : log)
        for (const std::string& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
                break;
            }
    return out;
}

// SetUp attaches the module but creates no object, so a test can first remove services, plan a
// fault or switch the probe on, and then call create() to run init under those conditions.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override { module = &host.attachModule(host::linkedModuleExports()); }
    void TearDown() override {
        // Does nothing where the test has already reset the object. It comes before the checks
        // because a living object would count as a live instance, show in the audit and keep
        // DllCanUnloadNow from answering kOk.
        script.reset();
        EXPECT_EQ(0u, module->liveInstances());
        EXPECT_TRUE(host.audit().clean()) << host.audit().report();
        EXPECT_EQ(kOk, DllCanUnloadNow());
    }
    // Returns a pointer borrowed from script, valid until script is reset, or null if no object
    // was made. The check in here does not stop the test, so callers assert on the pointer before
    // using it.
    ScriptInstance* create() {
        ResultCode code = -1;
        script = module->createScriptObject(&code);
        EXPECT_EQ(kOk, code);
        return script ? instanceOf(script->get()) : nullptr;
    }

    // The host is declared before script and therefore outlives it when the fixture is destroyed.
    host::Host host;
    host::Module* module = nullptr;
    std::unique_ptr<host::ScriptObject> script;
};

TEST_F(Lifecycle, InitAcquiresTheGeneralServicesInOrderAndAnEmptyTable) {
    // Switched on before create(), since the calls of interest are those init makes.
    host.probe().enable();
    ScriptInstance* instance = create();
    ASSERT_NE(nullptr, instance);

    // The expected entries stop after the service's name, without a closing parenthesis, because
    // they are compared as prefixes and the logged call may go on.
    std::vector<std::string> expected;
    for (const GeneralService& service : kGeneralServices)
        expected.push_back("HostCallback.getInterface(" + host::guidName(*service.iid));
    const std::vector<std::string> lookups =
        linesStartingWith(host.probe().log(), {"HostCallback.getInterface("});
    // Asserted rather than expected, as the loop below indexes lookups by the length of expected.
    ASSERT_EQ(expected.size(), lookups.size()) << host.probe().logText();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(0u, lookups[i].rfind(expected[i], 0)) << lookups[i];

    for (const GeneralService& service : kGeneralServices) {
        SCOPED_TRACE(host::guidName(*service.iid));
        // The field must hold the very object the host has registered for this ID, not merely
        // something non-null.
        EXPECT_EQ(static_cast<void*>(host.findService(*service.iid)), fieldOf(instance, service));
    }
    // The empty table is a live handle of size 0, which is different from having no table: a null
    // opTable means the handle could not be made.
    ASSERT_NE(nullptr, instance->opTable);
    EXPECT_TRUE(host.handles().isLive(instance->opTable));
    EXPECT_EQ(0u, host.handles().size(instance->opTable));
    EXPECT_EQ(1, host.probe().logged("HostHandles.newHandle(0)"));

    EXPECT_EQ(1, instance->nextNetId) << "so the latest ID is 0";
    EXPECT_EQ(0, instance->opCount);
    EXPECT_EQ(-1, instance->freeHead);
    EXPECT_EQ(60, instance->idleNotifyParam);
    // These four are not filled by init. Teardown has to cope with them being null as well as with
    // them being held, which the Teardown tests below arrange.
    EXPECT_EQ(nullptr, instance->browserHost);
    EXPECT_EQ(nullptr, instance->movieNavigator);
    EXPECT_EQ(nullptr, instance->notifyClient);
    EXPECT_EQ(nullptr, instance->clickThroughPrefix);
}

TEST_F(Lifecycle, InitSucceedsWithEveryServiceMissingAndTeardownThenCallsNoService) {
    for (const GeneralService& service : kGeneralServices) host.removeService(*service.iid);
    host.probe().enable();
    ScriptInstance* instance = create();
    ASSERT_NE(nullptr, instance);
    for (const GeneralService& service : kGeneralServices)
        EXPECT_EQ(nullptr, fieldOf(instance, service)) << host::guidName(*service.iid);
    EXPECT_EQ(nullptr, instance->opTable);
    EXPECT_EQ(1, instance->nextNetId);
    EXPECT_EQ(-1, instance->freeHead);

    // Drops what init logged, including its failed lookups, so that the list below holds
    // teardown's calls alone.
    host.probe().clearLog();
    script.reset();
    // The prefixes name whole services, so any operation on one of them counts. HostMemory is not
    // among them, so blocks given back through it do not fail the test.
    const std::vector<std::string> serviceCalls = linesStartingWith(
        host.probe().log(), {"HostCallback", "HostHandles", "HostHeap", "HostAppInfo", "HostValues",
                             "HostLists", "HostScriptCalls", "HostNotifications", "AuxService"});
    EXPECT_TRUE(serviceCalls.empty()) << host.probe().logText();
}

TEST_F(Lifecycle, EachMissingServiceLeavesOnlyItsOwnFieldNull) {
    for (const GeneralService& missing : kGeneralServices) {
        SCOPED_TRACE(host::guidName(*missing.iid));
        // Every round gets a fresh host, because a removed service is not put back. The fixture's
        // own host takes no part in this test.
        host::Host run;
        host::Module& runModule = run.attachModule(host::linkedModuleExports());
        run.removeService(*missing.iid);
        ResultCode code = -1;
        auto object = runModule.createScriptObject(&code);
        ASSERT_EQ(kOk, code);
        ScriptInstance* instance = instanceOf(object->get());
        for (const GeneralService& service : kGeneralServices) {
            // Comparing addresses is enough here, since both references point into the same
            // kGeneralServices array.
            if (&service == &missing) EXPECT_EQ(nullptr, fieldOf(instance, service));
            else EXPECT_NE(nullptr, fieldOf(instance, service)) << host::guidName(*service.iid);
        }
        // The table depends on the handles service and on no other: losing that one leaves opTable
        // null, losing any of the other six does not.
        EXPECT_EQ(missing.iid == &kHostHandlesId, instance->opTable == nullptr);
        // Released before this round's audit and before the round's host goes out of scope.
        object.reset();
        EXPECT_TRUE(run.audit().clean()) << run.audit().report();
    }
}

TEST_F(Lifecycle, OnlyTheHandlesServiceStillGivesAnEmptyTable) {
    for (const GeneralService& service : kGeneralServices)
        if (service.iid != &kHostHandlesId) host.removeService(*service.iid);
    ScriptInstance* instance = create();
    ASSERT_NE(nullptr, instance);
    ASSERT_NE(nullptr, instance->opTable);
    EXPECT_EQ(0u, host.handles().size(instance->opTable));
    // Copied out because the instance, and its opTable field with it, is gone once script is
    // reset.
    const HostHandle table = instance->opTable;
    script.reset();
    EXPECT_FALSE(host.handles().isLive(table)) << "teardown frees the table";
}

TEST_F(Lifecycle, ARefusedTableHandleLeavesTheTableNull) {
    host.probe().enable();
    // Planned before create(), because init itself asks for the table's handle.
    host.probe().failOperation("HostHandles.newHandle", 0);
    ScriptInstance* instance = create();
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(nullptr, instance->opTable);
    // The refusal costs the table alone: creation still succeeds and the handles service stays
    // acquired.
    EXPECT_NE(nullptr, instance->handles);
    host.probe().clearLog();
    script.reset();
    // The service is present but there is no handle, so teardown must test the handle itself
    // before freeing; having the service is not reason enough.
    EXPECT_EQ(0, host.probe().logged("HostHandles.freeHandle"));
}

// Minimal host objects standing in for the lazily obtained services; the
// teardown only releases them.
const BrowserHostOps kBrowserOps = {VANDREL_HOST_BASE_SLOTS(BrowserHost), nullptr, nullptr, nullptr};
// The operations after the base slots are null, so a teardown that called one of them would crash
// the test at once.
const MovieNavigatorOps kNavigatorOps = {VANDREL_HOST_BASE_SLOTS(MovieNavigator), nullptr, nullptr};

// Adds to Lifecycle a way to fill the fields that init leaves null, so that teardown has something
// to give back in each of them.
class Teardown : public Lifecycle {
protected:
    // Fills the lazily obtained fields the way the subsystems that use them
    // do: each holds one reference or block.
    void holdEverything(ScriptInstance* instance, bool registerClient) {
        host::HostObject* browser = host.createObject({"BrowserHost", &kBrowserHostId, &kBrowserOps});
        host::HostObject* navigator =
            host.createObject({"MovieNavigator", &kMovieNavigatorId, &kNavigatorOps});
        // The pointers stored in the instance come from a query, which gives the instance a
        // reference of its own for teardown to release.
        void* reference = nullptr;
        ASSERT_EQ(kOk, host::objectQueryInterface(browser, &kBrowserHostId, &reference));
        instance->browserHost = static_cast<BrowserHost*>(reference);
        ASSERT_EQ(kOk, host::objectQueryInterface(navigator, &kMovieNavigatorId, &reference));
        instance->movieNavigator = static_cast<MovieNavigator*>(reference);

        void* client = nullptr;
        ASSERT_EQ(kOk, host.createInstance(kNotifyClientClassId, kNotifyClientInterfaceId, &client));
        instance->notifyClient = static_cast<InterfaceObject*>(client);
        // With registerClient false the instance holds a client that the host knows nothing of,
        // the state the test without the notifications service needs.
        if (registerClient) {
            HostNotifications* notifications = host.notifications().service();
            auto* self = script->get();
            // The idle registration passes the address of the instance's own field, not its value.
            // Teardown must unregister with that same address, and the order test compares it in
            // the log; the other two registrations pass null.
            notifications->ops->registerClient(notifications, instance->notifyClient, &kIdleNotificationId,
                                               &instance->idleNotifyParam, self);
            notifications->ops->registerClient(notifications, instance->notifyClient,
                                               &kMovieLoadedNotificationId, nullptr, self);
            notifications->ops->registerClient(notifications, instance->notifyClient, &kStreamNotificationId,
                                               nullptr, self);
        }
        // Allocated through the instance's own heap service, because teardown frees it through
        // that service too.
        instance->clickThroughPrefix =
            static_cast<char*>(instance->heap->ops->allocBlock(instance->heap, 32));
        ASSERT_NE(nullptr, instance->clickThroughPrefix);
    }
};

TEST_F(Teardown, ReleasesInTheFixedOrder) {
    ScriptInstance* instance = create();
    ASSERT_NE(nullptr, instance);
    holdEverything(instance, true);
    ASSERT_EQ(3u, host.notifications().registrations().size());
    ASSERT_EQ(60, instance->idleNotifyParam);
    // The argument texts are taken while the instance is alive; by the time the log is read, the
    // fields they come from are gone.
    const std::string idleParameter = host::argText(static_cast<void*>(&instance->idleNotifyParam));
    const std::string client = host::argText(static_cast<void*>(instance->notifyClient));
    const std::string handle = host::argText(instance->opTable);
    // Switched on only now, so init and holdEverything leave nothing in the log that is compared.
    host.probe().enable();
    script.reset();

    const std::string notifications = "HostNotifications";
    // The order carries dependencies. The client is unregistered before HostNotifications is
    // released, and the prefix block and the table are freed before HostHeap and HostHandles are
    // let go, since freeing goes through those services. HostNotifications is looked up here
    // because the instance keeps no pointer to it.
    const std::vector<std::string> expected = {
        "BrowserHost.Release()",
        "HostCallback.getInterface(HostNotifications",
        notifications + ".unregisterClient(" + client + ", IdleNotification, " + idleParameter + ")",
        notifications + ".unregisterClient(" + client + ", MovieLoadedNotification, null)",
        notifications + ".unregisterClient(" + client + ", StreamNotification, null)",
        notifications + ".Release()",
        // The client's last reference: the host's registrations have let go of theirs.
        "HostMemory.freeBlock(" + client + ")",
        "MovieNavigator.Release()",
        "HostHeap.freeBlock(",
        "HostHandles.freeHandle(" + handle + ")",
        "HostHandles.Release()",
        "HostHeap.Release()",
        "HostAppInfo.Release()",
        "HostValues.Release()",
        "HostLists.Release()",
        "HostScriptCalls.Release()",
        "AuxService.Release()",
    };
    // HostMemory.freeBlock is narrowed to the client's address, so other blocks freed during
    // teardown do not add steps.
    std::vector<std::string> prefixes = {
        "BrowserHost",    "HostCallback", notifications,     "HostMemory.freeBlock(" + client,
        "MovieNavigator", "HostHeap",     "HostHandles",     "HostAppInfo",
        "HostValues",     "HostLists",    "HostScriptCalls", "AuxService"};
    const std::vector<std::string> calls = linesStartingWith(host.probe().log(), prefixes);
    // Equal lengths also rule out extra calls: a second Release on a listed service would fail
    // here even if the expected steps all appeared.
    ASSERT_EQ(expected.size(), calls.size()) << host.probe().logText();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(0u, calls[i].rfind(expected[i], 0)) << "step " << i << ": " << calls[i];
    EXPECT_TRUE(host.notifications().registrations().empty());
}

TEST_F(Teardown, WithoutNotificationsServiceStillReleasesTheClient) {
    ScriptInstance* instance = create();
    ASSERT_NE(nullptr, instance);
    // The client is left unregistered because a registration holds a reference to it, and with the
    // service gone teardown could not have that reference dropped.
    holdEverything(instance, false);
    // Removed after init and holdEverything, so that it is teardown's own lookup that fails.
    host.removeService(kHostNotificationsId);
    const std::string client = host::argText(static_cast<void*>(instance->notifyClient));
    host.probe().enable();
    script.reset();
    EXPECT_EQ(1, host.probe().logged("HostCallback.getInterface(HostNotifications"));
    EXPECT_EQ(0, host.probe().calls("HostNotifications.unregisterClient"));
    // The client's block being freed exactly once shows that its last reference was given up
    // although nothing could be unregistered.
    EXPECT_EQ(1, host.probe().logged("HostMemory.freeBlock(" + client + ")")) << host.probe().logText();
}

// Right after init notifyClient is null, so there is nothing to unregister and teardown has no
// need of HostNotifications.
TEST_F(Teardown, OfAnInstanceThatNeverRegisteredLooksNothingUp) {
    ASSERT_NE(nullptr, create());
    host.probe().enable();
    script.reset();
    EXPECT_EQ(0, host.probe().logged("HostCallback.getInterface")) << host.probe().logText();
}

// Fails every host call of a scripting object's life in turn (init, a call,
// teardown) until a run meets no fault; no run may leak or crash.
TEST(LifecycleFaults, SweepOverInitAndTeardownLeaksNothing) {
    int runs = 0;
    // k is the host call to fail, counted from 1. If a whole life made 20 calls, runs 1 to 20
    // would each meet a fault and run 21 would end the loop. The limit of 200 just keeps the loop
    // finite.
    for (int64_t k = 1; k < 200; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        host::Host run;
        host::Module& runModule = run.attachModule(host::linkedModuleExports());
        run.probe().enable();
        run.probe().setLogging(false);
        run.probe().failCall(k);
        ResultCode code = -1;
        auto object = runModule.createScriptObject(&code);
        // A fault during init may leave no object, which is allowed; code is therefore not
        // checked, and the audit below still applies.
        if (object != nullptr) {
            object->call(kSelectorNetPresent);
            object.reset();
        }
        // Read after the object is gone, so that a fault hit during teardown counts too.
        const bool faulted = run.probe().faultsInjected() > 0;
        EXPECT_TRUE(run.audit().clean()) << run.audit().report();
        EXPECT_EQ(0u, runModule.liveInstances());
        EXPECT_EQ(kOk, DllCanUnloadNow());
        // Comes after the checks, so the run without a fault is audited like the others.
        if (!faulted) break;
        ++runs;
    }
    // Eight is init's own share: seven service lookups and the new handle for the table. Fewer
    // runs would mean the sweep ended before init had been covered.
    EXPECT_GE(runs, 8) << "every acquisition should have been failed once";
}

}  // namespace
}  // namespace vandrel
