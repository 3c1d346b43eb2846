// JIS: 7-bit text in which escape sequences switch between one-byte mode
// (ASCII) and two-byte mode (JIS X 0208 pairs). This module writes ESC K and
// ESC H as the switches; it reads those and ISO-2022-JP's ESC $ x and ESC ( x.

#include <cstring>

#include "japanese/blocks.h"
#include "japanese/codecs.h"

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

// A block of only pairs and single bytes: each run of pairs goes out after
// ESC K, each run of singles after ESC H, where the mode changes, exactly
// as the steps would write them. Storing writes whole blocks from the
// converted bytes, so the destination needs kJisBlockRoom bytes of room.
constexpr int32_t kJisBlockRoom = 4 * blocks::kBlock + 2;

// The bytes of the block whose mode differs from the one before them (the
// first byte's from the mode the block starts in); the mode is left as the
// block's last byte sets it.
uint64_t modeChanges(const blocks::PairsAndSingles& block, bool& twoByte) {
    const uint64_t inBlock =
        block.length == blocks::kBlock ? ~uint64_t{0} : (uint64_t{1} << block.length) - 1;
    const uint64_t modeBefore = (block.pairBytes << 1) | static_cast<uint64_t>(twoByte);
    twoByte = ((block.pairBytes >> (block.length - 1)) & 1) != 0;
    return (block.pairBytes ^ modeBefore) & inBlock;
}

// Writes the run of the block's bytes from at to end: single bytes as they
// stand in the text, pairs as converted. It stores 16 bytes, or a whole
// block for a longer run; the next escape and run write over the rest.
// Single bytes come from the text rather than the converted block because
// that was stored just now, and a load that straddles two of those stores
// waits for them to reach the cache.
void putJisRun(const char* from, const char* converted, uint64_t pairBytes, int32_t at, int32_t end,
               char* to) {
    const char* run = ((pairBytes >> at) & 1) != 0 ? converted + at : from + at;
    if (end - at <= 16) std::memcpy(to, run, 16);
    else std::memcpy(to, run, blocks::kBlock);
}

// The block functions of the widest form the processor has: the 64-byte
// one where it has AVX-512, else the 16-byte one. Only on 32-bit x86,
// though: there every block function is called out of line whatever its
// form, while x86-64 has the 16-byte ones inline in the loop below, and a
// call per block to the 64-byte ones (compiled for AVX-512, so never
// inline here) cost more than they saved (6.2 ms against 5.5 ms for 8 MB).
#if defined(__i386__)
constexpr bool kWidestPerBlock = true;
#else
constexpr bool kWidestPerBlock = false;
#endif
bool readPairsAndSingles(bool widest, const char* from, blocks::PairsAndSingles* block) {
#if VANDREL_WIDEST_BLOCKS
    if (widest) return blocks::widest::readPairsAndSingles(from, block);
#endif
    (void)widest;
    return blocks::readPairsAndSingles(from, block);
}

void writeShiftJisPairs(bool widest, const char* from, uint64_t firsts, char* to) {
#if VANDREL_WIDEST_BLOCKS
    if (widest) {
        blocks::widest::writeShiftJisPairs(from, firsts, 0, to, 0);
        return;
    }
#endif
    (void)widest;
    blocks::writeShiftJisPairs(from, firsts, 0, to, 0);
}

// Measuring needs no walk through the runs: the block's bytes, and two for
// each change of mode.
template <bool store>
bool shiftJisBlockToJis(bool widest, const char* from, char* destination, int32_t& count, bool& twoByte,
                        int32_t* read) {
    blocks::PairsAndSingles block;
    if (!readPairsAndSingles(widest, from, &block)) return false;
    *read = block.length;
    uint64_t changes = modeChanges(block, twoByte);
    if (!store) {
        count += block.length + 2 * blocks::bitCount(changes);
        return true;
    }
    char converted[2 * blocks::kBlock];
    writeShiftJisPairs(widest, from, block.firsts, converted);
    int32_t at = 0;
    for (; changes != 0; changes &= changes - 1) {
        const int32_t change = blocks::lowestBit(changes);
        putJisRun(from, converted, block.pairBytes, at, change, destination + count);
        count += change - at;
        destination[count] = static_cast<char>(kEscape);
        destination[count + 1] = ((block.pairBytes >> change) & 1) != 0 ? 'K' : 'H';
        count += 2;
        at = change;
    }
    putJisRun(from, converted, block.pairBytes, at, block.length, destination + count);
    count += block.length - at;
    return true;
}

}  // namespace

// Blocks of pairs and single bytes are measured, or written where the
// destination has room; the steps do every other block and the rest.
int32_t shiftJisToJis(const char* source, char* destination, int32_t n, int32_t limit) {
    ByteReader reader{source, 0, n};
    int32_t count = 0;
    bool twoByte = false;
    const bool sizing = limit <= 0;
    const bool widest = kWidestPerBlock && blocks::widestBlocksAvailable();
    while (!reader.atEnd()) {
        const bool blockAhead = n - reader.position > blocks::kBlock;
        if (blocks::kBlocksAvailable && blockAhead && (sizing || limit - count >= kJisBlockRoom)) {
            const int32_t start = reader.position;
            int32_t read = 0;
            const bool done =
                sizing ? shiftJisBlockToJis<false>(widest, source + start, destination, count, twoByte, &read)
                       : shiftJisBlockToJis<true>(widest, source + start, destination, count, twoByte, &read);
            reader.position += read;
            if (done) continue;
            while (!reader.atEnd() && reader.position < start + blocks::kBlock)
                shiftJisStep(reader, destination, limit, count, twoByte);
            continue;
        }
        shiftJisStep(reader, destination, limit, count, twoByte);
    }
    if (twoByte) putEscape(destination, limit, count, 'H');
    return count;
}

}  // namespace vandrel
