#include "netops/line_end_loops.h"

#if VANDREL_LINE_END_VECTORS
#if !defined(__SSE2__)
#error "this file is compiled for SSE2 (the build adds -msse2 for 32-bit x86 and WebAssembly)"
#endif
#include <emmintrin.h>

namespace vandrel::line_ends::vectors {

// Texts from Unix servers end their lines with LF alone: while nothing has
// moved down, 16 bytes that hold no CR (and whose last LF is not followed by
// one) have each LF turned into CR where they lie.
uint32_t uniteLoneLineFeeds(char* data, uint32_t length) {
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    uint32_t at = 0;
    for (; length - at > 16; at += 16) {
        auto* chunk = reinterpret_cast<__m128i*>(data + at);
        const __m128i bytes = _mm_loadu_si128(chunk);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriageReturn)) != 0) break;
        if (data[at + 15] == '\n' && data[at + 16] == '\r') break;
        const __m128i feeds = _mm_cmpeq_epi8(bytes, lineFeed);
        if (_mm_movemask_epi8(feeds) == 0) continue;
        _mm_storeu_si128(chunk,
                         _mm_or_si128(_mm_andnot_si128(feeds, bytes), _mm_and_si128(feeds, carriageReturn)));
    }
    return at;
}

}  // namespace vandrel::line_ends::vectors
#endif
