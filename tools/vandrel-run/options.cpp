/*
 * Turns words, from the command line or from a script's options line, into settings in an Options.
 * A Reader walks the words with a cursor, stores options as it meets them and hands back the words
 * that are not options; the two parse functions differ in what they make of those. The first
 * mistake ends the walk and is left as text in Options::error, with the settings read before it
 * still in place. Certificate authorities from the environment are filled in by a separate call,
 * which touches just the paths still empty.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

namespace vandrel_run {
namespace {

// Made for one pass over one list: the cursor is not set back, and the words are held by
// reference, so the list has to outlive the reader.
class Reader {
public:
    Reader(const std::vector<std::string>& words, Options* options) : words_(words), options_(options) {}

    void readAll(std::vector<std::string>* positional) {
        // Stopping at the first error keeps its message from being overwritten. It also makes
        // order count: "--help --bogus" still shows the help, since help was set before the error
        // and main looks at it first, while "--bogus --help" never reaches --help.
        while (at_ < words_.size() && options_->error.empty()) {
            const std::string& word = words_[at_++];
            // A lone "-" is not an option, so it can name standard input as the script. There is
            // no "--" to end the options: it goes to option() and is refused as unknown.
            if (word.size() > 1 && word[0] == '-') option(word);
            else positional->push_back(word);
        }
    }

private:
    // Takes the next word whatever it looks like: "--module --info" sets the module path to
    // "--info" and does not turn info on. When no word is left, out keeps its value and the error
    // is set.
    bool value(const std::string& option, std::string* out) {
        if (at_ == words_.size()) {
            options_->error = option + " needs a value";
            return false;
        }
        *out = words_[at_++];
        return true;
    }

    // Names are matched whole, and --trace= is the one form that carries its value in the same
    // word, so "--module=x" is unknown. A repeated option that sets a single value replaces the
    // earlier one, while -e and --external add to their lists. Where the result of value() is
    // ignored, the error it set is enough to end the walk.
    void option(const std::string& word) {
        std::string text;
        if (word == "--info") options_->info = true;
        else if (word == "--help" || word == "-h") options_->help = true;
        else if (word == "--version") options_->version = true;
        else if (word == "--fail") options_->failOnTransferError = true;
        else if (word == "--trace-compact") options_->trace = options_->compactTrace = true;
        else if (word.rfind("--trace=", 0) == 0) traceFile(word.substr(8));
        else if (word == "--sjis-system") options_->sjisSystem = true;
        else if (word == "--in-browser") options_->inBrowser = true;
        else if (word == "--author") options_->author = true;
        else if (word == "--trace") options_->trace = true;
        else if (word == "--audit") options_->audit = true;
        else if (word == "--stats") options_->stats = true;
        else if (word == "--no-save") options_->savePreferences = false;
        else if (word == "--module") value(word, &options_->modulePath);
        else if (word == "--scratch") value(word, &options_->scratch);
        else if (word == "--config") value(word, &options_->configFolder);
        else if (word == "--cache") value(word, &options_->cacheFolder);
        else if (word == "--cacert") value(word, &options_->caFile);
        else if (word == "--capath") value(word, &options_->caPath);
        else if (word == "-e") {
            // The value goes through a local text here and in the branches below, because it is
            // appended or checked before it reaches the options.
            if (value(word, &text)) options_->lines.push_back(text);
        } else if (word == "--external") {
            if (value(word, &text)) external(text);
        } else if (word == "--timeout") {
            if (value(word, &text)) seconds(word, text, &options_->stallSeconds);
        } else if (word == "--max-time") {
            if (value(word, &text)) seconds(word, text, &options_->maxSeconds);
        } else {
            options_->error = "unknown option " + word;
        }
    }

    void external(const std::string& text) {
        // The first '=' splits, so a value may hold more of them: "src=a=b" gives src and "a=b".
        // "src=" gives an empty value; "=b" is refused for want of a name.
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            options_->error = "--external needs NAME=VALUE, not \"" + text + "\"";
            return;
        }
        // A name given twice is kept twice, in the order given.
        options_->externals.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }

    void seconds(const std::string& option, const std::string& text, double* out) {
        // strtod leaves end at the first character it did not use, so "5s" stops at the s and is
        // refused, while "1.5" ends on the terminator and passes.
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        // An empty text has to be tested by itself, as strtod gives 0 for it with end on the
        // terminator. Writing !(seconds >= 0) rather than seconds < 0 also refuses "nan", for
        // which both comparisons are false; "inf" falls to the upper limit. 0 passes, as it stands
        // for no limit.
        if (text.empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e9) {
            options_->error = option + " needs a number of seconds, not \"" + text + "\"";
            return;
        }
        *out = seconds;
    }

    void traceFile(const std::string& path) {
        // An empty name has to be refused, because an empty traceFile means standard error.
        if (path.empty()) {
            options_->error = "--trace= needs a file name";
            return;
        }
        // Naming a file turns the trace on as well. A later plain --trace leaves the file name as
        // it is.
        options_->trace = true;
        options_->traceFile = path;
    }

    const std::vector<std::string>& words_;
    Options* options_;
    // Index of the next unread word. readAll moves it past an option before handling it, so
    // value() finds the option's value there.
    size_t at_ = 0;
};

}  // namespace

// Adds to options that may already be filled: words here replace single values set earlier and
// extend the lists. If options already holds an error, nothing is read and that error stays.
void parseOptionWords(const std::vector<std::string>& words, Options* options) {
    std::vector<std::string> positional;
    Reader(words, options).readAll(&positional);
    if (options->error.empty() && !positional.empty())
        options->error = "a script's options line takes options only, not \"" + positional.front() + "\"";
}

Options parseOptions(int argc, char** argv) {
    Options options;
    // The program's name in argv[0] is skipped, so argc has to be at least 1.
    std::vector<std::string> words(argv + 1, argv + argc);
    std::vector<std::string> positional;
    Reader(words, &options).readAll(&positional);
    // Leaves the lone words unassigned, so scriptPath is still empty when an error comes back from
    // the reader.
    if (!options.error.empty()) return options;
    // --info PATH names the module, as it always has; otherwise a lone word is the script.
    for (const std::string& word : positional) {
        // Chosen after all words are read, so "PATH --info" means the same as "--info PATH". With
        // --info a path from --module already fills the slot, and a lone word beside it counts as
        // a second module path; without --info, --module and a script go together.
        std::string& slot = options.info ? options.modulePath : options.scriptPath;
        if (!slot.empty()) {
            options.error =
                "more than one " + std::string(options.info ? "module path" : "script") + " (" + word + ")";
            return options;
        }
        slot = word;
    }
    // A script of "-" counts too, so standard input cannot be combined with -e lines.
    if (!options.scriptPath.empty() && !options.lines.empty())
        options.error = "give a script file or -e lines, not both";
    return options;
}

// The file and the folder are settled separately: with --cacert given, SSL_CERT_DIR can still
// supply caPath.
void takeAuthoritiesFromEnvironment(Options* options) {
    // A variable set to nothing counts as unset, so an empty CURL_CA_BUNDLE lets SSL_CERT_FILE be
    // used. The pointer belongs to the environment; the callers copy it into a string at once.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0' ? value : nullptr;
    };
    if (options->caFile.empty()) {
        if (const char* file = set("CURL_CA_BUNDLE")) options->caFile = file;
        else if (const char* other = set("SSL_CERT_FILE")) options->caFile = other;
    }
    if (options->caPath.empty())
        if (const char* folder = set("SSL_CERT_DIR")) options->caPath = folder;
}

// The text repeats facts kept elsewhere, so they change together: the 30 seconds of stallSeconds,
// the numbers of ExitStatus, the order of the environment variables above and the names option()
// matches. The result of fputs is not looked at here; for --help, main finds a failed write when
// it flushes standard output.
void printUsage(std::FILE* to) {
    std::fputs(
        "usage: vandrel-run [OPTIONS] [SCRIPT | -e LINE ...]\n"
        "       vandrel-run --info [--module PATH | PATH]\n"
        "\n"
        "Loads the vandrel module as a host does and runs a call script: from SCRIPT\n"
        "(\"-\" for standard input), from -e lines, or at a prompt when standard input is\n"
        "a terminal and neither is given.\n"
        "\n"
        "options:\n"
        "  -e LINE               one statement; give -e again for each further line\n"
        "  --module PATH         the module library (default: libvandrel.so in ../lib beside\n"
        "                        the program, else in the install's library folder)\n"
        "  --sjis-system         the platform answers that the system is Shift-JIS\n"
        "  --in-browser          the movie plays inside a browser: pages opened, status\n"
        "                        texts and external events are printed\n"
        "  --author              authoring mode: the message window is printed\n"
        "  --external NAME=VALUE an external parameter of the embedding page (repeatable)\n"
        "  --trace               trace to standard error: each call of the module with its\n"
        "                        arguments and result, the host calls it made indented\n"
        "                        under it, and notes on arguments read in another place\n"
        "  --trace=FILE          the same, written to FILE\n"
        "  --trace-compact       the trace with repeated runs of host calls folded\n"
        "  --audit               at the end, print the host's audit; a finding fails the run\n"
        "  --stats               at the end, print the run's time and peak resident memory\n"
        "  --timeout SECONDS     how long a wait may go without a byte moving before it is\n"
        "                        an error (default 30; 0: no limit)\n"
        "  --max-time SECONDS    how long the whole run may take (default and 0: no limit)\n"
        "  --fail                a waited transfer that ends with an error fails the run\n"
        "  --scratch DIR         the folder for downloads, kept (default: a fresh folder,\n"
        "                        removed at the end)\n"
        "  --config DIR          the folder of the preferences file (default: the user's\n"
        "                        configuration folder, e.g. ~/.config/vandrel)\n"
        "  --cache DIR           the folder transfers spool into (default: the user's\n"
        "                        cache folder, e.g. ~/.cache/vandrel)\n"
        "  --no-save             changed preferences are not written back to the file\n"
        "  --cacert FILE         https trusts the authorities in FILE (PEM) instead of the\n"
        "                        system's (default: $CURL_CA_BUNDLE or $SSL_CERT_FILE)\n"
        "  --capath DIR          https trusts the authorities in DIR, named by their hashes\n"
        "                        as openssl rehash names them (default: $SSL_CERT_DIR)\n"
        "  --info                list the module's classes, register it, print the stored\n"
        "                        message table, make and destroy a scripting object\n"
        "  --help                this text\n"
        "  --version             the program's version (with --module: the contract's and\n"
        "                        the version the module reports)\n"
        "\n"
        "statements, one per line:\n"
        "  NAME = EXPR           keep a value under a name\n"
        "  CALL                  call a script function: functionName(arg, ...)\n"
        "  print EXPR, ...       texts as their bytes (on a terminal CR line ends as LF),\n"
        "                        other values as literals, a blank between, a line feed\n"
        "  wait NAME, ...        idle until netDone answers 1 for each ID kept under a NAME\n"
        "  idle N                N idle ticks\n"
        "  sleep MS              idle ticks for MS milliseconds of wall time\n"
        "  help, help NAME       the statements and functions, or one function\n"
        "  quit, exit            the end (so is the end of input)\n"
        "  # ...                 a comment (# and a letter is a symbol); \"# options: --author\"\n"
        "                        before the first statement of a script file adds options\n"
        "\n"
        "values:\n"
        "  12  -3  0x800407E1    integers (32 bits)\n"
        "  \"text\"                a text; escapes \\xHH \\r \\n \\t \\\" \\\\\n"
        "  #name  :name          a symbol\n"
        "  [a, b]                a list\n"
        "  [#name: v, \"k\": v]    a property list ([:] when empty; {name: v} also reads);\n"
        "                        a bare name before ':' is a symbol\n"
        "  VOID  void            the void value\n"
        "  NAME                  the value kept under NAME\n"
        "  a & b                 texts and integers joined into one text\n"
        "\n"
        "names kept from the start: here (the file URL of the script's folder, with its\n"
        "slash), scratch (the download folder, with its slash), scratchUrl (its file URL).\n"
        "A name given to downloadNetThing that is not a full path lands in scratch.\n"
        "\n"
        "vandrel-run's own functions (not the module's): errorName(code) and\n"
        "errorDescription(code) name a code as netError shows it.\n"
        "\n"
        "exit status:\n"
        "  0    the script ran\n"
        "  1    a mistake in the script (every one is listed first), or a module or host\n"
        "       that cannot be set up\n"
        "  2    a wrong command line, or a folder option that names no folder\n"
        "  3    a wait that moved no byte for --timeout, or a run past --max-time\n"
        "  4    with --fail: a waited transfer ended with an error\n"
        "  5    standard output or the --trace file could not be written (said once)\n"
        "  6    the preferences the run changed could not be saved (said on standard\n"
        "       error)\n"
        "  130  interrupted by Ctrl-C (SIGINT), and 128 + N for signal N: 129 SIGHUP,\n"
        "       141 SIGPIPE, 143 SIGTERM; transfers aborted, spool files and the\n"
        "       scratch folder removed\n",
        to);
}

// The left side is made a std::string because two character pointers cannot be joined with +.
std::string versionText() { return std::string("vandrel-run ") + VANDREL_RUN_VERSION; }

}  // namespace vandrel_run
