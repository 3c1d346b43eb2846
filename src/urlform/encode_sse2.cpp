// The encoder's 16-byte form: the sizing pass with SSE2, every x86-64
// processor's; the writer is the plain one.
#include "urlform/encode_forms.h"

#if VANDREL_ENCODER_VECTORS
#if !defined(__SSE2__)
#error "this file is compiled for SSE2 (the build adds -msse2 for 32-bit x86)"
#endif
#include <emmintrin.h>

namespace vandrel::encoder::vectors {
namespace {

// The bytes whose piece is one byte, by ranges rather than by table, for
// the counting pass's 16 bytes at a time; checked against the table below.
constexpr bool singleByRanges(EscapeMode mode, unsigned c) {
    if (c == '\r' || c == '\n') return false;
    if (mode == kPlain) return true;
    const bool safe = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= 0x27 && c <= 0x2A) || (c >= 0x2C && c <= 0x2E) || c == '!' || c == '$' ||
                      c == '_';
    if (mode == kEscape) return safe || c == ' ';
    return safe || c == '\\' || c == '|';
}
constexpr bool rangesMatchTable() {
    for (EscapeMode mode : {kPlain, kEscape, kPath})
        for (unsigned c = 0; c < 256; ++c)
            if (singleByRanges(mode, c) != (pieceFor(mode, c).length == 1)) return false;
    return true;
}
static_assert(rangesMatchTable());

using Vector = __m128i;

Vector splat(int byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
Vector equal(Vector v, int byte) { return _mm_cmpeq_epi8(v, splat(byte)); }
Vector inRange(Vector v, int low, int high) {
    const Vector shifted = _mm_sub_epi8(v, splat(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, splat(high - low)), shifted);
}

// 0xFF in the lanes whose byte becomes one byte (singleByRanges).
Vector singles(Vector v, EscapeMode mode) {
    const Vector lineEnds = _mm_or_si128(equal(v, '\r'), equal(v, '\n'));
    if (mode == kPlain) return _mm_andnot_si128(lineEnds, splat(0xFF));
    Vector safe =
        _mm_or_si128(_mm_or_si128(inRange(v, '0', '9'), inRange(v, 'A', 'Z')), inRange(v, 'a', 'z'));
    safe = _mm_or_si128(safe, _mm_or_si128(inRange(v, 0x27, 0x2A), inRange(v, 0x2C, 0x2E)));
    safe = _mm_or_si128(safe, _mm_or_si128(_mm_or_si128(equal(v, '!'), equal(v, '$')), equal(v, '_')));
    if (mode == kEscape) return _mm_or_si128(safe, equal(v, ' '));
    return _mm_or_si128(safe, _mm_or_si128(equal(v, '\\'), equal(v, '|')));
}

// The lanes' counts, summed.
uint64_t laneSum(Vector counts) {
    const Vector sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

}  // namespace

// The counts of the first 16 * blocks bytes of text, 16 at a time: each lane
// counts its escaped bytes and its CRs and LFs, and the CRs followed by LF,
// which end a line together with it. Lane counts are summed before they
// can reach 255.
Counts countBlocks(const unsigned char* text, size_t blocks, EscapeMode mode) {
    Counts counts;
    for (size_t done = 0; done < blocks;) {
        const size_t batch = blocks - done < 255 ? blocks - done : 255;
        Vector escaped = _mm_setzero_si128();
        Vector lineEndBytes = _mm_setzero_si128();
        Vector pairs = _mm_setzero_si128();
        for (size_t b = done; b < done + batch; ++b) {
            const Vector v = _mm_loadu_si128(reinterpret_cast<const Vector*>(text + 16 * b));
            const Vector next = _mm_loadu_si128(reinterpret_cast<const Vector*>(text + 16 * b + 1));
            const Vector cr = equal(v, '\r');
            const Vector ends = _mm_or_si128(cr, equal(v, '\n'));
            escaped =
                _mm_sub_epi8(escaped, _mm_andnot_si128(_mm_or_si128(ends, singles(v, mode)), splat(0xFF)));
            lineEndBytes = _mm_sub_epi8(lineEndBytes, ends);
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(cr, equal(next, '\n')));
        }
        const uint64_t endBytes = laneSum(lineEndBytes);
        const uint64_t pairCount = laneSum(pairs);
        counts.bytes += 16 * batch - endBytes + 2 * laneSum(escaped);
        counts.lineEnds += endBytes - pairCount;
        done += batch;
    }
    return counts;
}

}  // namespace vandrel::encoder::vectors
#endif
