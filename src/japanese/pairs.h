// The arithmetic between JIS X 0208 pairs and Shift-JIS pairs, the byte
// classes of Shift-JIS, and the bounded writer of the outgoing converters.
#pragma once

#include <cstdint>
#include <cstring>

#include "japanese/charset.h"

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
//
// The code below uses the row parity as a number (0 or 1) rather than as a
// branch: the rows of real text are as good as random, and a branch on their
// parity would be mispredicted half of the time. So an odd row's trail byte
// is written as an even row's less 0x5F (0x7E - 0x1F), or 0x5E past DEL
// (0x7E - 0x20), and the two lead-byte offsets as 0xB0 less 0x40.

// 1 when value < bound, else 0, from the sign bit: a comparison here is one
// that the compiler would turn back into a branch.
constexpr int below(int value, int bound) {
    return static_cast<int>(static_cast<unsigned>(value - bound) >> 31);
}

constexpr BytePair jisPairToShiftJis(int j1, int j2) {
    const int oddRow = j1 & 1;
    const int pastDel = below(0x5F, j2);
    const int lead = ((j1 + 1) >> 1) + 0xB0 - 0x40 * below(j1, 0x5F);
    const int trail = j2 + 0x7E - oddRow * (0x5F - pastDel);
    return {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
}

constexpr BytePair shiftJisPairToJis(int s1, int s2) {
    const int oddRow = below(s2, 0x9F);
    const int pastDel = below(0x7F, s2);
    const int first = 2 * (s1 - 0xB0 + 0x40 * below(s1, 0xA0)) - oddRow;
    const int second = s2 - 0x7E + oddRow * (0x5F - pastDel);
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

// putByte for a run of bytes at once. Runs are mostly short between
// Japanese characters, where a call to memcpy would cost more than the loop.
inline void putBytes(char* buffer, int32_t limit, int32_t& count, const char* bytes, int32_t n) {
    if (n >= 16) {
        const int32_t room = limit - count;
        if (room > 0) std::memcpy(buffer + count, bytes, static_cast<size_t>(n < room ? n : room));
        count += n;
        return;
    }
    for (int32_t i = 0; i < n; ++i) putByte(buffer, limit, count, static_cast<unsigned char>(bytes[i]));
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

// Whether the byte the reader reads next is below 0x80.
inline bool asciiAhead(const ByteReader& reader) {
    return !reader.atEnd() && static_cast<unsigned char>(reader.bytes[reader.position]) < 0x80;
}

// Copies the run of bytes below 0x80 at the reader's position through
// putByte. While there is room for blocks of 32 bytes, each block is tested
// and copied in one go; the rest of the run (all of it in a sizing pass) is
// measured first and copied after. Static: where a converter does not take
// it inline, a WebAssembly side module would import its own weak copy and
// call it through the loader's JavaScript.
static inline void putAsciiRun(ByteReader& reader, char* buffer, int32_t limit, int32_t& count) {
    const char* from = reader.bytes + reader.position;
    const char* end = reader.bytes + reader.length;
    while (end - from >= 32 && limit - count >= 32) {
        uint64_t words[4];
        std::memcpy(words, from, 32);
        if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) != 0) break;
        std::memcpy(buffer + count, words, 32);
        from += 32;
        count += 32;
    }
    const int32_t run = asciiRunLength(from, end);
    putBytes(buffer, limit, count, from, run);
    reader.position = static_cast<int32_t>(from + run - reader.bytes);
}

}  // namespace vandrel
