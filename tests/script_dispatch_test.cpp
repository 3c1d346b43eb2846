// Call and the conventions every script function shares: selectors beyond
// the table, netPresent, the ID a query refers to, and the form in which a
// transfer's error reaches a script.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/conventions.h"
#include "instance/script_instance.h"
#include "support/linked_module.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"

namespace vandrel {
namespace {

// Fixture: gives a test its own host with the linked module attached and one scripting object.
// script owns the object; self is borrowed from it and must not be used after script is reset.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        module = &host.attachModule(host::linkedModuleExports());
        // The code starts at a value other than kOk, so a creation that left it unwritten would
        // fail the check below.
        ResultCode code = -1;
        script = module->createScriptObject(&code);
        ASSERT_EQ(kOk, code);
        self = script->get();
    }
    void TearDown() override {
        // The object has to go before the audit runs, or whatever it still holds would be
        // reported. Member destruction would be too late, since that happens after TearDown.
        script.reset();
        EXPECT_TRUE(host.audit().clean()) << host.audit().report();
        EXPECT_EQ(kOk, DllCanUnloadNow());
    }
    ScriptInstance* instance() const { return instanceOf(self); }

    // Declared first and so destroyed last: if SetUp stops early, script is still released while
    // the host exists.
    host::Host host;
    host::Module* module = nullptr;
    std::unique_ptr<host::ScriptObject> script;
    InterfaceObject* self = nullptr;
};

TEST_F(Dispatch, SelectorsBeyondTheTableAnswerZeroAndLeaveTheResult) {
    host.probe().enable();
    // The first index past the table, its neighbour, a distant one, and two with the top bit set.
    // Read as signed numbers those last two are negative and would slip past a check that tests
    // just the upper bound.
    for (uint32_t selector :
         {uint32_t{kScriptFunctionCount}, kScriptFunctionCount + 1u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(selector);
        // The result slot starts with a real integer, so a dispatcher that wrote or cleared it
        // would change one of the two words compared below.
        host::Value before = host.integer(4711);
        const ScriptValue preset = before.raw();
        ScriptValue result = preset;
        host::Value argument = host.text("x");
        const ScriptValue args[] = {argument.raw()};
        // Cleared after the values are made, so that the HostValues count covers the dispatch
        // alone.
        host.probe().clearLog();
        EXPECT_EQ(kOk, script->callRaw(selector, args, &result));
        EXPECT_EQ(preset.word[0], result.word[0]);
        EXPECT_EQ(preset.word[1], result.word[1]);
        EXPECT_EQ(0, host.probe().logged("HostValues")) << host.probe().logText();
    }
}

TEST_F(Dispatch, NetPresentAnswersOneWhateverTheArguments) {
    const std::vector<host::DatumList> argumentLists = {
        {}, {1}, {"text"}, {host::symbol("any"), 2, "three"}, {host::list({1, 2})}};
    for (const host::DatumList& arguments : argumentLists) {
        const host::CallResult answer = script->call(kSelectorNetPresent, arguments);
        EXPECT_EQ(kOk, answer.code);
        EXPECT_TRUE(answer.resultWritten);
        EXPECT_EQ(host::Datum(1), answer.result);
    }
}

TEST(DispatchWithoutValues, NetPresentReportsTheMissingServiceAndLeavesTheResult) {
    host::Host host;
    host::Module& module = host.attachModule(host::linkedModuleExports());
    // Removed before the object is created, because init is where the services are acquired.
    // Creation still answers kOk; the missing service shows up at the call.
    host.removeService(kHostValuesId);
    ResultCode code = -1;
    auto script = module.createScriptObject(&code);
    ASSERT_EQ(kOk, code);
    const host::CallResult answer = script->call(kSelectorNetPresent);
    EXPECT_EQ(kServiceMissing, answer.code);
    EXPECT_FALSE(answer.resultWritten);
    script.reset();
    EXPECT_TRUE(host.audit().clean()) << host.audit().report();
}

// ----- netIdArgument -----

struct NetIdCase {
    const char* what;
    host::DatumList arguments;
    int32_t argCount;  // -1: as many as there are arguments
    // The ID the next transfer would get, so the latest is one less: 10 gives 9, and 1 gives 0,
    // which stands for no transfer yet.
    int32_t nextNetId;
    int32_t expected;
};

TEST_F(Dispatch, NetIdArgumentIsTheFirstIntegerArgumentElseTheLatestId) {
    const std::vector<NetIdCase> cases = {
        {"no argument before any transfer", {}, -1, 1, 0},
        {"no argument", {}, -1, 10, 9},
        {"an integer", {7}, -1, 10, 7},
        {"a negative integer", {-3}, -1, 10, -3},
        {"a text that is no number", {"abc"}, -1, 10, 9},
        {"a text of digits is still a text", {"5"}, -1, 10, 9},
        {"a symbol", {host::symbol("x")}, -1, 10, 9},
        {"further arguments are ignored", {5, 8}, -1, 10, 5},
        {"an argument beyond argCount is missing", {5}, 0, 10, 9},
    };
    for (const NetIdCase& c : cases) {
        SCOPED_TRACE(c.what);
        // held keeps the host values alive while values lines up their raw words in one array, the
        // form args takes.
        std::vector<host::Value> held;
        std::vector<ScriptValue> values;
        for (const host::Datum& datum : c.arguments) {
            held.push_back(host.make(datum));
            values.push_back(held.back().raw());
        }
        CallRecord call{};
        call.selector = kSelectorNetDone;
        // The last case passes a real 5 with a count of 0 and expects 9, which shows that the
        // count decides and not what args points at.
        call.argCount = c.argCount >= 0 ? c.argCount : static_cast<int32_t>(values.size());
        // Null when there are no arguments, so reading the first one without checking the count
        // would crash.
        call.args = values.empty() ? nullptr : values.data();
        // The counter is set directly, so no transfer has to run to reach the wanted latest ID.
        instance()->nextNetId = c.nextNetId;
        EXPECT_EQ(c.expected, netIdArgument(self, &call));
    }
    instance()->nextNetId = 1;
}

// ----- scriptErrorValue -----

struct ErrorCase {
    OpState state;
    uint32_t error;
    host::Datum shown;
};

TEST_F(Dispatch, ScriptErrorValueShowsErrorsInTheirScriptForm) {
    constexpr OpState kInProgress = OpState::InProgress, kDone = OpState::Done, kFree = OpState::Free;
    // With 0x8004 as the high word the script sees the low word: 0x80041039 gives 0x1039, which is
    // 4153. 0x800412E0 is the exception and shows as empty text. 0x00048004 has 0x8004 in its low
    // half, so it passes through unchanged.
    const std::vector<ErrorCase> cases = {
        {kInProgress, 0, ""},
        {kDone, 0, "OK"},
        {kFree, 0, "OK"},
        {kInProgress, 0x800412E0u, ""},  // no data yet is no error, in every state
        {kDone, 0x800412E0u, ""},
        {kFree, 0x800412E0u, ""},
        {kDone, 0x80041039u, 4153},
        {kInProgress, 0x80041039u, 4153},  // an error shows even while in progress
        {kDone, 0x800407E1u, 2017},
        {kDone, 0x80040002u, 2},
        {kDone, 0x8004FFFFu, 65535},
        {kDone, 0xFFFFFFFFu, -1},  // high word not 0x8004: the code as it is
        {kDone, static_cast<uint32_t>(-50), -50},
        {kDone, 0x80050001u, static_cast<int32_t>(0x80050001u)},
        {kDone, 0x00048004u, 0x00048004},
        {kDone, 0x12345u, 0x12345},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE("state " + std::to_string(static_cast<int32_t>(c.state)) + ", error " +
                     std::to_string(c.error));
        ScriptValue out = host::kVoidValue;
        scriptErrorValue(self, c.state, static_cast<ResultCode>(c.error), &out);
        host::Value shown(host.values(), out);
        EXPECT_EQ(c.shown, shown.datum()) << shown.literal();
    }
}

TEST(ScriptErrorValueWithoutValues, WritesNothing) {
    host::Host host;
    host::Module& module = host.attachModule(host::linkedModuleExports());
    host.removeService(kHostValuesId);
    auto script = module.createScriptObject();
    ASSERT_NE(nullptr, script);
    // Two different patterns, so a write to either word shows. With the values service, Done and 0
    // would give the text "OK"; without it the slot must stay as it was.
    ScriptValue out = {{0xAAAAAAAAu, 0xBBBBBBBBu}};
    scriptErrorValue(script->get(), OpState::Done, 0, &out);
    EXPECT_EQ(0xAAAAAAAAu, out.word[0]);
    EXPECT_EQ(0xBBBBBBBBu, out.word[1]);
    script.reset();
    EXPECT_TRUE(host.audit().clean()) << host.audit().report();
}

}  // namespace
}  // namespace vandrel
