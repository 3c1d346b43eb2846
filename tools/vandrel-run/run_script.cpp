#include "run_script.h"

#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console.h"
#include "evaluator.h"
#include "module_path.h"
#include "script_source.h"
#include "session.h"
#include "syntax.h"

namespace vandrel_run {
namespace {

// "run: 2.31 s, peak resident memory 21.4 MB"
std::string statistics(std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    char line[96];
    std::snprintf(line, sizeof line, "run: %.2f s, peak resident memory %.1f MB", seconds,
                  static_cast<double>(usage.ru_maxrss) / 1024.0);  // kilobytes on Linux
    return line;
}

struct ParsedLine {
    const SourceLine* source;
    Statement statement;
};

// "tour.vrun:3:14: unknown function getNetTxt", then the line and a caret.
void reportAt(const std::string& where, const SourceLine& line, int column, const std::string& message) {
    std::fprintf(stderr, "%s:%d:%d: %s\n", where.c_str(), line.number, column, message.c_str());
    std::fprintf(stderr, "  %s\n  %*s^\n", line.text.c_str(), column - 1, "");
}

std::string hint(const Session& session, const std::string& name) {
    for (const std::string& function : session.functions())
        if (strcasecmp(function.c_str(), name.c_str()) == 0) return " (did you mean " + function + "?)";
    return {};
}

class ScriptRun {
public:
    explicit ScriptRun(const Options& options) : options_(options), console_(stdout) {}
    ~ScriptRun() {
        if (ownScratch_) removeFolder(scratch_);
    }

    int run(const ScriptSource& source, bool interactive) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<ParsedLine> parsed;
        if (!interactive && !parseAll(source, &parsed)) return 1;
        if (!openSession(source)) return 1;
        int status = interactive ? prompt() : runAll(source.where, parsed);
        const vandrel::host::AuditReport audit = session_->finish();
        if (options_.audit) {
            console_.line("host audit: " + audit.report());
            if (!audit.clean() && status == 0) status = 1;
        }
        if (options_.stats) console_.line(statistics(start));
        return status;
    }

private:
    bool parseAll(const ScriptSource& source, std::vector<ParsedLine>* parsed) {
        for (const SourceLine& line : source.lines) {
            ParsedLine entry{&line, {}};
            SyntaxError error;
            if (!parseLine(line.text, line.number, &entry.statement, &error)) {
                reportAt(source.where, line, error.at.column, "syntax error: " + error.message);
                return false;
            }
            parsed->push_back(std::move(entry));
        }
        return true;
    }

    bool openSession(const ScriptSource& source) {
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
        session.externals = options_.externals;
        session.scratchFolder = scratch_;
        session.configFolder = options_.configFolder;
        session.cacheFolder = options_.cacheFolder;
        session.savePreferences = options_.savePreferences;
        const std::string folder = source.folder == "/" ? "/" : source.folder + "/";
        // As a file URL, so a page beside the script resolves to a file URL
        // a browser opens, with its path separators kept.
        const std::string here = options_.location.empty() ? fileUrlOf(folder) : options_.location;
        session.movieLocation = here;
        session_ = std::make_unique<Session>(std::move(session), console_);
        if (!session_->open(&error)) return fail(error);
        evaluator_ = std::make_unique<Evaluator>(*session_, console_, options_.waitSeconds);
        evaluator_->keep("here", vandrel::host::Datum(here));
        evaluator_->keep("scratch", vandrel::host::Datum(scratch_ + "/"));
        evaluator_->keep("scratchUrl", vandrel::host::Datum(fileUrlOf(scratch_ + "/")));
        return true;
    }

    // Every function is checked before the first statement runs, so a
    // misspelt name stops the script before it has done anything.
    int runAll(const std::string& where, const std::vector<ParsedLine>& parsed) {
        for (const ParsedLine& line : parsed) {
            if (const Expression* call = evaluator_->unknownCall(line.statement)) {
                reportAt(where, *line.source, call->at.column,
                         "unknown function " + call->text + hint(*session_, call->text));
                return 1;
            }
        }
        for (const ParsedLine& line : parsed) {
            RunError error;
            if (!evaluator_->run(line.statement, &error)) {
                reportAt(where, *line.source, error.at.column, error.message);
                return 1;
            }
        }
        return 0;
    }

    // At the prompt a mistake is reported and the session goes on.
    int prompt() {
        evaluator_->setEchoCalls(true);
        std::fprintf(stdout, "vandrel-run: %zu functions; statements as in --help, end with Ctrl-D\n",
                     session_->functions().size());
        char buffer[8192];
        for (int number = 1;; ++number) {
            std::fputs("vandrel> ", stdout);
            std::fflush(stdout);
            if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) break;
            SourceLine line{number, buffer};
            if (!line.text.empty() && line.text.back() == '\n') line.text.pop_back();
            Statement statement;
            SyntaxError syntax;
            if (!parseLine(line.text, number, &statement, &syntax)) {
                reportAt("line", line, syntax.at.column, "syntax error: " + syntax.message);
                continue;
            }
            if (const Expression* call = evaluator_->unknownCall(statement)) {
                reportAt("line", line, call->at.column,
                         "unknown function " + call->text + hint(*session_, call->text));
                continue;
            }
            RunError error;
            if (!evaluator_->run(statement, &error)) reportAt("line", line, error.at.column, error.message);
        }
        std::fputc('\n', stdout);
        return 0;
    }

    bool fail(const std::string& message) {
        std::fprintf(stderr, "vandrel-run: %s\n", message.c_str());
        return false;
    }

    const Options& options_;
    Console console_;
    std::string scratch_;
    bool ownScratch_ = false;
    std::unique_ptr<Session> session_;
    std::unique_ptr<Evaluator> evaluator_;
};

}  // namespace

int runScript(Options options) {
    ScriptSource source;
    bool interactive = false;
    std::string error;
    if (!options.scriptPath.empty() && options.scriptPath != "-") {
        if (!readScriptFile(options.scriptPath, &source, &error)) {
            std::fprintf(stderr, "vandrel-run: %s\n", error.c_str());
            return 1;
        }
        parseOptionWords(embeddedOptions(source), &options);
        if (!options.error.empty()) {
            std::fprintf(stderr, "vandrel-run: %s: %s\n", options.scriptPath.c_str(), options.error.c_str());
            return 2;
        }
    } else if (!options.lines.empty()) {
        source = linesSource(options.lines);
    } else if (options.scriptPath.empty() && isatty(STDIN_FILENO)) {
        interactive = true;
        source = linesSource({});
    } else {
        source = streamSource(stdin);
    }
    ScriptRun run(options);
    return run.run(source, interactive);
}

}  // namespace vandrel_run
