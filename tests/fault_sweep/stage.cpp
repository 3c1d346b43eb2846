#include "fault_sweep/stage.h"

#include <cstdio>

#include "japanese/charset.h"
#include "platform/stream_check.h"
#include "instance/script_instance.h"
#include "support/linked_module.h"

namespace vandrel::sweep {

namespace {

std::string codeText(ResultCode code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

std::string describe(const Play::Step& step) {
    return "code " + codeText(step.code) +
           (step.written ? ", result " + host::literal(step.result) : ", no result");
}

}  // namespace

World::World(Host& host, const std::filesystem::path& folder) : host(host), folder(folder) {
    platform::installHostStreamCheck(&hostStreamCheck);
    if (host.module() == nullptr) host.attachModule(host::linkedModuleExports());
}

World::~World() {
    script.reset();
    resetJapaneseStateForTests();
}

void World::begin() { script = host.module()->createScriptObject(); }

CallResult World::call(uint32_t selector, const DatumList& arguments) {
    if (!script) return CallResult{kNoSuchClass, {}, false};
    return script->call(selector, arguments);
}

void World::idle(int ticks) {
    for (int i = 0; i < ticks; ++i) streams.idle();
}

Play::Play(World& world, Disturbance disturbance, const std::vector<Step>* undisturbed)
    : world_(world), disturbance_(disturbance), undisturbed_(undisturbed) {}

CallResult Play::call(std::string label, uint32_t selector, const DatumList& arguments,
                      Alternative alternative, bool varies) {
    // A scripting object that got no HostValues at its init can write no result.
    valueFaultInCall_ = world_.script != nullptr && instanceOf(world_.script->get())->values == nullptr;
    CallResult r = world_.call(selector, arguments);
    Step step{std::move(label), r.code, r.result, r.resultWritten, valueFaultInCall_};
    const bool start = (selector >= 1 && selector <= 4) || selector == 15;
    if (start && step.code != kOk && step.written)
        complain(step.label + ": a start failed (" + describe(step) + ") and wrote a result");
    judge(step, alternative, varies);
    steps_.push_back(std::move(step));
    return r;
}

void Play::judge(const Step& step, const Alternative& alternative, bool varies) {
    if (undisturbed_ == nullptr) return;
    const size_t index = steps_.size();
    if (index >= undisturbed_->size() || (*undisturbed_)[index].label != step.label) {
        // A faulted run may take a shorter road; a re-entered one may not.
        if (disturbance_ == Disturbance::Reentry)
            complain(step.label + ": not a step of the undisturbed run");
        return;
    }
    const Step& base = (*undisturbed_)[index];
    if (step.code == base.code && step.written == base.written && step.result == base.result) return;
    const std::string differs =
        step.label + ": " + describe(step) + " where the undisturbed run gave " + describe(base);
    if (disturbance_ == Disturbance::Reentry) {
        const bool sameKind = step.code == base.code && step.written == base.written;
        // Another ID: a stream announced meanwhile took one first.
        if (varies && sameKind && step.result.isInteger() && base.result.isInteger()) return;
        if (varies && sameKind && alternative && alternative(step.result)) return;
        complain(differs);
        return;
    }
    if (step.code != kOk) {
        // A failure the script sees must be the one the fault gives.
        if (!explained(step.code)) {
            std::string faults;
            for (const auto& fault : faults_) faults += (faults.empty() ? "" : ", ") + fault.first;
            complain(differs + ", a failure no fault so far explains (faults: " + faults + ")");
        }
        return;
    }
    // A start or query of the latest ID after an earlier start that failed
    // without a record: the IDs count from there.
    if (varies && step.written && step.result.isInteger() && base.result.isInteger()) return;
    if (!step.written) {
        // The value that would have carried the answer could not be made.
        if (step.valueFault) return;
        complain(differs + ", with no failure");
        return;
    }
    if (alternative && alternative(step.result)) return;
    complain(differs);
}

void Play::sound(bool holds, const std::string& what) {
    if (!holds) complain("unsound: " + what);
}

void Play::plain(bool holds, const std::string& what) {
    if (!holds && !disturbed()) complain("main path not reached: " + what);
}

// The code a step may fail with after faults: the code of a fault itself,
// which the module passes on, or the module's own code for what that fault
// took from it. Each row names the faults (by operation prefix) that give
// the code, and why.
struct ExplainedFailure {
    const char* operation;
    ResultCode code;
    const char* why;
};
constexpr ExplainedFailure kExplainedFailures[] = {
    {"HostHeap.", kOutOfMemory, "a block could not be had"},
    {"HostMemory.", kOutOfMemory, "a block could not be had"},
    {"HostHandles.", kOutOfMemory, "a handle, its lock or its size could not be had"},
    {"HostValues.valueFrom", kOutOfMemory, "the result value could not be made"},
    {"HostLists.", kOutOfMemory, "a list could not be made or read"},
    {"HostHandles.", kUrlHandleFailed, "the URL handle could not be made"},
    {"HostCallback.getInterface", kNoSuchInterface, "the service could not be had"},
    // A service the scripting object did not get at its init: with no heap or
    // handles nothing can be allocated, with no values no argument read, and
    // without the player's services no preferences or safety answer.
    {"HostCallback.getInterface", kOutOfMemory, "no heap or handles since the init"},
    {"HostCallback.getInterface", kNotText, "no values service to read the argument"},
    {"HostCallback.getInterface", kNoNetPreferences, "no script calls to reach the player"},
    {"HostCallback.getInterface", kSafePlayerRefused, "no script calls to ask the player"},
    {"HostCallback.createInstance", kNotificationsUnavailable, "no notification client was made"},
    {"HostMemory.", kNotificationsUnavailable, "the client's instance could not be allocated"},
    // The argument's kind or text could not be read: the function answers as
    // for an argument of another kind, the one code it has for that.
    {"HostValues.valueType", kNotText, "the URL's kind could not be read"},
    {"HostValues.valueType", kNotIdOrText, "the argument's kind could not be read"},
    {"HostValues.lockValueText", kNotText, "the URL's text could not be read"},
    {"HostValues.lockValueText", kNotIdOrText, "the argument's text could not be read"},
    {"HostValues.copyTextFromValue", kNotText, "the URL's text could not be read"},
    {"HostValues.symbolFromValue", kNotExpectedSymbol, "the symbol could not be read"},
    {"HostValues.symbolFromValue", kNotText, "not read as a symbol, the argument is taken for a text"},
    {"HostValues.integerFromValue", kNotIdOrText, "the ID could not be read"},
    {"HostValues.symbolFromText", kNotExpectedSymbol, "the symbol to compare with could not be made"},
    // The player hands over the preferences: without the player or its
    // property there are none.
    {"HostScriptCalls.getPlayer", kNoNetPreferences, "the player could not be had"},
    {"HostPlayer.getPlayerProperty", kNoNetPreferences, "the preferences property could not be read"},
    {"HostValues.integerFromValue", kNoNetPreferences, "the preferences integer could not be read"},
    // Unless the player says it is not a safe one, it is taken for one.
    {"HostPlayer.getPlayerProperty", kSafePlayerRefused, "the safePlayer property could not be read"},
    {"HostValues.integerFromValue", kSafePlayerRefused, "the safePlayer integer could not be read"},
    {"HostScriptCalls.getPlayer", kSafePlayerRefused, "the player could not be had"},
};

bool Play::explained(ResultCode code) const {
    // The scripting object could not be made: the host answers every call so.
    if (code == kNoSuchClass && !world_.ready() && !faults_.empty()) return true;
    for (const auto& [operation, faultCode] : faults_) {
        if (code == faultCode) return true;
        for (const ExplainedFailure& row : kExplainedFailures)
            if (code == row.code && operation.starts_with(row.operation)) return true;
    }
    return false;
}

void Play::noteFault(std::string_view operation, ResultCode code) {
    faults_.emplace_back(operation, code);
    // symbolFromValue answers only that the value is no symbol: the function
    // then acts as it does for a value of another kind.
    if (operation.starts_with("HostValues.valueFrom") || operation.starts_with("HostLists.") ||
        operation == "HostValues.symbolFromValue")
        valueFaultInCall_ = true;
}

void Play::complain(const std::string& what) { complaints_.push_back(what); }

bool anyInteger(const Datum& d) { return d.isInteger(); }
bool emptyText(const Datum& d) { return d == Datum(""); }
bool anyText(const Datum& d) { return d.isText(); }
bool integerOrEmpty(const Datum& d) { return d.isInteger() || emptyText(d); }

}  // namespace vandrel::sweep
