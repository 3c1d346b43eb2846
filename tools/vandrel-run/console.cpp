#include "console.h"

#include <unistd.h>

namespace vandrel_run {

Console::Console(std::FILE* out) : out_(out), terminal_(isatty(fileno(out)) == 1) {}

void Console::line(const std::string& bytes) {
    endProgress();
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void Console::progress(const std::string& text) {
    if (!terminal_) return;
    // Carriage return, the text, then erase to the end of the line.
    std::fprintf(out_, "\r%s\x1b[K", text.c_str());
    std::fflush(out_);
    progressShown_ = true;
}

void Console::endProgress() {
    if (!progressShown_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    progressShown_ = false;
}

}  // namespace vandrel_run
