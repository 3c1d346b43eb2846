// The block loops with AVX-512, for the processors that have it: its byte
// tests give bit masks themselves, so the lanes of the pairs need no
// spreading of bits into bytes, and what a lane needs of the byte before or
// after it is the mask shifted by one.
//
// On x86-64 a block is one 64-byte vector with a 64-bit mask. A 32-bit
// build holds each 64-bit value in two registers, and its compiler moves
// masks of that size through memory: there a block is two 32-byte vectors
// (AVX-512's forms of the 32-byte instructions), each with a 32-bit mask,
// and the pair carry runs from the first to the second as from block to
// block.
#include "japanese/blocks.h"

#if VANDREL_WIDE_BLOCK_FORMS
#include <immintrin.h>

#include <cstdint>

#include "japanese/jis_blocks.h"

namespace vandrel::blocks {

// Each function is compiled for AVX-512 (and POPCNT and BMI, which every
// processor with it has: without BMI's and-not the compiler takes the mask
// registers' for the masks' arithmetic, and each move there and back costs
// more than the operation) and is called only where it runs.
#define VANDREL_WIDEST __attribute__((target("avx512f,avx512bw,avx512vl,popcnt,bmi")))
namespace widest {
namespace {

#if defined(__x86_64__)
using Part = __m512i;
using Mask = uint64_t;
VANDREL_WIDEST inline Part load(const char* p) { return _mm512_loadu_si512(p); }
VANDREL_WIDEST inline void store(char* p, Part v) { _mm512_storeu_si512(p, v); }
VANDREL_WIDEST inline Part splat(int byte) { return _mm512_set1_epi8(static_cast<char>(byte)); }
VANDREL_WIDEST inline Mask atMost(Part v, Part bound) { return _mm512_cmple_epu8_mask(v, bound); }
VANDREL_WIDEST inline Mask below(Part v, int bound) { return _mm512_cmplt_epu8_mask(v, splat(bound)); }
VANDREL_WIDEST inline Mask equal(Part v, int byte) { return _mm512_cmpeq_epi8_mask(v, splat(byte)); }
VANDREL_WIDEST inline Mask highBits(Part v) { return _mm512_movepi8_mask(v); }
VANDREL_WIDEST inline Mask oddBytes(Part v) { return _mm512_test_epi8_mask(v, splat(1)); }
VANDREL_WIDEST inline Part add(Part a, Part b) { return _mm512_add_epi8(a, b); }
VANDREL_WIDEST inline Part sub(Part a, Part b) { return _mm512_sub_epi8(a, b); }
VANDREL_WIDEST inline Part half(Part v) { return _mm512_avg_epu8(v, _mm512_setzero_si512()); }
VANDREL_WIDEST inline Part addWhere(Mask lanes, Part v, int byte) {
    return _mm512_mask_add_epi8(v, lanes, v, splat(byte));
}
VANDREL_WIDEST inline Part subWhere(Mask lanes, Part v, int byte) {
    return _mm512_mask_sub_epi8(v, lanes, v, splat(byte));
}
VANDREL_WIDEST inline Part pick(Mask lanes, Part yes, Part no) {
    return _mm512_mask_mov_epi8(no, lanes, yes);
}
#else
using Part = __m256i;
using Mask = uint32_t;
VANDREL_WIDEST inline Part load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const Part*>(p));
}
VANDREL_WIDEST inline void store(char* p, Part v) { _mm256_storeu_si256(reinterpret_cast<Part*>(p), v); }
VANDREL_WIDEST inline Part splat(int byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
VANDREL_WIDEST inline Mask atMost(Part v, Part bound) { return _mm256_cmple_epu8_mask(v, bound); }
VANDREL_WIDEST inline Mask below(Part v, int bound) { return _mm256_cmplt_epu8_mask(v, splat(bound)); }
VANDREL_WIDEST inline Mask equal(Part v, int byte) { return _mm256_cmpeq_epi8_mask(v, splat(byte)); }
VANDREL_WIDEST inline Mask highBits(Part v) { return _mm256_movepi8_mask(v); }
VANDREL_WIDEST inline Mask oddBytes(Part v) { return _mm256_test_epi8_mask(v, splat(1)); }
VANDREL_WIDEST inline Part add(Part a, Part b) { return _mm256_add_epi8(a, b); }
VANDREL_WIDEST inline Part sub(Part a, Part b) { return _mm256_sub_epi8(a, b); }
VANDREL_WIDEST inline Part half(Part v) { return _mm256_avg_epu8(v, _mm256_setzero_si256()); }
VANDREL_WIDEST inline Part addWhere(Mask lanes, Part v, int byte) {
    return _mm256_mask_add_epi8(v, lanes, v, splat(byte));
}
VANDREL_WIDEST inline Part subWhere(Mask lanes, Part v, int byte) {
    return _mm256_mask_sub_epi8(v, lanes, v, splat(byte));
}
VANDREL_WIDEST inline Part pick(Mask lanes, Part yes, Part no) {
    return _mm256_mask_mov_epi8(no, lanes, yes);
}
#endif

inline constexpr int kPartBytes = static_cast<int>(sizeof(Part));
inline constexpr int kParts = kBlock / kPartBytes;
inline constexpr int kTopBit = kPartBytes - 1;

// The bytes from low to high: moved down by low, they are at most high - low.
VANDREL_WIDEST inline Mask inRange(Part v, int low, int high) {
    return atMost(sub(v, splat(low)), splat(high - low));
}

struct PartMasks {
    Mask leads;
    Mask katakana;
};

VANDREL_WIDEST inline PartMasks shiftJisMasks(Part v) {
    return {static_cast<Mask>(inRange(v, 0x81, 0x9F) | inRange(v, 0xE0, 0xEF)), inRange(v, 0xA1, 0xDF)};
}

// The parts of the block at p, and whether any byte of them is not ASCII.
struct BlockParts {
    Part of[kParts];
    Mask high;
};

VANDREL_WIDEST inline BlockParts loadBlock(const char* p) {
    BlockParts block;
    block.high = 0;
    for (int i = 0; i < kParts; ++i) {
        block.of[i] = load(p + i * kPartBytes);
        block.high |= highBits(block.of[i]);
    }
    return block;
}

VANDREL_WIDEST inline void storeBlock(char* p, const BlockParts& block) {
    for (int i = 0; i < kParts; ++i) store(p + i * kPartBytes, block.of[i]);
}

// The sizing pass, on x86-64 only: on 32-bit x86 the 32-byte form's, with
// one 64-bit mask per block, is the faster one (1.0 ms against 1.5 ms for
// 8 MB), as this form's two parts cost more there than its wider tests save.
#if defined(__x86_64__)
// One block's share of the sizing: its lone half-width katakana, with the
// pair carry taken in and passed on; whether it held any lead byte or
// half-width katakana.
VANDREL_WIDEST inline bool measureBlock(const char* block, Mask& pairCarry, int32_t& katakana) {
    Mask seen = 0;
    for (int part = 0; part < kParts; ++part) {
        const PartMasks masks = shiftJisMasks(load(block + part * kPartBytes));
        // Most Japanese text has no half-width katakana at all.
        if (masks.katakana != 0) {
            const Mask starts = pairStarts<Mask>(masks.leads & ~pairCarry);
            katakana +=
                __builtin_popcountll(static_cast<uint64_t>(masks.katakana & ~((starts << 1) | pairCarry)));
        }
        pairCarry = carryOut<Mask>(masks.leads, pairCarry);
        seen |= masks.leads | masks.katakana;
    }
    return seen != 0;
}

VANDREL_WIDEST inline int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    int32_t done = 0;
    int32_t katakana = 0;
    Mask pairCarry = 0;
    int32_t previous = -1;
    int32_t noted[kChunkBlocks];
    bool dense = false;
    while (length - done >= kBlock) {
        const char* chunk = from + done;
        const int32_t left = (length - done) / kBlock;
        const int32_t blocks = left < kChunkBlocks ? left : kChunkBlocks;
        if (dense) {
            pairCarry = static_cast<Mask>(carryInto(0, previous, pairCarry));
            int32_t plain = 0;
            for (int32_t b = 0; b < blocks; ++b) {
                const char* block = chunk + b * kBlock;
                readAhead(block);
                plain += measureBlock(block, pairCarry, katakana) ? 0 : 1;
            }
            dense = plain == 0;
            previous = -1;
            done += blocks * kBlock;
            continue;
        }
        int32_t count = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            const char* block = chunk + b * kBlock;
            readAhead(block);
            noted[count] = b;
            count += loadBlock(block).high == 0 ? 0 : 1;
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t b = noted[i];
            pairCarry = static_cast<Mask>(carryInto(b, previous, pairCarry));
            measureBlock(chunk + b * kBlock, pairCarry, katakana);
            previous = b;
        }
        dense = count == blocks;
        previous -= blocks;
        done += blocks * kBlock;
    }
    *read = handBackOpenPair(done, carryInto(0, previous, pairCarry));
    return *read + katakana;
}
#endif

// The arithmetic of writeShiftJisPairs, on the lanes of firsts and seconds;
// next is the part one byte on, whose lanes hold each byte's trail. JIS
// (high 0) is EUC less 0x80, taken off with the constants.
VANDREL_WIDEST inline Part shiftJisPairsTo(Part in, Part next, Mask firsts, Mask seconds, int high) {
    Part first = add(add(in, in), splat(0x20 - 0x80 + high));
    first = addWhere(below(in, 0xA0), first, 0x80);
    first = subWhere(below(next, 0x9F), first, 1);
    const Mask oddRow = below(in, 0x9F);
    const Mask pastDel = highBits(in);
    Part second = add(in, splat(2 - 0x80 + high));
    second = addWhere(oddRow & ~pastDel, second, 0x5F);
    second = addWhere(oddRow & pastDel, second, 0x5E);
    return pick(firsts, first, pick(seconds, second, in));
}
VANDREL_WIDEST inline Part shiftJisPairsToEuc(Part in, Part next, Mask firsts, Mask seconds) {
    return shiftJisPairsTo(in, next, firsts, seconds, 0x80);
}

// The part of a block mask for the part at index.
inline Mask partOf(uint64_t mask, int index) { return static_cast<Mask>(mask >> (index * kPartBytes)); }

// writeShiftJisPairs of the 16-byte form.
VANDREL_WIDEST inline void writeShiftJisPairs(const char* from, uint64_t firsts, uint64_t secondCarry,
                                              char* to, int high) {
    Mask carry = static_cast<Mask>(secondCarry);
    for (int part = 0; part < kParts; ++part) {
        const int at = part * kPartBytes;
        const Mask partFirsts = partOf(firsts, part);
        store(to + at, shiftJisPairsTo(load(from + at), load(from + at + 1), partFirsts,
                                       static_cast<Mask>((partFirsts << 1) | carry), high));
        carry = partFirsts >> kTopBit;
    }
}

// readPairsAndSingles of the 16-byte form.
VANDREL_WIDEST inline bool readPairsAndSingles(const char* from, PairsAndSingles* block) {
    uint64_t firsts = 0;
    Mask carry = 0;
    Mask unfit = 0;  // lone half-width katakana, and lead bytes without their trail
    Mask starts = 0;
    for (int part = 0; part < kParts; ++part) {
        const int at = part * kPartBytes;
        const PartMasks masks = shiftJisMasks(load(from + at));
        starts = pairStarts<Mask>(masks.leads & ~carry);
        unfit |= masks.katakana & ~((starts << 1) | carry);
        // A pair started on the block's last byte ends in the next block.
        const Mask open = part + 1 == kParts ? static_cast<Mask>(Mask{1} << kTopBit) : 0;
        const Mask partFirsts = starts & inRange(load(from + at + 1), 0x40, 0xFC) & ~open;
        unfit |= starts & ~partFirsts & ~open;
        firsts |= static_cast<uint64_t>(partFirsts) << at;
        carry = carryOut<Mask>(masks.leads, carry);
    }
    if (unfit != 0) return false;
    *block = {firsts, firsts | (firsts << 1), (starts >> kTopBit) != 0 ? kBlock - 1 : kBlock};
    return true;
}

// Note that starts may hold a pair on the part's last byte whose trail is in
// the next part (or block): its lead is written here, its trail there, with
// secondCarry saying so.
VANDREL_WIDEST inline int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    int32_t done = 0;
    Mask pairCarry = 0;
    Mask secondCarry = 0;
    for (; room - done >= kBlock; done += kBlock) {
        const char* block = from + done;
        readAhead(block);
        writeAhead(to + done);
        const BlockParts in = loadBlock(block);
        if ((in.high | secondCarry) == 0) {
            storeBlock(to + done, in);
            pairCarry = 0;
            continue;
        }
        Mask starts[kParts];
        Mask carry = pairCarry;
        Mask loneKatakana = 0;
        for (int part = 0; part < kParts; ++part) {
            const PartMasks masks = shiftJisMasks(in.of[part]);
            starts[part] = pairStarts<Mask>(masks.leads & ~carry);
            loneKatakana |= masks.katakana & ~((starts[part] << 1) | carry);
            carry = carryOut<Mask>(masks.leads, carry);
        }
        if (loneKatakana != 0) break;
        for (int part = 0; part < kParts; ++part) {
            const int at = part * kPartBytes;
            const Part next = load(block + at + 1);
            const Mask firsts = starts[part] & inRange(next, 0x40, 0xFC);
            store(to + done + at, shiftJisPairsToEuc(in.of[part], next, firsts,
                                                     static_cast<Mask>((firsts << 1) | secondCarry)));
            secondCarry = firsts >> kTopBit;
        }
        pairCarry = carry;
    }
    return handBackOpenPair(done, pairCarry);
}

// The arithmetic of eucBlockToShiftJis, with the trail worked out in its
// own lane: the row's parity comes from the lead's lane, one bit before.
VANDREL_WIDEST inline Part eucPairsToShiftJis(Part in, Mask firsts, Mask seconds, Mask afterOddRow) {
    const Part j1 = sub(in, splat(0x80));
    const Part lead = subWhere(below(j1, 0x5F), add(half(j1), splat(0xB0)), 0x40);
    Part trail = sub(in, splat(2));
    trail = subWhere(afterOddRow, trail, 0x5F);
    trail = addWhere(afterOddRow & ~below(in, 0xE0), trail, 1);
    return pick(firsts, lead, pick(seconds, trail, in));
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
        const BlockParts in = loadBlock(block);
        if (in.high == 0) {
            storeBlock(to + done, in);
            done += kBlock;
            continue;
        }
        Mask eucBytes[kParts];
        Mask starts[kParts];
        Mask carry = 0;
        Mask shiftStarts = 0;
        for (int part = 0; part < kParts; ++part) {
            const Mask singleShifts = equal(in.of[part], 0x8E);
            eucBytes[part] = inRange(in.of[part], 0xA1, 0xFE);
            const Mask candidates = eucBytes[part] | singleShifts;
            starts[part] = pairStarts<Mask>(candidates & ~carry);
            shiftStarts |= starts[part] & singleShifts;
            carry = carryOut<Mask>(candidates, carry);
        }
        if (shiftStarts != 0) break;
        Mask firstsBefore = 0;  // the pair starts of the part before, and their rows' parity
        Mask oddBefore = 0;
        for (int part = 0; part < kParts; ++part) {
            const Mask eucNext = part + 1 < kParts ? eucBytes[part + 1] & 1 : 0;
            const Mask firsts =
                starts[part] & static_cast<Mask>((eucBytes[part] >> 1) | (eucNext << kTopBit));
            const Mask odd = oddBytes(in.of[part]);
            const Mask seconds = static_cast<Mask>((firsts << 1) | (firstsBefore >> kTopBit));
            const Mask afterOddRow = seconds & static_cast<Mask>((odd << 1) | (oddBefore >> kTopBit));
            store(to + done + part * kPartBytes,
                  eucPairsToShiftJis(in.of[part], firsts, seconds, afterOddRow));
            firstsBefore = firsts;
            oddBefore = odd;
        }
        // A pair that starts on the block's last byte is left to the next.
        done += (starts[kParts - 1] >> kTopBit) != 0 ? kBlock - 1 : kBlock;
    }
    return done;
}

// The JIS block loop, only on 32-bit x86, compiled with the block functions
// inline (flatten takes in those compiled for more than the loop). On
// x86-64 the 16-byte loop runs: there the AVX-512 block functions, called
// once per block, cost more than they saved (6.2 ms against 5.5 ms for 8 MB).
#if defined(__i386__)
struct JisBlocks {
    static bool read(const char* from, PairsAndSingles* block) { return readPairsAndSingles(from, block); }
    static void write(const char* from, uint64_t firsts, char* to) {
        writeShiftJisPairs(from, firsts, 0, to, 0);
    }
    // Every processor with AVX-512 has POPCNT.
    static int32_t count(uint64_t bits) { return __builtin_popcountll(bits); }
};

#define VANDREL_WIDEST_LOOP __attribute__((target("avx512f,avx512bw,avx512vl,popcnt,bmi"), flatten))
VANDREL_WIDEST_LOOP int32_t measureJis(const char* from, int32_t length, int32_t& count, bool& twoByte) {
    return blocks::shiftJisBlocksToJis<false, JisBlocks>(from, length, nullptr, 0, count, twoByte);
}
VANDREL_WIDEST_LOOP int32_t storeJis(const char* from, int32_t length, char* destination, int32_t limit,
                                     int32_t& count, bool& twoByte) {
    return blocks::shiftJisBlocksToJis<true, JisBlocks>(from, length, destination, limit, count, twoByte);
}
#undef VANDREL_WIDEST_LOOP
#endif

}  // namespace
}  // namespace widest
#undef VANDREL_WIDEST

#if defined(__i386__)
const BlockLoops kWidestLoops = {
    nullptr,  // the 32-byte form's sizing
    widest::shiftJisBlocksToEuc,
    widest::eucBlocksToShiftJis,
    widest::measureJis,
    widest::storeJis,
    widest::readPairsAndSingles,
    widest::writeShiftJisPairs,
};
#else
const BlockLoops kWidestLoops = {
    widest::shiftJisBlocksEucLength,
    widest::shiftJisBlocksToEuc,
    widest::eucBlocksToShiftJis,
    nullptr,  // the 16-byte form's JIS loop
    nullptr,
    widest::readPairsAndSingles,
    widest::writeShiftJisPairs,
};
#endif

}  // namespace vandrel::blocks
#endif
