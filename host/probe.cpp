// The probe's log, fault plan, deliveries and violation record.
#include "vandrel_host/probe.h"

#include <cstdio>

namespace vandrel::host {

// Counts operations, decides which of them fail, runs callbacks at chosen points, and keeps the
// log and the violations. Faults and deliveries are set up ahead as absolute positions in running
// counters. pass then advances those counters for an operation and returns its position,
// occurrence and fault decision, and deliverFor compares such a position and occurrence with the
// scheduled deliveries. The audit report is plain text, one line per leak or violation, or the
// single word "clean".
std::string AuditReport::report() const {
    if (clean()) return "clean";
    std::string out;
    for (const std::string& leak : leaks) out += "leak: " + leak + "\n";
    for (const std::string& violation : violations) out += "violation: " + violation + "\n";
    return out;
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

int Probe::calls(std::string_view operation) const {
    auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
}

void Probe::note(std::string line) {
    if (!logging()) return;
    logCall(std::move(line));
}

// Does not ask logging() itself; callers inside the probe check it first.
void Probe::logCall(const std::string& line) {
    log_.push_back(line);
    if (echo_ != nullptr) std::fprintf(echo_, "%s\n", line.c_str());
}

void Probe::failOperation(std::string operation, int succeedFirst, int thenFail, ResultCode code) {
    rules_.push_back({std::move(operation), succeedFirst, thenFail, code});
}

void Probe::failCall(int64_t k, ResultCode code) {
    // Stored as an absolute count: with 7 failable calls seen, k = 1 gives 8, which the next
    // failable call reaches.
    failAt_ = failableCount_ + k;
    failAtCode_ = code;
    failOnward_ = false;
}

void Probe::failCallsFrom(int64_t k, ResultCode code) {
    failCall(k, code);
    // Set after failCall, which turns it off.
    failOnward_ = true;
}

void Probe::clearFaults() {
    rules_.clear();
    failAt_ = 0;
    failOnward_ = false;
    faultsInjected_ = 0;
}

// totals_ stays, because deliverOn measures its targets against it.
void Probe::resetCounts() {
    callCount_ = 0;
    failableCount_ = 0;
    failAt_ = 0;
    failOnward_ = false;
    calls_.clear();
}

void Probe::deliverOn(std::string operation, int occurrence, std::function<void()> delivery) {
    // Read before operation is moved from. With 3 occurrences seen, occurrence 1 means the 4th.
    int64_t seen = totals_[operation];
    deliveries_.push_back({std::move(operation), seen + occurrence, std::move(delivery)});
}

void Probe::deliverAtCall(int64_t k, std::function<void()> delivery) {
    deliveries_.push_back({std::string(), callCount_ + k, std::move(delivery)});
}

void Probe::clearDeliveries() { deliveries_.clear(); }

void Probe::violation(std::string what) {
    if (!current_.empty() && what.find(current_) == std::string::npos) what += " (in " + current_ + ")";
    violations_.push_back(what);
    if (logging()) logCall("VIOLATION: " + what);
    if (onViolation_) onViolation_(what);
}

// The position, occurrence and failable counters advance even while the probe is disabled; calls_
// and the faults do not.
Probe::Decision Probe::pass(const std::string& operation, bool failable) {
    Decision decision;
    decision.position = ++callCount_;
    decision.occurrence = ++totals_[operation];
    if (failable) ++failableCount_;
    if (!enabled_) return decision;
    ++calls_[operation];
    if (!failable) return decision;
    if (failAt_ != 0 && (failAt_ == failableCount_ || (failOnward_ && failableCount_ > failAt_))) {
        decision.fail = true;
        decision.code = faultCodeOf_ ? faultCodeOf_(operation) : failAtCode_;
    }
    for (FaultRule& rule : rules_) {
        if (rule.operation != operation) continue;
        // Counts even when a fault is already decided, so each rule's window keeps its place. With
        // succeedFirst 2 and thenFail 3, matches 3, 4 and 5 fail; a negative thenFail never stops
        // failing.
        ++rule.seen;
        bool inWindow = rule.seen > rule.succeedFirst &&
                        (rule.thenFail < 0 || rule.seen <= rule.succeedFirst + rule.thenFail);
        if (inWindow && !decision.fail) {
            decision.fail = true;
            decision.code = rule.code;
        }
    }
    if (decision.fail) {
        ++faultsInjected_;
        if (logging()) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(decision.code));
            logCall(std::string("  -> fails with ") + code);
        }
    }
    return decision;
}

void Probe::deliverFor(const std::string& operation, int64_t position, int64_t occurrence) {
    if (!enabled_) return;
    for (Delivery& delivery : deliveries_) {
        if (delivery.done) continue;
        if (delivery.operation.empty() ? delivery.at == position
                                       : delivery.operation == operation && delivery.at == occurrence)
            delivery.due = true;
    }
    // A nested call only marks what fell due; the outer loop runs it.
    if (delivering_) return;
    // By index: a delivery may schedule another.
    for (size_t i = 0; i < deliveries_.size(); ++i) {
        if (!deliveries_[i].due || deliveries_[i].done) continue;
        deliveries_[i].done = true;
        // Copied out, since run() may grow deliveries_ and move its elements.
        std::function<void()> run = deliveries_[i].run;
        note("  -> delivery before " + operation + " returns");
        delivering_ = true;
        run();
        delivering_ = false;
        i = static_cast<size_t>(-1);  // deliveries that fell due meanwhile run next, in order
    }
}

}  // namespace vandrel::host
