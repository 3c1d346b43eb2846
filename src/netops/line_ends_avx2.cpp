/*
 * Turns LF into CR in place, a 64-byte block at a time, and stops before the first block that
 * holds a CR or ends inside an LF CR pair. The offset returned is a multiple of 64, and the bytes
 * from there on are unchanged.
 */
#include "netops/line_end_loops.h"

#if VANDREL_WIDE_LINE_ENDS
#include <immintrin.h>

namespace vandrel::line_ends::wide {

// The 16-byte loop's rule, 64 bytes at a time in two 32-byte vectors.
__attribute__((target("avx2"))) uint32_t uniteLoneLineFeeds(char* data, uint32_t length) {
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    uint32_t at = 0;
    // One byte past the block must exist, as data[at + 64] is read below: 64 bytes give no round,
    // 65 give one.
    for (; length - at > 64; at += 64) {
        auto* low = reinterpret_cast<__m256i*>(data + at);
        auto* high = low + 1;
        const __m256i first = _mm256_loadu_si256(low);
        const __m256i second = _mm256_loadu_si256(high);
        const __m256i returns = _mm256_or_si256(_mm256_cmpeq_epi8(first, carriageReturn),
                                                _mm256_cmpeq_epi8(second, carriageReturn));
        if (!_mm256_testz_si256(returns, returns)) break;
        // An LF CR pair across the block's edge is one line end; turning its LF into CR here would
        // make two.
        if (data[at + 63] == '\n' && data[at + 64] == '\r') break;
        const __m256i firstFeeds = _mm256_cmpeq_epi8(first, lineFeed);
        const __m256i secondFeeds = _mm256_cmpeq_epi8(second, lineFeed);
        const __m256i feeds = _mm256_or_si256(firstFeeds, secondFeeds);
        if (_mm256_testz_si256(feeds, feeds)) continue;
        _mm256_storeu_si256(low, _mm256_blendv_epi8(first, carriageReturn, firstFeeds));
        _mm256_storeu_si256(high, _mm256_blendv_epi8(second, carriageReturn, secondFeeds));
    }
    return at;
}

}  // namespace vandrel::line_ends::wide
#endif
