// Plays the browser program that a stand-alone gotoNetPage starts: it writes
// the command line it was started with, byte for byte, into the file named by
// the environment variable VANDREL_BROWSER_RECORD and exits. The line goes to
// a temporary name first and is then renamed, so a reader never sees half.
// Before that, the full path of the program that ran goes into the same name
// with ".program" added: a copy of this program under another name tells
// which of the two Windows started.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool writeWhole(const char* path, const char* text) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(text, 1, std::strlen(text), out) == std::strlen(text);
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main() {
    char target[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VANDREL_BROWSER_RECORD", target, sizeof target);
    if (length == 0 || length >= sizeof target) return 2;

    char self[MAX_PATH];
    const DWORD selfLength = GetModuleFileNameA(nullptr, self, sizeof self);
    if (selfLength == 0 || selfLength >= sizeof self) return 6;
    char programRecord[MAX_PATH + 16];
    std::snprintf(programRecord, sizeof programRecord, "%s.program", target);
    if (!writeWhole(programRecord, self)) return 7;

    char partial[MAX_PATH + 8];
    std::snprintf(partial, sizeof partial, "%s.part", target);
    std::FILE* out = std::fopen(partial, "wb");
    if (out == nullptr) return 3;
    const char* line = GetCommandLineA();
    bool written = std::fwrite(line, 1, std::strlen(line), out) == std::strlen(line);
    if (std::fclose(out) != 0 || !written) return 4;
    return MoveFileExA(partial, target, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
