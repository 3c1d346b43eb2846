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
    if (step.code != kOk) return;  // a failure the script sees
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

void Play::noteFault(std::string_view operation) {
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
