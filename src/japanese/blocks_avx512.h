// The block loops with AVX-512's 64-byte vectors, for the processors that
// have it (asked of the processor at each call): a block is one vector, and
// its byte tests give the block masks themselves. So the lanes of the pairs
// need no spreading of bits into bytes, and what a lane needs of the byte
// before or after it is the mask shifted by one, with no second load.
#pragma once

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VANDREL_WIDEST_BLOCKS 1
#include <immintrin.h>

#include <cstdint>

#include "japanese/blocks_shared.h"

namespace vandrel::blocks {

inline bool widestBlocksAvailable() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

// Each function is compiled for AVX-512 (and POPCNT and BMI, which every
// processor with it has: without BMI's and-not the compiler takes the mask
// registers' for the masks' arithmetic, and each move there and back costs
// more than the operation) and is called only where it runs.
#define VANDREL_WIDEST __attribute__((target("avx512f,avx512bw,popcnt,bmi")))
namespace widest {

using Block = __m512i;

VANDREL_WIDEST inline Block load(const char* p) { return _mm512_loadu_si512(p); }
VANDREL_WIDEST inline void store(char* p, Block v) { _mm512_storeu_si512(p, v); }
VANDREL_WIDEST inline Block splat(int byte) { return _mm512_set1_epi8(static_cast<char>(byte)); }

// The bytes from low to high: moved down by low, they are at most high - low.
VANDREL_WIDEST inline uint64_t inRange(Block v, int low, int high) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, splat(low)), splat(high - low));
}
VANDREL_WIDEST inline uint64_t below(Block v, int bound) { return _mm512_cmplt_epu8_mask(v, splat(bound)); }
VANDREL_WIDEST inline uint64_t highBits(Block v) { return _mm512_movepi8_mask(v); }

VANDREL_WIDEST inline ShiftJisMasks shiftJisMasks(Block v) {
    return {inRange(v, 0x81, 0x9F) | inRange(v, 0xE0, 0xEF), inRange(v, 0xA1, 0xDF)};
}

VANDREL_WIDEST inline int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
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
            noted[count] = b;
            count += highBits(load(block)) == 0 ? 0 : 1;
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t b = noted[i];
            pairCarry = carryInto(b, previous, pairCarry);
            const ShiftJisMasks masks = shiftJisMasks(load(chunk + b * kBlock));
            // Most Japanese text has no half-width katakana at all.
            if (masks.katakana != 0) {
                const uint64_t starts = pairStarts(masks.leads & ~pairCarry);
                katakana +=
                    static_cast<int32_t>(__builtin_popcountll(masks.katakana & ~((starts << 1) | pairCarry)));
            }
            pairCarry = carryOut(masks.leads, pairCarry);
            previous = b;
        }
        previous -= blocks;
        done += blocks * kBlock;
    }
    *read = handBackOpenPair(done, carryInto(0, previous, pairCarry));
    return *read + katakana;
}

// The arithmetic of writeShiftJisPairs for EUC, on the lanes of firsts and
// seconds; next is the block one byte on, whose lanes hold each byte's
// trail.
VANDREL_WIDEST inline Block shiftJisPairsToEuc(Block in, Block next, uint64_t firsts, uint64_t seconds) {
    Block first = _mm512_add_epi8(_mm512_add_epi8(in, in), splat(0x20));
    first = _mm512_mask_add_epi8(first, below(in, 0xA0), first, splat(0x80));
    first = _mm512_mask_sub_epi8(first, below(next, 0x9F), first, splat(1));
    const uint64_t oddRow = below(in, 0x9F);
    const uint64_t pastDel = highBits(in);
    Block second = _mm512_add_epi8(in, splat(2));
    second = _mm512_mask_add_epi8(second, oddRow & ~pastDel, second, splat(0x5F));
    second = _mm512_mask_add_epi8(second, oddRow & pastDel, second, splat(0x5E));
    return _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(in, seconds, second), firsts, first);
}

VANDREL_WIDEST inline int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    int32_t done = 0;
    uint64_t pairCarry = 0;
    uint64_t secondCarry = 0;
    for (; room - done >= kBlock; done += kBlock) {
        const char* block = from + done;
        readAhead(block);
        writeAhead(to + done);
        const Block in = load(block);
        if ((highBits(in) | secondCarry) == 0) {
            store(to + done, in);
            pairCarry = 0;
            continue;
        }
        const ShiftJisMasks masks = shiftJisMasks(in);
        const uint64_t starts = pairStarts(masks.leads & ~pairCarry);
        if ((masks.katakana & ~((starts << 1) | pairCarry)) != 0) break;
        const Block next = load(block + 1);
        const uint64_t firsts = starts & inRange(next, 0x40, 0xFC);
        store(to + done, shiftJisPairsToEuc(in, next, firsts, (firsts << 1) | secondCarry));
        pairCarry = carryOut(masks.leads, pairCarry);
        secondCarry = firsts >> 63;
    }
    return handBackOpenPair(done, pairCarry);
}

// The arithmetic of eucBlockToShiftJis, with the trail worked out in its
// own lane: the row's parity comes from the lead's lane, one bit before.
VANDREL_WIDEST inline Block eucPairsToShiftJis(Block in, uint64_t firsts) {
    const Block j1 = _mm512_sub_epi8(in, splat(0x80));
    Block lead = _mm512_add_epi8(_mm512_avg_epu8(j1, _mm512_setzero_si512()), splat(0xB0));
    lead = _mm512_mask_sub_epi8(lead, below(j1, 0x5F), lead, splat(0x40));
    const uint64_t seconds = firsts << 1;
    const uint64_t afterOddRow = seconds & (_mm512_test_epi8_mask(in, splat(1)) << 1);
    Block trail = _mm512_sub_epi8(in, splat(2));
    trail = _mm512_mask_sub_epi8(trail, afterOddRow, trail, splat(0x5F));
    trail = _mm512_mask_add_epi8(trail, afterOddRow & ~below(in, 0xE0), trail, splat(1));
    return _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(in, seconds, trail), firsts, lead);
}

// The Shift-JIS of the EUC blocks at from, up to the first that holds a
// half-width katakana and while a block and the byte after it lie within
// length; written at to, as many bytes as read, which it returns. Each
// block starts where a character does, so one whose last byte starts a pair
// is written without that byte, and the next block starts with it.
VANDREL_WIDEST inline int32_t eucBlocksToShiftJis(const char* from, char* to, int32_t length) {
    int32_t done = 0;
    while (length - done > kBlock) {
        const char* block = from + done;
        readAhead(block);
        const Block in = load(block);
        if (highBits(in) == 0) {
            store(to + done, in);
            done += kBlock;
            continue;
        }
        const uint64_t singleShifts = _mm512_cmpeq_epi8_mask(in, splat(0x8E));
        const uint64_t eucBytes = inRange(in, 0xA1, 0xFE);
        const uint64_t starts = pairStarts(eucBytes | singleShifts);
        if ((starts & singleShifts) != 0) break;
        store(to + done, eucPairsToShiftJis(in, starts & (eucBytes >> 1)));
        done += blockLength(starts);
    }
    return done;
}

}  // namespace widest
#undef VANDREL_WIDEST

}  // namespace vandrel::blocks

#else
#define VANDREL_WIDEST_BLOCKS 0

namespace vandrel::blocks {
inline bool widestBlocksAvailable() { return false; }
}  // namespace vandrel::blocks
#endif
