#include "line_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if VANDREL_RUN_WITH_LIBEDIT
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <editline/readline.h>

#include "vandrel_host/real/user_folders.h"
#endif

namespace vandrel_run {

#if VANDREL_RUN_WITH_LIBEDIT

namespace {

// readline's hooks are plain functions: the one reader at a time answers them.
std::function<std::vector<std::string>()>* completionNames = nullptr;
std::function<bool()>* stopReading = nullptr;

// The next byte of input, or EOF at its end or once a signal asked the run
// to stop. libedit's own reading retries a read a signal interrupted, so a
// Ctrl-C would wait for the next key; this one looks at the flag at least
// every tenth of a second.
int nextByte(FILE* in) {
    const int descriptor = fileno(in);
    for (;;) {
        if (stopReading != nullptr && (*stopReading)()) return EOF;
        pollfd ready{descriptor, POLLIN, 0};
        const int waiting = poll(&ready, 1, 100);
        if (waiting < 0 && errno != EINTR) return EOF;
        if (waiting <= 0) continue;
        unsigned char byte = 0;
        const ssize_t got = ::read(descriptor, &byte, 1);
        if (got == 1) return byte;
        if (got == 0 || errno != EINTR) return EOF;
    }
}

char* nextMatch(const char* text, int state) {
    static std::vector<std::string> matches;
    static size_t next;
    if (state == 0) {
        matches.clear();
        next = 0;
        if (completionNames != nullptr)
            for (const std::string& name : (*completionNames)())
                if (name.compare(0, std::strlen(text), text) == 0) matches.push_back(name);
    }
    return next < matches.size() ? strdup(matches[next++].c_str()) : nullptr;
}

char** complete(const char* text, int, int) {
    rl_attempted_completion_over = 1;  // no file names
    return rl_completion_matches(text, nextMatch);
}

// Empty when there is no state folder to keep it in.
std::string historyFile() {
    const std::string folder = vandrel::host::userStateFolder();
    std::string error;
    if (folder.empty() || !vandrel::host::makeFolders(folder, &error)) return {};
    return folder + "/history";
}

}  // namespace

LineReader::LineReader(std::string prompt, std::function<std::vector<std::string>()> names,
                       std::function<bool()> stop)
    : prompt_(std::move(prompt)), names_(std::move(names)), stop_(std::move(stop)) {
    completionNames = &names_;
    stopReading = &stop_;
    rl_getc_function = nextByte;
    rl_readline_name = "vandrel-run";
    rl_basic_word_break_characters = const_cast<char*>(" \t()[]{},=&:#");
    rl_attempted_completion_function = complete;
    using_history();
    stifle_history(kHistoryLines);
    historyFile_ = historyFile();
    if (!historyFile_.empty()) read_history(historyFile_.c_str());
}

LineReader::~LineReader() {
    completionNames = nullptr;
    stopReading = nullptr;
    // Only for its owner: a history may hold URLs with passwords.
    if (!historyFile_.empty() && write_history(historyFile_.c_str()) == 0) chmod(historyFile_.c_str(), 0600);
    clear_history();
}

bool LineReader::read(std::string* line) {
    char* got = readline(prompt_.c_str());
    if (got == nullptr) return false;
    *line = got;
    if (got[0] != '\0') add_history(got);
    std::free(got);
    return true;
}

bool LineReader::editing() { return true; }

#else

LineReader::LineReader(std::string prompt, std::function<std::vector<std::string>()> names,
                       std::function<bool()> stop)
    : prompt_(std::move(prompt)), names_(std::move(names)), stop_(std::move(stop)) {}

LineReader::~LineReader() = default;

bool LineReader::read(std::string* line) {
    std::fputs(prompt_.c_str(), stdout);
    std::fflush(stdout);
    char buffer[8192];
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) {
        // A signal that interrupted the read leaves the stream readable.
        std::clearerr(stdin);
        return false;
    }
    *line = buffer;
    if (!line->empty() && line->back() == '\n') line->pop_back();
    return true;
}

bool LineReader::editing() { return false; }

#endif

}  // namespace vandrel_run
