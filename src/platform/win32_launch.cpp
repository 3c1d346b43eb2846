// WinExec and Sleep.
#include "platform/launch.h"

#include <windows.h>

namespace vandrel::platform {

// The two unnamed parameters are ignored. WinExec reports success as a value above 31, not as
// zero.
uint32_t launchProgram(const char* commandLine, uint32_t showCommand, const char*, const char*) {
    return WinExec(commandLine, showCommand);
}

void sleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace vandrel::platform
