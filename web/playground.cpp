// The playground's program: vandrel-run's script runner with the web host,
// called by the page for each run (web/playground.js).
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "run_script.h"
#include "vandrel_host/web/web_host.h"

namespace {

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

extern "C" {

// Runs the call script in the file at scriptPath (of the virtual file
// system) with vandrel-run's option words, `here` naming location. The
// exit status as vandrel-run's: 0, 1 after an error, 2 for bad options.
EMSCRIPTEN_KEEPALIVE int vandrel_playground_run(const char* scriptPath, const char* optionWords,
                                                const char* location) {
    vandrel_run::Options options;
    vandrel_run::parseOptionWords(wordsOf(optionWords), &options);
    if (!options.error.empty()) {
        std::fprintf(stderr, "vandrel-run: %s\n", options.error.c_str());
        return 2;
    }
    options.scriptPath = scriptPath;
    options.location = location;
    // Downloads may land nowhere else in a page; a name that is not a full
    // path goes there too, so the script finds its downloads in scratch.
    mkdir(vandrel::host::kWebDownloadFolder, 0755);
    options.scratch = vandrel::host::kWebDownloadFolder;
    // The page draws the progress line and sorts trace lines from what the
    // program prints; standard error holds the errors alone.
    options.progressAndTraceOnOutput = true;
    return vandrel_run::runScript(std::move(options));
}

// Stops the run in progress as an interrupt does; called by the page
// while the run waits for the browser.
EMSCRIPTEN_KEEPALIVE void vandrel_playground_stop() { vandrel_run::interruptRun(); }

// 1 once a run asked for a Shift-JIS system (the page's option or the
// script's own options line): the module's texts are Shift-JIS from then on,
// since it asks only once. Called by the page as the run's lines arrive.
EMSCRIPTEN_KEEPALIVE int vandrel_playground_shift_jis() {
    const char* codeSet = std::getenv("VANDREL_CODESET");
    return codeSet != nullptr && std::strcmp(codeSet, "SHIFT_JIS") == 0 ? 1 : 0;
}

}  // extern "C"

int main() { return 0; }
