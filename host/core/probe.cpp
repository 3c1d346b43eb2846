// The probe's log, fault plan, deliveries and violation record.
#include "vandrel_host/core/probe.h"

#include "vandrel_host/core/object.h"

#include <cstdio>
#include <cstdlib>

namespace vandrel::host {

// Records what happens at the host's gates and decides which calls fail or trigger a delivery.
// Each gate asks pass() for a verdict, which numbers the call, ties waiting deliveries to that
// number and applies the fault plan; deliverFor() later runs the deliveries tied to the gate's
// number. Calls, failable calls and each rule's or delivery's own matches are counted separately,
// and the plans are measured against those counts. The report functions weigh the leaks left at
// the end against the faults that were injected.
std::string AuditReport::report() const {
    if (clean()) return "clean";
    std::string out;
    for (const std::string& leak : leaks) out += "leak: " + leak + "\n";
    for (const std::string& violation : violations) out += "violation: " + violation + "\n";
    for (const std::string& rule : unmatched) out += "matched no call: " + rule + "\n";
    return out;
}

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The property 838 integer read failed: the reference inside it is lost. The
// argument is known only while the log is on.
bool losesPreferences(const FaultRecord& fault) {
    return fault.operation == "HostValues.integerFromValue" &&
           (fault.previous == "HostPlayer.getPlayerProperty(838)" ||
            fault.previous == "HostPlayer.getPlayerProperty()");
}

// Either the unregistering call fails itself, or the lookup of the interface it belongs to does.
// The text with empty parentheses is what a call carries while the log is off.
bool losesClient(const FaultRecord& fault) {
    return fault.operation == "HostNotifications.unregisterClient" ||
           (fault.operation == "HostCallback.getInterface" &&
            (fault.call == "HostCallback.getInterface(HostNotifications)" ||
             fault.call == "HostCallback.getInterface()"));
}

// Leaks are recognised by their wording here and below, so changing the text of a leak line
// changes the verdict.
bool isKeptRegistration(const std::string& leak) {
    return leak.find("still registered for") != std::string::npos;
}

// What goes with a client the host keeps.
bool isKeptWithClient(const std::string& leak) {
    return leak.find("NotifyClientClass instance") != std::string::npos ||
           leak.find("HostMemory: block") != std::string::npos ||
           leak.find("DllCanUnloadNow") != std::string::npos;
}

}  // namespace

bool keepsNotifyClient(const AuditReport& report) {
    for (const std::string& leak : report.leaks)
        if (isKeptRegistration(leak)) return true;
    return false;
}

// True when every leak can be put down to a recorded fault. Any violation or unmatched rule rules
// that out at once.
bool onlyProtocolLosses(const AuditReport& report, const std::vector<FaultRecord>& faults) {
    if (!report.violations.empty() || !report.unmatched.empty()) return false;
    int lostPreferences = 0;
    bool clientLost = false;
    for (const FaultRecord& fault : faults) {
        if (losesPreferences(fault)) ++lostPreferences;
        if (losesClient(fault)) clientLost = true;
    }
    const bool clientKept = keepsNotifyClient(report);
    // A client still registered is excused only if a fault hit one of the calls that would have
    // removed it.
    if (clientKept && !clientLost) return false;
    constexpr std::string_view kPreferences = "NetPreferences: ";
    for (const std::string& leak : report.leaks) {
        if (isKeptRegistration(leak)) continue;
        if (isKeptWithClient(leak)) {
            // Instances, memory blocks and a refused unload are excused only as company of a kept
            // client.
            if (!clientKept) return false;
            continue;
        }
        if (startsWith(leak, kPreferences) && leak.ends_with(" reference(s) not released")) {
            // atoi reads the digits after the prefix and stops at the space. With one lost integer
            // read, a leak of 1 reference is accepted and a leak of 2 is not.
            if (std::atoi(leak.c_str() + kPreferences.size()) > lostPreferences) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::string Probe::FaultRule::describe() const {
    return "fault rule for " + operation + " (succeed " + std::to_string(succeedFirst) + ", then fail " +
           std::to_string(thenFail) + ")";
}

std::string Probe::Delivery::describe() const {
    if (operation.empty()) return "delivery at call " + std::to_string(position);
    return "delivery on " + operation + " #" + std::to_string(at);
}

// Must run before the rules are cleared, or a rule that no call ever met would vanish without
// being reported.
void Probe::keepUnmatchedRules() {
    for (const FaultRule& rule : rules_)
        if (rule.seen == 0) unmatched_.push_back(rule.describe());
}

void Probe::keepUnmatchedDeliveries() {
    // A delivery on an operation matched once any call of it was seen; one
    // placed by position, once it ran.
    for (const Delivery& delivery : deliveries_)
        if (delivery.operation.empty() ? !delivery.done : delivery.seen == 0)
            unmatched_.push_back(delivery.describe());
}

// Besides emptying the kept list, this removes the live rules and deliveries that have matched
// nothing, so they can no longer take effect later.
void Probe::acceptUnmatched() {
    unmatched_.clear();
    std::erase_if(rules_, [](const FaultRule& rule) { return rule.seen == 0; });
    std::erase_if(deliveries_, [](const Delivery& d) { return d.operation.empty() ? !d.done : d.seen == 0; });
}

std::vector<std::string> Probe::unmatched() const {
    std::vector<std::string> all = unmatched_;
    for (const FaultRule& rule : rules_)
        if (rule.seen == 0) all.push_back(rule.describe());
    for (const Delivery& delivery : deliveries_)
        if (delivery.operation.empty() ? !delivery.done : delivery.seen == 0)
            all.push_back(delivery.describe());
    return all;
}

std::string Probe::logText() const {
    std::string out;
    for (const std::string& line : log_) out += line + "\n";
    return out;
}

int Probe::logged(std::string_view prefix) const {
    int count = 0;
    for (const std::string& line : log_)
        if (std::string_view(line).substr(0, prefix.size()) == prefix) ++count;
    return count;
}

// Names are counted only while the probe is enabled; an operation not seen gives 0.
int Probe::calls(std::string_view operation) const {
    auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
}

void Probe::note(std::string line) {
    if (!logging()) return;
    logCall(std::move(line));
}

void Probe::logCall(const std::string& line) {
    log_.push_back(line);
    if (echo_ != nullptr) std::fprintf(echo_, "%s\n", line.c_str());
}

void Probe::failOperation(std::string operation, int succeedFirst, int thenFail, ResultCode code) {
    rules_.push_back({std::move(operation), succeedFirst, thenFail, code});
}

// k counts from now: with 10 failable calls passed, k = 3 sets the mark at 13, the third one from
// here. A mark of 0 means no positional fault.
void Probe::failCall(int64_t k, ResultCode code) {
    failAt_ = failableCount_ + k;
    failAtCode_ = code;
    failOnward_ = false;
}

void Probe::failCallsFrom(int64_t k, ResultCode code) {
    failCall(k, code);
    // Has to follow failCall, which resets the flag.
    failOnward_ = true;
}

void Probe::clearFaults() {
    // Rules that met no call are noted before they go. The list of faults already injected stays
    // until resetCounts.
    keepUnmatchedRules();
    rules_.clear();
    failAt_ = 0;
    failOnward_ = false;
    faultsInjected_ = 0;
}

void Probe::resetCounts() {
    faults_.clear();
    callCount_ = 0;
    failableCount_ = 0;
    // The mark is measured in failable calls, so it loses its meaning once that count restarts.
    failAt_ = 0;
    failOnward_ = false;
    calls_.clear();
}

void Probe::deliverOn(std::string operation, int occurrence, std::function<void()> delivery) {
    Delivery scheduled;
    scheduled.operation = std::move(operation);
    // The occurrence counts matching calls from the moment of scheduling; position stays 0 until
    // placeDeliveries meets that call.
    scheduled.at = occurrence;
    scheduled.run = std::move(delivery);
    deliveries_.push_back(std::move(scheduled));
}

void Probe::deliverAtCall(int64_t k, std::function<void()> delivery) {
    Delivery scheduled;
    // Counts every call, failable or not, so k = 1 is the next call to pass a gate.
    scheduled.position = callCount_ + k;
    scheduled.run = std::move(delivery);
    deliveries_.push_back(std::move(scheduled));
}

void Probe::clearDeliveries() {
    keepUnmatchedDeliveries();
    deliveries_.clear();
}

std::string Probe::currentCall() const { return innermost_ == nullptr ? std::string() : innermost_->name(); }

void Probe::violation(std::string what) {
    const std::string current = currentCall();
    // The running call is added as context unless the message already names it.
    if (!current.empty() && what.find(current) == std::string::npos) what += " (in " + current + ")";
    violations_.push_back(what);
    if (logging()) logCall("VIOLATION: " + what);
    if (onViolation_) onViolation_(what);
}

// Counting is all an idle probe does, so a call through it builds no name.
Probe::Decision Probe::pass(const Gate& gate, bool failable) {
    Decision decision;
    decision.position = ++callCount_;
    // Lock and size calls normally do not use up a positional number, so they do not shift which
    // call k refers to. Rules by operation name can still fail them.
    const bool positional = failable && (positionalLockFaults_ || !gate.isLockOrSize());
    if (positional) ++failableCount_;
    if (!deliveries_.empty()) placeDeliveries(gate, decision.position);
    if (!enabled_) return decision;
    const std::string operation = gate.name();
    ++calls_[operation];
    if (!failable) return decision;
    // With the mark at 13, only the 13th failable call fails; with failOnward_ set, the 14th and
    // later ones fail too.
    if (positional && failAt_ != 0 &&
        (failAt_ == failableCount_ || (failOnward_ && failableCount_ > failAt_))) {
        decision.fail = true;
        decision.code = faultCodeOf_ ? faultCodeOf_(operation) : failAtCode_;
    }
    // Every matching rule advances its count even when the call already fails, so its window stays
    // in step. The first fault found sets the code.
    for (FaultRule& rule : rules_) {
        if (rule.operation != operation) continue;
        ++rule.seen;
        // With succeedFirst 2 and thenFail 1, calls 1 and 2 pass, call 3 fails and call 4 passes
        // again. A negative thenFail leaves the window open for good.
        bool inWindow = rule.seen > rule.succeedFirst &&
                        (rule.thenFail < 0 || rule.seen <= rule.succeedFirst + rule.thenFail);
        if (inWindow && !decision.fail) {
            decision.fail = true;
            decision.code = rule.code;
        }
    }
    if (decision.fail) {
        ++faultsInjected_;
        // The call texts stored here are what onlyProtocolLosses later compares.
        faults_.push_back({operation, decision.position, decision.code, currentCall_, previousCall_});
        if (logging()) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(decision.code));
            logCall(std::string("  -> fails with ") + code);
        }
    }
    return decision;
}

void Probe::placeDeliveries(const Gate& gate, int64_t position) {
    std::string operation;
    for (Delivery& delivery : deliveries_) {
        if (delivery.done || delivery.position != 0) continue;
        // The name is built once, and only if some delivery still waits for its operation.
        if (operation.empty()) operation = gate.name();
        if (delivery.operation == operation && ++delivery.seen == delivery.at) delivery.position = position;
    }
}

void Probe::deliverFor(const Gate& gate) {
    if (!enabled_ || deliveries_.empty()) return;
    // Marking comes before the nesting check, so a delivery that falls due inside a running one is
    // remembered and picked up by the outer loop.
    for (Delivery& delivery : deliveries_)
        if (!delivery.done && delivery.position == gate.position()) delivery.due = true;
    if (delivering_) return;
    // By index: a delivery may schedule another.
    for (size_t i = 0; i < deliveries_.size(); ++i) {
        if (!deliveries_[i].due || deliveries_[i].done) continue;
        deliveries_[i].done = true;
        // A copy is run because scheduling from inside it may reallocate the vector. The done flag
        // is set first so that the rescan cannot start it twice.
        std::function<void()> run = deliveries_[i].run;
        note("  -> delivery before " + gate.name() + " returns");
        delivering_ = true;
        run();
        delivering_ = false;
        // The increment wraps this to 0, so the scan starts again from the front.
        i = static_cast<size_t>(-1);  // deliveries that fell due meanwhile run next, in order
    }
}

}  // namespace vandrel::host
