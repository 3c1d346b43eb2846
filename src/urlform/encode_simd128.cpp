// The encoder's 16-byte form in a WebAssembly SIMD build: the sizing pass,
// and the writer, which goes the 32-byte writer's way (encode_avx2.cpp) with
// swizzles, 16 bytes at a time wherever their line ends allow, and hands the
// other chunks to the element writer. The digit tables find the escaped
// bytes in both: two swizzles where SSE2's ranges took some twenty steps.
#include "urlform/encode_forms.h"

#if VANDREL_SIMD128_ENCODER
#include <wasm_simd128.h>

#include "urlform/encode_shuffles.h"

namespace vandrel::encoder::simd128 {
namespace {

using Vector = v128_t;

inline Vector load(const void* p) { return wasm_v128_load(p); }
inline void store(void* p, Vector v) { wasm_v128_store(p, v); }
inline Vector splat(int byte) { return wasm_i8x16_splat(static_cast<int8_t>(byte)); }
inline Vector equal(Vector v, int byte) { return wasm_i8x16_eq(v, splat(byte)); }
inline uint32_t bits(Vector lanes) { return wasm_i8x16_bitmask(lanes); }
// yes where the lane mask is set, no elsewhere.
inline Vector select(Vector mask, Vector yes, Vector no) { return wasm_v128_bitselect(yes, no, mask); }

// The two hex digits of each byte, as numbers 0 to 15.
struct Digits {
    Vector high;
    Vector low;
};

// Shifted as 16-bit lanes: engines have no byte shift on x86, and the mask
// drops what crosses from the next byte.
inline Digits digitsOf(Vector v) {
    return {wasm_v128_and(wasm_u16x8_shr(v, 4), splat(15)), wasm_v128_and(v, splat(15))};
}

// 0xFF in the lanes whose byte does not stay one byte, with escaping on:
// escapes and line ends.
template <EscapeMode mode>
inline Vector escapeLanes(Digits digits) {
    const Vector column = wasm_i8x16_swizzle(load(kDigitTables[mode].column), digits.low);
    const Vector row = wasm_i8x16_swizzle(load(kDigitTables[mode].row), digits.high);
    return wasm_i8x16_eq(wasm_v128_and(column, row), wasm_i64x2_const(0, 0));
}

// The lanes' counts, summed.
inline uint64_t laneSum(Vector counts) {
    const Vector sums = wasm_u32x4_extadd_pairwise_u16x8(wasm_u16x8_extadd_pairwise_u8x16(counts));
    return static_cast<uint64_t>(wasm_i32x4_extract_lane(sums, 0)) + wasm_i32x4_extract_lane(sums, 1) +
           wasm_i32x4_extract_lane(sums, 2) + wasm_i32x4_extract_lane(sums, 3);
}

// As the 32-byte countBlocks, for the first 16 * blocks bytes: lanes count
// the bytes that do not stay one byte, the CRs and LFs among them, and the
// CRs followed by LF; they are summed before they can reach 255.
template <EscapeMode mode>
Counts countBlocks(const unsigned char* text, size_t blocks) {
    Counts counts;
    for (size_t done = 0; done < blocks;) {
        const size_t batch = blocks - done < 255 ? blocks - done : 255;
        Vector others = wasm_i64x2_const(0, 0);
        Vector lineEndBytes = wasm_i64x2_const(0, 0);
        Vector pairs = wasm_i64x2_const(0, 0);
        for (size_t b = done; b < done + batch; ++b) {
            const Vector v = load(text + 16 * b);
            const Vector cr = equal(v, '\r');
            const Vector ends = wasm_v128_or(cr, equal(v, '\n'));
            others = wasm_i8x16_sub(others, mode == kPlain ? ends : escapeLanes<mode>(digitsOf(v)));
            lineEndBytes = wasm_i8x16_sub(lineEndBytes, ends);
            pairs = wasm_i8x16_sub(pairs, wasm_v128_and(cr, equal(load(text + 16 * b + 1), '\n')));
        }
        const uint64_t endBytes = laneSum(lineEndBytes);
        const uint64_t pairCount = laneSum(pairs);
        const uint64_t escaped = laneSum(others) - endBytes;
        counts.bytes += 16 * batch - endBytes + 2 * escaped;
        counts.lineEnds += endBytes - pairCount;
        done += batch;
    }
    return counts;
}

constexpr int kPercentLess = kPercent - '%';
static_assert(kPercentLess >= 16, "an index into the vector less kPercentLess must be 0");

inline size_t eightLength(uint32_t escapes) { return kExpansions.length[escapes]; }

// The eight bytes whose singles or high digits are the low half of
// firstsAndLows and whose low digits are its high half, spelled out at out.
inline void writeEight(Vector firstsAndLows, uint32_t escapes, char*& out) {
    const uint8_t* index = kExpansions.of[escapes].index;
    for (int part = 0; part < 2; ++part) {
        const Vector at = load(index + 16 * part);
        // A swizzle gives 0 for kPercent, an index past the vector, which
        // less kPercentLess is "%", while every other index less it is 0.
        const Vector percents = wasm_u8x16_sub_sat(at, splat(kPercentLess));
        store(out + 16 * part, wasm_v128_or(percents, wasm_i8x16_swizzle(firstsAndLows, at)));
    }
    out += eightLength(escapes);
}

constexpr size_t kChunk = 16;

// The most a chunk written element by element writes from where it starts:
// a CR LF across its end makes it 17 bytes of input, each element at most
// kLongestElement bytes.
constexpr size_t kElementChunkRoom = (kChunk + 1) * kLongestElement;

enum class Chunk { Written, ByElements, NoRoom };

// Writes the 16 bytes at text with swizzles and moves out past them, when
// room (the bytes from out to the block's end) holds every store. A chunk
// whose line ends the rule sends to the element writer is left to it;
// nothing is written then, nor without room.
template <EscapeMode mode>
inline Chunk writeShuffled(const unsigned char* text, char*& out, size_t room, const LineEndRule& rule) {
    const Vector v = load(text);
    const Vector crs = equal(v, '\r');
    const Vector lfs = equal(v, '\n');
    const uint32_t crBits = bits(crs);
    const uint32_t lfBits = bits(lfs);
    // text[16] is the next chunk's first byte or the terminator.
    const uint32_t pairs = crBits & bits(equal(load(text + 1), '\n'));
    Vector lineEnds = wasm_v128_or(crs, lfs);
    if (rule.pairsAsTheyStand) {
        // Every CR starts a pair and every LF ends one inside the chunk (a
        // pair across its end puts a bit past the LFs' 16).
        if ((pairs ^ crBits) != 0 || lfBits != pairs << 1) return Chunk::ByElements;
        lineEnds = wasm_i64x2_const(0, 0);
    } else if (pairs != 0 || (rule.lonesByElements && (crBits | lfBits) != 0)) {
        return Chunk::ByElements;
    }
    if constexpr (mode == kPlain) {
        if (room < kChunk) return Chunk::NoRoom;
        store(out, select(lineEnds, splat(rule.text[0]), v));
        out += kChunk;
        return Chunk::Written;
    }
    const Digits digits = digitsOf(v);
    const Vector escaped = escapeLanes<mode>(digits);
    const uint32_t escapes = bits(escaped);
    const size_t length = eightLength(escapes & 0xFF) + eightLength(escapes >> 8);
    if (room < length + kShuffleOvershoot) return Chunk::NoRoom;
    const Vector single =
        mode == kEscape ? select(equal(v, ' '), splat('+'), v) : select(equal(v, '\\'), splat('/'), v);
    const Vector hex = load(kHexDigits);
    const Vector high = select(lineEnds, splat(rule.text[1]), wasm_i8x16_swizzle(hex, digits.high));
    const Vector low = select(lineEnds, splat(rule.text[2]), wasm_i8x16_swizzle(hex, digits.low));
    const Vector firsts = select(escaped, high, single);
    writeEight(wasm_i64x2_shuffle(firsts, low, 0, 2), escapes & 0xFF, out);
    writeEight(wasm_i64x2_shuffle(firsts, low, 1, 3), escapes >> 8, out);
    return Chunk::Written;
}

// The 16 bytes at text[i] (17 when they end in CR and an LF follows), element
// by element with word stores; out needs kElementChunkRoom bytes of room.
template <EscapeMode mode>
__attribute__((noinline)) size_t writeChunkByElements(const unsigned char* text, size_t i, char*& out,
                                                      LineEnd lineEnd) {
    for (const size_t stop = i + kChunk; i < stop;)
        out = writeElement<true>(text, i, out, kPieces[mode], lineEnd);
    return i;
}

// As the element writer: chunks straight into the block while it has room
// for their stores; the last ones, the text's last bytes padded to a chunk,
// through a buffer, of which as much is copied as is the text's (the block
// is exactly the text's size, so its end tells).
template <EscapeMode mode>
void writeElements(const unsigned char* text, size_t length, char* out, char* end, LineEnd lineEnd) {
    const LineEndRule rule = lineEndRule(mode, lineEnd);
    size_t i = 0;
    while (length - i >= kChunk) {
        Chunk chunk;
        while ((chunk = writeShuffled<mode>(text + i, out, static_cast<size_t>(end - out), rule)) ==
               Chunk::Written) {
            i += kChunk;
            if (length - i < kChunk) break;
        }
        if (chunk != Chunk::ByElements || static_cast<size_t>(end - out) < kElementChunkRoom) break;
        i = writeChunkByElements<mode>(text, i, out, lineEnd);
    }
    while (i < length) {
        const size_t take = length - i < kChunk ? length - i : kChunk;
        // The last bytes padded to a chunk, with one byte more for the LF of
        // a CR LF across its end.
        unsigned char padded[kChunk + 1] = {};
        const unsigned char* chunk = text + i;
        if (take < kChunk) {
            memcpy(padded, text + i, take + 1);
            chunk = padded;
        }
        char buffer[kElementChunkRoom];
        char* written = buffer;
        size_t used = kChunk;
        if (writeShuffled<mode>(chunk, written, sizeof buffer, rule) == Chunk::ByElements)
            used = writeChunkByElements<mode>(chunk, 0, written, lineEnd);
        const size_t left = static_cast<size_t>(end - 1 - out);
        const size_t produced = static_cast<size_t>(written - buffer);
        const size_t copied = produced < left ? produced : left;
        memcpy(out, buffer, copied);
        out += copied;
        i += take < kChunk ? take : used;
    }
    *out = 0;
}

}  // namespace

Counts countBlocks(const unsigned char* text, size_t blocks, EscapeMode mode) {
    switch (mode) {
        case kPlain:
            return countBlocks<kPlain>(text, blocks);
        case kEscape:
            return countBlocks<kEscape>(text, blocks);
        case kPath:
        default:
            return countBlocks<kPath>(text, blocks);
    }
}

void writeElements(const unsigned char* text, size_t length, char* out, char* end, EscapeMode mode,
                   LineEnd lineEnd) {
    switch (mode) {
        case kPlain:
            return writeElements<kPlain>(text, length, out, end, lineEnd);
        case kEscape:
            return writeElements<kEscape>(text, length, out, end, lineEnd);
        case kPath:
        default:
            return writeElements<kPath>(text, length, out, end, lineEnd);
    }
}

}  // namespace vandrel::encoder::simd128
#endif
