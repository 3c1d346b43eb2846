// Where vandrel-run writes: standard output for what the script prints and
// what the host saw; standard error for mistakes, transfer errors, the
// progress line (on a terminal only, rewritten in place and wiped before
// anything else is written) and, unless it goes to a file, the trace.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vandrel_run {

// The text with its control bytes written as the script's escapes (\n, \t,
// \x1B), so that a URL or a name from elsewhere cannot move the cursor,
// retitle the window or forge a line of its own.
std::string escapedControls(const std::string& text);

class Console {
public:
    Console(std::FILE* out, std::FILE* errors);

    // Writes the bytes and a line feed to standard output.
    void line(const std::string& bytes);
    // What print writes: on a terminal a CR line end (alone or before LF) is
    // written as LF, so that each line shows; to a file or pipe the bytes
    // are written as they are.
    void printed(const std::string& bytes);
    // A line on standard error, its control bytes escaped.
    void errorLine(const std::string& text);
    // A trace line, to the trace's file (standard error unless set), its
    // control bytes escaped.
    void traceLine(const std::string& text);
    // name is how a failed write names the file ("--trace=FILE").
    void setTraceFile(std::FILE* trace, std::string name = "");
    // Where the progress line goes (standard error unless set); it shows
    // only when that is a terminal.
    void setProgressStream(std::FILE* to);

    // Replaces the progress line; does nothing unless its stream is a terminal.
    void progress(const std::string& text);
    // Wipes the progress line, if one is shown.
    void endProgress();
    // The last figure of a wait that ended well: stays as a line of its own
    // where lines are kept (setKeepsLastProgress), else is wiped.
    void settleProgress();
    // For a host that shows the output as a log rather than a terminal.
    void setKeepsLastProgress(bool keeps) { keepsLastProgress_ = keeps; }
    bool showsProgress() const { return progressTerminal_; }

    // Whether some output could not be written. Each stream that failed was
    // named on standard error once, at its first failure.
    bool lostOutput() const { return !failed_.empty(); }

private:
    void write(std::FILE* to, const std::string& bytes);
    void noteFailure(std::FILE* to, int error);
    std::string nameOf(std::FILE* to) const;

    std::FILE* out_;
    std::FILE* errors_;
    std::FILE* trace_;
    std::FILE* progress_;
    std::string traceName_;
    bool outTerminal_;
    bool progressTerminal_;
    bool progressShown_ = false;
    bool keepsLastProgress_ = false;
    std::vector<std::FILE*> failed_;
};

}  // namespace vandrel_run
