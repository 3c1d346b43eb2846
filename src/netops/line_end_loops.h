// The vector loops of the line-end pass, one file per instruction set. Each
// turns the lone LFs at the start of a text into CRs where they lie and
// returns the number of bytes done; it stops before the first CR, and
// before an LF that a CR follows, so that the plain pass takes over there.
#pragma once

#include <cstdint>

// A 32-bit x86 build compiles the 16-byte loop's file alone for SSE2 and
// calls it where the processor has SSE2; on x86-64 every processor has it. A
// WebAssembly SIMD build compiles that file alone onto its SIMD.
#if defined(__SSE2__) || (defined(__i386__) && (defined(__GNUC__) || defined(__clang__))) || \
    defined(__wasm_simd128__)
#define VANDREL_LINE_END_VECTORS 1
#else
#define VANDREL_LINE_END_VECTORS 0
#endif

// The 32-byte loop is compiled for AVX2 function by function and called only
// where the processor says it has it.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANDREL_WIDE_LINE_ENDS 1
#else
#define VANDREL_WIDE_LINE_ENDS 0
#endif

namespace vandrel::line_ends {

#if VANDREL_LINE_END_VECTORS
namespace vectors {
// 16 bytes at a time; the byte after each 16 is read, so the last 16 are left.
uint32_t uniteLoneLineFeeds(char* data, uint32_t length);
}  // namespace vectors
#endif

#if VANDREL_WIDE_LINE_ENDS
namespace wide {
// 64 bytes at a time; the byte after each 64 is read, so the last 64 are left.
uint32_t uniteLoneLineFeeds(char* data, uint32_t length);
}  // namespace wide
#endif

}  // namespace vandrel::line_ends
