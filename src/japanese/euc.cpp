// EUC: JIS X 0208 pairs with the high bit set on both bytes, and half-width
// katakana as 0x8E followed by the katakana byte.

#include "japanese/codecs.h"

namespace vandrel {
namespace {

constexpr int kSingleShift2 = 0x8E;

constexpr bool isEucByte(int c) { return c >= 0xA1 && c <= 0xFE; }

}  // namespace

// The output never outgrows the input (pairs stay pairs, 0x8E vanishes), so
// out stays at or below reader.position and every store is within n.
//
// A pair cut off by the end of the input writes its one byte unchanged, as
// bytes that form no pair do.
int32_t eucToShiftJis(const char* source, char* destination, int32_t n) {
    ByteReader reader{source, 0, n};
    int32_t out = 0;
    auto put = [&](int byte) { destination[out++] = static_cast<char>(byte); };
    while (!reader.atEnd()) {
        if (asciiAhead(reader)) {
            // The destination has room for all n bytes, so no limit is needed.
            putAsciiRun(reader, destination, n, out);
            continue;
        }
        const int c = reader.next();
        if (isEucByte(c)) {
            const int c2 = reader.next();
            if (isEucByte(c2)) {
                const BytePair pair = jisPairToShiftJis(c - 0x80, c2 - 0x80);
                put(pair.first);
                put(pair.second);
            } else {
                put(c);
                if (c2 >= 0) put(c2);
            }
        } else if (c == kSingleShift2) {
            const int c2 = reader.next();
            if (isHalfWidthKatakana(c2)) {
                put(c2);
            } else {
                put(c);
                if (c2 >= 0) put(c2);
            }
        } else {
            put(c);  // 0x8F too: the pair after it is read as an ordinary pair
        }
    }
    return out;
}

// A lead byte cut off by the end of the input is written unchanged; the
// sizing pass runs the same code, so it measures it.
int32_t shiftJisToEuc(const char* source, char* destination, int32_t n, int32_t limit) {
    ByteReader reader{source, 0, n};
    int32_t count = 0;
    while (!reader.atEnd()) {
        if (asciiAhead(reader)) {
            putAsciiRun(reader, destination, limit, count);
            continue;
        }
        const int c = reader.next();
        if (isShiftJisLead(c)) {
            const int c2 = reader.next();
            if (isShiftJisTrail(c2)) {
                const BytePair jis = shiftJisPairToJis(c, c2);
                putByte(destination, limit, count, jis.first + 0x80);
                putByte(destination, limit, count, jis.second + 0x80);
            } else {
                putByte(destination, limit, count, c);
                if (c2 >= 0) putByte(destination, limit, count, c2);
            }
        } else if (isHalfWidthKatakana(c)) {
            putByte(destination, limit, count, kSingleShift2);
            putByte(destination, limit, count, c);
        } else {
            putByte(destination, limit, count, c);
        }
    }
    return count;
}

}  // namespace vandrel
