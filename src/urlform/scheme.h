// Sorting URLs by their scheme prefix, and the ASCII-only case folding that
// every name comparison of this folder uses.
#pragma once

#include <cstdint>

namespace vandrel {

// ASCII lower case only: bytes of 0x80 and above are never changed, whatever
// the C library's locale would do with them.
inline constexpr unsigned char asciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// True when text begins with prefix, bytes compared after ASCII lower-casing.
// A text shorter than the prefix does not match; a null text matches nothing.
bool hasPrefixNoCase(const char* text, const char* prefix);

// True when both texts are equal after ASCII lower-casing.
bool equalsNoCase(const char* a, const char* b);

// What a URL's scheme says about how it may be opened.
inline constexpr int32_t kSchemeNone = 0;   // relative URL, local path, unknown scheme
inline constexpr int32_t kSchemeOther = 1;  // javascript:, mailto:, telnet:, gopher:, msencdata:
inline constexpr int32_t kSchemeHttp = 2;   // http://, https://
inline constexpr int32_t kSchemeFtp = 3;    // ftp://
inline constexpr int32_t kSchemeFile = 4;   // file:/

// The class of the first scheme row whose prefix starts the URL; 0 when none.
int32_t schemeClass(const char* url);

}  // namespace vandrel
