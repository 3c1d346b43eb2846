#include "platform/charset.h"

#include <langinfo.h>
#include <strings.h>

#include <cstdlib>

namespace vandrel {
namespace {

GuiFontCharSetQuery overridingQuery = nullptr;

bool isShiftJisCodeSetName(const char* name) {
    static const char* const names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"};
    if (name == nullptr) return false;
    for (const char* known : names)
        if (strcasecmp(name, known) == 0) return true;
    return false;
}

// The code set that the host's setlocale chose for LC_CTYPE, unless the
// environment names one in its place.
const char* currentCodeSet() {
    const char* named = std::getenv("VANDREL_CODESET");
    if (named != nullptr && named[0] != '\0') return named;
    return nl_langinfo(CODESET);
}

}  // namespace

uint8_t defaultGuiFontCharSet() {
    if (overridingQuery != nullptr) return overridingQuery();
    return isShiftJisCodeSetName(currentCodeSet()) ? kShiftJisCharSet : 0;
}

void overrideGuiFontCharSet(GuiFontCharSetQuery query) { overridingQuery = query; }

}  // namespace vandrel
