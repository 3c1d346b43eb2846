// The probe: the call log, faults by operation and position and by overall
// position, call counts, deliveries before a call returns, and an audit that
// reports each kind of thing not given back or given back wrongly.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_harness.h"
#include "support/text_checks.h"
#include "vandrel_host/core/host.h"

namespace vandrel::host {
namespace {

// Drives the host's services through their operation tables and checks what the probe makes of
// those calls. A call can be logged, counted, failed by a rule or followed by a delivery, and the
// audit afterwards gathers leaks, violations and rules that met no call. The tests share one host
// through the fixture, so positions, handle names and value names depend on the exact order of
// calls in a test. Faults, deliveries and violations stay with the probe until cleared, so several
// tests clear or accept them before they end.
class ProbeTest : public HostTest {
protected:
    // Borrowed pointers: fetching them this way leaves no reference to give back, which is why a
    // lone Release on values counts as one past zero further down.
    HostValues* values = host.values().valuesService();
    HostHandles* handles = host.handles().service();
    HostHeap* heap = host.heap().service();
    HostMemory* memory = host.memory().service();
    HostCallback* callback = host.callback();

    // Goes through the service's table, so it counts as an ordinary call that the probe can log or
    // fail.
    ResultCode makeText(const char* text, ScriptValue* out) {
        return values->ops->valueFromText(values, text, out);
    }
};

// Compares the whole log, so the fixture itself must make no logged call. The first value is named
// v1 and the first handle h1, and quotes and line breaks in text are escaped to keep a call on one
// line.
TEST_F(ProbeTest, EachCallIsLoggedOnOneReadableLine) {
    ScriptValue value;
    makeText("a \"quoted\" text\n", &value);
    HostHandle handle = handles->ops->newHandle(handles, 8);
    handles->ops->resizeHandle(handles, handle, 16);
    handles->ops->freeHandle(handles, handle);
    void* service = nullptr;
    getInterface(callback, kHostValuesId, &service);
    // Gives back the reference getInterface has just handed out.
    values->ops->Release(values);
    values->ops->releaseValue(values, &value);
    EXPECT_EQ((std::vector<std::string>{
                  "HostValues.valueFromText(\"a \\\"quoted\\\" text\\n\")",
                  "HostHandles.newHandle(8)",
                  "HostHandles.resizeHandle(h1, 16)",
                  "HostHandles.freeHandle(h1)",
                  "HostCallback.getInterface(HostValues)",
                  "HostValues.Release()",
                  "HostValues.releaseValue(v1)",
              }),
              host.probe().log());
    // Part of a line is enough for a match: the logged line goes on with the argument.
    EXPECT_EQ(1, host.probe().logged("HostHandles.newHandle"));
    // One call of each of the three operations adds up to 3.
    EXPECT_EQ(3, host.probe().calls("HostHandles.newHandle") +
                     host.probe().calls("HostHandles.resizeHandle") +
                     host.probe().calls("HostHandles.freeHandle"));
}

TEST_F(ProbeTest, NothingIsLoggedOrFailedWhileTheProbeIsOff) {
    host.probe().enable(false);
    // With 0 successes allowed, the very first newHandle would fail if the rule were applied.
    host.probe().failOperation("HostHandles.newHandle", 0, -1);
    HostHandle handle = handles->ops->newHandle(handles, 1);
    EXPECT_NE(nullptr, handle);
    EXPECT_TRUE(host.probe().log().empty());
    // Read before freeHandle, so newHandle is the one call counted.
    EXPECT_EQ(1, host.probe().callCount()) << "calls are counted all the same";
    handles->ops->freeHandle(handles, handle);
    EXPECT_EQ(1u, host.probe().unmatched().size()) << "the rule met no call while the probe was off";
    // The unmatched rule is expected here; accepting it keeps it out of later audits.
    host.probe().acceptUnmatched();
}

// A rule or delivery that meets no call (its operation renamed, misspelt, or
// never reached) is a finding of the audit, also once it was cleared: the
// test that set it would otherwise pass without testing anything.
TEST_F(ProbeTest, RulesAndDeliveriesThatMeetNoCallAreReported) {
    host.probe().failOperation("HostHandles.newHandel", 0);        // misspelt
    host.probe().failOperation("HostHandles.newHandle", 5);        // met, though it never fails
    host.probe().deliverOn("HostHandles.resizeHandle", 1, [] {});  // never called
    host.probe().deliverOn("HostHandles.newHandle", 3, [] {});     // called, not three times
    host.probe().deliverAtCall(50, [] {});                         // the run is shorter
    // Makes two calls in all, newHandle and freeHandle, so call 50 stays out of reach.
    handles->ops->freeHandle(handles, handles->ops->newHandle(handles, 1));
    host.probe().clearFaults();
    host.probe().clearDeliveries();
    const host::AuditReport report = host.audit();
    // Three of the five are listed. The other two name newHandle, which was called once: being
    // called is enough to count as met, even when the fifth success or the third call is not
    // reached.
    EXPECT_EQ((std::vector<std::string>{"fault rule for HostHandles.newHandel (succeed 0, then fail 1)",
                                        "delivery on HostHandles.resizeHandle #1", "delivery at call 50"}),
              report.unmatched);
    EXPECT_FALSE(report.clean());
    host.probe().acceptUnmatched();
    EXPECT_TRUE(host.audit().clean());
}

TEST_F(ProbeTest, AnOperationSucceedsNTimesThenFailsMTimes) {
    // Succeed 2, then fail 2: calls 1 and 2 work, 3 and 4 give null, and 5 works again because the
    // rule is used up.
    host.probe().failOperation("HostHandles.newHandle", 2, 2);
    std::vector<bool> made;
    for (int i = 0; i < 5; ++i) {
        HostHandle handle = handles->ops->newHandle(handles, 4);
        made.push_back(handle != nullptr);
        // Also runs for the two null handles of the failed calls.
        handles->ops->freeHandle(handles, handle);
    }
    EXPECT_EQ((std::vector<bool>{true, true, false, false, true}), made);
    EXPECT_EQ(2, host.probe().faultsInjected());
}

// An injected fault takes the form the operation's return type allows: a null block, a 0 from the
// resize, or the result code given with the rule.
TEST_F(ProbeTest, EachOperationFailsInItsNaturalWay) {
    host.probe().failOperation("HostHeap.allocBlock", 0, -1);
    host.probe().failOperation("HostHandles.resizeHandle", 0, -1);
    host.probe().failOperation("HostValues.valueFromText", 0, -1, kOutOfMemory);
    host.probe().failOperation("HostCallback.getInterface", 0, -1, kNoSuchInterface);
    EXPECT_EQ(nullptr, heap->ops->allocBlock(heap, 10));
    HostHandle handle = handles->ops->newHandle(handles, 4);
    EXPECT_EQ(0, handles->ops->resizeHandle(handles, handle, 8));
    EXPECT_EQ(4u, handles->ops->handleSize(handles, handle)) << "a failed resize changes nothing";
    handles->ops->freeHandle(handles, handle);
    // Filled with recognisable words, so the check below can tell that a failed call left the
    // first one alone. No value was made, so there is nothing to release.
    ScriptValue untouched = {{1, 2}};
    EXPECT_EQ(kOutOfMemory, makeText("x", &untouched));
    EXPECT_EQ(1u, untouched.word[0]);
    // Starts out non-null, so the null found afterwards must have been written by the failed call.
    void* out = &out;
    EXPECT_EQ(kNoSuchInterface, getInterface(callback, kHostHeapId, &out));
    EXPECT_EQ(nullptr, out);
}

// A lock may give no address and still be a lock that one unlock ends; a
// handle whose size cannot be told answers 0. Faults by position meet them
// only when the sweep asks for it.
TEST_F(ProbeTest, LocksAndSizesFailAsTheContractLetsThem) {
    // Made before any rule is set, so the faults meet only the lock and the size query.
    HostHandle handle = handles->ops->newHandle(handles, 4);
    host.probe().failOperation("HostHandles.lockHandle", 0, 1);
    host.probe().failOperation("HostHandles.handleSize", 0, 1);
    EXPECT_EQ(nullptr, handles->ops->lockHandle(handles, handle));
    EXPECT_EQ(0u, handles->ops->handleSize(handles, handle));
    handles->ops->unlockHandle(handles, handle);  // ends the lock that gave no address
    EXPECT_TRUE(host.probe().violations().empty());
    // The rule covered one call, so the second lock gives an address again.
    EXPECT_NE(nullptr, handles->ops->lockHandle(handles, handle));
    handles->ops->unlockHandle(handles, handle);
    host.probe().clearFaults();

    // Positions skip locks unless told otherwise, so this fault passes over the lock below and
    // stays pending.
    host.probe().failCall(1);
    EXPECT_NE(nullptr, handles->ops->lockHandle(handles, handle));
    handles->ops->unlockHandle(handles, handle);
    host.probe().setPositionalLockFaults(true);
    // Set again after the switch; with locks now counted, the next lock is failable call 1.
    host.probe().failCall(1);
    EXPECT_EQ(nullptr, handles->ops->lockHandle(handles, handle));
    handles->ops->unlockHandle(handles, handle);
    // Only the positional fault is counted: the two injected by operation before clearFaults are
    // no longer in the number.
    EXPECT_EQ(1, host.probe().faultsInjected());
    host.probe().clearFaults();
    handles->ops->freeHandle(handles, handle);
}

// The failable calls run: two texts, the failed release as number 3, the third text, newHandle and
// the fourth text, which makes 6. The lock and unlock bring the overall count to 8.
TEST_F(ProbeTest, TheKthFailableCallOverallFails) {
    host.probe().failCall(3);
    ScriptValue a, b, c, d;
    EXPECT_EQ(kOk, makeText("1", &a));
    EXPECT_EQ(kOk, makeText("2", &b));
    // The fault changes only the answer: the value is released all the same, so b is not released
    // again at the end.
    EXPECT_EQ(kHostFailure, values->ops->releaseValue(values, &b)) << "reported, though given back";
    EXPECT_EQ(kOk, makeText("3", &c));
    HostHandle handle = handles->ops->newHandle(handles, 1);
    EXPECT_NE(nullptr, handles->ops->lockHandle(handles, handle)) << "locks are not counted by default";
    handles->ops->unlockHandle(handles, handle);  // not failable: not counted among them
    EXPECT_EQ(kOk, makeText("4", &d));
    EXPECT_EQ(1, host.probe().faultsInjected());
    // Both counts are read before the cleaning up below, whose calls would add to them.
    EXPECT_EQ(6, host.probe().failableCallCount());
    EXPECT_EQ(8, host.probe().callCount());
    handles->ops->freeHandle(handles, handle);
    values->ops->releaseValue(values, &c);
    values->ops->releaseValue(values, &a);
    values->ops->releaseValue(values, &d);
}

TEST_F(ProbeTest, FromTheKthFailableCallOnEveryOneFailsWithTheCodeOfItsOperation) {
    // Chooses the code for faults set by position, where no code is given with the fault itself;
    // here only valueFromText runs out of memory.
    host.probe().setFaultCodes([](std::string_view operation) {
        return operation == "HostValues.valueFromText" ? kOutOfMemory : kHostFailure;
    });
    // Call 1 succeeds, and calls 2, 3 and 4 fail, whatever their operation: that gives the 3
    // faults checked below.
    host.probe().failCallsFrom(2);
    ScriptValue a, b, c;
    EXPECT_EQ(kOk, makeText("1", &a));
    EXPECT_EQ(kOutOfMemory, makeText("2", &b));
    int32_t number = 0;
    EXPECT_EQ(kHostFailure, values->ops->integerFromValue(values, &a, &number));
    EXPECT_EQ(kOutOfMemory, makeText("3", &c));
    EXPECT_EQ(3, host.probe().faultsInjected());
    host.probe().failCall(1);  // a single fault again ends the run of faults
    // The position counts from the latest failCall, not from the start of the test, so this call
    // is number 1 and the one after it succeeds.
    EXPECT_EQ(kOutOfMemory, makeText("4", &b));
    EXPECT_EQ(kOk, makeText("5", &c));
    values->ops->releaseValue(values, &a);
    // By now c holds the fifth text; b was left without a value by both of its failed calls, so it
    // is not released.
    values->ops->releaseValue(values, &c);
}

// The delivery is tied to the second call, where i is 1. It can already read made[1], and its
// entry lands before "returned 1", which pins it between the work and the return.
TEST_F(ProbeTest, ADeliveryRunsAfterTheCallsWorkAndBeforeItReturns) {
    std::vector<std::string> order;
    ScriptValue made[3];
    host.probe().deliverOn("HostValues.valueFromInteger", 2,
                           [&] { order.push_back("delivery sees " + literal(host.read(made[1]))); });
    for (int i = 0; i < 3; ++i) {
        values->ops->valueFromInteger(values, i, &made[i]);
        order.push_back("returned " + std::to_string(i));
    }
    EXPECT_EQ((std::vector<std::string>{"returned 0", "delivery sees 1", "returned 1", "returned 2"}), order);
    for (ScriptValue& value : made) values->ops->releaseValue(values, &value);
}

TEST_F(ProbeTest, ADeliveryCanBeTiedToTheKthCallOverall) {
    // Stays at -1 if the delivery does not run at all.
    int deliveredAfter = -1;
    int calls = 0;
    host.probe().deliverAtCall(2, [&] { deliveredAfter = calls; });
    // The counter goes up only after freeBlock has returned, so during the second call it still
    // reads 1. A null block is enough, since the call itself is what counts.
    for (; calls < 4; ++calls) heap->ops->freeBlock(heap, nullptr);
    EXPECT_EQ(1, deliveredAfter) << "delivered inside the second call";
}

// The inner delivery falls due in the middle of the outer one but is held back: its entry follows
// "outer ends" and still precedes the return of the first freeBlock.
TEST_F(ProbeTest, ADeliveryDueInsideAnotherWaitsUntilThatOneEnds) {
    std::vector<std::string> order;
    host.probe().deliverOn("HostHeap.freeBlock", 1, [&] {
        order.push_back("outer begins");
        heap->ops->freeBlock(heap, nullptr);  // the second freeBlock: the inner delivery falls due here
        order.push_back("outer ends");
    });
    host.probe().deliverOn("HostHeap.freeBlock", 2, [&] { order.push_back("inner"); });
    heap->ops->freeBlock(heap, nullptr);
    order.push_back("returned");
    EXPECT_EQ((std::vector<std::string>{"outer begins", "outer ends", "inner", "returned"}), order);
}

// ---- the audit: each kind of leak ----

TEST_F(ProbeTest, TheAuditReportsEachKindOfLeak) {
    // The leaks are left in place on purpose, so the audit at tear-down has to be off.
    auditAtTearDown = false;
    ScriptValue leakedValue, lockedValue;
    // Made first and second, so these are the v1 and v2 named in the expected findings.
    makeText("leaked", &leakedValue);
    makeText("locked", &lockedValue);
    const char* text = nullptr;
    values->ops->lockValueText(values, &lockedValue, &text);
    heap->ops->allocBlock(heap, 16);
    HostHandle handle = handles->ops->newHandle(handles, 4);
    handles->ops->lockHandle(handles, handle);
    void* service = nullptr;
    // Takes a reference on the lists service with no Release to match.
    getInterface(callback, kHostListsId, &service);
    uintptr_t token = 0;
    callback->ops->enterResourceScope(callback, nullptr, &token);

    AuditReport report = host.audit();
    EXPECT_FALSE(report.clean());
    // Fragments only, since the report may say more about an item, as with the heap block. The
    // handle appears twice: once for not being freed and once for its open lock.
    const char* expected[] = {
        "value v1 \"leaked\": 1 reference(s) not released",
        "value v2 \"locked\": text locked 1 time(s) without unlockValueText",
        "HostHeap: block",
        "HostHandles: handle h1 of 4 bytes not freed",
        "HostHandles: handle h1 locked 1 time(s)",
        "HostLists: 1 reference(s) not released",
        "resource scope 1 entered and not left",
    };
    for (const char* finding : expected)
        EXPECT_TRUE(mentions(report.leaks, finding)) << finding << "\n" << report.report();
    // Things merely kept are leaks; violations are for things given back wrongly, and there are
    // none here.
    EXPECT_TRUE(report.violations.empty()) << report.report();
}

// Pairs each thing taken with its return, and leaves the scope with the token it got on entering.
TEST_F(ProbeTest, ACleanRunAuditsClean) {
    ScriptValue value;
    makeText("given back", &value);
    values->ops->releaseValue(values, &value);
    void* block = heap->ops->allocBlock(heap, 3);
    heap->ops->freeBlock(heap, block);
    uintptr_t token = 0;
    callback->ops->enterResourceScope(callback, nullptr, &token);
    callback->ops->leaveResourceScope(callback, nullptr, token);
    AuditReport report = host.audit();
    EXPECT_TRUE(report.clean()) << report.report();
    EXPECT_EQ("clean", report.report());
}

// ---- given back wrongly: reported at once ----

struct Misuse {
    const char* what;
    // Takes the base fixture because the derived one is declared only after this struct; the rows
    // cast back to it.
    void (*run)(ProbeTest& t);
    // A fragment of the violation's text, not the whole of it.
    const char* expected;
};

// The using declarations make the inherited protected members public, since the rows reach them
// through a reference to this class and protected access would not allow that.
class ProbeMisuseTest : public ProbeTest {
public:
    // Looks for the violation in two places: among those the handler received while the row ran,
    // which shows it was reported at once, and in the audit made afterwards.
    void runRow(const Misuse& row) {
        std::vector<std::string> seen;
        host.probe().onViolation([&](const std::string& what) { seen.push_back(what); });
        row.run(*this);
        EXPECT_TRUE(mentions(seen, row.expected)) << row.what << "\n" << host.audit().report();
        EXPECT_TRUE(mentions(host.audit().violations, row.expected)) << row.what;
        // The handler refers to the local list, so it must be removed before this function
        // returns.
        host.probe().onViolation({});
        // Leaves the next row, and any audit after the last one, without this row's violations.
        host.probe().clearViolations();
    }
    using ProbeTest::callback;
    using ProbeTest::heap;
    using ProbeTest::makeText;
    using ProbeTest::memory;
    using ProbeTest::values;
};

TEST_F(ProbeMisuseTest, EachWrongGivingBackIsReportedAtOnce) {
    // The rows share one host, so their order matters: the first expects v1, which holds only
    // while it makes the first value of the test.
    const Misuse rows[] = {
        {"a value released twice",
         [](ProbeTest& base) {
             // The cast is valid because runRow passes its own ProbeMisuseTest.
             auto& t = static_cast<ProbeMisuseTest&>(base);
             ScriptValue value;
             t.makeText("twice", &value);
             t.values->ops->releaseValue(t.values, &value);
             t.values->ops->releaseValue(t.values, &value);
         },
         "value v1 released twice"},
        {"a value read after its release",
         [](ProbeTest& base) {
             auto& t = static_cast<ProbeMisuseTest&>(base);
             ScriptValue value;
             t.makeText("gone", &value);
             t.values->ops->releaseValue(t.values, &value);
             int32_t type = 0;
             t.values->ops->valueType(t.values, &value, &type);
         },
         "was already released"},
        {"an unlock without its lock",
         [](ProbeTest& base) {
             auto& t = static_cast<ProbeMisuseTest&>(base);
             ScriptValue value;
             t.makeText("never locked", &value);
             t.values->ops->unlockValueText(t.values, &value);
             // Releases the value properly, so the unlock is the only thing wrong in this row.
             t.values->ops->releaseValue(t.values, &value);
         },
         "without lockValueText"},
        {"a host object released past zero",
         [](ProbeTest& base) {
             auto& t = static_cast<ProbeMisuseTest&>(base);
             // No reference was taken through getInterface beforehand, so a single Release already
             // goes past zero.
             t.values->ops->Release(t.values);
         },
         "HostValues: Release past zero"},
        {"a block freed through another service",
         [](ProbeTest& base) {
             auto& t = static_cast<ProbeMisuseTest&>(base);
             void* block = t.heap->ops->allocBlock(t.heap, 8);
             t.memory->ops->freeBlock(t.memory, block);
         },
         "from HostHeap freed through HostMemory"},
        {"a block freed twice",
         [](ProbeTest& base) {
             auto& t = static_cast<ProbeMisuseTest&>(base);
             void* block = t.heap->ops->allocBlock(t.heap, 8);
             t.heap->ops->freeBlock(t.heap, block);
             t.heap->ops->freeBlock(t.heap, block);
         },
         "freed twice"},
        {"a scope left that was never entered",
         [](ProbeTest& base) {
             auto& t = static_cast<ProbeMisuseTest&>(base);
             // No scope has been entered on this host yet, so 5 cannot be a token it gave out.
             t.callback->ops->leaveResourceScope(t.callback, nullptr, 5);
         },
         "without enterResourceScope"},
        {"scopes left out of order",
         [](ProbeTest& base) {
             auto& t = static_cast<ProbeMisuseTest&>(base);
             uintptr_t outer = 0, inner = 0;
             t.callback->ops->enterResourceScope(t.callback, nullptr, &outer);
             t.callback->ops->enterResourceScope(t.callback, nullptr, &inner);
             // The inner scope is still open, so leaving the outer one here breaks the rule that
             // the innermost goes first.
             t.callback->ops->leaveResourceScope(t.callback, nullptr, outer);
             t.callback->ops->leaveResourceScope(t.callback, nullptr, inner);
         },
         "is the innermost"},
    };
    for (const Misuse& row : rows) runRow(row);
}

TEST_F(ProbeTest, AViolationNamesTheCallThatMadeIt) {
    ScriptValue value;
    makeText("x", &value);
    values->ops->releaseValue(values, &value);
    values->ops->releaseValue(values, &value);
    // An ASSERT, since the next check reads the first violation; the proper release before it must
    // not add one.
    ASSERT_EQ(1u, host.probe().violations().size());
    EXPECT_NE(std::string::npos, host.probe().violations()[0].find("HostValues.releaseValue"))
        << host.probe().violations()[0];
    // The violation is also written to the call log, beside the calls that led to it.
    EXPECT_EQ(1, host.probe().logged("VIOLATION"));
    host.probe().clearViolations();
}

TEST_F(ProbeTest, ATransientObjectIsDeadAfterItsLastRelease) {
    static const HostAppInfoOps ops = {VANDREL_HOST_BASE_SLOTS(HostAppInfo), nullptr};
    // Static, so the lastRelease lambda can count without capturing anything.
    static int finalReleases = 0;
    HostObject* object = host.createObject({.name = "PerUse",
                                            .ops = &ops,
                                            .lastRelease = [](HostObject*) { ++finalReleases; },
                                            .transient = true});
    EXPECT_EQ(1, object->refs) << "handed out with one reference";
    auto* iface = interfaceOf<HostAppInfo>(object);
    // Drops the single reference from creation, so this is the last release and the callback runs
    // once.
    iface->ops->Release(iface);
    EXPECT_EQ(1, finalReleases);
    // Goes through the object after its last release, so the host has to keep a dead transient
    // object readable for the probe to name it.
    iface->ops->AddRef(iface);
    EXPECT_TRUE(
        mentions(host.probe().violations(), "PerUse.AddRef called on an object whose last reference"));
    host.probe().clearViolations();
}

TEST_F(ProbeTest, ServicesAndClassesAreRegistrable) {
    static const HostAppInfoOps ops = {VANDREL_HOST_BASE_SLOTS(HostAppInfo), nullptr};
    HostObject* resolver = host.createObject({.name = "UrlResolver", .iid = &kUrlResolverId, .ops = &ops});
    void* out = nullptr;
    // Creating an object with an interface ID does not publish it; getInterface finds it only
    // after registerService.
    EXPECT_EQ(kNoSuchInterface, getInterface(callback, kUrlResolverId, &out));
    host.registerService(kUrlResolverId, resolver);
    ASSERT_EQ(kOk, getInterface(callback, kUrlResolverId, &out));
    EXPECT_EQ(static_cast<void*>(resolver), out);
    // Gives back the reference that getInterface added.
    static_cast<HostAppInfo*>(out)->ops->Release(static_cast<HostAppInfo*>(out));
    // Removal also works for a service the host brought itself: later lookups get the same answer
    // as for an unknown interface.
    host.removeService(kHostValuesId);
    EXPECT_EQ(kNoSuchInterface, getInterface(callback, kHostValuesId, &out));

    // The factory runs for createInstance and makes a new transient object. It refuses other
    // interface IDs before anything is created, so a refusal leaves nothing to release.
    host.registerClass(kHostLocationClassId, [&](Host& h, const Guid& iid, void** made) {
        if (!sameGuid(&iid, &kHostLocationInterfaceId)) return kNoSuchInterface;
        *made = h.createObject(
            {.name = "HostLocation", .iid = &kHostLocationInterfaceId, .ops = &ops, .transient = true});
        return kOk;
    });
    ASSERT_EQ(
        kOk, callback->ops->createInstance(callback, &kHostLocationClassId, &kHostLocationInterfaceId, &out));
    // The instance came with one reference, so this Release is its last.
    static_cast<HostAppInfo*>(out)->ops->Release(static_cast<HostAppInfo*>(out));
}

}  // namespace
}  // namespace vandrel::host
