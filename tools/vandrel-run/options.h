// vandrel-run's command line.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vandrel_run {

struct Options {
    bool info = false;
    bool help = false;
    bool version = false;
    std::string modulePath;          // empty: the default module
    std::string scriptPath;          // a call script; "-" reads standard input
    std::vector<std::string> lines;  // -e lines, in order
    bool sjisSystem = false;         // the platform answers that the system is Shift-JIS
    bool inBrowser = false;          // the movie plays inside a browser
    bool author = false;             // authoring mode: the message window is printed
    std::vector<std::pair<std::string, std::string>> externals;  // --external NAME=VALUE
    bool trace = false;                // every module call and the host calls it makes
    std::string traceFile;             // where the trace goes; empty: standard error
    bool compactTrace = false;         // runs of one host call folded
    bool audit = false;                // the host's audit at the end; its findings fail the run
    bool stats = false;                // the run's time and peak resident memory at the end
    double stallSeconds = 30;          // how long a wait may go without a byte moving
    double maxSeconds = 0;             // how long the whole run may take; 0: no limit
    bool failOnTransferError = false;  // --fail: a waited transfer's error fails the run
    std::string scratch;               // the folder for downloads; empty: a fresh one, removed at the end
    std::string configFolder;          // holds the preferences file; empty: the user's
    std::string cacheFolder;           // transfers spool here; empty: the user's
    bool savePreferences = true;       // changed preferences are written back to the file
    // The authorities https trusts (--cacert, --capath, or as curl reads them
    // from the environment); empty: the system's.
    std::string caFile;
    std::string caPath;
    // The folder URL that `here` names and relative page URLs resolve
    // against; empty: the script's folder as a file URL. A host embedding
    // the tool (the web page) sets it to where it serves the script's files.
    std::string location;
    // For such a host, whose standard error is not a terminal line: the
    // progress line and the trace go to standard output, and the last
    // figure of a wait that ended well stays there as a line.
    bool progressAndTraceOnOutput = false;
    std::string error;  // set when the command line is wrong
};

// Reads the command line. A script file may add options of its own in a
// comment line "# options: --in-browser --author" before its first statement;
// parseOptionWords reads those.
Options parseOptions(int argc, char** argv);
void parseOptionWords(const std::vector<std::string>& words, Options* options);
// What curl users set for a private authority: CURL_CA_BUNDLE, else
// SSL_CERT_FILE, and SSL_CERT_DIR, where --cacert and --capath gave none.
void takeAuthoritiesFromEnvironment(Options* options);

void printUsage(std::FILE* to);

// The exit statuses, as --help and the guide list them.
enum ExitStatus {
    kExitOk = 0,
    kExitMistake = 1,              // a mistake in the script, or a module or host that cannot be set up
    kExitCommandLine = 2,          // a wrong command line, or a folder option naming no folder
    kExitTimeout = 3,              // a wait that stalled (--timeout) or a run past --max-time
    kExitTransferFailed = 4,       // with --fail: a waited transfer ended with an error
    kExitOutputLost = 5,           // standard output or the --trace file could not be written
    kExitPreferencesNotSaved = 6,  // changed preferences could not be saved
    // Ended by a signal: 128 + the signal (130 SIGINT, 129 SIGHUP, 141 SIGPIPE, 143 SIGTERM).
};

// "vandrel-run 10.1.1"
std::string versionText();

}  // namespace vandrel_run
