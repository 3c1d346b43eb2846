// Conversion of 64-byte blocks at a time, for the stretches of a text where
// the block can be read and written without the byte-by-byte rules: the
// pairs of a block are found with bit masks, converted 16 bytes at a time,
// and every other byte is copied as it stands. A block the fast form cannot
// convert (one that holds a byte whose output has another length) is left
// to the byte-by-byte code, which it must match exactly.
//
// With SSE2 (every x86-64 processor) the blocks are converted with its
// instructions; elsewhere there is no block form and kBlocksAvailable is
// false. Where the processor has AVX2, the Shift-JIS to EUC loops also have
// a 32-byte form; where it has AVX-512, both EUC directions and the JIS
// blocks have a 64-byte one. Each form is a header of its own, on the
// bit-mask rules they all share; all are inline, as the converters' loops
// call them per block.
#pragma once

#include "japanese/blocks_shared.h"

#if !defined(__SSE2__) && defined(__i386__) && defined(__GNUC__)
// A 32-bit x86 build, which may run on a processor without SSE2: the
// forms are compiled in a file of their own and chosen at run time.
#include "japanese/blocks_outline.h"
#else
#define VANDREL_OUTLINE_BLOCKS 0
// The 16-byte form, or none where the compiler has no SSE2.
#include "japanese/blocks_plain.h"
#include "japanese/blocks_sse2.h"

// The 32-byte and 64-byte forms, wherever they can be compiled.
#include "japanese/blocks_avx2.h"
#include "japanese/blocks_avx512.h"
#endif
