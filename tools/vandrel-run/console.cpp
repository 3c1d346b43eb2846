/*
 * Writes lines to the output, error and trace streams, and keeps a progress line that is redrawn
 * in place from mixing with them. All lines pass through write, which wipes the progress line,
 * writes and flushes, and hands a failure to noteFailure. That records the stream in failed_,
 * which lostOutput reads. progressShown_ links progress, endProgress and settleProgress: it is
 * true only while a line is on the screen that must be wiped or ended.
 */
#include "console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vandrel_run {
namespace {

// A CR before LF is dropped, since the LF is copied on the next round; any other CR, even as the
// last byte, becomes LF. "a\r\nb\rc" turns into "a\nb\nc".
std::string withTerminalLineEnds(const std::string& bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') shown += bytes[i];
        else if (i + 1 == bytes.size() || bytes[i + 1] != '\n') shown += '\n';
    }
    return shown;
}

// Five chars hold the backslash, the x, two digits and the closing zero. The byte must be
// unsigned: a negative char would print as eight digits and be cut off.
std::string hexEscape(unsigned char byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// C0 controls and DEL, and the C1 controls as UTF-8 writes them (C2 80 to
// C2 9F), which a UTF-8 terminal obeys like ESC and its kin.
size_t controlLength(const std::string& text, size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) return 1;
    if (byte == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xa0 &&
        static_cast<unsigned char>(text[at + 1]) >= 0x80)
        return 2;
    return 0;
}

}  // namespace

std::string escapedControls(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t control = controlLength(text, i);
        if (control == 0) {
            shown += text[i];
            continue;
        }
        // Both bytes of a C1 control are escaped one by one, so C2 9B becomes \xC2\x9B. The step
        // after this loop then skips the second byte.
        for (size_t j = 0; j < control; ++j) {
            const char byte = text[i + j];
            shown += byte == '\n'   ? "\\n"
                     : byte == '\r' ? "\\r"
                     : byte == '\t' ? "\\t"
                                    : hexEscape(static_cast<unsigned char>(byte));
        }
        i += control - 1;
    }
    return shown;
}

Console::Console(std::FILE* out, std::FILE* errors)
    : out_(out),
      errors_(errors),
      trace_(errors),
      progress_(errors),
      outTerminal_(isatty(fileno(out)) == 1),
      progressTerminal_(isatty(fileno(errors)) == 1) {}

void Console::setTraceFile(std::FILE* trace, std::string name) {
    trace_ = trace;
    traceName_ = std::move(name);
}

void Console::setProgressStream(std::FILE* to) {
    // Must come before the switch: the line is wiped on the stream it was drawn on.
    endProgress();
    progress_ = to;
    progressTerminal_ = isatty(fileno(to)) == 1;
}

void Console::write(std::FILE* to, const std::string& bytes) {
    endProgress();
    // The chain stops at the first call that fails, so errno still belongs to that call below. The
    // flush is part of the test because buffered bytes may fail only when they are really written.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), to) == bytes.size() &&
                         std::fputc('\n', to) != EOF && std::fflush(to) == 0;
    if (!written) noteFailure(to, errno);
}

std::string Console::nameOf(std::FILE* to) const {
    // Tested first so that a trace file goes by its given name. While the trace shares standard
    // error its name is empty, and the line below applies.
    if (to == trace_ && !traceName_.empty()) return traceName_;
    return to == out_ ? "standard output" : "standard error";
}

// Named once per stream, on standard error unless that is what failed. A
// pipe whose reader went away raises SIGPIPE, which ends the run and says
// so: the write error would only repeat it.
void Console::noteFailure(std::FILE* to, int error) {
    if (std::find(failed_.begin(), failed_.end(), to) != failed_.end()) return;
    // Recorded before the return below, so lostOutput is also true for failures about which
    // nothing is printed.
    failed_.push_back(to);
    if (to == errors_ || error == EPIPE) return;
    std::fprintf(errors_, "vandrel-run: cannot write to %s: %s\n", nameOf(to).c_str(), std::strerror(error));
    std::fflush(errors_);
}

void Console::line(const std::string& bytes) { write(out_, bytes); }

void Console::printed(const std::string& bytes) {
    write(out_, outTerminal_ && bytes.find('\r') != std::string::npos ? withTerminalLineEnds(bytes) : bytes);
}

void Console::errorLine(const std::string& text) { write(errors_, escapedControls(text)); }

void Console::traceLine(const std::string& text) { write(trace_, escapedControls(text)); }

void Console::progress(const std::string& text) {
    if (!progressTerminal_) return;
    // Carriage return, the text, then erase to the end of the line.
    std::fprintf(progress_, "\r%s\x1b[K", escapedControls(text).c_str());
    std::fflush(progress_);
    progressShown_ = true;
}

void Console::endProgress() {
    if (!progressShown_) return;
    std::fputs("\r\x1b[K", progress_);
    std::fflush(progress_);
    progressShown_ = false;
}

void Console::settleProgress() {
    if (!keepsLastProgress_) {
        endProgress();
        return;
    }
    // Without this check a wait that drew nothing would leave an empty line.
    if (!progressShown_) return;
    std::fputc('\n', progress_);
    std::fflush(progress_);
    progressShown_ = false;
}

}  // namespace vandrel_run
