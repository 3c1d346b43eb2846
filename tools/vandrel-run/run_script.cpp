#include "run_script.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "evaluator.h"
#include "help.h"
#include "line_reader.h"
#include "module_path.h"
#include "script_source.h"
#include "session.h"
#include "syntax.h"

namespace vandrel_run {
namespace {

// "run: 2.31 s, peak resident memory 21.4 MB"
std::string statistics(std::chrono::steady_clock::time_point start) {
    // The clock starts at the top of ScriptRun::run and is read after the session has finished, so
    // opening and closing the session count too.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    char line[96];
    std::snprintf(line, sizeof line, "run: %.2f s, peak resident memory %.1f MB", seconds,
                  static_cast<double>(usage.ru_maxrss) / 1024.0);  // kilobytes on Linux
    return line;
}

// A statement with the line it came from. The pointer leads into ScriptSource::lines, so the
// source must outlive the parsed lines and its vector must not change meanwhile.
struct ParsedLine {
    const SourceLine* source;
    Statement statement;
};

// At most this many mistakes of a script are listed; the rest are counted.
constexpr size_t kMistakesShown = 10;

// A mistake found before anything runs, either a syntax error or an unknown function. Like
// ParsedLine it borrows its line from the source.
struct Mistake {
    const SourceLine* line;
    int column;
    std::string message;
};

// "tour.vrun:3:14: unknown function getNetTxt", then the line and a caret.
// The line's control bytes are shown escaped, the caret under the same byte.
void reportAt(const std::string& where, const SourceLine& line, int column, const std::string& message) {
    const size_t bytesBefore = std::min(line.text.size(), static_cast<size_t>(std::max(0, column - 1)));
    const std::string before = escapedControls(line.text.substr(0, bytesBefore));
    std::fprintf(stderr, "%s:%d:%d: %s\n", escapedControls(where).c_str(), line.number, column,
                 escapedControls(message).c_str());
    std::fprintf(stderr, "  %s\n  %*s^\n", escapedControls(line.text).c_str(),
                 static_cast<int>(before.size()), "");
}

// The signal that interrupted the run, 0 while none has. The first one asks
// the run to stop cleanly; a second one ends the process at once.
volatile std::sig_atomic_t interruptSignal = 0;
// At the prompt Ctrl-C cancels the line or the statement instead, as
// often as it is pressed: the session goes on.
volatile std::sig_atomic_t ctrlCCancels = 0;
volatile std::sig_atomic_t cancelAsked = 0;

extern "C" void onInterrupt(int signal) {
    if (signal == SIGINT && ctrlCCancels != 0) {
        cancelAsked = 1;
        return;
    }
    // Once a pipe's reader has gone, every later write to it raises SIGPIPE
    // again; that is not a second interrupt.
    if (signal == SIGPIPE && interruptSignal != 0) return;
    if (interruptSignal != 0) {
        static const char wipe[] = "\r\x1b[K";
        if (isatty(STDERR_FILENO)) (void)!write(STDERR_FILENO, wipe, sizeof wipe - 1);
        _exit(128 + signal);
    }
    interruptSignal = signal;
}

// Every signal that would end the tool ends it cleanly: transfers aborted,
// spool files and the scratch folder removed. Without SA_RESTART, so that
// a read at the prompt returns.
void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

// A folder option names a folder that is there (--scratch), or that the
// host may make (--config, --cache: anything but a file).
bool checkFolderOption(const char* option, const std::string& path, bool mustExist, std::string* error) {
    // An empty path means the option was not given.
    if (path.empty()) return true;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // Only a missing path is excused. Other failures, such as a file in the middle of the path
        // (ENOTDIR), are still reported.
        if (!mustExist && errno == ENOENT) return true;
        *error = std::string(option) + " " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = std::string(option) + " " + path + ": not a folder";
        return false;
    }
    // Making entries in a folder needs both write and search permission.
    if (mustExist && access(path.c_str(), W_OK | X_OK) != 0) {
        *error = std::string(option) + " " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// --cacert names a file and --capath a folder, both readable: a slip is
// better found now than as a TLS failure of every transfer.
bool checkAuthorityOption(const char* option, const std::string& path, bool folder, std::string* error) {
    if (path.empty()) return true;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && folder != S_ISDIR(info.st_mode)) {
        *error = std::string(option) + " " + path + (folder ? ": not a folder" : ": a folder, not a file");
        return false;
    }
    if (access(path.c_str(), folder ? R_OK | X_OK : R_OK) != 0) {
        *error = std::string(option) + " " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

class ScriptRun {
public:
    explicit ScriptRun(const Options& options) : options_(options), console_(stdout, stderr) {}
    ~ScriptRun() {
        // A folder named by --scratch belongs to the user and stays; only one made by openSession
        // is removed.
        if (ownScratch_) removeFolder(scratch_);
        if (traceFile_ != nullptr) std::fclose(traceFile_);
    }

    int run(const ScriptSource& source, bool interactive) {
        const auto start = std::chrono::steady_clock::now();
        if (!options_.traceFile.empty()) {
            traceFile_ = std::fopen(options_.traceFile.c_str(), "we");
            if (traceFile_ == nullptr) {
                std::fprintf(stderr, "vandrel-run: --trace=%s: %s\n", options_.traceFile.c_str(),
                             std::strerror(errno));
                return kExitCommandLine;
            }
            console_.setTraceFile(traceFile_, "--trace=" + options_.traceFile);
        } else if (options_.progressAndTraceOnOutput) {
            console_.setTraceFile(stdout);
        }
        if (options_.progressAndTraceOnOutput) {
            console_.setProgressStream(stdout);
            console_.setKeepsLastProgress(true);
        }
        std::vector<ParsedLine> parsed;
        std::vector<Mistake> mistakes;
        if (!interactive) parseAll(source, &parsed, &mistakes);
        if (!openSession(source, start)) {
            reportMistakes(source.where, mistakes);
            return kExitMistake;
        }
        int status = kExitOk;
        if (interactive) {
            status = prompt();
        } else {
            evaluator_->setSourceName(source.where);
            findUnknownCalls(parsed, &mistakes);
            findNamesNotYetKept(parsed, &mistakes);
            status = mistakes.empty() ? runAll(source.where, parsed) : reportMistakes(source.where, mistakes);
        }
        if (status == kExitOk && options_.failOnTransferError && evaluator_->failedTransfers() > 0)
            status = kExitTransferFailed;
        const vandrel::host::AuditReport audit = session_->finish();
        if (options_.audit) {
            console_.line("host audit: " + audit.report());
            if (!audit.clean() && status == kExitOk) status = kExitMistake;
        }
        if (options_.stats) console_.line(statistics(start));
        if (status == kExitOk && console_.lostOutput()) status = kExitOutputLost;
        if (!session_->savePreferences() && status == kExitOk) status = kExitPreferencesNotSaved;
        return status;
    }

private:
    void parseAll(const ScriptSource& source, std::vector<ParsedLine>* parsed,
                  std::vector<Mistake>* mistakes) {
        for (const SourceLine& line : source.lines) {
            ParsedLine entry{&line, {}};
            SyntaxError error;
            // A line that does not parse is left out of parsed, so findUnknownCalls never sees it
            // and one line gives at most one mistake.
            if (!parseLine(line.text, line.number, &entry.statement, &error)) {
                mistakes->push_back({&line, error.at.column, "syntax error: " + error.message});
                continue;
            }
            parsed->push_back(std::move(entry));
        }
    }

    // Every function is checked before the first statement runs, so a
    // misspelt name stops the script before it has done anything.
    void findUnknownCalls(const std::vector<ParsedLine>& parsed, std::vector<Mistake>* mistakes) {
        for (const ParsedLine& line : parsed)
            if (const Expression* call = evaluator_->unknownCall(line.statement))
                mistakes->push_back({line.source, call->at.column, evaluator_->unknownCallMessage(*call)});
    }

    // A script runs from its first line to its last, so a name read before
    // any line could have kept it is a mistake found before anything runs.
    void findNamesNotYetKept(const std::vector<ParsedLine>& parsed, std::vector<Mistake>* mistakes) {
        std::vector<std::string> kept = evaluator_->keptNames();
        for (const ParsedLine& line : parsed) {
            for (const Expression* name : namesReadIn(line.statement))
                if (std::find(kept.begin(), kept.end(), name->text) == kept.end())
                    mistakes->push_back({line.source, name->at.column, unkeptNameMessage(name->text, kept)});
            if (line.statement.kind == Statement::Kind::Assign) kept.push_back(line.statement.name);
        }
    }

    int reportMistakes(const std::string& where, std::vector<Mistake>& mistakes) {
        if (mistakes.empty()) return kExitMistake;
        std::stable_sort(mistakes.begin(), mistakes.end(),
                         [](const Mistake& a, const Mistake& b) { return a.line->number < b.line->number; });
        for (size_t i = 0; i < mistakes.size() && i < kMistakesShown; ++i)
            reportAt(where, *mistakes[i].line, mistakes[i].column, mistakes[i].message);
        if (mistakes.size() > kMistakesShown)
            std::fprintf(stderr, "%s: %zu more mistakes not shown\n", escapedControls(where).c_str(),
                         mistakes.size() - kMistakesShown);
        std::fprintf(stderr, "%s: %zu mistake%s; nothing ran\n", escapedControls(where).c_str(),
                     mistakes.size(), mistakes.size() == 1 ? "" : "s");
        return kExitMistake;
    }

    bool openSession(const ScriptSource& source, std::chrono::steady_clock::time_point start) {
        std::string error;
        scratch_ = options_.scratch;
        if (scratch_.empty()) {
            scratch_ = makeScratchFolder(&error);
            if (scratch_.empty()) return fail(error);
            ownScratch_ = true;
        }
        SessionOptions session;
        session.modulePath = options_.modulePath.empty() ? defaultModulePath() : options_.modulePath;
        session.sjisSystem = options_.sjisSystem;
        session.inBrowser = options_.inBrowser;
        session.author = options_.author;
        session.trace = options_.trace;
        session.compactTrace = options_.compactTrace;
        session.externals = options_.externals;
        session.scratchFolder = scratch_;
        session.configFolder = options_.configFolder;
        session.cacheFolder = options_.cacheFolder;
        session.savePreferences = options_.savePreferences;
        session.caFile = options_.caFile;
        session.caPath = options_.caPath;
        const std::string folder = source.folder == "/" ? "/" : source.folder + "/";
        // As a file URL, so a page beside the script resolves to a file URL
        // a browser opens, with its path separators kept.
        const std::string here = options_.location.empty() ? fileUrlOf(folder) : options_.location;
        session.movieLocation = here;
        session_ = std::make_unique<Session>(std::move(session), console_);
        if (!session_->open(&error)) return fail(error);
        EvaluatorLimits limits;
        limits.stallSeconds = options_.stallSeconds;
        if (options_.maxSeconds > 0) {
            limits.maxSeconds = options_.maxSeconds;
            limits.deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(options_.maxSeconds));
        }
        evaluator_ = std::make_unique<Evaluator>(*session_, console_, limits);
        evaluator_->setInterruptCheck([] { return interruptSignal != 0; });
        evaluator_->keep("here", vandrel::host::Datum(here));
        evaluator_->keep("scratch", vandrel::host::Datum(scratch_ + "/"));
        evaluator_->keep("scratchUrl", vandrel::host::Datum(fileUrlOf(scratch_ + "/")));
        return true;
    }

    // Runs the statements in order and ends at the first one that does not let the script go on.
    int runAll(const std::string& where, const std::vector<ParsedLine>& parsed) {
        for (const ParsedLine& line : parsed) {
            RunError error;
            if (evaluator_->run(line.statement, &error)) continue;
            // run returns false for quit too, so this is tested before anything is reported as an
            // error.
            if (error.stop == Stop::Quit) return kExitOk;
            if (error.stop == Stop::Interrupted) return interrupted();
            reportAt(where, *line.source, error.at.column, error.message);
            // Quit and Interrupted are dealt with above, so whatever is not a mistake here counts
            // as a timeout.
            return error.stop == Stop::Mistake ? kExitMistake : kExitTimeout;
        }
        return kExitOk;
    }

    // The transfers in flight are aborted through the module, which gives
    // back their streams: the host removes their spool files.
    int interrupted() {
        console_.endProgress();
        const int aborted = evaluator_->abortTransfersInFlight();
        console_.errorLine("vandrel-run: interrupted; " + std::to_string(aborted) + " transfer" +
                           (aborted == 1 ? "" : "s") + " aborted");
        // 130 after SIGINT, 143 after SIGTERM. Being nonzero, it is not replaced by the later
        // checks in run.
        return 128 + interruptSignal;
    }

    // At the prompt a mistake is reported and the session goes on; Ctrl-C
    // drops the line being typed or stops the statement that runs.
    int prompt() {
        evaluator_->setEchoCalls(true);
        evaluator_->setOneLineEnd(true);
        ctrlCCancels = 1;
        evaluator_->setCancelCheck([] { return cancelAsked != 0; });
        console_.line("vandrel-run: " + std::to_string(session_->functions().size()) +
                      " functions; help lists them" + (LineReader::editing() ? ", Tab completes" : "") +
                      ", quit or Ctrl-D ends");
        LineReader reader(
            "vandrel> ", [this] { return completions(); },
            [] { return interruptSignal != 0 || cancelAsked != 0; });
        std::string text;
        for (int number = 1;; ++number) {
            cancelAsked = 0;
            if (!reader.read(&text)) {
                if (interruptSignal != 0 || cancelAsked == 0) break;
                console_.line("");  // the dropped line stays on the screen above the next prompt
                continue;
            }
            SourceLine line{number, text};
            Statement statement;
            SyntaxError syntax;
            if (!parseLine(line.text, number, &statement, &syntax)) {
                reportAt("line", line, syntax.at.column, "syntax error: " + syntax.message);
                continue;
            }
            if (const Expression* call = evaluator_->unknownCall(statement)) {
                reportAt("line", line, call->at.column, evaluator_->unknownCallMessage(*call));
                continue;
            }
            RunError error;
            if (evaluator_->run(statement, &error)) continue;
            if (error.stop == Stop::Quit) return kExitOk;
            if (error.stop == Stop::Interrupted) return interrupted();
            if (error.stop == Stop::Cancelled) {
                console_.errorLine("vandrel-run: " + error.message);
                continue;
            }
            reportAt("line", line, error.at.column, error.message);
            if (error.stop == Stop::OutOfTime) return kExitTimeout;
        }
        if (interruptSignal != 0) return interrupted();
        std::fputc('\n', stdout);
        return kExitOk;
    }

    std::vector<std::string> completions() const {
        std::vector<std::string> names = session_->functions();
        for (const FunctionHelp& function : toolFunctionHelp()) names.push_back(function.name);
        for (const std::string& word : statementWords()) names.push_back(word);
        for (const std::string& name : evaluator_->keptNames()) names.push_back(name);
        return names;
    }

    // Always returns false, so openSession can report and leave in one statement.
    bool fail(const std::string& message) {
        std::fprintf(stderr, "vandrel-run: %s\n", message.c_str());
        return false;
    }

    // A reference, so the Options object must outlive the run; runScript keeps both as locals,
    // with the options first.
    const Options& options_;
    Console console_;
    std::FILE* traceFile_ = nullptr;
    std::string scratch_;
    bool ownScratch_ = false;
    std::unique_ptr<Session> session_;
    // Built from *session_ and declared after it, so it is destroyed first and never outlives the
    // session it refers to.
    std::unique_ptr<Evaluator> evaluator_;
};

}  // namespace

void interruptRun() { interruptSignal = SIGINT; }

int runScript(Options options) {
    std::string error;
    if (!checkFolderOption("--scratch", options.scratch, true, &error) ||
        !checkFolderOption("--config", options.configFolder, false, &error) ||
        !checkFolderOption("--cache", options.cacheFolder, false, &error)) {
        std::fprintf(stderr, "vandrel-run: %s\n", error.c_str());
        return kExitCommandLine;
    }
    ScriptSource source;
    bool interactive = false;
    if (!options.scriptPath.empty() && options.scriptPath != "-") {
        if (!readScriptFile(options.scriptPath, &source, &error)) {
            std::fprintf(stderr, "vandrel-run: %s\n", error.c_str());
            return kExitMistake;
        }
        parseOptionWords(embeddedOptions(source), &options);
        if (!options.error.empty()) {
            std::fprintf(stderr, "vandrel-run: %s: %s\n", options.scriptPath.c_str(), options.error.c_str());
            return kExitCommandLine;
        }
    } else if (!options.lines.empty()) {
        source = linesSource(options.lines);
    } else if (options.scriptPath.empty() && isatty(STDIN_FILENO)) {
        interactive = true;
        source = linesSource({});
    } else if (!readStream(stdin, &source, &error)) {
        std::fprintf(stderr, "vandrel-run: %s\n", error.c_str());
        return kExitMistake;
    }
    if (!checkAuthorityOption("--cacert", options.caFile, false, &error) ||
        !checkAuthorityOption("--capath", options.caPath, true, &error)) {
        std::fprintf(stderr, "vandrel-run: %s\n", error.c_str());
        return kExitCommandLine;
    }
    takeAuthoritiesFromEnvironment(&options);
    // A process that runs scripts one after another (the playground) starts
    // each uninterrupted.
    interruptSignal = 0;
    catchInterrupts();
    ScriptRun run(options);
    return run.run(source, interactive);
}

}  // namespace vandrel_run
