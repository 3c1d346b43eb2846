// The blocks with SSE2's 16-byte vectors, four to a block.
#include "japanese/blocks.h"

#if VANDREL_BLOCK_FORMS
#if !defined(__SSE2__)
#error "this file is compiled for SSE2 (the build adds -msse2 for 32-bit x86 and WebAssembly)"
#endif
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "japanese/jis_blocks.h"

namespace vandrel::blocks {
namespace vectors {
namespace {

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

// The masks of a Shift-JIS block, read in one pass over its four vectors.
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

// The half-width katakana that stand alone in a block; *pairCarry says
// whether it starts with the second byte of a pair, and is left saying it
// of the block after it.
inline int32_t loneKatakana(const char* block, uint64_t* pairCarry) {
    const ShiftJisMasks masks = shiftJisMasks(block);
    int32_t katakana = 0;
    // Most Japanese text has no half-width katakana at all.
    if (masks.katakana != 0) {
        const uint64_t starts = pairStarts(masks.leads & ~*pairCarry);
        katakana = bitCount(masks.katakana & ~((starts << 1) | *pairCarry));
    }
    *pairCarry = carryOut(masks.leads, *pairCarry);
    return katakana;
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
        pairCarry = carryOut(masks.leads, pairCarry);
        secondCarry = firsts >> 63;
    }
    return handBackOpenPair(done, pairCarry);
}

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

// The Shift-JIS of the EUC blocks at from, block by block up to the first
// that holds a half-width katakana, while a block and the byte after it lie
// within length; the number of bytes read and written.
inline int32_t eucBlocksToShiftJis(const char* from, char* to, int32_t length) {
    int32_t done = 0;
    while (length - done > kBlock) {
        const int32_t block = eucBlockToShiftJis(from + done, to + done);
        if (block == 0) break;
        done += block;
    }
    return done;
}

// The JIS block loop, with the block functions inline.
struct JisBlocks {
    static bool read(const char* from, PairsAndSingles* block) { return readPairsAndSingles(from, block); }
    static void write(const char* from, uint64_t firsts, char* to) {
        writeShiftJisPairs(from, firsts, 0, to, 0);
    }
    static int32_t count(uint64_t bits) { return bitCount(bits); }
};

int32_t measureJis(const char* from, int32_t length, int32_t& count, bool& twoByte) {
    return blocks::shiftJisBlocksToJis<false, JisBlocks>(from, length, nullptr, 0, count, twoByte);
}
int32_t storeJis(const char* from, int32_t length, char* destination, int32_t limit, int32_t& count,
                 bool& twoByte) {
    return blocks::shiftJisBlocksToJis<true, JisBlocks>(from, length, destination, limit, count, twoByte);
}

}  // namespace
}  // namespace vectors

const BlockLoops kVectorLoops = {
    vectors::shiftJisBlocksEucLength,
    vectors::shiftJisBlocksToEuc,
    vectors::eucBlocksToShiftJis,
    vectors::measureJis,
    vectors::storeJis,
    vectors::readPairsAndSingles,
    vectors::writeShiftJisPairs,
};

}  // namespace vandrel::blocks
#endif
