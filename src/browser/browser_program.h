// What the module derives from the browser program's path: the DDE service
// name the browser answers to, and the command line that starts it.
#pragma once

#include "vandrel/base.h"

namespace vandrel {

// The browser path is read into this many bytes (259 characters and the zero).
inline constexpr uint32_t kBrowserPathSize = 260;
// The launch command line, with its terminating zero.
inline constexpr uint32_t kCommandLineSize = 520;

// The service name: the path lowercased (A-Z only), a final ".exe" cut off,
// then what follows the last backslash. Forward slashes do not separate.
// path has at most kBrowserPathSize - 1 characters; longer ones are cut.
void ddeServiceName(const char* path, char (&service)[kBrowserPathSize]);

// The path, then, for a URL that is not empty, a blank and the URL in double
// quotes with each quote inside written as "%22". False, and line empty, when
// that would exceed kCommandLineSize - 1 characters.
bool buildCommandLine(const char* path, const char* url, char (&line)[kCommandLineSize]);

// Starts the browser with the URL: the launch result (above 31) when it was
// started, 0 when not, and 0 without trying when the command line is too long.
uint32_t launchBrowser(const char* path, const char* url);

}  // namespace vandrel
