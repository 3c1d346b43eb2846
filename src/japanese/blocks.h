// Conversion of 64-byte blocks at a time, for the stretches of a text where
// the block can be read and written without the byte-by-byte rules: the
// pairs of a block are found with bit masks, converted 16 bytes at a time,
// and every other byte is copied as it stands. A block the fast form cannot
// convert (one that holds a byte whose output has another length) is left
// to the byte-by-byte code, which it must match exactly.
//
// Each form is a file of its own, on the bit-mask rules they all share
// (blocks_shared.h): SSE2's 16-byte vectors (every x86-64 processor), AVX2's
// 32-byte ones for the Shift-JIS to EUC loops, and AVX-512's 64-byte ones
// for both EUC directions and, on 32-bit x86, the JIS blocks. A form hands
// the loops it has no vectors of its own for to the next narrower one.
// Elsewhere than on x86 only a WebAssembly SIMD build has a block form, the
// 16-byte one.
#pragma once

#include <cstdint>

#include "japanese/blocks_shared.h"
#include "japanese/convert.h"

// The forms' files are x86 code; a 32-bit build compiles them, and only
// them, for SSE2 (CMakeLists.txt), and calls them where the processor has it.
// The 16-byte form's also compiles onto WebAssembly SIMD (cmake/web.cmake);
// the wider forms' are x86 alone.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VANDREL_WIDE_BLOCK_FORMS 1
#else
#define VANDREL_WIDE_BLOCK_FORMS 0
#endif
#if VANDREL_WIDE_BLOCK_FORMS || defined(__wasm_simd128__)
#define VANDREL_BLOCK_FORMS 1
#else
#define VANDREL_BLOCK_FORMS 0
#endif

namespace vandrel::blocks {

// The loops of one form. Each converts blocks from from while a block (and,
// for most, the byte after it) lies within what it is given, up to the first
// block it cannot convert, and returns the number of bytes it read.
struct BlockLoops {
    // The length of the EUC output of the whole blocks at the start of
    // length bytes; the number of bytes they cover is stored in *read.
    int32_t (*shiftJisEucLength)(const char* from, int32_t length, int32_t* read);
    // The EUC of the blocks at from, written at to, within room bytes of both.
    int32_t (*shiftJisToEuc)(const char* from, char* to, int32_t room);
    // The Shift-JIS of the EUC blocks at from, written at to.
    int32_t (*eucToShiftJis)(const char* from, char* to, int32_t length);
    // Outgoing JIS (jis_blocks.h), measured into count, or stored at
    // destination below limit; twoByte is the mode before and after.
    int32_t (*measureJis)(const char* from, int32_t length, int32_t& count, bool& twoByte);
    int32_t (*storeJis)(const char* from, int32_t length, char* destination, int32_t limit, int32_t& count,
                        bool& twoByte);
    // The block functions under the JIS loop, which the tests compare.
    bool (*readPairsAndSingles)(const char* from, PairsAndSingles* block);
    void (*writeShiftJisPairs)(const char* from, uint64_t firsts, uint64_t secondCarry, char* to, int high);
};

// What each form's file has of its own; null where it takes the narrower
// form's loop.
extern const BlockLoops kVectorLoops;
extern const BlockLoops kWideLoops;
extern const BlockLoops kWidestLoops;

// The loops the converters run in form: false for Bytes, and for a form
// that this build or this processor lacks.
bool blockLoopsOf(ConverterForm form, BlockLoops& loops);

// A converter given no loops goes byte by byte all through, and so does
// every converter of a build without block forms: there the test
// !kBlockForms || loops == nullptr is true as the compiler first reads it,
// so that it leaves out the blocks' paths and takes the steps inline, which
// doubles their speed on WebAssembly.
inline constexpr bool kBlockForms = VANDREL_BLOCK_FORMS != 0;

}  // namespace vandrel::blocks
