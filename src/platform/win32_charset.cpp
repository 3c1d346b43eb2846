#include "platform/charset.h"

#include <windows.h>

namespace vandrel {
namespace {

GuiFontCharSetQuery overridingQuery = nullptr;

static_assert(sizeof(LOGFONTA) == 60, "the whole LOGFONTA is read");

}  // namespace

// No font, or a read that fails or comes back short, counts as character set 0.
uint8_t defaultGuiFontCharSet() {
    if (overridingQuery != nullptr) return overridingQuery();
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    if (font == nullptr) return 0;
    LOGFONTA description;
    if (GetObjectA(font, sizeof description, &description) != static_cast<int>(sizeof description)) return 0;
    return description.lfCharSet;
}

void overrideGuiFontCharSet(GuiFontCharSetQuery query) { overridingQuery = query; }

}  // namespace vandrel
