// EUC: JIS X 0208 pairs with the high bit set on both bytes, and half-width
// katakana as 0x8E followed by the katakana byte.

#include "japanese/blocks.h"
#include "japanese/codecs.h"

namespace vandrel {
namespace {

constexpr int kSingleShift2 = 0x8E;

constexpr bool isEucByte(int c) { return c >= 0xA1 && c <= 0xFE; }

// One character (or run of ASCII) of EUC into Shift-JIS.
//
// A pair cut off by the end of the input writes its one byte unchanged, as
// bytes that form no pair do.
void eucStep(ByteReader& reader, char* destination, int32_t n, int32_t& out) {
    auto put = [&](int byte) { destination[out++] = static_cast<char>(byte); };
    if (asciiAhead(reader)) {
        // The destination has room for all n bytes, so no limit is needed.
        putAsciiRun(reader, destination, n, out);
        return;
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

// One character (or run of ASCII) of Shift-JIS into EUC, through putByte.
//
// A lead byte cut off by the end of the input is written unchanged; the
// sizing pass runs the same code, so it measures it.
void shiftJisStep(ByteReader& reader, char* destination, int32_t limit, int32_t& count) {
    if (asciiAhead(reader)) {
        putAsciiRun(reader, destination, limit, count);
        return;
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

// Whether a whole block and the byte after it lie before the end.
bool blockAhead(const ByteReader& reader) { return reader.length - reader.position > blocks::kBlock; }

}  // namespace

// The output never outgrows the input (pairs stay pairs, 0x8E vanishes), so
// out stays at or below reader.position and every store is within n; a
// block is written whole only where a block and one byte more are left.
int32_t eucToShiftJis(const blocks::BlockLoops* loops, const char* source, char* destination, int32_t n) {
    ByteReader reader{source, 0, n};
    int32_t out = 0;
    if (!blocks::kBlockForms || loops == nullptr) {
        while (!reader.atEnd()) eucStep(reader, destination, n, out);
        return out;
    }
    while (!reader.atEnd()) {
        if (blockAhead(reader)) {
            const int32_t done =
                loops->eucToShiftJis(source + reader.position, destination + out, n - reader.position);
            reader.position += done;
            out += done;
            // The blocks stopped at one the steps must take, or at the end.
            const int32_t start = reader.position;
            while (!reader.atEnd() && reader.position < start + blocks::kBlock)
                eucStep(reader, destination, n, out);
            continue;
        }
        eucStep(reader, destination, n, out);
    }
    return out;
}

// The sizing pass measures every whole block; the writing pass writes the
// blocks that fit in the destination, up to one it cannot write whole,
// which the steps then take. So both passes give the length the steps
// alone would.
int32_t shiftJisToEuc(const blocks::BlockLoops* loops, const char* source, char* destination, int32_t n,
                      int32_t limit) {
    ByteReader reader{source, 0, n};
    int32_t count = 0;
    if (!blocks::kBlockForms || loops == nullptr) {
        while (!reader.atEnd()) shiftJisStep(reader, destination, limit, count);
        return count;
    }
    const bool sizing = limit <= 0;
    if (sizing) {
        int32_t read = 0;
        count = loops->shiftJisEucLength(source, n, &read);
        reader.position = read;
    }
    while (!reader.atEnd()) {
        // Room in the source for the blocks and the byte after them, and in
        // the destination for their output, which is as long.
        const int32_t room =
            n - 1 - reader.position < limit - count ? n - 1 - reader.position : limit - count;
        if (!sizing && room >= blocks::kBlock) {
            const int32_t done = loops->shiftJisToEuc(source + reader.position, destination + count, room);
            reader.position += done;
            count += done;
            if (room - done < blocks::kBlock) continue;
            const int32_t start = reader.position;  // a block the steps must take
            while (!reader.atEnd() && reader.position < start + blocks::kBlock)
                shiftJisStep(reader, destination, limit, count);
            continue;
        }
        shiftJisStep(reader, destination, limit, count);
    }
    return count;
}

}  // namespace vandrel
