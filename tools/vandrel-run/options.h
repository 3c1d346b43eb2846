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
    std::string modulePath;          // empty: the default module
    std::string scriptPath;          // a call script; "-" reads standard input
    std::vector<std::string> lines;  // -e lines, in order
    bool sjisSystem = false;         // the platform answers that the system is Shift-JIS
    bool inBrowser = false;          // the movie plays inside a browser
    bool author = false;             // authoring mode: the message window is printed
    std::vector<std::pair<std::string, std::string>> externals;  // --external NAME=VALUE
    bool trace = false;                                          // every host call the module makes
    bool audit = false;           // the host's audit at the end; its findings fail the run
    bool stats = false;           // the run's time and peak resident memory at the end
    double waitSeconds = 30;      // how long a wait may take
    std::string scratch;          // the folder for downloads; empty: a fresh one, removed at the end
    std::string configFolder;     // holds the preferences file; empty: the user's
    std::string cacheFolder;      // transfers spool here; empty: the user's
    bool savePreferences = true;  // changed preferences are written back to the file
    // The folder URL that `here` names and relative page URLs resolve
    // against; empty: the script's folder as a file URL. A host embedding
    // the tool (the web page) sets it to where it serves the script's files.
    std::string location;
    std::string error;  // set when the command line is wrong
};

// Reads the command line. A script file may add options of its own in a
// comment line "# options: --in-browser --author" before its first statement;
// parseOptionWords reads those.
Options parseOptions(int argc, char** argv);
void parseOptionWords(const std::vector<std::string>& words, Options* options);

void printUsage(std::FILE* to);

}  // namespace vandrel_run
