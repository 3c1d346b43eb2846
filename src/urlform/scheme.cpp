/*
 * Folds ASCII case byte by byte to compare texts, and sorts a URL by trying a fixed table of
 * scheme prefixes with that comparison. It keeps no state and allocates nothing, and a null URL
 * matches no row and so counts as having no scheme.
 */
#include "urlform/scheme.h"

namespace vandrel {

namespace {

struct SchemeRow {
    const char* prefix;
    int32_t schemeClass;
};

// Searched in this order; the first row that matches decides.
constexpr SchemeRow kSchemeRows[] = {
    {"javascript:", kSchemeOther}, {"mailto:", kSchemeOther}, {"telnet:", kSchemeOther},
    {"gopher:", kSchemeOther},     {"http://", kSchemeHttp},  {"https://", kSchemeHttp},
    {"ftp://", kSchemeFtp},        {"file:/", kSchemeFile},   {"msencdata:", kSchemeOther},
};

}  // namespace

bool hasPrefixNoCase(const char* text, const char* prefix) {
    if (text == nullptr || prefix == nullptr) return false;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto* p = reinterpret_cast<const unsigned char*>(prefix);
    for (; *p != 0; ++t, ++p) {
        // The text's terminator never equals a prefix byte, so a short text stops here.
        if (asciiLower(*t) != asciiLower(*p)) return false;
    }
    // An empty prefix gets here without a comparison, so it matches every non-null text.
    return true;
}

bool equalsNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // Goes on while either text has bytes left: for "ab" and "abc" the terminator meets 'c' and
    // the answer is false, before either pointer passes its own end.
    for (; *x != 0 || *y != 0; ++x, ++y) {
        if (asciiLower(*x) != asciiLower(*y)) return false;
    }
    return true;
}

int32_t schemeClass(const char* url) {
    for (const SchemeRow& row : kSchemeRows) {
        if (hasPrefixNoCase(url, row.prefix)) return row.schemeClass;
    }
    return kSchemeNone;
}

}  // namespace vandrel
