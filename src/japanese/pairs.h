// The arithmetic between JIS X 0208 pairs and Shift-JIS pairs, the byte
// classes of Shift-JIS, and the bounded writer of the outgoing converters.
#pragma once

#include <cstdint>
#include <cstring>

namespace vandrel {

struct BytePair {
    uint8_t first;
    uint8_t second;
};

// How the two encodings number the same character.
//
// JIS X 0208 names a character by row r and cell c, both 1 to 94, and JIS
// writes it as the bytes j1 = r + 0x20, j2 = c + 0x20 (0x21 to 0x7E).
//
// Shift-JIS gives every lead byte two rows, so the lead byte counts row
// pairs: s1 = (r + 1) / 2 + 0x80 for rows 1 to 62 (0x81 to 0x9F), and, after
// skipping 0xA0 to 0xDF where the half-width katakana live, + 0xC0 for rows
// 63 to 94 (0xE0 to 0xEF). With r = j1 - 0x20 that is (j1 + 1) / 2 + 0x70,
// or + 0xB0 from j1 = 0x5F (row 63) on.
//
// The trail byte says which of the two rows and which cell. An odd row takes
// the trail bytes 0x40 to 0x9E, stepping over 0x7F (DEL): cells 1 to 63 are
// 0x40 to 0x7E (j2 + 0x1F) and cells 64 to 94 are 0x80 to 0x9E (j2 + 0x20,
// from j2 = 0x60 on). An even row takes 0x9F to 0xFC (j2 + 0x7E).
//
// Backwards, a trail byte below 0x9F means an odd row, so j1 is twice the
// row pair less one: j1 = 2 * (s1 - 0x70) - 1, or 2 * (s1 - 0xB0) - 1 for lead
// bytes from 0xA0 on; an even row drops the "- 1". The trail byte loses what
// was added to it.
//
// Example: JIS 0x30 0x21 (row 16, cell 1) is Shift-JIS 0x88 0x9F.
//
// Outside the valid ranges the same arithmetic runs on whatever comes in, and
// only the low 8 bits of each result are kept.
constexpr BytePair jisPairToShiftJis(int j1, int j2) {
    const int lead = ((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0);
    int trail;
    if ((j1 & 1) == 0)
        trail = j2 + 0x7E;
    else
        trail = j2 > 0x5F ? j2 + 0x20 : j2 + 0x1F;
    return {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
}

constexpr BytePair shiftJisPairToJis(int s1, int s2) {
    const bool oddRow = s2 < 0x9F;
    const int first = 2 * (s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) - (oddRow ? 1 : 0);
    int second;
    if (!oddRow)
        second = s2 - 0x7E;
    else
        second = s2 > 0x7F ? s2 - 0x20 : s2 - 0x1F;
    return {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
}

static_assert(jisPairToShiftJis(0x30, 0x21).first == 0x88 && jisPairToShiftJis(0x30, 0x21).second == 0x9F);
static_assert(shiftJisPairToJis(0x88, 0x9F).first == 0x30 && shiftJisPairToJis(0x88, 0x9F).second == 0x21);

// The Shift-JIS lead bytes this module converts; 0xF0 to 0xFC (user-defined)
// pass through as single bytes.
constexpr bool isShiftJisLead(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
constexpr bool isShiftJisTrail(int c) { return c >= 0x40 && c <= 0xFC; }
constexpr bool isHalfWidthKatakana(int c) { return c >= 0xA1 && c <= 0xDF; }

// Stores byte at index count when that index is below limit, and counts it
// either way. With no buffer and a limit of -1 nothing is stored and count
// measures the output.
inline void putByte(char* buffer, int32_t limit, int32_t& count, int byte) {
    const int32_t index = count++;
    if (index < limit) buffer[index] = static_cast<char>(byte);
}

// putByte for a run of bytes at once.
inline void putBytes(char* buffer, int32_t limit, int32_t& count, const char* bytes, int32_t n) {
    const int32_t room = limit - count;
    if (room > 0) std::memcpy(buffer + count, bytes, static_cast<size_t>(n < room ? n : room));
    count += n;
}

// The length of the run of bytes below 0x80 that starts at bytes, stopping
// at end. Eight bytes are tested at a time; such runs make up most text.
inline int32_t asciiRunLength(const char* bytes, const char* end) {
    const char* p = bytes;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080u) != 0) break;
        p += 8;
    }
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    return static_cast<int32_t>(p - bytes);
}

}  // namespace vandrel
