#include "line_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if VANDREL_RUN_WITH_LIBEDIT
#include <editline/readline.h>
#endif

namespace vandrel_run {

#if VANDREL_RUN_WITH_LIBEDIT

namespace {

// readline's completion hook is a plain function: the one reader at a time
// answers it.
std::function<std::vector<std::string>()>* completionNames = nullptr;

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

}  // namespace

LineReader::LineReader(std::string prompt, std::function<std::vector<std::string>()> names)
    : prompt_(std::move(prompt)), names_(std::move(names)) {
    completionNames = &names_;
    rl_readline_name = "vandrel-run";
    rl_basic_word_break_characters = const_cast<char*>(" \t()[]{},=&:#");
    rl_attempted_completion_function = complete;
    using_history();
}

LineReader::~LineReader() {
    completionNames = nullptr;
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

LineReader::LineReader(std::string prompt, std::function<std::vector<std::string>()> names)
    : prompt_(std::move(prompt)), names_(std::move(names)) {}

LineReader::~LineReader() = default;

bool LineReader::read(std::string* line) {
    std::fputs(prompt_.c_str(), stdout);
    std::fflush(stdout);
    char buffer[8192];
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) return false;
    *line = buffer;
    if (!line->empty() && line->back() == '\n') line->pop_back();
    return true;
}

bool LineReader::editing() { return false; }

#endif

}  // namespace vandrel_run
