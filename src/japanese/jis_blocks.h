// Outgoing JIS a block at a time, for the stretches of a text whose blocks
// hold only pairs that convert and bytes that stand alone: each run of
// pairs goes out after ESC K, each run of singles after ESC H, where the
// mode changes, exactly as the byte-by-byte steps would write them.
//
// Blocks is a block form: read is its readPairsAndSingles, write its
// writeShiftJisPairs for JIS, count its way of counting bits. Each form that
// has a JIS loop instantiates it in its own file, so that its calls to the
// block functions are inline.
#pragma once

#include <cstdint>
#include <cstring>

#include "japanese/blocks_shared.h"

namespace vandrel::blocks {

// Storing writes whole blocks from the converted bytes, so the destination
// needs this much room left for a block.
inline constexpr int32_t kJisBlockRoom = 4 * kBlock + 2;

// The bytes of the block whose mode differs from the one before them (the
// first byte's from the mode the block starts in); the mode is left as the
// block's last byte sets it. A block is kBlock bytes long, or one less when
// a pair starts on its last byte (blockLength), so two fixed masks do where a
// shift by the length would cost a 32-bit build a 64-bit shift by a variable.
inline uint64_t modeChanges(const PairsAndSingles& block, bool& twoByte) {
    const bool whole = block.length == kBlock;
    const uint64_t inBlock = whole ? ~uint64_t{0} : ~kLastBit;
    const uint64_t modeBefore = (block.pairBytes << 1) | static_cast<uint64_t>(twoByte);
    twoByte = (block.pairBytes & (whole ? kLastBit : kLastBit >> 1)) != 0;
    return (block.pairBytes ^ modeBefore) & inBlock;
}

// Writes the run of the block's bytes from at to end: single bytes as they
// stand in the text, pairs as converted. It stores 16 bytes, or a whole
// block for a longer run; the next escape and run write over the rest.
// Single bytes come from the text rather than the converted block because
// that was stored just now, and a load that straddles two of those stores
// waits for them to reach the cache; but the load reaches up to 63 bytes
// past the block, so near the end of the text (textEnd) they come from the
// converted block, which holds them too and has the room.
inline void putJisRun(const char* from, const char* textEnd, const char* converted, bool pairs, int32_t at,
                      int32_t end, char* to) {
    const bool shortRun = end - at <= 16;
    const bool fromText = !pairs && textEnd - (from + at) >= (shortRun ? 16 : kBlock);
    const char* run = fromText ? from + at : converted + at;
    if (shortRun) std::memcpy(to, run, 16);
    else std::memcpy(to, run, kBlock);
}

// One block, or false when it is not of that kind. Measuring needs no walk
// through the runs: the block's bytes, and two for each change of mode.
template <bool store, class Blocks>
inline bool shiftJisBlockToJis(const char* from, const char* textEnd, char* destination, int32_t& count,
                               bool& twoByte, int32_t* read) {
    PairsAndSingles block;
    if (!Blocks::read(from, &block)) return false;
    *read = block.length;
    // Each change of mode flips it, so the runs' modes alternate from the
    // one the block starts in; a 32-bit build saves a 64-bit shift a run.
    bool pairs = twoByte;
    uint64_t changes = modeChanges(block, twoByte);
    if (!store) {
        count += block.length + 2 * Blocks::count(changes);
        return true;
    }
    char converted[2 * kBlock];
    Blocks::write(from, block.firsts, converted);
    int32_t at = 0;
    for (; changes != 0; changes &= changes - 1) {
        const int32_t change = lowestBit(changes);
        putJisRun(from, textEnd, converted, pairs, at, change, destination + count);
        count += change - at;
        pairs = !pairs;
        destination[count] = '\x1B';
        destination[count + 1] = pairs ? 'K' : 'H';
        count += 2;
        at = change;
    }
    putJisRun(from, textEnd, converted, pairs, at, block.length, destination + count);
    count += block.length - at;
    return true;
}

// The blocks at from, while a block and the byte after it lie within length
// and, when storing, the destination has kJisBlockRoom left after count;
// they stop before the first block of another kind. Returns the number of
// bytes read.
template <bool store, class Blocks>
inline int32_t shiftJisBlocksToJis(const char* from, int32_t length, char* destination, int32_t limit,
                                   int32_t& count, bool& twoByte) {
    // The count and the mode in locals: the destination's bytes may alias
    // the callers' variables, which would then be stored at every byte.
    int32_t done = 0;
    int32_t written = count;
    bool pairs = twoByte;
    while (length - done > kBlock && (!store || limit - written >= kJisBlockRoom)) {
        int32_t read = 0;
        if (!shiftJisBlockToJis<store, Blocks>(from + done, from + length, destination, written, pairs,
                                               &read))
            break;
        done += read;
    }
    count = written;
    twoByte = pairs;
    return done;
}

}  // namespace vandrel::blocks
