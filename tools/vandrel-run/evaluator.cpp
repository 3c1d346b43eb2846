#include "evaluator.h"

#include <chrono>
#include <cstdio>

#include "literal.h"
#include "progress.h"
#include "result_names.h"

namespace vandrel_run {
namespace {

using vandrel::host::CallResult;
using vandrel::host::Datum;
using vandrel::host::DatumList;
using vandrel::host::DatumPropertyList;

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

bool startsFileTransfer(const std::string& function) {
    return function == "downloadNetThing" || function == "preloadNetThing";
}

}  // namespace

Evaluator::Evaluator(Session& session, Console& console, double waitSeconds)
    : session_(session), console_(console), waitSeconds_(waitSeconds) {}

const Expression* Evaluator::unknownCall(const Statement& statement) const {
    for (const Expression* call : callsIn(statement))
        if (!session_.selectorOf(call->text)) return call;
    return nullptr;
}

bool Evaluator::run(const Statement& statement, RunError* error) {
    Datum value;
    switch (statement.kind) {
        case Statement::Kind::Empty:
            return true;
        case Statement::Kind::Assign:
            if (!evaluate(statement.value, &value, error)) return false;
            kept_[statement.name] = std::move(value);
            return true;
        case Statement::Kind::Call:
            if (!evaluate(statement.value, &value, error)) return false;
            if (echoCalls_ && !value.isVoid()) console_.line(literalOf(value));
            return true;
        case Statement::Kind::Print:
            if (!evaluate(statement.value, &value, error)) return false;
            console_.line(printedForm(value));
            return true;
        case Statement::Kind::Wait:
            return wait(statement, error);
        case Statement::Kind::Idle:
            for (int32_t i = 0; i < statement.value.integer; ++i) session_.idle();
            return true;
    }
    return true;
}

bool Evaluator::evaluate(const Expression& expression, Datum* out, RunError* error) {
    switch (expression.kind) {
        case Expression::Kind::Integer:
            *out = Datum(expression.integer);
            return true;
        case Expression::Kind::Text:
            *out = Datum(expression.text);
            return true;
        case Expression::Kind::Symbol:
            *out = vandrel::host::symbol(expression.text);
            return true;
        case Expression::Kind::Void:
            *out = Datum();
            return true;
        case Expression::Kind::List: {
            DatumList items(expression.items.size());
            for (size_t i = 0; i < items.size(); ++i)
                if (!evaluate(expression.items[i], &items[i], error)) return false;
            *out = Datum(std::move(items));
            return true;
        }
        case Expression::Kind::PropertyList: {
            DatumPropertyList pairs(expression.items.size() / 2);
            for (size_t i = 0; i < pairs.size(); ++i)
                if (!evaluate(expression.items[2 * i], &pairs[i].first, error) ||
                    !evaluate(expression.items[2 * i + 1], &pairs[i].second, error))
                    return false;
            *out = Datum(std::move(pairs));
            return true;
        }
        case Expression::Kind::Variable: {
            const auto found = kept_.find(expression.text);
            if (found == kept_.end()) {
                *error = {expression.at, "nothing is kept under the name " + expression.text};
                return false;
            }
            *out = found->second;
            return true;
        }
        case Expression::Kind::Call:
            return evaluateCall(expression, out, error);
        case Expression::Kind::Join:
            return join(expression, out, error);
    }
    return true;
}

bool Evaluator::evaluateCall(const Expression& call, Datum* out, RunError* error) {
    const std::optional<uint32_t> selector = session_.selectorOf(call.text);
    if (!selector) {
        *error = {call.at, "unknown function " + call.text};
        return false;
    }
    DatumList arguments(call.items.size());
    for (size_t i = 0; i < arguments.size(); ++i)
        if (!evaluate(call.items[i], &arguments[i], error)) return false;
    const CallResult result = session_.call(*selector, arguments);
    *out = Datum();
    if (result.code != vandrel::kOk) {
        console_.line(call.text + " failed with " + describeResult(result.code));
        return true;
    }
    if (result.resultWritten) *out = result.result;
    if (startsFileTransfer(call.text) && out->isInteger() && !arguments.empty() && arguments[0].isText())
        fileTransfers_[out->integer()] = arguments[0].text();
    return true;
}

// Texts and integers joined into one text.
bool Evaluator::join(const Expression& expression, Datum* out, RunError* error) {
    std::string joined;
    for (const Expression& part : expression.items) {
        Datum value;
        if (!evaluate(part, &value, error)) return false;
        if (value.isText()) joined += value.text();
        else if (value.isInteger()) joined += std::to_string(value.integer());
        else {
            *error = {part.at, "& joins texts and integers, not " + literalOf(value)};
            return false;
        }
    }
    *out = Datum(std::move(joined));
    return true;
}

bool Evaluator::wait(const Statement& statement, RunError* error) {
    const auto found = kept_.find(statement.name);
    if (found == kept_.end() || !found->second.isInteger()) {
        *error = {statement.value.at,
                  found == kept_.end()
                      ? "nothing is kept under the name " + statement.name
                      : "wait needs an ID, and " + statement.name + " holds " + literalOf(found->second)};
        return false;
    }
    const int32_t netId = found->second.integer();
    const std::optional<uint32_t> netDone = session_.selectorOf("netDone");
    if (!netDone) {
        *error = {statement.at, "the module's message table names no netDone"};
        return false;
    }
    using Clock = Progress::Clock;
    const Clock::time_point start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds_));
    Progress progress(start);
    const bool watch = console_.isTerminal() && fileTransfers_.count(netId) > 0;
    for (;;) {
        const CallResult done = session_.call(*netDone, {netId});
        if (done.code != vandrel::kOk) {
            console_.endProgress();
            *error = {statement.at,
                      "wait " + statement.name + ": netDone failed with " + describeResult(done.code)};
            return false;
        }
        if (done.result.isInteger() && done.result.integer() == 1) break;
        if (Clock::now() >= deadline) {
            console_.endProgress();
            *error = {statement.at, "wait " + statement.name + ": transfer " + std::to_string(netId) +
                                        " is not done after " + secondsText(waitSeconds_) + " s (--timeout)"};
            return false;
        }
        if (watch) showProgress(netId, progress);
        session_.idle();
        session_.waitForActivity(5);
    }
    console_.endProgress();
    return true;
}

// From the module's own stream status when it answers one, else from the
// host's transfer of the URL.
void Evaluator::showProgress(int32_t netId, Progress& progress) {
    uint32_t soFar = 0;
    uint32_t total = 0;
    bool known = false;
    if (const std::optional<uint32_t> selector = session_.selectorOf("getStreamStatus")) {
        const CallResult status = session_.quietCall(*selector, {netId});
        if (status.code == vandrel::kOk && status.result.isPropertyList()) {
            for (const auto& [key, value] : status.result.propertyList()) {
                if (!key.isSymbol() || !value.isInteger()) continue;
                if (key.symbol() == "bytesSoFar") {
                    soFar = static_cast<uint32_t>(value.integer());
                    known = true;
                }
                if (key.symbol() == "bytesTotal") total = static_cast<uint32_t>(value.integer());
            }
        }
    }
    if (!known) known = session_.transferProgress(fileTransfers_[netId], &soFar, &total);
    if (!known) return;
    const std::string line = progress.update(Progress::Clock::now(), soFar, total);
    if (!line.empty()) console_.progress(line);
}

}  // namespace vandrel_run
