// What the encoder's shuffle writers rest on, the 32-byte one (AVX2) and the
// 16-byte one of WebAssembly SIMD: the tables that tell a byte that stays one
// byte by its hex digits, the table that spells out the output of eight
// bytes, and how line ends are written. Constants and plain code, which each
// writer looks up with its own vectors. Internal to the encoder's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "urlform/encode_forms.h"

namespace vandrel::encoder {

// With escaping on, every byte that stays one byte is below 0x80, so a byte
// is told by its two hex digits: row = high digit, column = low digit. The
// column's entry holds a bit per row (0 to 7) whose byte stays one byte, the
// row's entry its own bit (none from 8 on); a byte stays one byte when the
// two share a bit. Two 16-entry tables, looked up a vector at a time.
struct DigitTables {
    uint8_t column[16];
    uint8_t row[16];
};

constexpr DigitTables makeDigitTables(EscapeMode mode) {
    DigitTables tables{};
    for (unsigned row = 0; row < 16; ++row) tables.row[row] = row < 8 ? static_cast<uint8_t>(1u << row) : 0;
    for (unsigned c = 0; c < 128; ++c)
        if (pieceFor(mode, c).length == 1) tables.column[c & 15] |= static_cast<uint8_t>(1u << (c >> 4));
    return tables;
}

inline constexpr DigitTables kDigitTables[3] = {{}, makeDigitTables(kEscape), makeDigitTables(kPath)};

constexpr bool digitTablesMatchPieces() {
    for (EscapeMode mode : {kEscape, kPath}) {
        const DigitTables& tables = kDigitTables[mode];
        for (unsigned c = 0; c < 256; ++c)
            if (((tables.column[c & 15] & tables.row[c >> 4]) != 0) != (pieceFor(mode, c).length == 1))
                return false;
    }
    return true;
}
static_assert(digitTablesMatchPieces());

// How a shuffle writer treats line ends. Where the line end is CR LF (Win),
// a CR LF pair is its own two bytes, escaped or not as they stand, and a lone
// CR or LF sends its chunk to the element writer. Elsewhere a lone CR or LF
// is the line end, one byte (escaping off) or three ("%0d", "%0a", the
// line end's digits in place of the byte's), and a pair, whose two bytes
// make one line end, sends its chunk to the element writer.
struct LineEndRule {
    bool pairsAsTheyStand = false;
    bool lonesByElements = false;  // a line end of another length
    char text[3] = {0, 0, 0};
};

// Static: a WebAssembly side module would import its own weak copy of a
// function that is not taken inline.
static inline LineEndRule lineEndRule(EscapeMode mode, LineEnd lineEnd) {
    LineEndRule rule;
    memcpy(rule.text, lineEnd.text, lineEnd.length < 3 ? lineEnd.length : 3);
    const bool crLf = mode == kPlain ? lineEnd.length == 2 && memcmp(lineEnd.text, "\r\n", 2) == 0
                                     : lineEnd.length == 6 && memcmp(lineEnd.text, "%0d%0a", 6) == 0;
    rule.pairsAsTheyStand = crLf;
    const bool escapedLength = mode != kPlain && lineEnd.length == 3 && lineEnd.text[0] == '%';
    rule.lonesByElements = crLf || !(mode == kPlain ? lineEnd.length == 1 : escapedLength);
    return rule;
}

// Eight bytes of a chunk, each one byte or three, are written with shuffles
// of one source: for each byte its single or, escaped, its high hex digit,
// then the eight low hex digits. Where an index has its top bit set the
// shuffle gives 0 and a "%" is put in. Entry i spells out the output of the
// eight bytes whose bit is set in i (escapes) or clear (singles).
inline constexpr uint8_t kPercent = 0x80;

struct Expansion {
    uint8_t index[32];
};

struct Expansions {
    Expansion of[256];
    uint8_t length[256];
};

constexpr Expansions makeExpansions() {
    Expansions table{};
    for (unsigned escapes = 0; escapes < 256; ++escapes) {
        uint8_t* index = table.of[escapes].index;
        unsigned at = 0;
        for (uint8_t k = 0; k < 8; ++k) {
            if ((escapes >> k & 1) == 0) {
                index[at++] = k;  // the single
                continue;
            }
            index[at++] = kPercent;
            index[at++] = k;      // the high digit
            index[at++] = 8 + k;  // the low digit
        }
        table.length[escapes] = static_cast<uint8_t>(at);
        while (at < 32) index[at++] = 0;
    }
    return table;
}

alignas(64) inline constexpr Expansions kExpansions = makeExpansions();

// The most the stores of a chunk written with shuffles pass the end of its
// output: each eight bytes store 32 from where their output starts, and
// become at least eight, so the last eight pass it by 24 at most, those
// before by less.
inline constexpr size_t kShuffleOvershoot = 32 - 8;

}  // namespace vandrel::encoder
