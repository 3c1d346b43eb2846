/*
 * Turns character set names into codes and holds the three switches that the system check settles
 * on its first run; they are plain globals without locking, so the order of calls on one thread
 * decides what each reader sees.
 */
#include "japanese/charset.h"

#include <cstring>

#include "platform/charset.h"

namespace vandrel {

bool conversionEnabled = true;
bool systemCheckPending = true;
bool systemIsShiftJis = false;

CharSetCode charSetCode(const char* name) {
    struct Entry {
        const char* name;
        CharSetCode code;
    };
    // Only these spellings match: "eUC" falls through to Ascii, and "JIS" gives JisK, never JisB
    // or JisAt.
    static const Entry names[] = {
        {"AUTO", CharSetCode::Auto},   {"auto", CharSetCode::Auto},   {"Auto", CharSetCode::Auto},
        {"JIS", CharSetCode::JisK},    {"jis", CharSetCode::JisK},    {"Jis", CharSetCode::JisK},
        {"EUC", CharSetCode::Euc},     {"euc", CharSetCode::Euc},     {"Euc", CharSetCode::Euc},
        {"ASCII", CharSetCode::Ascii}, {"ascii", CharSetCode::Ascii}, {"Ascii", CharSetCode::Ascii},
    };
    // strcmp must not get a null pointer, so this comes before the loop.
    if (name == nullptr) return CharSetCode::Ascii;
    for (const Entry& entry : names)
        if (std::strcmp(name, entry.name) == 0) return entry.code;
    return CharSetCode::Ascii;
}

bool isShiftJisSystem() {
    if (systemCheckPending) {
        systemIsShiftJis = defaultGuiFontCharSet() == kShiftJisCharSet;
        // A yes leaves the switch as it stands rather than setting it to true.
        if (!systemIsShiftJis) conversionEnabled = false;
        systemCheckPending = false;
    }
    return systemIsShiftJis;
}

bool systemTextIsShiftJis() {
    // Nothing is stored here, so while the check is pending each call asks the platform again.
    return systemCheckPending ? defaultGuiFontCharSet() == kShiftJisCharSet : systemIsShiftJis;
}

void resetJapaneseStateForTests() {
    conversionEnabled = true;
    systemCheckPending = true;
    systemIsShiftJis = false;
}

}  // namespace vandrel
