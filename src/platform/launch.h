// Starting the browser program, and the wait for it to come up.
#pragma once

#include "vandrel/base.h"

namespace vandrel::platform {

// WinExec's results above this mean the program was started.
inline constexpr uint32_t kLaunchStartedAbove = 31;
inline constexpr uint32_t kShowNormal = 1;  // SW_SHOWNORMAL

// Starts the browser. Windows runs commandLine (the program path, then the
// quoted URL) with WinExec and showCommand. Elsewhere program is started
// directly with url as its one argument, or none when url is null or empty:
// no shell reads either, so no character of the URL can change what runs.
// A result above kLaunchStartedAbove means the program was started.
uint32_t launchProgram(const char* commandLine, uint32_t showCommand, const char* program, const char* url);

// Sleep.
void sleepMilliseconds(uint32_t milliseconds);

}  // namespace vandrel::platform
