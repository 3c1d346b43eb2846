// JIS: 7-bit text in which escape sequences switch between one-byte mode
// (ASCII) and two-byte mode (JIS X 0208 pairs). This module writes ESC K and
// ESC H as the switches; it reads those and ISO-2022-JP's ESC $ x and ESC ( x.

#include <cstring>

#include "japanese/blocks.h"
#include "japanese/codecs.h"
#include "japanese/jis_blocks.h"

namespace vandrel {
namespace {

constexpr int kEscape = 0x1B;
constexpr int kCarriageReturn = 0x0D;
constexpr int kLineFeed = 0x0A;

// Reads what follows an ESC and says whether it switches to two-byte mode.
// "$" and "(" take one more byte, whatever it is.
bool readEscape(ByteReader& reader) {
    const int e = reader.next();
    if (e == '$' || e == '(') reader.next();
    return e == 'K' || e == '$';
}

// One-byte mode writes every byte up to the next escape as it stands, line
// ends included.
void copyToEscape(ByteReader& reader, char* destination, int32_t& out) {
    const char* from = reader.bytes + reader.position;
    const int32_t left = reader.length - reader.position;
    const void* escape = std::memchr(from, kEscape, static_cast<size_t>(left));
    const int32_t run =
        escape != nullptr ? static_cast<int32_t>(static_cast<const char*>(escape) - from) : left;
    std::memcpy(destination + out, from, static_cast<size_t>(run));
    out += run;
    reader.position += run;
}

void putEscape(char* buffer, int32_t limit, int32_t& count, int final) {
    putByte(buffer, limit, count, kEscape);
    putByte(buffer, limit, count, final);
}

}  // namespace

// The output never outgrows the input (escapes vanish, pairs stay pairs), so
// out stays at or below reader.position and every store is within n.
//
// A pair cut off by the end of the input writes its one byte unchanged, as
// bytes that form no pair do elsewhere.
int32_t jisToShiftJis(const char* source, char* destination, int32_t n) {
    ByteReader reader{source, 0, n};
    int32_t out = 0;
    bool twoByte = false;
    while (!reader.atEnd()) {
        if (!twoByte) {
            copyToEscape(reader, destination, out);
            if (reader.atEnd()) break;
            reader.next();  // the ESC
            twoByte = readEscape(reader);
            continue;
        }
        const int c = reader.next();
        if (c == kEscape) {
            twoByte = readEscape(reader);
        } else if (c == kCarriageReturn || c == kLineFeed) {
            twoByte = false;
            destination[out++] = static_cast<char>(c);
        } else {
            const int j2 = reader.next();
            if (j2 < 0) {
                destination[out++] = static_cast<char>(c);
                break;
            }
            const BytePair pair = jisPairToShiftJis(c, j2);
            destination[out++] = static_cast<char>(pair.first);
            destination[out++] = static_cast<char>(pair.second);
        }
    }
    return out;
}

namespace {

// One character (or run of ASCII) of Shift-JIS into JIS, through putByte.
//
// Half-width katakana have no place in JIS's two-byte set as written here,
// so they go out as their full-width forms, with a following voicing mark
// folded in where it combines.
//
// A lead byte cut off by the end of the input is written unchanged, in
// whatever mode is on; the sizing pass runs the same code, so it measures it.
void shiftJisStep(ByteReader& reader, char* destination, int32_t limit, int32_t& count, bool& twoByte) {
    if (!twoByte && asciiAhead(reader)) {
        putAsciiRun(reader, destination, limit, count);
        return;
    }
    const int c = reader.next();
    BytePair pair;
    if (isShiftJisLead(c)) {
        const int c2 = reader.next();
        if (!isShiftJisTrail(c2)) {
            putByte(destination, limit, count, c);
            if (c2 >= 0) putByte(destination, limit, count, c2);
            return;
        }
        pair = {static_cast<uint8_t>(c), static_cast<uint8_t>(c2)};
    } else if (isHalfWidthKatakana(c)) {
        pair = widenKatakana(reader, c);
    } else {
        if (twoByte) {
            putEscape(destination, limit, count, 'H');
            twoByte = false;
        }
        putByte(destination, limit, count, c);
        return;
    }
    if (!twoByte) {
        putEscape(destination, limit, count, 'K');
        twoByte = true;
    }
    const BytePair jis = shiftJisPairToJis(pair.first, pair.second);
    putByte(destination, limit, count, jis.first);
    putByte(destination, limit, count, jis.second);
}

// Blocks of pairs and single bytes are measured, or written where the
// destination has room; the steps do every other block and the rest.
void blocksAndSteps(const blocks::BlockLoops& loops, ByteReader& reader, char* destination, int32_t limit,
                    int32_t& count, bool& twoByte) {
    const bool sizing = limit <= 0;
    auto blocksFit = [&] {
        const bool blockAhead = reader.length - reader.position > blocks::kBlock;
        return blockAhead && (sizing || limit - count >= blocks::kJisBlockRoom);
    };
    while (!reader.atEnd()) {
        if (blocksFit()) {
            const char* from = reader.bytes + reader.position;
            const int32_t left = reader.length - reader.position;
            reader.position += sizing ? loops.measureJis(from, left, count, twoByte)
                                      : loops.storeJis(from, left, destination, limit, count, twoByte);
            if (!blocksFit()) continue;
            const int32_t start = reader.position;  // a block the steps must take
            while (!reader.atEnd() && reader.position < start + blocks::kBlock)
                shiftJisStep(reader, destination, limit, count, twoByte);
            continue;
        }
        shiftJisStep(reader, destination, limit, count, twoByte);
    }
}

}  // namespace

int32_t shiftJisToJis(const blocks::BlockLoops* loops, const char* source, char* destination, int32_t n,
                      int32_t limit) {
    ByteReader reader{source, 0, n};
    int32_t count = 0;
    bool twoByte = false;
    if (!blocks::kBlockForms || loops == nullptr) {
        while (!reader.atEnd()) shiftJisStep(reader, destination, limit, count, twoByte);
    } else {
        blocksAndSteps(*loops, reader, destination, limit, count, twoByte);
    }
    if (twoByte) putEscape(destination, limit, count, 'H');
    return count;
}

}  // namespace vandrel
