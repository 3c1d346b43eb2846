// The Shift-JIS to EUC block loops with AVX2's 32-byte vectors, for the
// processors that have it; its other loops are the 16-byte form's.
#include "japanese/blocks.h"

#if VANDREL_WIDE_BLOCK_FORMS
#include <immintrin.h>

#include <cstdint>

namespace vandrel::blocks {

// Each function is compiled for AVX2 (and POPCNT, which every processor
// with AVX2 has) and is called only where it runs.
#define VANDREL_WIDE __attribute__((target("avx2,popcnt")))
namespace wide {
namespace {

using Wide = __m256i;

VANDREL_WIDE inline Wide load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const Wide*>(p)); }
VANDREL_WIDE inline Wide splat(int byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
// AVX2 compares bytes only as signed, so low is moved to -128 and one comparison with the upper
// bound is enough. For 0x81 to 0x9F the bound is -97: 0x9F moves to -98 and passes, 0xA0 moves to
// -97 and fails.
VANDREL_WIDE inline Wide inRange(Wide v, int low, int high) {
    const Wide moved = _mm256_add_epi8(v, splat(0x80 - low));
    return _mm256_cmpgt_epi8(splat(high - low + 1 - 0x80), moved);
}
VANDREL_WIDE inline Wide below(Wide v, int bound) { return inRange(v, 0, bound - 1); }
// Bit i stands for byte i of the block. The casts to uint32_t keep a set top bit of lo from being
// sign-extended over the bits of hi.
VANDREL_WIDE inline uint64_t bits(Wide lo, Wide hi) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}
// Each byte of the 32 bits gets to the eight lanes it stands for, and each
// lane keeps its own bit of it.
VANDREL_WIDE inline Wide lanes(uint64_t mask, int half) {
    // The shuffle picks bytes only within each 16-byte half, so the 32 bits are first repeated
    // through the whole vector. Lane 10 takes byte 1 and tests its bit 0x04, which is bit 10 of
    // the mask.
    const Wide byteOfLane = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                             2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const Wide spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int32_t>(mask >> (32 * half))), byteOfLane);
    const Wide bitOfLane = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201u));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bitOfLane), bitOfLane);
}
VANDREL_WIDE inline Wide leads(Wide v) {
    return _mm256_or_si256(inRange(v, 0x81, 0x9F), inRange(v, 0xE0, 0xEF));
}

VANDREL_WIDE inline bool isAsciiBlock(Wide lo, Wide hi) {
    return _mm256_movemask_epi8(_mm256_or_si256(lo, hi)) == 0;
}

// The katakana mask goes by value alone and also holds trail bytes in that range, which the
// callers must take out.
VANDREL_WIDE inline ShiftJisMasks shiftJisMasks(Wide lo, Wide hi) {
    return {bits(leads(lo), leads(hi)), bits(inRange(lo, 0xA1, 0xDF), inRange(hi, 0xA1, 0xDF))};
}

VANDREL_WIDE inline int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    int32_t done = 0;
    int32_t katakana = 0;
    uint64_t pairCarry = 0;
    int32_t previous = -1;
    int32_t noted[kChunkBlocks];
    while (length - done >= kBlock) {
        const char* chunk = from + done;
        const int32_t left = (length - done) / kBlock;
        const int32_t blocks = left < kChunkBlocks ? left : kChunkBlocks;
        int32_t count = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            const char* block = chunk + b * kBlock;
            readAhead(block);
            // The index is stored every time but kept only when count moves on, so noting the
            // blocks that are not ASCII needs no branch.
            noted[count] = b;
            count += isAsciiBlock(load(block), load(block + 32)) ? 0 : 1;
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t b = noted[i];
            const char* block = chunk + b * kBlock;
            pairCarry = carryInto(b, previous, pairCarry);
            const ShiftJisMasks masks = shiftJisMasks(load(block), load(block + 32));
            // Most Japanese text has no half-width katakana at all.
            if (masks.katakana != 0) {
                // A byte that ends the previous block's pair cannot start one. For 83 B1 B1 the
                // katakana mask is 110 and the trail mask 010, which leaves one lone katakana, the
                // third byte.
                const uint64_t starts = pairStarts(masks.leads & ~pairCarry);
                katakana +=
                    static_cast<int32_t>(__builtin_popcountll(masks.katakana & ~((starts << 1) | pairCarry)));
            }
            pairCarry = carryOut(masks.leads, pairCarry);
            previous = b;
        }
        // Counted from the next chunk, this chunk's last block is -1, so block 0 there still
        // follows it directly.
        previous -= blocks;
        done += blocks * kBlock;
    }
    *read = handBackOpenPair(done, carryInto(0, previous, pairCarry));
    // A lone half-width katakana takes two bytes in EUC, one more than was read; everything else
    // keeps its length.
    return *read + katakana;
}

// The arithmetic of writeShiftJisPairs on 32 bytes.
VANDREL_WIDE inline Wide shiftJisHalfToEuc(Wide in, Wide next, uint64_t firsts, uint64_t seconds, int half) {
    // A lane mask is 0 or -1, so adding one takes the 1 off where it is set.
    const Wide first = _mm256_add_epi8(
        _mm256_add_epi8(_mm256_add_epi8(in, in),
                        _mm256_add_epi8(splat(0x20), _mm256_and_si256(below(in, 0xA0), splat(0x80)))),
        below(next, 0x9F));
    // Shift-JIS trails skip 0x7F, so those above it move one less: 0x7E becomes 0xDF and 0x80
    // becomes 0xE0.
    const Wide oddStep = _mm256_add_epi8(splat(0x5F), _mm256_cmpgt_epi8(_mm256_setzero_si256(), in));
    const Wide second =
        _mm256_add_epi8(_mm256_add_epi8(in, splat(2)), _mm256_and_si256(below(in, 0x9F), oddStep));
    // Lanes in neither mask keep their input byte. For 82 A0 the first lane gives 0xA4 and the
    // second, being past 0x9E, just adds 2 and gives 0xA2.
    return _mm256_blendv_epi8(_mm256_blendv_epi8(in, second, lanes(seconds, half)), first,
                              lanes(firsts, half));
}

VANDREL_WIDE inline int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    int32_t done = 0;
    uint64_t pairCarry = 0;
    uint64_t secondCarry = 0;
    for (; room - done >= kBlock; done += kBlock) {
        const char* block = from + done;
        readAhead(block);
        writeAhead(to + done);
        const Wide lo = load(block);
        const Wide hi = load(block + 32);
        // After a pair left open by the block before, an all-ASCII block may begin with its trail,
        // such as 0x41, which a plain copy would leave unconverted.
        if (secondCarry == 0 && isAsciiBlock(lo, hi)) {
            _mm256_storeu_si256(reinterpret_cast<Wide*>(to + done), lo);
            _mm256_storeu_si256(reinterpret_cast<Wide*>(to + done + 32), hi);
            pairCarry = 0;
            continue;
        }
        const ShiftJisMasks masks = shiftJisMasks(lo, hi);
        const uint64_t starts = pairStarts(masks.leads & ~pairCarry);
        // A lone katakana would shift all output after it. The break comes before anything of this
        // block is stored and before the carries change, so pairCarry still tells how the block
        // begins.
        if ((masks.katakana & ~((starts << 1) | pairCarry)) != 0) break;
        const Wide nextLo = load(block + 1);
        // This load reaches one byte past the block, which must be readable: it may be the trail
        // of a pair that starts on byte 63.
        const Wide nextHi = load(block + 33);
        // A lead without a valid trail is copied as it stands, though it still takes the next byte
        // with it in starts.
        const uint64_t firsts = starts & bits(inRange(nextLo, 0x40, 0xFC), inRange(nextHi, 0x40, 0xFC));
        const uint64_t seconds = (firsts << 1) | secondCarry;
        _mm256_storeu_si256(reinterpret_cast<Wide*>(to + done),
                            shiftJisHalfToEuc(lo, nextLo, firsts, seconds, 0));
        _mm256_storeu_si256(reinterpret_cast<Wide*>(to + done + 32),
                            shiftJisHalfToEuc(hi, nextHi, firsts, seconds, 1));
        pairCarry = carryOut(masks.leads, pairCarry);
        // The shift in seconds loses bit 63, so it is passed on here. It differs from pairCarry
        // when the lead on byte 63 has no valid trail: then the next block's first byte is copied,
        // not converted.
        secondCarry = firsts >> 63;
    }
    return handBackOpenPair(done, pairCarry);
}

}  // namespace
}  // namespace wide
#undef VANDREL_WIDE

// The entries go by position. The second and third loops have the same type, so the compiler would
// not notice if they were swapped.
const BlockLoops kWideLoops = {
    wide::shiftJisBlocksEucLength,
    wide::shiftJisBlocksToEuc,
    nullptr,  // the rest are the 16-byte form's
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace vandrel::blocks
#endif
