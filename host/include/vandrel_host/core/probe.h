// The probe: every host operation passes its gate (object.h). Off unless a
// test turns it on; then it can
//   (a) log each call, one readable line per call: HostValues.valueFromText("abc");
//   (b) fail calls, chosen by operation name and position (succeed N times,
//       then fail M times), or the k-th failable call of a run (fault sweeps);
//   (c) deliver notifications before a chosen call returns (re-entry).
// Whether on or off it counts calls and records, at once, anything given back
// too often or to the wrong service (violations). The audit (Host::audit)
// adds what was not given back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/vandrel.h"

namespace vandrel::host {

class Gate;

// A failure code that stands for "the host could not do it" when a fault plan
// names no code of its own.
inline constexpr ResultCode kHostFailure = resultFromBits(0x80004005u);

// What the audit found. clean() when nothing leaked, nothing was given back
// wrongly and every fault rule and delivery met a call.
struct AuditReport {
    std::vector<std::string> leaks;       // not given back by teardown
    std::vector<std::string> violations;  // given back too often or to the wrong service
    // Fault rules and deliveries that matched no call: a test whose rule names
    // an operation that is never called (a rename, a typo) tests nothing.
    std::vector<std::string> unmatched;
    bool clean() const { return leaks.empty() && violations.empty() && unmatched.empty(); }
    // One line per finding, leaks first; "clean" when there is none.
    std::string report() const;
};

// One fault the probe injected: which operation failed, where, with which
// code. call and previous are the call itself and the gated call before it,
// with their arguments while the log is on and by name otherwise.
struct FaultRecord {
    std::string operation;  // "HostValues.integerFromValue"
    int64_t position = 0;   // of the call among all gated calls
    ResultCode code = kOk;
    std::string call;      // "HostCallback.getInterface(HostNotifications)"
    std::string previous;  // "HostPlayer.getPlayerProperty(838)"
};

// The findings an audit may show with no fault of the module's, given the
// faults injected, because the protocol itself loses them:
//  - the NetPreferences reference the player hands over inside an integer
//    value (property 838): when reading that integer fails nobody holds the
//    reference, one per such fault;
//  - a notification client the host keeps because its unregistration failed,
//    or HostNotifications could not be reached to unregister it: its
//    registrations, its instance and interface block, and DllCanUnloadNow's
//    answer stay.
// True when every finding is one of these (a clean report included).
bool onlyProtocolLosses(const AuditReport& report, const std::vector<FaultRecord>& faults);
// Whether a client the host keeps is among the losses of the report.
bool keepsNotifyClient(const AuditReport& report);

class Probe {
public:
    Probe() = default;
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Logging, faults and deliveries act only while the probe is on.
    void enable(bool on = true) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    // (a) The call log. Logging is on whenever the probe is, unless set off.
    void setLogging(bool on) { logging_ = on; }
    bool logging() const { return enabled_ && logging_; }
    // Also prints each line as it is logged (null stops it).
    void echoTo(std::FILE* stream) { echo_ = stream; }
    const std::vector<std::string>& log() const { return log_; }
    std::string logText() const;  // the lines joined by '\n'
    void clearLog() { log_.clear(); }
    // Lines of the log that begin with the text (an operation "HostHandles.newHandle"
    // or a whole call "HostValues.valueFromText(\"abc\")").
    int logged(std::string_view prefix) const;
    // Calls of an operation ("HostHandles.newHandle") while the probe was on, logged or not.
    int calls(std::string_view operation) const;
    // Adds a line of the test's or host's own (e.g. "deliver IdleNotification").
    void note(std::string line);

    // (b) Faults. An operation fails with its natural failure: null for
    // allocBlock and newHandle, 0 for resizeHandle, the code otherwise.
    // Calls of the operation succeed succeedFirst times, then the next
    // thenFail calls fail (thenFail < 0: every later call fails).
    void failOperation(std::string operation, int succeedFirst, int thenFail = 1,
                       ResultCode code = kHostFailure);
    // Fails the k-th failable call (1-based) counted from now on.
    void failCall(int64_t k, ResultCode code = kHostFailure);
    // Fails the k-th failable call from now on and every failable call after it.
    void failCallsFrom(int64_t k, ResultCode code = kHostFailure);
    // Picks the code of each fault placed by position (failCall,
    // failCallsFrom) by the operation that meets it, e.g. an allocation's
    // code for an operation that makes a value; null keeps the given code.
    void setFaultCodes(std::function<ResultCode(std::string_view operation)> codeOf) {
        faultCodeOf_ = std::move(codeOf);
    }
    // Whether faults placed by position (failCall, failCallsFrom) also meet
    // lockHandle and handleSize. Off by default: most sweeps judge what a
    // failing service does, and a lock of a handle already held rarely
    // fails; the module-wide fault sweep turns it on for its single faults,
    // so every branch that meets a lock without an address is reached.
    // Rules by name (failOperation) meet them always.
    void setPositionalLockFaults(bool on) { positionalLockFaults_ = on; }
    void clearFaults();
    int faultsInjected() const { return faultsInjected_; }
    // Every fault injected since the probe was made or the counts were reset
    // (clearFaults stops further faults and keeps these), in order.
    const std::vector<FaultRecord>& faults() const { return faults_; }
    // Rules and deliveries that matched no call, also those cleared since.
    std::vector<std::string> unmatched() const;
    // For a test that meant its rules to meet no call: forgets those so far.
    void acceptUnmatched();

    // Every gated call and every failable one since the last resetCounts
    // (counted whether the probe is on or not).
    int64_t callCount() const { return callCount_; }
    int64_t failableCallCount() const { return failableCount_; }
    void resetCounts();

    // (c) Deliveries run before the chosen call returns, after its work, once.
    // occurrence counts calls of that operation from 1, from now on. A
    // delivery never runs inside another: one that falls due meanwhile is
    // pending, and runs when the delivery in progress has ended, before the
    // call that was running then returns (a host does not re-enter its own
    // event dispatch).
    void deliverOn(std::string operation, int occurrence, std::function<void()> delivery);
    // Before the k-th gated call (1-based, counted from now on) returns.
    void deliverAtCall(int64_t k, std::function<void()> delivery);
    void clearDeliveries();

    // Violations are recorded at once with the call that made them.
    void violation(std::string what);
    const std::vector<std::string>& violations() const { return violations_; }
    // Called with each violation as it happens (a test may fail at once).
    void onViolation(std::function<void(const std::string&)> handler) { onViolation_ = std::move(handler); }
    void clearViolations() { violations_.clear(); }

    // Used by Gate.
    // Off, with no delivery waiting: a call needs only counting.
    bool quiet() const { return !enabled_ && deliveries_.empty(); }
    // Counts a call that passes quietly; its position.
    int64_t countQuietly(bool failable, bool lockOrSize) {
        if (failable && (positionalLockFaults_ || !lockOrSize)) ++failableCount_;
        return ++callCount_;
    }
    struct Decision {
        bool fail = false;
        ResultCode code = kOk;
        int64_t position = 0;  // of this call among all gated calls
    };
    Decision pass(const Gate& gate, bool failable);
    void logCall(const std::string& line);
    // The call passing the gate now, with its arguments when they were made.
    void enterCallText(std::string call) {
        previousCall_ = std::move(currentCall_);
        currentCall_ = std::move(call);
    }
    void deliverFor(const Gate& gate);
    // The innermost call passing the gate, named in violations ("" outside any).
    std::string currentCall() const;
    // A gate's call begins and ends; enterCall answers the gate it runs inside.
    const Gate* enterCall(const Gate* gate) {
        const Gate* outer = innermost_;
        innermost_ = gate;
        return outer;
    }
    void leaveCall(const Gate* outer) { innermost_ = outer; }

private:
    struct FaultRule {
        std::string operation;
        int succeedFirst;
        int thenFail;
        ResultCode code;
        int seen = 0;
        std::string describe() const;
    };
    struct Delivery {
        std::string operation;  // empty: placed by position from the start
        int64_t at = 0;         // the occurrence of operation it waits for
        int64_t seen = 0;       // calls of operation since it was scheduled
        int64_t position = 0;   // the call it runs in, once known; 0: not yet
        std::function<void()> run;
        bool due = false;
        bool done = false;
        std::string describe() const;
    };
    // Keeps what the rules and deliveries about to be cleared never matched.
    void keepUnmatchedRules();
    void keepUnmatchedDeliveries();
    // Gives a delivery waiting for a call of this gate's operation its position.
    void placeDeliveries(const Gate& gate, int64_t position);

    bool enabled_ = false;
    bool logging_ = true;
    std::FILE* echo_ = nullptr;
    std::vector<std::string> log_;
    std::map<std::string, int, std::less<>> calls_;
    std::vector<FaultRule> rules_;
    int64_t failAt_ = 0;       // absolute failable position, 0: none
    bool failOnward_ = false;  // every failable call after failAt_ fails too
    std::function<ResultCode(std::string_view)> faultCodeOf_;
    ResultCode failAtCode_ = kHostFailure;
    int faultsInjected_ = 0;
    bool positionalLockFaults_ = false;
    std::vector<FaultRecord> faults_;
    std::vector<std::string> unmatched_;  // of rules and deliveries cleared
    std::string currentCall_;             // the gated call passing now, and the one before
    std::string previousCall_;
    int64_t callCount_ = 0;
    int64_t failableCount_ = 0;
    std::vector<Delivery> deliveries_;
    bool delivering_ = false;
    std::vector<std::string> violations_;
    std::function<void(const std::string&)> onViolation_;
    const Gate* innermost_ = nullptr;
};

}  // namespace vandrel::host
