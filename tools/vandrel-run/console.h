// Standard output as vandrel-run writes to it: whole lines, and on a
// terminal one progress line that is wiped before anything else is written.
#pragma once

#include <cstdio>
#include <string>

namespace vandrel_run {

class Console {
public:
    explicit Console(std::FILE* out);

    // Writes the bytes and a line feed.
    void line(const std::string& bytes);
    // Replaces the progress line; does nothing unless the output is a terminal.
    void progress(const std::string& text);
    // Wipes the progress line, if one is shown.
    void endProgress();
    bool isTerminal() const { return terminal_; }

private:
    std::FILE* out_;
    bool terminal_;
    bool progressShown_ = false;
};

}  // namespace vandrel_run
