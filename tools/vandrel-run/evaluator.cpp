/*
 * Runs parsed statements one at a time against a Session, keeping assigned values in kept_ between
 * them. run picks the action by kind, and evaluate works out expressions recursively, with calls
 * going through evaluateCall. A call that starts a transfer is entered in transfers_ under its ID;
 * wait polls such IDs, and the progress, failure and abort code looks up the URL and state there.
 * A false result from run comes with a filled RunError, whereas a module call that fails inside an
 * expression prints a line and gives void.
 */
#include "evaluator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "help.h"
#include "literal.h"
#include "progress.h"
#include "result_names.h"
#include "vandrel_host/streams/net_errors.h"

namespace vandrel_run {
namespace {

using vandrel::host::CallResult;
using vandrel::host::Datum;
using vandrel::host::DatumList;
using vandrel::host::DatumPropertyList;
using Clock = std::chrono::steady_clock;

// %g drops needless zeros: 30.0 is shown as 30 and 0.5 as 0.5.
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// An integer returned by one of these is recorded as a transfer ID by evaluateCall. A function
// left out of this list would have its failures reported without a URL and would not be aborted by
// abortTransfersInFlight.
bool startsTransfer(const std::string& function) {
    return function == "getNetText" || function == "postNetText" || function == "preloadNetThing" ||
           function == "downloadNetThing" || function == "gotoNetMovie";
}

bool isToolFunction(const std::string& name) {
    for (const FunctionHelp& function : toolFunctionHelp())
        if (name == function.name) return true;
    return false;
}

// The sizes are compared first because std::equal reads as many chars from b as a has. The casts
// are needed since tolower is undefined for negative chars.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isPlatformName(const Datum& value) {
    if (!value.isText()) return false;
    for (const char* name : {"Mac", "Win", "Unix"})
        if (sameIgnoringCase(value.text(), name)) return true;
    return false;
}

// The names the module reads as a character set, each in three spellings
// ("EUC", "euc", "Euc"); any other text it reads as ASCII.
bool isCharacterSetName(const Datum& value) {
    if (!value.isText() || value.text().empty()) return false;
    for (std::string name : {"AUTO", "JIS", "EUC", "ASCII"}) {
        if (value.text() == name) return true;
        // The copy in name is changed in place, from EUC to euc and then to Euc. A mixed spelling
        // such as eUC matches none of the three.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (value.text() == name) return true;
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (value.text() == name) return true;
    }
    return false;
}

// The 0-based position of the platform argument: after the URL and form of
// getNetText (whose form is a property list or an empty list) and
// postNetText, after urlEncode's form.
size_t platformPosition(const std::string& function, const DatumList& arguments) {
    if (function == "urlEncode") return 1;
    if (function == "postNetText") return 2;
    // getNetText(url, "Win") gives 1, while getNetText(url, [], "Win") gives 2. A list with items
    // in it does not count as a form, so the position stays 1.
    const bool hasForm = arguments.size() > 1 && (arguments[1].isPropertyList() ||
                                                  (arguments[1].isList() && arguments[1].list().empty()));
    return hasForm ? 2 : 1;
}

std::string transfersAborted(int count) {
    return std::to_string(count) + " transfer" + (count == 1 ? "" : "s") + " aborted";
}

}  // namespace

std::string unkeptNameMessage(const std::string& name, const std::vector<std::string>& kept) {
    const std::string near = closestName(name, kept);
    return "nothing is kept under the name " + name + (near.empty() ? "" : " (did you mean " + near + "?)");
}

Evaluator::Evaluator(Session& session, Console& console, EvaluatorLimits limits)
    : session_(session), console_(console), limits_(limits) {}

// Looks names up without evaluating anything, so a caller can refuse a statement before any of its
// calls has run. Gives the first unknown call in the order of callsIn, or null when all are known.
const Expression* Evaluator::unknownCall(const Statement& statement) const {
    for (const Expression* call : callsIn(statement))
        if (!session_.selectorOf(call->text) && !isToolFunction(call->text)) return call;
    return nullptr;
}

std::string Evaluator::unknownCallMessage(const Expression& call) const {
    std::vector<std::string> known = session_.functions();
    for (const FunctionHelp& function : toolFunctionHelp()) known.push_back(function.name);
    const std::string near = closestName(call.text, known);
    return "unknown function " + call.text + (near.empty() ? "" : " (did you mean " + near + "?)");
}

std::vector<std::string> Evaluator::keptNames() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : kept_) names.push_back(name);
    return names;
}

bool Evaluator::run(const Statement& statement, RunError* error) {
    // Checked before every statement, so that a script of many short statements also stops at the
    // deadline or on an interrupt.
    if (stopped(statement.at, error)) return false;
    Datum value;
    switch (statement.kind) {
        case Statement::Kind::Empty:
            return true;
        case Statement::Kind::Assign:
            // Evaluated into a local value first: when the expression fails, the name keeps what
            // it held before.
            if (!evaluate(statement.value, &value, error)) return false;
            kept_[statement.name] = std::move(value);
            return true;
        case Statement::Kind::Call:
            if (!evaluate(statement.value, &value, error)) return false;
            if (echoCalls_ && !value.isVoid()) console_.line(literalOf(value));
            return true;
        case Statement::Kind::Print: {
            if (!evaluate(statement.value, &value, error)) return false;
            if (!statement.printsSeveral) {
                print(printedForm(value));
                return true;
            }
            std::string line;
            // Relies on the statement's value being a list whenever printsSeveral is set. The
            // items are joined by single spaces, and only the finished line goes through print.
            for (size_t i = 0; i < value.list().size(); ++i)
                line += (i == 0 ? "" : " ") + printedForm(value.list()[i]);
            print(line);
            return true;
        }
        case Statement::Kind::Wait:
            return wait(statement, error);
        case Statement::Kind::Idle:
            return idleTicks(statement, error);
        case Statement::Kind::Sleep:
            return sleep(statement, error);
        case Statement::Kind::Help:
            help(statement);
            return true;
        // Quit takes the same way out as an error, so the caller has to look at stop to tell the
        // two apart.
        case Statement::Kind::Quit:
            *error = {statement.at, "quit", Stop::Quit};
            return false;
    }
    return true;
}

// The console adds a line feed of its own, so with oneLineEnd_ set one line end is taken off here.
// "a\r\n" and "a\r" both become "a", while "a\n\n" keeps one of its two and still shows an empty
// line.
void Evaluator::print(std::string bytes) {
    if (oneLineEnd_ && !bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) {
        const bool crlf = bytes.size() >= 2 && bytes.back() == '\n' && bytes[bytes.size() - 2] == '\r';
        bytes.resize(bytes.size() - (crlf ? 2 : 1));
    }
    console_.printed(bytes);
}

// An interrupt, a cancel, or the end of --max-time.
bool Evaluator::stopped(const Position& at, RunError* error) {
    // The order decides which reason is given when several hold: interrupt, then cancel, then
    // deadline. The first two callbacks are optional and are tested before they are called.
    if (interrupted_ && interrupted_()) {
        *error = {at, "interrupted", Stop::Interrupted};
        return true;
    }
    if (cancelled_ && cancelled_()) {
        *error = {at, "cancelled", Stop::Cancelled};
        return true;
    }
    if (Clock::now() >= limits_.deadline) {
        *error = {at, "the run took longer than " + secondsText(limits_.maxSeconds) + " s (--max-time)",
                  Stop::OutOfTime};
        return true;
    }
    return false;
}

// On false, *error is filled and *out is left as it was, because lists, pairs and joined texts are
// built in locals and moved out only when complete.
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
            // The parser gives keys and values in one flat row, so four items make two pairs:
            // items 0 and 1, then 2 and 3. Each key is evaluated before its value.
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
                *error = {expression.at, unkeptNameMessage(expression.text, keptNames())};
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
    // Arguments are evaluated from left to right before the name is looked up, so a nested call
    // may already have run, or started a transfer, when an unknown outer name is reported.
    DatumList arguments(call.items.size());
    for (size_t i = 0; i < arguments.size(); ++i)
        if (!evaluate(call.items[i], &arguments[i], error)) return false;
    // The module is asked first: a name that it has wins over a tool function of the same name.
    const std::optional<uint32_t> selector = session_.selectorOf(call.text);
    if (!selector) {
        if (isToolFunction(call.text)) return toolFunction(call, arguments, out, error);
        *error = {call.at, unknownCallMessage(call)};
        return false;
    }
    if (call.text == "getNetText" || call.text == "postNetText" || call.text == "urlEncode")
        notePlatformPosition(call, arguments);
    const CallResult result = session_.call(call.text, *selector, arguments);
    *out = Datum();
    // A failing module call does not end the script. The failure is printed on standard output and
    // the value is void, so an assignment from it keeps void, which a later wait on that name
    // refuses.
    if (result.code != vandrel::kOk) {
        console_.line(call.text + " failed with " + describeResult(result.code));
        return true;
    }
    // Without a written result the value stays void, which run does not echo.
    if (result.resultWritten) *out = result.result;
    if (startsTransfer(call.text) && out->isInteger()) {
        // Creates the entry, or takes over the one there if the module gives the same ID again.
        // Clearing done and reported then lets the new transfer be aborted and its failure be
        // named.
        Transfer& transfer = transfers_[out->integer()];
        transfer.url = !arguments.empty() && arguments[0].isText() ? arguments[0].text() : std::string();
        transfer.done = transfer.reported = false;
    }
    return true;
}

// errorName and errorDescription: a code as netError shows it (8596, -1,
// "OK") or as its 32 bits (0x80042254), in words.
bool Evaluator::toolFunction(const Expression& call, const DatumList& arguments, Datum* out,
                             RunError* error) {
    // Unlike a failing module call, a wrong argument here is an error of the script and ends the
    // statement.
    if (arguments.size() != 1 || !(arguments[0].isInteger() || arguments[0].isText())) {
        *error = {call.at, call.text + " takes one code, as netError shows it"};
        return false;
    }
    // "" is what netError shows while a transfer runs without error.
    if (arguments[0].isText() && arguments[0].text().empty()) {
        *out = Datum(call.text == "errorName" ? "" : "not finished");
        return true;
    }
    vandrel::ResultCode code = vandrel::kOk;
    // Integers are converted by codeOfNetError. Of the texts that get this far only OK is
    // accepted, and it leaves code at kOk.
    if (arguments[0].isInteger()) code = codeOfNetError(arguments[0].integer());
    else if (arguments[0].text() != "OK") {
        *error = {call.at,
                  call.text + " takes one code, as netError shows it, not " + literalOf(arguments[0])};
        return false;
    }
    const std::string text =
        call.text == "errorName" ? (code == vandrel::kOk ? "OK" : resultName(code)) : resultDescription(code);
    *out = Datum(text);
    return true;
}

// An option in the platform position that is not a platform name is read
// as the character set, and every later option moves up one: say so in the
// trace, and on standard error (a script runs each line once, so that is
// once for each place of a call) unless it is the short form the guide
// gives, a character set alone.
void Evaluator::notePlatformPosition(const Expression& call, const DatumList& arguments) {
    const std::string& function = call.text;
    const size_t at = platformPosition(function, arguments);
    // Nothing to note when the call stops before the platform argument or names a platform there.
    if (at >= arguments.size() || isPlatformName(arguments[at])) return;
    // at counts from 0 and the note from 1. For getNetText(url, "EUC", "text/html", "x") at is 1,
    // so the note names argument 2 as the character set, 3 as the MIME type and 4 as not read.
    std::string note = function + ": argument " + std::to_string(at + 1) + ", " + literalOf(arguments[at]) +
                       ", is not a platform name (Mac, Win or Unix), so it is read as the character set";
    // getNetText and postNetText read one more option, the MIME type.
    if (function != "urlEncode" && at + 1 < arguments.size()) {
        note += "; argument " + std::to_string(at + 2) + " as the MIME type";
        if (at + 2 < arguments.size()) note += ", and argument " + std::to_string(at + 3) + " is not read";
    }
    session_.traceNote(note);
    // A last argument that is a known character set is the short form: urlEncode(form, "EUC") gets
    // the trace note above and no line on standard error.
    if (at + 1 == arguments.size() && isCharacterSetName(arguments[at])) return;
    console_.errorLine(where_ + ":" + std::to_string(call.at.line) + ":" + std::to_string(call.at.column) +
                       ": note: " + note);
}

// Texts and integers joined into one text.
bool Evaluator::join(const Expression& expression, Datum* out, RunError* error) {
    // "a" & 5 gives "a5". Void, symbols and lists are refused, with the error placed at the part
    // itself rather than at the start of the expression.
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

// Every name is checked before wait polls anything, so one bad name fails the statement at once.
// On false, waited may hold the names that came before it.
bool Evaluator::waitIds(const Statement& statement, std::vector<Waited>* waited, RunError* error) {
    for (const Expression& name : statement.value.items) {
        const auto found = kept_.find(name.text);
        if (found == kept_.end() || !found->second.isInteger()) {
            *error = {name.at, found == kept_.end() ? unkeptNameMessage(name.text, keptNames())
                                                    : "wait needs an ID, and " + name.text + " holds " +
                                                          literalOf(found->second)};
            return false;
        }
        waited->push_back({name.text, found->second.integer()});
    }
    return true;
}

// False means either that the transfer is still running or that the question failed. Only
// error->message tells which, so the caller must clear it before the call and test it afterwards.
bool Evaluator::isDone(int32_t id, const Statement& statement, RunError* error) {
    const std::optional<uint32_t> netDone = session_.selectorOf("netDone");
    if (!netDone) {
        *error = {statement.at, "the module's message table names no netDone"};
        return false;
    }
    const CallResult done = session_.call("netDone", *netDone, {id});
    if (done.code != vandrel::kOk) {
        *error = {statement.at, "wait: netDone failed with " + describeResult(done.code)};
        return false;
    }
    return done.result.isInteger() && done.result.integer() == 1;
}

bool Evaluator::wait(const Statement& statement, RunError* error) {
    std::vector<Waited> waited;
    if (!waitIds(statement, &waited, error)) return false;
    Progress progress(Clock::now());
    const auto stall =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits_.stallSeconds));
    // The stall time runs from the start of the wait, so a transfer that never delivers a byte is
    // caught as well.
    uint64_t moved = 0;
    Clock::time_point lastMove = Clock::now();
    // Each pass polls what is still running, ends if all is done, checks for a stop, then adds up
    // the bytes for the stall check, draws, and gives the host an idle tick. The host's work
    // between polls happens in those last two calls.
    for (;;) {
        bool allDone = true;
        for (Waited& transfer : waited) {
            if (transfer.done) continue;
            // A message left from earlier would be taken for a failure of isDone.
            error->message.clear();
            transfer.done = isDone(transfer.id, statement, error);
            if (!error->message.empty()) {
                console_.endProgress();
                return false;
            }
            if (transfer.done) {
                readProgress(transfer);  // what it ended with, for the summary's total
                transfer.failed = reportEnd(transfer);
            } else {
                allDone = false;
            }
        }
        // Tested before stopped, so a wait whose transfers have all ended succeeds even if the
        // deadline passed in the same moment.
        if (allDone) {
            showLastProgress(waited, progress);
            // settleProgress may keep the line on the screen. When the figure does not hold, the
            // endProgress after the loop wipes it; after a settled line that call does nothing.
            if (figureHolds(waited)) console_.settleProgress();
            break;
        }
        if (stopped(statement.at, error)) {
            console_.endProgress();
            // Only a cancel aborts the transfers here. After an interrupt or at the deadline they
            // are left as they are, and abortTransfersInFlight can still reach those in
            // transfers_.
            if (error->stop == Stop::Cancelled)
                error->message += "; " + transfersAborted(abortWaited(waited));
            return false;
        }
        uint64_t bytes = 0;
        for (Waited& transfer : waited) {
            if (!transfer.done) readProgress(transfer);
            bytes += transfer.soFar;
        }
        const Clock::time_point now = Clock::now();
        // The sum covers all transfers, so one that still moves keeps the whole wait alive while
        // another stands still. A stallSeconds of 0 or less turns the limit off.
        if (bytes != moved) {
            moved = bytes;
            lastMove = now;
        } else if (limits_.stallSeconds > 0 && now - lastMove >= stall) {
            console_.endProgress();
            std::string which;
            for (const Waited& transfer : waited)
                if (!transfer.done) which += (which.empty() ? "" : ", ") + std::to_string(transfer.id);
            *error = {statement.at,
                      "wait " + statement.name + ": transfer " + which + " moved no byte for " +
                          secondsText(limits_.stallSeconds) + " s (--timeout)",
                      Stop::Timeout};
            return false;
        }
        if (console_.showsProgress()) showProgress(waited, progress);
        session_.idle();
        // The short wait sets how soon an end, an interrupt or a cancel is noticed.
        session_.waitForActivity(5);
    }
    console_.endProgress();
    return true;
}

// From the module's own stream status, or the host's transfer of the URL,
// whichever has seen more.
void Evaluator::readProgress(Waited& transfer) {
    // The stream status is optional: when the module does not name the function, or the call
    // fails, the host's figures below are the only source.
    if (const std::optional<uint32_t> selector = session_.selectorOf("getStreamStatus")) {
        const CallResult status = session_.quietCall(*selector, {transfer.id});
        if (status.code == vandrel::kOk && status.result.isPropertyList()) {
            for (const auto& [key, value] : status.result.propertyList()) {
                if (!key.isSymbol() || !value.isInteger()) continue;
                // Script integers are signed 32-bit, so a count above 2147483647 arrives negative.
                // The cast restores it: -1294967296 becomes 3000000000.
                const auto bytes = static_cast<uint32_t>(value.integer());
                // The larger value is kept, so soFar never goes back, whichever source lags. A
                // total of 0 counts as unknown and does not replace one already seen.
                if (key.symbol() == "bytesSoFar") transfer.soFar = std::max<uint64_t>(transfer.soFar, bytes);
                if (key.symbol() == "bytesTotal" && bytes > 0) transfer.total = bytes;
            }
        }
    }
    // The host is asked by URL, which is known only for transfers that evaluateCall recorded.
    const auto found = transfers_.find(transfer.id);
    uint32_t soFar = 0;
    uint32_t total = 0;
    if (found != transfers_.end() && session_.transferProgress(found->second.url, &soFar, &total)) {
        transfer.soFar = std::max<uint64_t>(transfer.soFar, soFar);
        if (total > 0) transfer.total = total;
    }
}

// A failed transfer's figure would read as what it got, and one that counted
// no byte (a movie load, whose bytes the host's navigator fetches, not a
// stream of the module) as an empty reply.
bool Evaluator::figureHolds(const std::vector<Waited>& waited) {
    const auto failed = [](const Waited& each) { return each.failed; };
    const auto counted = [](const Waited& each) { return each.soFar > 0; };
    // One failed transfer is enough to drop the figure, and one that counted bytes is enough to
    // keep it. An empty list gives false.
    return std::none_of(waited.begin(), waited.end(), failed) &&
           std::any_of(waited.begin(), waited.end(), counted);
}

// A wait that showed a progress line ends on the figures the transfers
// ended with, rather than on the last ones drawn while they ran.
void Evaluator::showLastProgress(const std::vector<Waited>& waited, Progress& progress) {
    // A wait too short to have drawn a line gets none at its end either.
    if (console_.showsProgress() && progress.everShown()) showProgress(waited, progress, true);
}

// One line for one transfer; for several, one line for them all. A
// transfer that has ended, failed or not, adds what it got to the total:
// the rest will not come.
void Evaluator::showProgress(const std::vector<Waited>& waited, Progress& progress, bool last) {
    uint64_t soFar = 0;
    uint64_t total = 0;
    int done = 0;
    bool totalKnown = true;
    for (const Waited& transfer : waited) {
        soFar += transfer.soFar;
        // With one transfer ended at 300 bytes and another at 200 of 1000, soFar is 500 and total
        // is 1300, so the line can still reach its full total when the second one ends.
        total += transfer.done ? transfer.soFar : transfer.total;
        // A single running transfer of unknown size makes the sum meaningless; shownTotal is then
        // 0, which stands for unknown.
        totalKnown = totalKnown && (transfer.done || transfer.total > 0);
        done += transfer.done ? 1 : 0;
    }
    std::string label;
    if (waited.size() == 1) {
        const auto found = transfers_.find(waited[0].id);
        // An ID that no recorded call returned, such as a number the script assigned itself, has
        // no URL and is shown by its number.
        label = found != transfers_.end() && !found->second.url.empty()
                    ? transferLabel(found->second.url)
                    : "transfer " + std::to_string(waited[0].id);
    } else {
        label = std::to_string(waited.size()) + " transfers, " + std::to_string(done) + " done";
    }
    const uint64_t shownTotal = totalKnown ? total : 0;
    const std::string line = last ? progress.last(Clock::now(), label, soFar, shownTotal)
                                  : progress.update(Clock::now(), label, soFar, shownTotal);
    // An empty line means there is nothing to draw this time, and what is on the screen stays.
    if (!line.empty()) console_.progress(line);
}

// A transfer that ended with an error is named on standard error, whatever
// the script prints of it. Whether it ended with one.
bool Evaluator::reportEnd(const Waited& transfer) {
    // An ID without an entry in transfers_ is still checked and reported, but nothing remembers
    // that, so each further wait on it names the failure again.
    const auto found = transfers_.find(transfer.id);
    if (found != transfers_.end()) {
        // A second wait for the same transfer names its failure only once.
        if (found->second.reported) return found->second.failed;
        found->second.done = found->second.reported = true;
    }
    const std::optional<uint32_t> netError = session_.selectorOf("netError");
    if (!netError) return false;
    const CallResult shown = session_.quietCall(*netError, {transfer.id});
    // netError shows a failure as an integer and success as the text OK, so a result that is no
    // integer counts as no failure.
    if (shown.code != vandrel::kOk || !shown.result.isInteger()) return false;
    if (found != transfers_.end()) found->second.failed = true;
    const vandrel::ResultCode code = codeOfNetError(shown.result.integer());
    const std::string name = resultName(code);
    const std::string description = resultDescription(code);
    std::string line = "transfer " + std::to_string(transfer.id);
    if (found != transfers_.end() && !found->second.url.empty()) line += " (" + found->second.url + ")";
    line += ": " + std::to_string(shown.result.integer());
    if (!name.empty()) line += " " + name;
    if (!description.empty()) line += ": " + description;
    // The usual cause is a server whose certificate comes from an authority
    // of its own, which the system does not know.
    if (code == vandrel::host::kNetTlsFailed)
        line += " (to trust a private authority: --cacert FILE, --capath DIR or SSL_CERT_FILE)";
    console_.errorLine(line);
    // Reached once per reported failure: the early return for reported transfers keeps a second
    // wait from counting the same one again.
    ++failedTransfers_;
    return true;
}

// Wall time, with the idle ticks of the main loop going on.
bool Evaluator::sleep(const Statement& statement, RunError* error) {
    // The end is fixed once, so the time spent in idle ticks counts as part of the sleep instead
    // of lengthening it.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(statement.value.integer);
    while (Clock::now() < end) {
        if (stopped(statement.at, error)) return false;
        session_.idle();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // Waits at most 5 ms at a time, so that ticks and stop checks go on. With 12 ms left it
        // waits 5, with 3 left it waits 3, and if the tick ran past the end the negative rest
        // becomes 0.
        session_.waitForActivity(static_cast<int>(std::max<long long>(0, std::min<long long>(5, left))));
    }
    return true;
}

// The ticks follow each other without a wait between them. A count of 0 runs none and succeeds,
// without checking for a stop.
bool Evaluator::idleTicks(const Statement& statement, RunError* error) {
    for (int32_t i = 0; i < statement.value.integer; ++i) {
        if (stopped(statement.at, error)) return false;
        session_.idle();
    }
    return true;
}

void Evaluator::help(const Statement& statement) {
    // An empty name asks for the general help, any other for the lines about that name.
    for (const std::string& line : statement.name.empty() ? helpLines() : helpLinesFor(statement.name))
        console_.line(line);
}

// Through the module's netAbort, unless the module says it is done: false
// then, or when the module names no such functions.
bool Evaluator::abortTransfer(int32_t id) {
    const std::optional<uint32_t> netDone = session_.selectorOf("netDone");
    const std::optional<uint32_t> netAbort = session_.selectorOf("netAbort");
    if (!netDone || !netAbort) return false;
    // Asked first so that a finished transfer is neither aborted nor counted. If netDone itself
    // fails, the abort is still tried.
    const CallResult done = session_.quietCall(*netDone, {id});
    if (done.code == vandrel::kOk && done.result.isInteger() && done.result.integer() == 1) return false;
    session_.call("netAbort", *netAbort, {id});
    // True says that the abort was requested; the result of netAbort is not looked at.
    return true;
}

int Evaluator::abortTransfersInFlight() {
    int aborted = 0;
    for (auto& [id, transfer] : transfers_) {
        // done covers transfers that a wait saw end or that were aborted before. One that ended
        // with no wait is still marked as running here, and abortTransfer finds out through
        // netDone.
        if (transfer.done || !abortTransfer(id)) continue;
        // Marked so that a second call does not abort or count this transfer again.
        transfer.done = true;
        ++aborted;
    }
    return aborted;
}

int Evaluator::abortWaited(const std::vector<Waited>& waited) {
    int aborted = 0;
    for (const Waited& transfer : waited) {
        if (transfer.done || !abortTransfer(transfer.id)) continue;
        // Marks the shared entry, so that a later abortTransfersInFlight passes over it. An ID
        // without an entry is aborted and counted all the same.
        if (const auto found = transfers_.find(transfer.id); found != transfers_.end())
            found->second.done = true;
        ++aborted;
    }
    return aborted;
}

}  // namespace vandrel_run
