// The positions of the 24 script functions in the module's message table,
// for tests that call them by number.
#pragma once

#include <cstdint>

namespace vandrel::selectors {

// Selectors travel as plain uint32_t, so a wrong value still compiles and calls another function.
// The values run from 0 to 23 without gaps; keep them in step with the table's order.
inline constexpr uint32_t kNetStatus = 0;
inline constexpr uint32_t kGetNetText = 1;
inline constexpr uint32_t kPostNetText = 2;
inline constexpr uint32_t kGotoNetMovie = 3;
inline constexpr uint32_t kPreloadNetThing = 4;
inline constexpr uint32_t kNetAbort = 5;
inline constexpr uint32_t kGotoNetPage = 6;
inline constexpr uint32_t kGetLatestNetID = 7;
// NetWorld::query sends this selector and the next two with the net ID as sole argument.
inline constexpr uint32_t kNetError = 8;
// NetWorld::done reports -1 when the answer is not an integer.
inline constexpr uint32_t kNetDone = 9;
inline constexpr uint32_t kNetTextResult = 10;
inline constexpr uint32_t kNetMime = 11;
inline constexpr uint32_t kNetLastModDate = 12;
inline constexpr uint32_t kExternalEvent = 13;
inline constexpr uint32_t kNetPresent = 14;
inline constexpr uint32_t kDownloadNetThing = 15;
inline constexpr uint32_t kClearCache = 16;
inline constexpr uint32_t kCacheSize = 17;
inline constexpr uint32_t kCacheDocVerify = 18;
inline constexpr uint32_t kProxyServer = 19;
inline constexpr uint32_t kBrowserName = 20;
inline constexpr uint32_t kTellStreamStatus = 21;
inline constexpr uint32_t kGetStreamStatus = 22;
inline constexpr uint32_t kUrlEncode = 23;

}  // namespace vandrel::selectors
