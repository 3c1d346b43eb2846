// The one question the Japanese conversion asks the operating system: the
// character set of the user interface's default font.
#pragma once

#include <cstdint>

namespace vandrel {

// Character sets are numbered as Windows numbers font character sets; only
// Shift-JIS matters here.
inline constexpr uint8_t kShiftJisCharSet = 128;

// The character set of the default GUI font. Windows reads the stock
// DEFAULT_GUI_FONT; elsewhere the answer is kShiftJisCharSet exactly when the
// process's LC_CTYPE code set (as set by the host's setlocale) is Shift-JIS
// under one of its usual names. There the environment variable
// VANDREL_CODESET, when set, stands in for the locale's code set, for hosts
// that have no Shift-JIS locale installed.
uint8_t defaultGuiFontCharSet();

// Lets a host or a test answer in place of the system; null gives the
// question back to the system.
using GuiFontCharSetQuery = uint8_t (*)();
void overrideGuiFontCharSet(GuiFontCharSetQuery query);

}  // namespace vandrel
