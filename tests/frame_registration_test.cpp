// Register as the reference host calls it: the product check, the message
// table stored byte for byte, the flag, and every way registration can fail.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/linked_module.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"

namespace vandrel {
namespace {

// The stored text, written out here on its own rather than taken from the
// module, line by line with the blanks that belong to it.
const std::string kExpectedMessageTable =
    "plix Vandrel -- version 10.1.1.r16\n"
    "* netStatus * --  \n"
    "* getNetText  * -- \n"
    "* postNetText  * -- \n"
    "* gotoNetMovie * -- \n"
    "* preloadNetThing  * -- \n"
    "* netAbort * -- \n"
    "* gotoNetPage * -- \n"
    "* getLatestNetID * -- \n"
    "* netError * -- \n"
    "* netDone * -- \n"
    "* netTextResult * -- \n"
    "* netMime * -- \n"
    "* netLastModDate * -- \n"
    "* externalEvent * -- \n"
    "* netPresent * -- \n"
    "* downloadNetThing  * -- \n"
    "* clearCache * -- \n"
    "* cacheSize * -- \n"
    "* cacheDocVerify * -- \n"
    "* proxyServer * -- \n"
    "* browserName * -- \n"
    "* tellStreamStatus * -- \n"
    "* getStreamStatus * -- \n"
    "* urlEncode * -- \n";

// Registers the linked module with a reference host and checks both the answer and what ends up in
// the host's registry. The plain tests use the fixture's own host, while the table-driven ones and
// the sweep build a fresh host for each run, so stored values and injected faults cannot carry
// over. Settings and faults go in first, then registerModule runs, then its code, the registry and
// the probe's counts are compared. The audit and DllCanUnloadNow finish the check by showing that
// nothing is still held.
class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        module = &host.attachModule(host::linkedModuleExports());
        // Switched on after the attach, so the tests count the calls of the registration and not
        // those of the set-up.
        host.probe().enable();
    }
    void TearDown() override {
        EXPECT_TRUE(host.audit().clean()) << host.audit().report();
        // The host still has the module attached here, so kOk also means that an attached module
        // alone does not count as a live object.
        EXPECT_EQ(kOk, DllCanUnloadNow());
    }
    // Null means the value was not written, so callers ASSERT on the pointer before they read
    // through it.
    const host::RegistryValue* stored(const char* name) {
        return host.registry().find(kScriptClassId, kScriptInterfaceId, name);
    }

    host::Host host;
    host::Module* module = nullptr;
};

TEST_F(Registration, StoresTheMessageTableByteForByteThenTheFlag) {
    int context = 0;
    ASSERT_EQ(kOk, module->registerModule(&context));
    EXPECT_EQ(&context, host.registry().lastContext()) << "the context goes to openKey unchanged";
    EXPECT_EQ(1, host.registry().openKeyCalls());

    const host::RegistryValue* table = stored("msgTable");
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(9, table->type);
    EXPECT_EQ(0u, table->sizeArgument) << "the registry measures the text itself";
    EXPECT_EQ(kExpectedMessageTable, table->bytes);
    // The version line has 35 bytes and the 24 selector lines have 494, which makes 529: the
    // stored value ends at the last newline, with no terminating zero.
    EXPECT_EQ(529u, table->bytes.size());

    const host::RegistryValue* flag = stored("safeForQuorvane");
    ASSERT_NE(nullptr, flag);
    EXPECT_EQ(6, flag->type);
    EXPECT_EQ(1u, flag->sizeArgument);
    // Comparing against a one-byte string also fixes the width: a four-byte integer 1 would fail.
    EXPECT_EQ(std::string(1, '\x01'), flag->bytes);

    // The whole list is compared, so a third value or the reverse order fails too.
    EXPECT_EQ((std::vector<std::string>{"msgTable", "safeForQuorvane"}), host.registry().writes());
    EXPECT_EQ(1, host.probe().logged("HostMemory.allocBlock(751)")) << host.probe().logText();
}

TEST_F(Registration, GivesTheHostTheSelectorsInMessageTableOrder) {
    ASSERT_EQ(kOk, module->registerModule());
    const std::vector<std::string> names = module->messageTable();
    // Has to be an ASSERT, because the lines below index up to 23.
    ASSERT_EQ(24u, names.size());
    EXPECT_EQ("netStatus", names[0]);
    EXPECT_EQ("netPresent", names[14]);
    EXPECT_EQ("urlEncode", names[23]);
}

struct ProductCase {
    const char* name;     // null: the item is not available
    const char* version;  // null: the item is not available
    bool written;
};

// The check passes over a host only when the name is exactly "Stagora" and the version begins with
// "5."; an item that cannot be had counts as no match, and registration goes on.
TEST_F(Registration, IsSkippedOnlyForStagoraFive) {
    // "5." is the shortest version that is skipped, while "5" and "50" lack the dot in second
    // place and are written. Case and blanks count, so "stagora", "Stagora " and " 5.0" do not
    // match.
    const ProductCase cases[] = {
        {"Stagora", "5.0", false},
        {"Stagora", "5.5", false},
        {"Stagora", "5.", false},
        {"Stagora", "50", true},
        {"Stagora", "5", true},
        {"Stagora", "6.0", true},
        {"Stagora", "4.5", true},
        {"Stagora", " 5.0", true},
        {"stagora", "5.0", true},
        {"STAGORA", "5.0", true},
        {"Stagora ", "5.0", true},
        {"Stagora5", "5.0", true},
        {"Vandrel Reference Host", "5.0", true},
        {"Stagora", nullptr, true},
        {nullptr, "5.0", true},
    };
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(none)") + " " + (c.version ? c.version : "(none)"));
        host::Host run;
        host::Module& runModule = run.attachModule(host::linkedModuleExports());
        // A null takes the item away instead of setting an empty text, so the module's query
        // itself goes unanswered.
        if (c.name) run.appInfo().set(kAppInfoProductName, c.name);
        else run.appInfo().remove(kAppInfoProductName);
        if (c.version) run.appInfo().set(kAppInfoProductVersion, c.version);
        else run.appInfo().remove(kAppInfoProductVersion);

        // A skipped registration still answers kOk, so only the registry tells the two outcomes
        // apart.
        EXPECT_EQ(kOk, runModule.registerModule());
        // Zero calls, not just zero values: the product check comes before the key is opened.
        EXPECT_EQ(c.written ? 1 : 0, run.registry().openKeyCalls());
        EXPECT_EQ(c.written, run.registry().find(kScriptClassId, kScriptInterfaceId, "msgTable") != nullptr);
        EXPECT_EQ(c.written,
                  run.registry().find(kScriptClassId, kScriptInterfaceId, "safeForQuorvane") != nullptr);
        EXPECT_TRUE(run.audit().clean()) << run.audit().report();
    }
}

TEST_F(Registration, ReadsTheVersionOnlyForStagora) {
    host.appInfo().set(kAppInfoProductName, "Other");
    ASSERT_EQ(kOk, module->registerModule());
    // The pattern stops after the item number, so whatever arguments follow it do not matter.
    EXPECT_EQ(1, host.probe().logged("HostAppInfo.getAppInfo(5")) << host.probe().logText();
    EXPECT_EQ(0, host.probe().logged("HostAppInfo.getAppInfo(6"));
}

TEST_F(Registration, ProceedsWithoutTheApplicationInformationService) {
    host.removeService(kHostAppInfoId);
    EXPECT_EQ(kOk, module->registerModule());
    EXPECT_NE(nullptr, stored("msgTable"));
    EXPECT_NE(nullptr, stored("safeForQuorvane"));
}

// One fault and its expected result. succeedFirst is the number of calls of the operation let
// through before the failing one, so 1 fails the second call.
struct FailureCase {
    const char* version;  // of the product "Stagora"
    const char* operation;
    int succeedFirst;
    ResultCode code;  // what Register answers
    bool tableWritten;
    bool flagWritten;
};

TEST_F(Registration, ReportsEachFailingStepAndWritesNothingAfterIt) {
    const ResultCode refused = resultFromBits(0x80049999u);
    // The "6.0" rows would register on any run, so their fault is what stops the writing. The
    // "5.0" rows would be skipped if the check could read both items, so finding both values there
    // proves that the failed check let registration go on. A failed allocBlock is answered with
    // kOutOfMemory, not with the injected code.
    const FailureCase cases[] = {
        {"6.0", "HostRegistry.openKey", 0, refused, false, false},
        // The first block is the registration interface object itself.
        {"6.0", "HostMemory.allocBlock", 1, kOutOfMemory, false, false},
        {"6.0", "RegistryKey.setValue", 0, refused, false, false},
        {"6.0", "RegistryKey.setValue", 1, refused, true, false},
        // A product check that cannot read goes on as for any host.
        {"5.0", "HostCallback.getInterface", 0, kOk, true, true},
        {"5.0", "HostAppInfo.getAppInfo", 0, kOk, true, true},
        {"5.0", "HostAppInfo.getAppInfo", 1, kOk, true, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " after " + std::to_string(c.succeedFirst));
        host::Host run;
        host::Module& runModule = run.attachModule(host::linkedModuleExports());
        run.appInfo().set(kAppInfoProductName, "Stagora");
        run.appInfo().set(kAppInfoProductVersion, c.version);
        run.probe().enable();
        // Armed last, so that succeedFirst counts calls made by the registration alone.
        run.probe().failOperation(c.operation, c.succeedFirst, 1, refused);

        EXPECT_EQ(c.code, runModule.registerModule());
        // Shows that the planned call was really reached.
        EXPECT_EQ(1, run.probe().faultsInjected());
        EXPECT_EQ(c.tableWritten,
                  run.registry().find(kScriptClassId, kScriptInterfaceId, "msgTable") != nullptr);
        EXPECT_EQ(c.flagWritten,
                  run.registry().find(kScriptClassId, kScriptInterfaceId, "safeForQuorvane") != nullptr);
        EXPECT_TRUE(run.audit().clean()) << run.audit().report();
        EXPECT_EQ(kOk, DllCanUnloadNow());
    }
}

// Fails every host call of a registration in turn, the first, the second,
// and so on until a run meets no fault: each run must give everything back
// and answer 0 or the code of the failure.
TEST_F(Registration, FaultSweepLeaksNothing) {
    const ResultCode injected = resultFromBits(0x80049998u);
    int runs = 0;
    // With N host calls in a registration, runs 1 to N each meet a fault and run N + 1 ends the
    // loop. The bound stops a sweep that would keep meeting faults.
    for (int64_t k = 1; k < 200; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        host::Host run;
        host::Module& runModule = run.attachModule(host::linkedModuleExports());
        run.probe().enable();
        run.probe().setLogging(false);
        run.probe().failCall(k, injected);
        const ResultCode code = runModule.registerModule();
        const bool faulted = run.probe().faultsInjected() > 0;
        EXPECT_TRUE(run.audit().clean()) << run.audit().report();
        EXPECT_EQ(kOk, DllCanUnloadNow());
        if (!faulted) {
            EXPECT_EQ(kOk, code);
            break;
        }
        ++runs;
        // kOk is a fair answer to a fault, since one inside the product check is passed over.
        EXPECT_TRUE(code == kOk || code == injected || code == kOutOfMemory)
            << "unexpected answer " << std::hex << static_cast<uint32_t>(code);
    }
    // Without this floor, a sweep whose first run met no fault would pass having tested nothing.
    EXPECT_GE(runs, 5) << "the sweep should reach every step of registration";
}

}  // namespace
}  // namespace vandrel
