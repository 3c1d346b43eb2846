#include <cstring>

#include "japanese/charset.h"

namespace vandrel {
namespace {

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

// Bytes that only Shift-JIS uses as a first byte, and bytes above anything
// Shift-JIS uses, which only EUC can explain.
bool isShiftJisOnlyLead(int c) { return inRange(c, 0x81, 0x8D) || inRange(c, 0x8F, 0x9F); }
bool isEucOnly(int c) { return inRange(c, 0xF0, 0xFE); }

// After a pair that fits both encodings and ends in 0xE0 to 0xEF, the text
// is read on while its bytes could still belong to two-byte characters,
// looking for a byte that decides. A byte below 0x40 (consumed) leaves the
// question open; so does the end of the text.
CharSetCode scanRun(ByteReader& reader) {
    for (int b = reader.next(); b >= 0x40; b = reader.next()) {
        if (isShiftJisOnlyLead(b)) return CharSetCode::ShiftJis;
        if (inRange(b, 0xFD, 0xFE)) return CharSetCode::Euc;
    }
    return CharSetCode::EucOrShiftJis;
}

CharSetCode afterEscape(ByteReader& reader) {
    const int a = reader.next();
    if (a == 'K') return CharSetCode::JisK;
    if (a != '$') return CharSetCode::Ascii;
    const int b = reader.next();
    if (b == 'B') return CharSetCode::JisB;
    if (b == '@') return CharSetCode::JisAt;
    return CharSetCode::Ascii;
}

// 0x8E: a Shift-JIS lead byte, or EUC's prefix of a half-width katakana.
CharSetCode afterSingleShift(ByteReader& reader) {
    const int a = reader.next();
    if (inRange(a, 0x40, 0x7E) || inRange(a, 0x80, 0xA0) || inRange(a, 0xE0, 0xFC))
        return CharSetCode::ShiftJis;
    if (inRange(a, 0xA1, 0xDF)) return CharSetCode::EucOrShiftJis;
    return CharSetCode::Ascii;
}

// 0xA1 to 0xDF: an EUC lead byte, or a Shift-JIS half-width katakana.
CharSetCode afterKatakanaRange(ByteReader& reader) {
    const int a = reader.next();
    if (isEucOnly(a)) return CharSetCode::Euc;
    if (inRange(a, 0xA1, 0xDF)) return CharSetCode::EucOrShiftJis;
    if (inRange(a, 0xE0, 0xEF)) return scanRun(reader);
    if (a == 0xA0 || a == 0xFF) return CharSetCode::Ascii;
    return CharSetCode::ShiftJis;  // 0x9F or below, or the end
}

// 0xE0 to 0xEF: a lead byte in both encodings.
CharSetCode afterSharedLead(ByteReader& reader) {
    const int a = reader.next();
    if (inRange(a, 0x40, 0x7E) || inRange(a, 0x80, 0xA0)) return CharSetCode::ShiftJis;
    if (inRange(a, 0xFD, 0xFE)) return CharSetCode::Euc;
    if (inRange(a, 0xA1, 0xFC)) return CharSetCode::EucOrShiftJis;
    return CharSetCode::Ascii;
}

// What one character starting with c says. Ascii means it said nothing.
CharSetCode classify(int c, ByteReader& reader) {
    if (c == 0x1B) return afterEscape(reader);
    if (isShiftJisOnlyLead(c)) return CharSetCode::ShiftJis;
    if (c == 0x8E) return afterSingleShift(reader);
    if (inRange(c, 0xA1, 0xDF)) return afterKatakanaRange(reader);
    if (inRange(c, 0xE0, 0xEF)) return afterSharedLead(reader);
    if (isEucOnly(c)) return CharSetCode::Euc;
    return CharSetCode::Ascii;
}

// Passes over bytes below 0x80 other than ESC, which say nothing, eight at a
// time, in whole words that end before the byte at stop: the position stays
// below stop, so a byte the caller must not read as a first byte is not
// reached this way.
void skipPlainAscii(ByteReader& reader, int32_t stop) {
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    constexpr uint64_t kOnes = 0x0101010101010101u;
    while (stop - reader.position > 8) {
        uint64_t word;
        std::memcpy(&word, reader.bytes + reader.position, 8);
        const uint64_t escapes = word ^ (kOnes * 0x1B);  // a zero byte where word has ESC
        const bool hasEscape = ((escapes - kOnes) & ~escapes & kHighBits) != 0;
        if ((word & kHighBits) != 0 || hasEscape) break;
        reader.position += 8;
    }
}

bool isUndecided(CharSetCode code) {
    return code == CharSetCode::Ascii || code == CharSetCode::EucOrShiftJis;
}

}  // namespace

// Reading stops at the first decisive character. EucOrShiftJis, once seen,
// is kept until something decides; nothing turns it back into Ascii.
CharSetCode detectEncoding(const char* bytes, int32_t length) {
    CharSetCode result = CharSetCode::Ascii;
    ByteReader reader{bytes, 0, length};
    while (isUndecided(result) && reader.position < length - 1) {
        skipPlainAscii(reader, length - 1);
        const int c = reader.next();
        if (c < 0x80 && c != 0x1B) continue;  // plain ASCII says nothing
        const CharSetCode said = classify(c, reader);
        if (said != CharSetCode::Ascii) result = said;
    }
    return result;
}

}  // namespace vandrel
