/*
 * Runs one module inside a simulated host and prints what the host recorded. open() builds the
 * network, host settings, module registration and scripting object in that order, and must succeed
 * before anything is called. Calls and idle ticks then go to the module, and report() drains the
 * probe log, message window, browser records and movie reports, so each item is shown once.
 * finish() destroys the scripting object before taking the audit. State changes of transfers
 * arrive through a C function that has no session argument, so they reach the probe by way of a
 * file-level pointer.
 */
#include "session.h"

#include <cstdlib>

#include "literal.h"
#include "result_names.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel_run {

// The module asks the running program for hostStreamCheck by name. A
// reference from a symbol of external linkage keeps the host's definition
// in the program, which exports it.
extern const vandrel::HostStreamCheckFn keptHostStreamCheck;
const vandrel::HostStreamCheckFn keptHostStreamCheck = &hostStreamCheck;

namespace {

using namespace vandrel::host;

// The probe that --trace reads, while a session traces.
Probe* gStateTraceProbe = nullptr;

const char* stateName(int32_t state) {
    switch (state) {
        case vandrel::kRecordInProgress:
            return "in progress";
        case vandrel::kRecordDone:
            return "done";
        case vandrel::kRecordFree:
            return "free";
        default:
            return "?";
    }
}

// Kinds with a script function behind them are shown under that function's name; an unknown value
// still yields a usable word for the trace.
const char* kindName(int32_t kind) {
    switch (kind) {
        case vandrel::kRecordKindNone:
            return "free record";
        case vandrel::kRecordKindText:
            return "getNetText";
        case vandrel::kRecordKindPost:
            return "postNetText";
        case vandrel::kRecordKindPreload:
            return "preloadNetThing";
        case vandrel::kRecordKindMovie:
            return "gotoNetMovie";
        case vandrel::kRecordKindDownload:
            return "downloadNetThing";
        case vandrel::kRecordKindAnnounced:
            return "host stream";
        default:
            return "record";
    }
}

}  // namespace

// Only stores its arguments; the steps that can fail are in open(). The console is held by
// reference and must outlive the session.
Session::Session(SessionOptions options, Console& console)
    : options_(std::move(options)), console_(console) {}

// The global pointer is cleared first, because the probe it names belongs to the host that
// network_ owns, and only if it is still this session's probe. The script, resolver and browser
// recorder then go before the network they were built on. network_ is null when open() failed
// early.
Session::~Session() {
    if (network_ && gStateTraceProbe == &network_->host().probe()) gStateTraceProbe = nullptr;
    script_.reset();
    resolver_.reset();
    browser_.reset();
    network_.reset();
}

bool Session::open(std::string* error) {
    // The module asks the platform once, at its first conversion, and reads
    // the code set from here on a system without a Shift-JIS locale.
    if (options_.sjisSystem) setenv("VANDREL_CODESET", "SHIFT_JIS", 1);
    if (!library_.load(options_.modulePath)) {
        *error = library_.error();
        return false;
    }
    NetworkOptions networkOptions;
    networkOptions.host.probe = options_.trace;
    networkOptions.configFolder = options_.configFolder;
    networkOptions.cacheFolder = options_.cacheFolder;
    networkOptions.savePreferences = options_.savePreferences;
    networkOptions.caFile = options_.caFile;
    networkOptions.caPath = options_.caPath;
    network_ = openNetwork(networkOptions, error);
    if (!network_) return false;
    browser_ = std::make_unique<BrowserRecorder>(network_->preferences().browser());
    resolver_ = std::make_unique<UrlResolverService>(network_->host(), options_.movieLocation);
    // Settings are in place before the module is attached, so registration already runs under the
    // chosen run mode, folder and external parameters.
    applyOptions();
    module_ = &network_->host().attachModule(library_.exports());
    if (const vandrel::ResultCode code = module_->registerModule(); code != vandrel::kOk) {
        *error = "registering the module failed: " + describeResult(code);
        return false;
    }
    // Positions in this copy are the selectors that selectorOf() hands out, so its order must stay
    // as the module gave it.
    functions_ = module_->messageTable();
    if (functions_.empty()) {
        *error = "the module stored no message table";
        return false;
    }
    vandrel::ResultCode code = vandrel::kOk;
    script_ = module_->createScriptObject(&code);
    // Reported before the null check, so that what the module printed while making the object is
    // shown even when that failed.
    report();
    if (!script_) {
        *error = "making a scripting object failed: " + describeResult(code);
        return false;
    }
    return true;
}

void Session::applyOptions() {
    Host& host = network_->host();
    NetPreferencesService& preferences = network_->preferences();
    preferences.setInBrowser(options_.inBrowser);
    // A stand-alone player has no browser around it to talk to.
    preferences.setBrowserHostAvailable(options_.inBrowser);
    setRunMode(host, options_.author ? RunMode::Author : RunMode::Player);
    if (!options_.scratchFolder.empty()) host.appInfo().set(vandrel::kAppInfoFolder, options_.scratchFolder);
    host.scripts().setExternalParams(options_.externals);
    if (options_.trace) {
        host.probe().enable(true);
        // One pointer serves the whole process: if two sessions trace, the one opened last
        // receives the state notes.
        gStateTraceProbe = &host.probe();
    }
}

// The selector is the index in the table: with "a", "b", "b" stored, "b" gives 1, the first match.
// Names are compared exactly, including case.
std::optional<uint32_t> Session::selectorOf(std::string_view function) const {
    for (size_t i = 0; i < functions_.size(); ++i)
        if (functions_[i] == function) return static_cast<uint32_t>(i);
    return std::nullopt;
}

CallResult Session::call(const std::string& function, uint32_t selector, const DatumList& arguments) {
    if (!options_.trace) {
        CallResult result = script_->call(selector, arguments);
        report();
        return result;
    }
    // Flushes host calls logged since the last report, which would otherwise appear indented under
    // this call as if it had made them.
    reportTrace();
    std::string shown;
    for (const Datum& argument : arguments) shown += (shown.empty() ? "" : ", ") + literalOf(argument);
    console_.traceLine("trace: " + function + "(" + shown + ")");
    CallResult result = script_->call(selector, arguments);
    // The indent also tells reportTrace() to drop the probe's own entry for this call. The log is
    // drained before the result line, so the order reads call, host calls, result.
    reportTrace("  ");
    if (result.code != vandrel::kOk)
        console_.traceLine("trace:   failed with " + describeResult(result.code));
    else if (result.resultWritten) console_.traceLine("trace:   = " + literalOf(result.result));
    else console_.traceLine("trace:   = (no result)");
    report();
    return result;
}

void Session::traceNote(const std::string& text) {
    if (options_.trace) console_.traceLine("trace: note: " + text);
}

// Switches the probe off for the call and then back to its earlier setting, not simply on. Nothing
// is reported here, so message window text or browser records the call causes come out with the
// next report().
CallResult Session::quietCall(uint32_t selector, const DatumList& arguments) {
    Probe& probe = network_->host().probe();
    const bool logging = probe.enabled();
    probe.enable(false);
    CallResult result = script_->call(selector, arguments);
    probe.enable(logging);
    return result;
}

void Session::idle() {
    network_->idle();
    report();
}

// Destroying the object comes before the audit, so what it releases is already gone when the host
// is checked. The final flush prints a last message line that had no newline.
AuditReport Session::finish() {
    if (script_) {
        script_.reset();
        report();
    }
    reportMessageWindow(true);
    return network_ ? network_->host().audit() : AuditReport{};
}

// Needs network_ and browser_, so it may run only once open() has created both. The trace comes
// first, putting host calls ahead of the output they led to.
void Session::report() {
    reportTrace();
    reportMessageWindow(false);
    reportBrowser();
    for (const std::string& line : network_->takeMovieReports()) console_.line("movie: " + line);
}

namespace {

// "HostValues.valueFromText" of "HostValues.valueFromText(\"a\")".
std::string operationOf(const std::string& line) { return line.substr(0, line.find('(')); }

// Bounds the search at each log position; a cycle of more operations than this is not recognized
// as one.
constexpr size_t kLongestFoldedRun = 16;

// How often the run of `period` operations at `at` repeats right after
// itself, counting the first: 1 when it does not.
size_t repeats(const std::vector<std::string>& log, size_t at, size_t period) {
    // Only operation names are compared, so calls with different arguments still count as repeats,
    // and only whole rounds count. For operations A B A B A with period 2 the result is 2, and the
    // last A is left over.
    size_t count = 1;
    for (size_t next = at + period; next + period <= log.size(); next += period, ++count)
        for (size_t i = 0; i < period; ++i)
            if (operationOf(log[next + i]) != operationOf(log[at + i])) return count;
    return count;
}

// The run at `at` that, repeated, covers the most lines: its length and
// how often it comes; {1, 1} when nothing repeats.
std::pair<size_t, size_t> longestRepeat(const std::vector<std::string>& log, size_t at) {
    // The strict comparison below lets the shorter period win a tie: for A A A A, period 1 covers
    // four lines with count 4, and period 2 with count 2 covers no more, so {1, 4} stays.
    std::pair<size_t, size_t> best{1, 1};
    for (size_t period = 1; period <= kLongestFoldedRun && at + 2 * period <= log.size(); ++period) {
        const size_t count = repeats(log, at, period);
        if (count > 1 && period * count > best.first * best.second) best = {period, count};
    }
    return best;
}

// The probe's own line for the call; the trace has named it already.
bool isCallEntry(const std::string& line) { return line.rfind("Call(", 0) == 0; }

}  // namespace

void Session::reportTrace(const char* indent) {
    if (!options_.trace) return;
    Probe& probe = network_->host().probe();
    // Copied because the probe's log is cleared on the next line.
    std::vector<std::string> log = probe.log();
    probe.clearLog();
    if (indent[0] != '\0' && !log.empty() && isCallEntry(log.front())) log.erase(log.begin());
    const std::string prefix = std::string("trace: ") + indent;
    for (size_t i = 0; i < log.size();) {
        const auto [period, count] =
            options_.compactTrace ? longestRepeat(log, i) : std::pair<size_t, size_t>{1, 1};
        // Only the first round is printed in full; the arguments of folded rounds are not shown.
        // With period 2 and count 3, two lines are followed by "... and the 2 calls above 2 more
        // times", and i moves on by 6.
        for (size_t j = 0; j < period; ++j) console_.traceLine(prefix + log[i + j]);
        if (count > 1 && period == 1)
            console_.traceLine(prefix + "... and " + std::to_string(count - 1) + " more " +
                               operationOf(log[i]));
        else if (count > 1)
            console_.traceLine(prefix + "... and the " + std::to_string(period) + " calls above " +
                               std::to_string(count - 1) + " more time" + (count == 2 ? "" : "s"));
        i += period * count;
    }
}

// The module prints a line in pieces; each whole line is shown once complete.
void Session::reportMessageWindow(bool flushPartial) {
    // messageLine_ carries an unfinished line from one report to the next. The pieces "ab" and
    // "c\nd" print "abc" and leave "d" waiting for its newline or for the flush.
    ValueStore& values = network_->host().values();
    for (const std::string& piece : values.printed()) messageLine_ += piece;
    values.clearPrinted();
    size_t end;
    while ((end = messageLine_.find('\n')) != std::string::npos) {
        console_.line("message window: " + messageLine_.substr(0, end));
        messageLine_.erase(0, end + 1);
    }
    if (flushPartial && !messageLine_.empty()) {
        console_.line("message window: " + messageLine_);
        messageLine_.clear();
    }
}

// Records are grouped by kind, so pages, status texts and events are not in the order they
// happened relative to one another. Clearing them at the end keeps the next report from repeating
// them.
void Session::reportBrowser() {
    BrowserRecorder& browser = *browser_;
    for (const auto& page : browser.openedPages())
        console_.line("browser: openPage " + literalOf(Datum(page.url)) + " in " +
                      literalOf(Datum(page.target)));
    for (const std::string& text : browser.statusTexts())
        console_.line("browser: status " + literalOf(Datum(text)));
    for (const std::string& text : browser.externalEvents())
        console_.line("browser: externalEvent " + literalOf(Datum(text)));
    browser.clearRecords();
}

}  // namespace vandrel_run

// The module tells of each change of a transfer record's state; in the trace
// it stands between the host calls it happened among.
extern "C" void VANDREL_CALL vandrelTraceRecordState(const void*, int32_t netId, int32_t kind, int32_t from,
                                                     int32_t to) {
    // Without a tracing session the change is dropped. Otherwise the note joins the probe's log,
    // for example "state: transfer 3 (getNetText) in progress -> done", and is printed when
    // reportTrace() next drains it.
    if (vandrel_run::gStateTraceProbe == nullptr) return;
    vandrel_run::gStateTraceProbe->note("state: transfer " + std::to_string(netId) + " (" +
                                        vandrel_run::kindName(kind) + ") " + vandrel_run::stateName(from) +
                                        " -> " + vandrel_run::stateName(to));
}
