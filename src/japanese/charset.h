// Japanese character sets: their codes and names, the reader that detection
// and conversion share, detection of a received text's encoding, and the
// module-wide switches of the conversion.
#pragma once

#include <cstdint>

namespace vandrel {

enum class CharSetCode : int32_t {
    Auto = 0,   // received text: detect; sent text: no conversion
    JisB = 1,   // JIS announced by ESC $ B
    JisAt = 2,  // JIS announced by ESC $ @
    JisK = 3,   // JIS announced by ESC K
    Euc = 4,
    ShiftJis = 5,
    EucOrShiftJis = 6,  // the bytes seen so far fit both EUC and Shift-JIS
    Ascii = 7,          // nothing to convert
};

// "AUTO", "auto", "Auto", "JIS", "jis", "Jis", "EUC", "euc", "Euc", "ASCII",
// "ascii", "Ascii", compared exactly; every other name, and null, is Ascii.
CharSetCode charSetCode(const char* name);

// The byte at position as 0 to 255, advancing position; -1 at the end, where
// position stays. -1 lies in no byte range, so a rule that tests a range
// never matches the end by accident.
inline int nextByte(const char* bytes, int32_t& position, int32_t length) {
    if (position >= length) return -1;
    return static_cast<unsigned char>(bytes[position++]);
}

// A text being read with nextByte.
struct ByteReader {
    const char* bytes;
    int32_t position;
    int32_t length;

    int next() { return nextByte(bytes, position, length); }
    bool atEnd() const { return position >= length; }
};

// The encoding of a received text (JisB to Ascii, never Auto). The last byte
// is never read as the first byte of a character, so callers pass the length
// with the terminator counted.
CharSetCode detectEncoding(const char* bytes, int32_t length);

// Module-wide, for the life of the loaded module; touched only on the host's
// thread.
extern bool conversionEnabled;   // cleared for good by a system check that says no
extern bool systemCheckPending;  // the system check has not run yet
extern bool systemIsShiftJis;    // the system check's answer

// Whether the user interface runs in Shift-JIS. The platform is asked once,
// on the first call; a no also clears conversionEnabled.
bool isShiftJisSystem();

// Whether the system's own texts, its paths among them, are Shift-JIS: the
// system check's answer once it has run, else the platform's, asked without
// running the check, which decides the conversion as well.
bool systemTextIsShiftJis();

// Puts the three switches back to their values at load. For tests; the
// loadable module does not export it.
void resetJapaneseStateForTests();

}  // namespace vandrel
