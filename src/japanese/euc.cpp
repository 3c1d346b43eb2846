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

// The 32-byte forms of the blocks where the processor has them; they are
// never called elsewhere.
int32_t wideBlockEucLength(const char* from, int32_t* read) {
#if VANDREL_WIDE_BLOCKS
    return blocks::wide::shiftJisBlockEucLength(from, read);
#else
    return blocks::shiftJisBlockEucLength(from, read);
#endif
}
int32_t wideAsciiBlocks(const char* from, char* to, int32_t room) {
#if VANDREL_WIDE_BLOCKS
    return blocks::wide::asciiBlocks(from, to, room);
#else
    return blocks::asciiBlocks(from, to, room);
#endif
}
int32_t wideBlockToEuc(const char* from, char* to) {
#if VANDREL_WIDE_BLOCKS
    return blocks::wide::shiftJisBlockToEuc(from, to);
#else
    return blocks::shiftJisBlockToEuc(from, to);
#endif
}

// Whether a whole block and the byte after it lie before the end.
bool blockAhead(const ByteReader& reader) { return reader.length - reader.position > blocks::kBlock; }

}  // namespace

// The output never outgrows the input (pairs stay pairs, 0x8E vanishes), so
// out stays at or below reader.position and every store is within n; a
// block is written whole only where a block and one byte more are left.
int32_t eucToShiftJis(const char* source, char* destination, int32_t n) {
    ByteReader reader{source, 0, n};
    int32_t out = 0;
    while (!reader.atEnd()) {
        if (blocks::kBlocksAvailable && blockAhead(reader)) {
            const int32_t start = reader.position;
            const int32_t done = blocks::eucBlockToShiftJis(source + start, destination + out);
            reader.position += done;
            out += done;
            if (done != 0) continue;
            while (!reader.atEnd() && reader.position < start + blocks::kBlock) eucStep(reader, destination, n, out);
            continue;
        }
        eucStep(reader, destination, n, out);
    }
    return out;
}

// Blocks are measured, or written where the destination has room for a
// whole one; the byte-by-byte steps do the rest, so both passes give the
// length the steps alone would.
int32_t shiftJisToEuc(const char* source, char* destination, int32_t n, int32_t limit) {
    ByteReader reader{source, 0, n};
    int32_t count = 0;
    const bool sizing = limit <= 0;
    const bool wide = blocks::wideBlocksAvailable();
    while (!reader.atEnd()) {
        if (blocks::kBlocksAvailable && sizing && reader.length - reader.position >= blocks::kBlock) {
            const int32_t ascii = wide ? wideAsciiBlocks(source + reader.position, nullptr, n - reader.position)
                                       : blocks::asciiBlocks(source + reader.position, nullptr, n - reader.position);
            reader.position += ascii;
            count += ascii;
            if (n - reader.position < blocks::kBlock) continue;
            int32_t read = 0;
            count += wide ? wideBlockEucLength(source + reader.position, &read)
                          : blocks::shiftJisBlockEucLength(source + reader.position, &read);
            reader.position += read;
            continue;
        }
        if (blocks::kBlocksAvailable && !sizing && blockAhead(reader) && limit - count >= blocks::kBlock) {
            const int32_t room = n - 1 - reader.position < limit - count ? n - 1 - reader.position : limit - count;
            const int32_t ascii = wide ? wideAsciiBlocks(source + reader.position, destination + count, room)
                                       : blocks::asciiBlocks(source + reader.position, destination + count, room);
            reader.position += ascii;
            count += ascii;
            if (!blockAhead(reader) || limit - count < blocks::kBlock) continue;
            const int32_t start = reader.position;
            const int32_t done = wide ? wideBlockToEuc(source + start, destination + count)
                                      : blocks::shiftJisBlockToEuc(source + start, destination + count);
            reader.position += done;
            count += done;
            if (done != 0) continue;
            while (!reader.atEnd() && reader.position < start + blocks::kBlock)
                shiftJisStep(reader, destination, limit, count);
            continue;
        }
        shiftJisStep(reader, destination, limit, count);
    }
    return count;
}

}  // namespace vandrel
