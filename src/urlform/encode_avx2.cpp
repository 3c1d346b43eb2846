// The encoder's 32-byte form, with AVX2: the sizing pass, and the writer,
// which writes 32 bytes at a time with shuffles wherever their line ends
// allow and hands the other chunks to the element writer.
#include "urlform/encode_forms.h"

#if VANDREL_WIDE_ENCODER
#include <immintrin.h>

#include "urlform/encode_shuffles.h"

#define VANDREL_ENCODER_AVX2 __attribute__((target("avx2")))

namespace vandrel::encoder {

// The counting pass, the classification of bytes and the writer with 32-byte
// vectors.
namespace wide {
namespace {

using Wide = __m256i;

VANDREL_ENCODER_AVX2 inline Wide load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const Wide*>(p));
}
VANDREL_ENCODER_AVX2 inline Wide splat(int byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
VANDREL_ENCODER_AVX2 inline Wide equal(Wide v, int byte) { return _mm256_cmpeq_epi8(v, splat(byte)); }
VANDREL_ENCODER_AVX2 inline Wide either(Wide a, Wide b) { return _mm256_or_si256(a, b); }
VANDREL_ENCODER_AVX2 inline uint32_t bits(Wide lanes) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
}
VANDREL_ENCODER_AVX2 inline Wide table16(const void* entries) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(entries)));
}

// The two hex digits of each byte, as numbers 0 to 15.
struct Digits {
    Wide high;
    Wide low;
};

VANDREL_ENCODER_AVX2 inline Digits digitsOf(Wide v) {
    return {_mm256_and_si256(_mm256_srli_epi16(v, 4), splat(15)), _mm256_and_si256(v, splat(15))};
}

// 0xFF in the lanes whose byte does not stay one byte: escapes and line
// ends. Without escaping only CR and LF.
template <EscapeMode mode>
VANDREL_ENCODER_AVX2 inline Wide notSingles(Wide v, Digits digits) {
    if constexpr (mode == kPlain) {
        (void)digits;
        return either(equal(v, '\r'), equal(v, '\n'));
    } else {
        const Wide column = _mm256_shuffle_epi8(table16(kDigitTables[mode].column), digits.low);
        const Wide row = _mm256_shuffle_epi8(table16(kDigitTables[mode].row), digits.high);
        return _mm256_cmpeq_epi8(_mm256_and_si256(column, row), _mm256_setzero_si256());
    }
}

VANDREL_ENCODER_AVX2 inline uint64_t laneSum(Wide counts) {
    const Wide sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    // Through memory: a 32-bit target has no move of 64 bits to a register.
    uint64_t low = 0;
    uint64_t high = 0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), pairs);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&high), _mm_unpackhi_epi64(pairs, pairs));
    return low + high;
}

// As the 16-byte countBlocks, for the first 32 * blocks bytes: lanes count
// the bytes that do not stay one byte, the CRs and LFs among them, and the
// CRs followed by LF.
template <EscapeMode mode>
VANDREL_ENCODER_AVX2 Counts countBlocks(const unsigned char* text, size_t blocks) {
    Counts counts;
    for (size_t done = 0; done < blocks;) {
        const size_t batch = blocks - done < 255 ? blocks - done : 255;
        Wide others = _mm256_setzero_si256();
        Wide lineEndBytes = _mm256_setzero_si256();
        Wide pairs = _mm256_setzero_si256();
        for (size_t b = done; b < done + batch; ++b) {
            const Wide v = load(text + 32 * b);
            const Wide cr = equal(v, '\r');
            others = _mm256_sub_epi8(others, notSingles<mode>(v, digitsOf(v)));
            lineEndBytes = _mm256_sub_epi8(lineEndBytes, either(cr, equal(v, '\n')));
            pairs = _mm256_sub_epi8(pairs, _mm256_and_si256(cr, equal(load(text + 32 * b + 1), '\n')));
        }
        const uint64_t endBytes = laneSum(lineEndBytes);
        const uint64_t pairCount = laneSum(pairs);
        const uint64_t escaped = laneSum(others) - endBytes;
        counts.bytes += 32 * batch - endBytes + 2 * escaped;
        counts.lineEnds += endBytes - pairCount;
        done += batch;
    }
    return counts;
}

using Half = __m128i;

// The number of bytes the eight bytes of an entry become.
VANDREL_ENCODER_AVX2 inline size_t eightLength(uint32_t escapes) { return kExpansions.length[escapes]; }

VANDREL_ENCODER_AVX2 inline void writeEight(Half firstsAndLows, uint32_t escapes, char*& out) {
    const uint8_t* index = kExpansions.of[escapes].index;
    const Half percent = _mm_set1_epi8('%');
    for (int part = 0; part < 2; ++part) {
        const Half at = _mm_load_si128(reinterpret_cast<const Half*>(index + 16 * part));
        const Half bytes = _mm_blendv_epi8(_mm_shuffle_epi8(firstsAndLows, at), percent, at);
        _mm_storeu_si128(reinterpret_cast<Half*>(out + 16 * part), bytes);
    }
    out += eightLength(escapes);
}

constexpr size_t kChunk = 32;

// The most a chunk written element by element writes from where it starts:
// a CR LF across its end makes it 33 bytes of input, each element at most
// kLongestElement bytes.
constexpr size_t kElementChunkRoom = (kChunk + 1) * kLongestElement;

// Copies count bytes, no more, in overlapping 16-byte moves where there are
// 16: the tail of a chunk is too short for memcpy's call to pay.
VANDREL_ENCODER_AVX2 inline void copyExactly(char* to, const char* from, size_t count) {
    if (count < 16) {
        for (size_t k = 0; k < count; ++k) to[k] = from[k];
        return;
    }
    for (size_t k = 0; k + 16 < count; k += 16)
        _mm_storeu_si128(reinterpret_cast<Half*>(to + k),
                         _mm_loadu_si128(reinterpret_cast<const Half*>(from + k)));
    _mm_storeu_si128(reinterpret_cast<Half*>(to + count - 16),
                     _mm_loadu_si128(reinterpret_cast<const Half*>(from + count - 16)));
}

enum class Chunk { Written, ByElements, NoRoom };

// Writes the 32 bytes at text with shuffles and moves out past them, when
// room (the bytes from out to the block's end) holds every store. A chunk
// whose line ends the rule sends to the element writer is left to it;
// nothing is written then, nor without room.
template <EscapeMode mode>
VANDREL_ENCODER_AVX2 inline Chunk writeShuffled(const unsigned char* text, char*& out, size_t room,
                                                const LineEndRule& rule) {
    const Wide v = load(text);
    const Wide crs = equal(v, '\r');
    const Wide lfs = equal(v, '\n');
    const uint32_t crBits = bits(crs);
    const uint32_t lfBits = bits(lfs);
    // text[32] is the next chunk's first byte or the terminator.
    const uint32_t pairs = crBits & bits(equal(load(text + 1), '\n'));
    Wide lineEnds = either(crs, lfs);
    if (rule.pairsAsTheyStand) {
        // Every CR starts a pair and every LF ends one inside the chunk.
        if ((pairs ^ crBits) != 0 || lfBits != pairs << 1 || (pairs >> 31) != 0) return Chunk::ByElements;
        lineEnds = _mm256_setzero_si256();
    } else if (pairs != 0 || (rule.lonesByElements && (crBits | lfBits) != 0)) {
        return Chunk::ByElements;
    }
    if constexpr (mode == kPlain) {
        if (room < kChunk) return Chunk::NoRoom;
        _mm256_storeu_si256(reinterpret_cast<Wide*>(out),
                            _mm256_blendv_epi8(v, splat(rule.text[0]), lineEnds));
        out += kChunk;
        return Chunk::Written;
    }
    const Digits digits = digitsOf(v);
    const Wide escapeLanes = notSingles<mode>(v, digits);
    const uint32_t escapes = bits(escapeLanes);
    const size_t length = eightLength(escapes & 0xFF) + eightLength(escapes >> 8 & 0xFF) +
                          eightLength(escapes >> 16 & 0xFF) + eightLength(escapes >> 24);
    if (room < length + kShuffleOvershoot) return Chunk::NoRoom;
    const Wide single = mode == kEscape ? _mm256_blendv_epi8(v, splat('+'), equal(v, ' '))
                                        : _mm256_blendv_epi8(v, splat('/'), equal(v, '\\'));
    const Wide hex = table16(kHexDigits);
    const Wide high =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(hex, digits.high), splat(rule.text[1]), lineEnds);
    const Wide low = _mm256_blendv_epi8(_mm256_shuffle_epi8(hex, digits.low), splat(rule.text[2]), lineEnds);
    const Wide firsts = _mm256_blendv_epi8(single, high, escapeLanes);
    // Bytes 0-7 and 16-23, then 8-15 and 24-31, each eight with their lows.
    const Wide evenEights = _mm256_unpacklo_epi64(firsts, low);
    const Wide oddEights = _mm256_unpackhi_epi64(firsts, low);
    writeEight(_mm256_castsi256_si128(evenEights), escapes & 0xFF, out);
    writeEight(_mm256_castsi256_si128(oddEights), escapes >> 8 & 0xFF, out);
    writeEight(_mm256_extracti128_si256(evenEights, 1), escapes >> 16 & 0xFF, out);
    writeEight(_mm256_extracti128_si256(oddEights, 1), escapes >> 24, out);
    return Chunk::Written;
}

// The 32 bytes at text[i] (33 when they end in CR and an LF follows), element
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
VANDREL_ENCODER_AVX2 void writeElements(const unsigned char* text, size_t length, char* out, char* end,
                                        LineEnd lineEnd) {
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
        copyExactly(out, buffer, copied);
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

}  // namespace wide
}  // namespace vandrel::encoder
#endif
