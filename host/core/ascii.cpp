/*
 * ASCII-only text helpers that ignore the locale: letters are lowered by range, and percent
 * decoding relies on the hex digit reader's -1 for anything else.
 */
#include "vandrel_host/core/ascii.h"

namespace vandrel::host {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Never fails: "%41" becomes "A", while "%4" and "%zz" pass through as they stand, and '+' stays
// '+'.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool escaped = text[i] == '%' && i + 2 < text.size();
        const int high = escaped ? hexValue(text[i + 1]) : -1;
        const int low = escaped ? hexValue(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace vandrel::host
