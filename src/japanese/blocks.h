// Conversion of 64-byte blocks at a time, for the stretches of a text where
// the block can be read and written without the byte-by-byte rules: the
// pairs of a block are found with bit masks, converted 16 bytes at a time,
// and every other byte is copied as it stands. A block the fast form cannot
// convert (one that holds a byte whose output has another length) is left
// to the byte-by-byte code, which it must match exactly.
//
// With SSE2 (every x86-64 processor) the blocks are converted with its
// instructions; elsewhere there is no block form and kBlocksAvailable is
// false.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vandrel::blocks {

inline constexpr int32_t kBlock = 64;

// Where the pairs of a block lie. Reading starts at bit 0 expecting a first
// byte; a byte that can start a pair starts one unless it is the second
// byte of the pair before it, whatever that second byte is. So in a run of
// such bytes the pairs start at the run's first byte and every other one
// after it. Adding a run's lowest bit to the mask clears the run (the carry
// runs through it and stops on the zero after it), which picks out the runs
// that start on an even bit.
inline uint64_t pairStarts(uint64_t candidates) {
    constexpr uint64_t kEvenBits = 0x5555555555555555u;
    const uint64_t runStarts = candidates & ~(candidates << 1);
    const uint64_t evenRuns = candidates & ~(candidates + (runStarts & kEvenBits));
    const uint64_t oddRuns = candidates & ~evenRuns;
    return (evenRuns & kEvenBits) | (oddRuns & ~kEvenBits);
}

// A pair that starts on bit 63 ends in the next block: the block then stops
// before it, so that the next one starts with it.
inline int32_t blockLength(uint64_t starts) { return (starts >> 63) != 0 ? kBlock - 1 : kBlock; }

inline constexpr uint64_t kLastBit = uint64_t{1} << 63;

// The writing loop branches on each block's ASCII, mispredicted at every
// stretch of Japanese, and the loads it had issued ahead are lost with the
// branch; asking for the text and the destination well ahead keeps the
// memory busy across those stops (measuring gains from it too). The
// addresses may lie past the end: a prefetch never faults.
inline constexpr int32_t kReadAhead = 4096;
inline constexpr int32_t kWriteAhead = 1024;
inline void readAhead(const char* p) { __builtin_prefetch(p + kReadAhead, 0, 3); }
inline void writeAhead(const char* p) { __builtin_prefetch(p + kWriteAhead, 1, 3); }

// The number of bits set; x86-64 without POPCNT would call a library
// function for __builtin_popcountll.
inline int32_t bitCount(uint64_t bits) {
    if (bits == 0) return 0;
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int32_t>((bits * 0x0101010101010101u) >> 56);
}

#if defined(__SSE2__)

inline constexpr bool kBlocksAvailable = true;

using Vector = __m128i;

inline Vector load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const Vector*>(p)); }
inline void store(char* p, Vector v) { _mm_storeu_si128(reinterpret_cast<Vector*>(p), v); }
inline Vector splat(int byte) { return _mm_set1_epi8(static_cast<char>(byte)); }

// 0xFF in the lanes whose byte is from low to high, 0 elsewhere. Moved so
// that low lands on -128, the range is the signed bytes below the bound
// just past it.
inline Vector inRange(Vector v, int low, int high) {
    const Vector moved = _mm_add_epi8(v, splat(0x80 - low));
    return _mm_cmpgt_epi8(splat(high - low + 1 - 0x80), moved);
}
inline Vector below(Vector v, int bound) { return inRange(v, 0, bound - 1); }
inline Vector highBitSet(Vector v) { return _mm_cmplt_epi8(v, _mm_setzero_si128()); }

inline Vector select(Vector mask, Vector yes, Vector no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Eight bits as eight bytes of 0xFF or 0, bit 0 in the lowest byte.
struct LaneBytes {
    uint64_t of[256];
    constexpr LaneBytes() : of() {
        for (int bits = 0; bits < 256; ++bits)
            for (int lane = 0; lane < 8; ++lane)
                if ((bits >> lane) & 1) of[bits] |= uint64_t{0xFF} << (8 * lane);
    }
};
inline constexpr LaneBytes kLaneBytes{};

// The lanes of 16 bits of a block mask, as 0xFF or 0.
inline Vector lanes(uint64_t mask, int vector) {
    const uint64_t bits = mask >> (16 * vector);
    return _mm_set_epi64x(static_cast<int64_t>(kLaneBytes.of[(bits >> 8) & 0xFF]),
                          static_cast<int64_t>(kLaneBytes.of[bits & 0xFF]));
}

// The block mask of a test over the 64 bytes at p.
template <class Test>
inline uint64_t maskOf(const char* p, Test test) {
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const auto bits = static_cast<uint16_t>(_mm_movemask_epi8(test(load(p + 16 * i))));
        mask |= static_cast<uint64_t>(bits) << (16 * i);
    }
    return mask;
}

inline bool isAsciiBlock(const char* p) {
    const Vector any =
        _mm_or_si128(_mm_or_si128(load(p), load(p + 16)), _mm_or_si128(load(p + 32), load(p + 48)));
    return _mm_movemask_epi8(any) == 0;
}

// The lead bytes and the half-width katakana of a Shift-JIS block, read in
// one pass over its four vectors.
struct ShiftJisMasks {
    uint64_t leads = 0;
    uint64_t katakana = 0;
};
inline ShiftJisMasks shiftJisMasks(const char* p) {
    ShiftJisMasks masks;
    for (int i = 0; i < 4; ++i) {
        const Vector v = load(p + 16 * i);
        const Vector leads = _mm_or_si128(inRange(v, 0x81, 0x9F), inRange(v, 0xE0, 0xEF));
        masks.leads |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(leads))) << (16 * i);
        const Vector katakana = inRange(v, 0xA1, 0xDF);
        masks.katakana |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(katakana)))
                          << (16 * i);
    }
    return masks;
}

// The Shift-JIS pairs of the block that convert: a lead byte and a trail
// byte after it. The byte after the block must be readable.
inline uint64_t shiftJisPairs(const char* p, uint64_t starts) {
    const uint64_t trailAfter = maskOf(p + 1, [](Vector v) { return inRange(v, 0x40, 0xFC); });
    return starts & trailAfter & ~kLastBit;
}

// The EUC of Shift-JIS is as long as the Shift-JIS, and one byte longer for
// each half-width katakana that stands alone (not as the second byte of a
// pair). The blocks below carry from one to the next whether a pair starts
// on the last byte, so that a block never waits for the one before it to
// say where it starts. The first block starts where a character does.
//
// One that ends with a pair started on its last byte is given back to the
// caller, so that everything the caller goes on with starts a character.
inline int32_t handBackOpenPair(int32_t done, uint64_t pairCarry) {
    return done - static_cast<int32_t>(pairCarry);
}

// The half-width katakana that stand alone in a block; *pairCarry says
// whether it starts with the second byte of a pair, and is left saying it
// of the block after it.
inline int32_t loneKatakana(const char* block, uint64_t* pairCarry) {
    const ShiftJisMasks masks = shiftJisMasks(block);
    const uint64_t starts = pairStarts(masks.leads & ~*pairCarry);
    const int32_t katakana = bitCount(masks.katakana & ~((starts << 1) | *pairCarry));
    *pairCarry = starts >> 63;
    return katakana;
}

// Measuring goes through the text in chunks of blocks. Where Japanese is
// scattered through ASCII, a branch on each block's ASCII would be
// mispredicted at every stretch of Japanese, which costs more than
// measuring the block: so a chunk is first scanned without a branch, noting
// the blocks that are not ASCII, and then only those are measured. A block
// measured right after the one before it takes its pair carry; after a
// block left out (ASCII) there is none.
inline constexpr int32_t kChunkBlocks = 64;

// The carry into the block at index of a chunk, when the block measured
// last was at previous.
inline uint64_t carryInto(int32_t index, int32_t previous, uint64_t pairCarry) {
    return index == previous + 1 ? pairCarry : 0;
}

// The length of the EUC output of the whole blocks at the start of length
// bytes; the number of bytes they cover is stored in *read.
inline int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    int32_t done = 0;
    int32_t katakana = 0;
    uint64_t pairCarry = 0;  // 1: the block after the last measured starts with the second byte of a pair
    int32_t previous = -1;   // the index of the last block measured, as seen from the chunk being measured
    int32_t noted[kChunkBlocks];
    while (length - done >= kBlock) {
        const char* chunk = from + done;
        const int32_t left = (length - done) / kBlock;
        const int32_t blocks = left < kChunkBlocks ? left : kChunkBlocks;
        int32_t count = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            readAhead(chunk + b * kBlock);
            noted[count] = b;
            count += isAsciiBlock(chunk + b * kBlock) ? 0 : 1;
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t b = noted[i];
            pairCarry = carryInto(b, previous, pairCarry);
            katakana += loneKatakana(chunk + b * kBlock, &pairCarry);
            previous = b;
        }
        previous -= blocks;
        done += blocks * kBlock;
    }
    *read = handBackOpenPair(done, carryInto(0, previous, pairCarry));
    return *read + katakana;
}

// Writes the 64 bytes of a Shift-JIS block at to, the pairs that start at
// the bits of firsts as EUC (high 0x80) or JIS (high 0), every other byte as
// it stands. The byte after the block must be readable.
//
// The arithmetic of shiftJisPairToJis, with 0x80 added and the row parity
// as a lane mask: the first byte is 2 * s1 + 0x20, plus 0x80 below 0xA0, less
// 1 for an odd row (trail below 0x9F); the second is s2 + 2, plus 0x5F for an
// odd row, or 0x5E past DEL. JIS takes the 0x80 off again.
//
// secondCarry is 1 when the block's first byte is the second byte of a pair
// that the block before started, and is then written as one.
inline void writeShiftJisPairs(const char* from, uint64_t firsts, uint64_t secondCarry, char* to, int high) {
    const Vector lessHigh = splat(0x80 - high);
    Vector firstsBefore = _mm_slli_si128(_mm_cvtsi32_si128(-static_cast<int>(secondCarry)), 15);
    for (int i = 0; i < 4; ++i) {
        const Vector in = load(from + 16 * i);
        const Vector next = load(from + 16 * i + 1);
        // A lane mask is 0 or -1, so adding one takes the 1 off where it is set.
        const Vector first =
            _mm_add_epi8(_mm_add_epi8(_mm_add_epi8(in, in),
                                      _mm_add_epi8(splat(0x20), _mm_and_si128(below(in, 0xA0), splat(0x80)))),
                         below(next, 0x9F));
        const Vector oddStep = _mm_add_epi8(splat(0x5F), highBitSet(in));
        const Vector second =
            _mm_add_epi8(_mm_add_epi8(in, splat(2)), _mm_and_si128(below(in, 0x9F), oddStep));
        // A second byte's lane is the lane after its first byte's.
        const Vector firstLanes = lanes(firsts, i);
        const Vector secondLanes =
            _mm_or_si128(_mm_slli_si128(firstLanes, 1), _mm_srli_si128(firstsBefore, 15));
        firstsBefore = firstLanes;
        store(to + 16 * i, select(firstLanes, _mm_sub_epi8(first, lessHigh),
                                  select(secondLanes, _mm_sub_epi8(second, lessHigh), in)));
    }
}

// The pairs of the block that convert, the last one too: a lead byte and a
// trail byte after it. The byte after the block must be readable.
inline uint64_t shiftJisPairsThrough(const char* from, uint64_t starts) {
    return starts & maskOf(from + 1, [](Vector v) { return inRange(v, 0x40, 0xFC); });
}

// The EUC of the whole blocks at from, written at to, up to the first block
// in which a half-width katakana stands alone (its output is longer), and
// within room bytes, of both from and to; the byte after them must be
// readable. Returns the number of bytes read, which is the number written.
inline int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    int32_t done = 0;
    uint64_t pairCarry = 0;    // 1: the block starts with the second byte of a pair
    uint64_t secondCarry = 0;  // and that pair converts
    for (; room - done >= kBlock; done += kBlock) {
        const char* block = from + done;
        readAhead(block);
        writeAhead(to + done);
        if (secondCarry == 0 && isAsciiBlock(block)) {
            std::memcpy(to + done, block, kBlock);
            pairCarry = 0;
            continue;
        }
        const ShiftJisMasks masks = shiftJisMasks(block);
        const uint64_t starts = pairStarts(masks.leads & ~pairCarry);
        if ((masks.katakana & ~((starts << 1) | pairCarry)) != 0) break;
        const uint64_t firsts = shiftJisPairsThrough(block, starts);
        writeShiftJisPairs(block, firsts, secondCarry, to + done, 0x80);
        pairCarry = starts >> 63;
        secondCarry = firsts >> 63;
    }
    return handBackOpenPair(done, pairCarry);
}

// A Shift-JIS block that holds only pairs that convert and bytes that stand
// alone: no half-width katakana, no lead byte without its trail byte.
struct PairsAndSingles {
    uint64_t firsts;     // where its pairs start
    uint64_t pairBytes;  // both bytes of each pair
    int32_t length;
};

// False when the block is not of that kind. The byte after the block must
// be readable.
inline bool readPairsAndSingles(const char* from, PairsAndSingles* block) {
    const ShiftJisMasks masks = shiftJisMasks(from);
    const uint64_t starts = pairStarts(masks.leads);
    if ((masks.katakana & ~(starts << 1)) != 0) return false;
    const uint64_t firsts = shiftJisPairs(from, starts);
    if ((starts & ~kLastBit) != firsts) return false;
    *block = {firsts, firsts | (firsts << 1), blockLength(starts)};
    return true;
}

// The Shift-JIS of an EUC block, written over 64 bytes at to; the number of
// bytes read and written, or 0 when the block holds a half-width katakana
// (0x8E and its byte become one byte). The byte after the block must be
// readable.
//
// The arithmetic of jisPairToShiftJis on j1 = c1 - 0x80, j2 = c2 - 0x80: the
// lead is (j1 + 1) / 2 + 0xB0, less 0x40 below row 63; the trail is
// j2 + 0x7E, less 0x5F for an odd row, or 0x5E past DEL. Both are worked out
// in the lane of the first byte; the trail then moves one lane on.
inline int32_t eucBlockToShiftJis(const char* from, char* to) {
    if (isAsciiBlock(from)) {
        std::memcpy(to, from, kBlock);
        return kBlock;
    }
    const uint64_t singleShifts = maskOf(from, [](Vector v) { return _mm_cmpeq_epi8(v, splat(0x8E)); });
    const uint64_t starts =
        pairStarts(maskOf(from, [](Vector v) { return inRange(v, 0xA1, 0xFE); }) | singleShifts);
    if ((starts & singleShifts) != 0) return 0;
    const uint64_t secondAfter = maskOf(from + 1, [](Vector v) { return inRange(v, 0xA1, 0xFE); });
    const uint64_t firsts = starts & secondAfter & ~kLastBit;
    const uint64_t seconds = firsts << 1;
    Vector trailBefore = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const Vector in = load(from + 16 * i);
        const Vector j1 = _mm_sub_epi8(in, splat(0x80));
        const Vector j2 = _mm_sub_epi8(load(from + 16 * i + 1), splat(0x80));
        const Vector lead = _mm_sub_epi8(_mm_add_epi8(_mm_avg_epu8(j1, _mm_setzero_si128()), splat(0xB0)),
                                         _mm_and_si128(below(j1, 0x5F), splat(0x40)));
        const Vector oddRow = _mm_cmpeq_epi8(_mm_and_si128(j1, splat(1)), splat(1));
        const Vector pastDel = _mm_andnot_si128(below(j2, 0x60), splat(1));
        const Vector trail = _mm_sub_epi8(_mm_add_epi8(j2, splat(0x7E)),
                                          _mm_and_si128(oddRow, _mm_sub_epi8(splat(0x5F), pastDel)));
        const Vector trailHere = _mm_or_si128(_mm_slli_si128(trail, 1), _mm_srli_si128(trailBefore, 15));
        trailBefore = trail;
        store(to + 16 * i, select(lanes(firsts, i), lead, select(lanes(seconds, i), trailHere, in)));
    }
    return blockLength(starts);
}

// The Shift-JIS to EUC block loops with AVX2's 32-byte vectors, for the
// processors that have it (asked of the processor at each call).
#if defined(__x86_64__) && defined(__GNUC__)
#define VANDREL_WIDE_BLOCKS 1
}  // namespace vandrel::blocks
#include <immintrin.h>
namespace vandrel::blocks {

inline bool wideBlocksAvailable() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

// Each function is compiled for AVX2 (and POPCNT, which every processor
// with AVX2 has) and is called only where it runs.
#define VANDREL_WIDE __attribute__((target("avx2,popcnt")))
namespace wide {

using Wide = __m256i;

VANDREL_WIDE inline Wide load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const Wide*>(p)); }
VANDREL_WIDE inline Wide splat(int byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
VANDREL_WIDE inline Wide inRange(Wide v, int low, int high) {
    const Wide moved = _mm256_add_epi8(v, splat(0x80 - low));
    return _mm256_cmpgt_epi8(splat(high - low + 1 - 0x80), moved);
}
VANDREL_WIDE inline Wide below(Wide v, int bound) { return inRange(v, 0, bound - 1); }
VANDREL_WIDE inline uint64_t bits(Wide lo, Wide hi) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}
// Each byte of the 32 bits gets to the eight lanes it stands for, and each
// lane keeps its own bit of it.
VANDREL_WIDE inline Wide lanes(uint64_t mask, int half) {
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
            noted[count] = b;
            count += isAsciiBlock(load(block), load(block + 32)) ? 0 : 1;
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t b = noted[i];
            const char* block = chunk + b * kBlock;
            pairCarry = carryInto(b, previous, pairCarry);
            const ShiftJisMasks masks = shiftJisMasks(load(block), load(block + 32));
            const uint64_t starts = pairStarts(masks.leads & ~pairCarry);
            katakana +=
                static_cast<int32_t>(__builtin_popcountll(masks.katakana & ~((starts << 1) | pairCarry)));
            pairCarry = starts >> 63;
            previous = b;
        }
        previous -= blocks;
        done += blocks * kBlock;
    }
    *read = handBackOpenPair(done, carryInto(0, previous, pairCarry));
    return *read + katakana;
}

// The arithmetic of writeShiftJisPairs on 32 bytes.
VANDREL_WIDE inline Wide shiftJisHalfToEuc(Wide in, Wide next, uint64_t firsts, uint64_t seconds, int half) {
    // A lane mask is 0 or -1, so adding one takes the 1 off where it is set.
    const Wide first = _mm256_add_epi8(
        _mm256_add_epi8(_mm256_add_epi8(in, in),
                        _mm256_add_epi8(splat(0x20), _mm256_and_si256(below(in, 0xA0), splat(0x80)))),
        below(next, 0x9F));
    const Wide oddStep = _mm256_add_epi8(splat(0x5F), _mm256_cmpgt_epi8(_mm256_setzero_si256(), in));
    const Wide second =
        _mm256_add_epi8(_mm256_add_epi8(in, splat(2)), _mm256_and_si256(below(in, 0x9F), oddStep));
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
        if (secondCarry == 0 && isAsciiBlock(lo, hi)) {
            _mm256_storeu_si256(reinterpret_cast<Wide*>(to + done), lo);
            _mm256_storeu_si256(reinterpret_cast<Wide*>(to + done + 32), hi);
            pairCarry = 0;
            continue;
        }
        const ShiftJisMasks masks = shiftJisMasks(lo, hi);
        const uint64_t starts = pairStarts(masks.leads & ~pairCarry);
        if ((masks.katakana & ~((starts << 1) | pairCarry)) != 0) break;
        const Wide nextLo = load(block + 1);
        const Wide nextHi = load(block + 33);
        const uint64_t firsts = starts & bits(inRange(nextLo, 0x40, 0xFC), inRange(nextHi, 0x40, 0xFC));
        const uint64_t seconds = (firsts << 1) | secondCarry;
        _mm256_storeu_si256(reinterpret_cast<Wide*>(to + done),
                            shiftJisHalfToEuc(lo, nextLo, firsts, seconds, 0));
        _mm256_storeu_si256(reinterpret_cast<Wide*>(to + done + 32),
                            shiftJisHalfToEuc(hi, nextHi, firsts, seconds, 1));
        pairCarry = starts >> 63;
        secondCarry = firsts >> 63;
    }
    return handBackOpenPair(done, pairCarry);
}

}  // namespace wide
#undef VANDREL_WIDE
#else
#define VANDREL_WIDE_BLOCKS 0
inline bool wideBlocksAvailable() { return false; }
#endif

#else

inline constexpr bool kBlocksAvailable = false;
#define VANDREL_WIDE_BLOCKS 0
inline bool wideBlocksAvailable() { return false; }

inline int32_t shiftJisBlocksEucLength(const char*, int32_t, int32_t* read) {
    *read = 0;
    return 0;
}
inline int32_t shiftJisBlocksToEuc(const char*, char*, int32_t) { return 0; }
struct PairsAndSingles {
    uint64_t firsts;
    uint64_t pairBytes;
    int32_t length;
};
inline bool readPairsAndSingles(const char*, PairsAndSingles*) { return false; }
inline void writeShiftJisPairs(const char*, uint64_t, uint64_t, char*, int) {}
inline int32_t eucBlockToShiftJis(const char*, char*) { return 0; }

#endif

}  // namespace vandrel::blocks
