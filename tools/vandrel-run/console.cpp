/*
 * Sends each kind of output to its stdio stream and keeps the progress line from mixing with it:
 * full lines pass through write, which wipes a shown progress line first and flushes afterwards.
 */
#include "console.h"

#include <unistd.h>

namespace vandrel_run {
namespace {

// Drops a CR that stands before LF and turns any other CR into LF: "a\r\nb\rc" becomes "a\nb\nc".
std::string withTerminalLineEnds(const std::string& bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') shown += bytes[i];
        else if (i + 1 == bytes.size() || bytes[i + 1] != '\n') shown += '\n';
    }
    return shown;
}

}  // namespace

Console::Console(std::FILE* out, std::FILE* errors)
    : out_(out),
      errors_(errors),
      trace_(errors),
      progress_(errors),
      outTerminal_(isatty(fileno(out)) == 1),
      progressTerminal_(isatty(fileno(errors)) == 1) {}

void Console::setProgressStream(std::FILE* to) {
    // The shown line must be wiped while progress_ still names the old stream; after the switch
    // the wipe would go to the new one.
    endProgress();
    progress_ = to;
    progressTerminal_ = isatty(fileno(to)) == 1;
}

void Console::write(std::FILE* to, const std::string& bytes) {
    endProgress();
    std::fwrite(bytes.data(), 1, bytes.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

void Console::line(const std::string& bytes) { write(out_, bytes); }

void Console::printed(const std::string& bytes) {
    write(out_, outTerminal_ && bytes.find('\r') != std::string::npos ? withTerminalLineEnds(bytes) : bytes);
}

void Console::errorLine(const std::string& text) { write(errors_, text); }

void Console::traceLine(const std::string& text) { write(trace_, text); }

void Console::progress(const std::string& text) {
    if (!progressTerminal_) return;
    // Carriage return, the text, then erase to the end of the line.
    std::fprintf(progress_, "\r%s\x1b[K", text.c_str());
    std::fflush(progress_);
    progressShown_ = true;
}

void Console::endProgress() {
    if (!progressShown_) return;
    std::fputs("\r\x1b[K", progress_);
    std::fflush(progress_);
    progressShown_ = false;
}

}  // namespace vandrel_run
