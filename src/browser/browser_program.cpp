/*
 * Turns the browser's path into a DDE service name for callers, and into a command line that is
 * used here to start the browser. Both results go into caller-supplied arrays whose size is part
 * of the parameter type. launchBrowser builds the line in a local buffer first and calls the
 * platform only if that succeeded.
 */
#include "browser/browser_program.h"

#include "platform/launch.h"

namespace vandrel {
namespace {

size_t textLength(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char kQuoteEscape[] = "%22";
constexpr size_t kQuoteEscapeLength = sizeof(kQuoteEscape) - 1;

// Must count exactly what the copy loop in buildCommandLine writes: a"b gives 1 + 3 + 1 = 5.
size_t escapedUrlLength(const char* url) {
    size_t length = 0;
    for (const char* c = url; *c != '\0'; ++c) length += (*c == '"') ? kQuoteEscapeLength : 1;
    return length;
}

}  // namespace

void ddeServiceName(const char* path, char (&service)[kBrowserPathSize]) {
    char lowered[kBrowserPathSize];
    size_t length = 0;
    while (length < kBrowserPathSize - 1 && path[length] != '\0') {
        lowered[length] = lowerAscii(path[length]);
        ++length;
    }
    lowered[length] = '\0';

    // Tested on the lowered copy, so ".EXE" is cut too: C:\Apps\Web.EXE becomes c:\apps\web here
    // and web below. The length test comes first to keep the indexes from wrapping below zero.
    if (length >= 4 && lowered[length - 4] == '.' && lowered[length - 3] == 'e' &&
        lowered[length - 2] == 'x' && lowered[length - 1] == 'e') {
        length -= 4;
        lowered[length] = '\0';
    }

    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
        if (lowered[i] == '\\') start = i + 1;

    size_t out = 0;
    // Running up to and including length copies the terminating zero as well. Without a backslash,
    // start is still 0 and the whole text is taken.
    for (size_t i = start; i <= length; ++i) service[out++] = lowered[i];
}

bool buildCommandLine(const char* path, const char* url, char (&line)[kCommandLineSize]) {
    line[0] = '\0';
    const size_t pathLength = textLength(path);
    const bool withUrl = url != nullptr && url[0] != '\0';
    // WinExec reads an unquoted path up to its first blank, and would start
    // C:\Program.exe for C:\Program Files\...: the path is quoted, unless
    // the preferences already hold it quoted. A blank and two quotes go
    // round the URL.
    const bool quotePath = path[0] != '"';
    // The full length is settled before anything is copied, so the writes below need no bounds
    // checks. An unquoted 10-character path with the URL a"b needs 10 + 2 + 5 + 3 = 20.
    const size_t total = pathLength + (quotePath ? 2 : 0) + (withUrl ? escapedUrlLength(url) + 3 : 0);
    if (total > kCommandLineSize - 1) return false;

    size_t out = 0;
    if (quotePath) line[out++] = '"';
    for (size_t i = 0; i < pathLength; ++i) line[out++] = path[i];
    if (quotePath) line[out++] = '"';
    if (withUrl) {
        line[out++] = ' ';
        line[out++] = '"';
        for (const char* c = url; *c != '\0'; ++c) {
            if (*c == '"') {
                for (size_t i = 0; i < kQuoteEscapeLength; ++i) line[out++] = kQuoteEscape[i];
            } else {
                line[out++] = *c;
            }
        }
        line[out++] = '"';
    }
    line[out] = '\0';
    return true;
}

uint32_t launchBrowser(const char* path, const char* url) {
    char line[kCommandLineSize];
    if (!buildCommandLine(path, url, line)) return 0;
    const uint32_t started = platform::launchProgram(line, platform::kShowNormal, path, url);
    // Low launch results are error codes, so they are folded into the single failure value 0.
    return started > platform::kLaunchStartedAbove ? started : 0;
}

}  // namespace vandrel
