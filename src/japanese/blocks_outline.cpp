// The block forms of a 32-bit x86 build. The build compiles this file, and
// only this one, for SSE2; the wide and widest forms are compiled for AVX2
// and AVX-512 function by function as on x86-64. Elsewhere the file is empty.
#if defined(__i386__) && defined(__SSE2__) && defined(__GNUC__)
#include "japanese/blocks_outline_entries.h"
#include "japanese/blocks_sse2.h"
#include "japanese/blocks_avx2.h"
#include "japanese/blocks_avx512.h"
#include "japanese/jis_blocks.h"

namespace vandrel::blocks::outline {

// Fills in the compiler runtime's processor data before asking it, since kBlocksAvailable in
// blocks_outline.h calls this during static initialisation, when that data may not be set yet.
bool hasSse2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}

bool hasAvx2() {
    __builtin_cpu_init();
    return blocks::wideBlocksAvailable();
}

// True only if AVX-512 F, BW and VL, POPCNT and BMI are all there, the same set the widest
// functions are compiled for; the two lists must stay alike.
bool hasAvx512() {
    __builtin_cpu_init();
    return blocks::widestBlocksAvailable();
}

// The blocks:: qualifier matters in these forwarders: without it the name would find the outline
// function itself, which would call itself without end.
int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    return blocks::shiftJisBlocksEucLength(from, length, read);
}
int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    return blocks::shiftJisBlocksToEuc(from, to, room);
}
bool readPairsAndSingles(const char* from, PairsAndSingles* block) {
    return blocks::readPairsAndSingles(from, block);
}
void writeShiftJisPairs(const char* from, uint64_t firsts, uint64_t secondCarry, char* to, int high) {
    blocks::writeShiftJisPairs(from, firsts, secondCarry, to, high);
}
int32_t eucBlockToShiftJis(const char* from, char* to) { return blocks::eucBlockToShiftJis(from, to); }
int32_t eucBlocksToShiftJis(const char* from, char* to, int32_t length) {
    return blocks::eucBlocksToShiftJis(from, to, length);
}

// The JIS block loops, each with its form's block functions inline: flatten
// takes them in too where they are compiled for more than the loop.
struct VectorBlocks {
    static bool read(const char* from, PairsAndSingles* block) {
        return blocks::readPairsAndSingles(from, block);
    }
    static void write(const char* from, uint64_t firsts, char* to) {
        // The carry is 0 because a block starts where a character does, so its first byte is never
        // a trail left over from the block before; the last 0 asks for JIS rather than EUC.
        blocks::writeShiftJisPairs(from, firsts, 0, to, 0);
    }
    static int32_t count(uint64_t bits) { return bitCount(bits); }
};
// Turns the run-time store into a template argument, so each loop is compiled with the choice
// already made.
int32_t shiftJisBlocksToJis(bool store, const char* from, int32_t length, char* destination, int32_t limit,
                            int32_t& count, bool& twoByte) {
    return store ? blocks::shiftJisBlocksToJis<true, VectorBlocks>(from, length, destination, limit, count,
                                                                   twoByte)
                 : blocks::shiftJisBlocksToJis<false, VectorBlocks>(from, length, destination, limit, count,
                                                                    twoByte);
}

namespace wide {
// Call the functions here only after hasAvx2 has returned true; elsewhere their instructions are
// illegal.
int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    return blocks::wide::shiftJisBlocksEucLength(from, length, read);
}
int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    return blocks::wide::shiftJisBlocksToEuc(from, to, room);
}
}  // namespace wide

namespace widest {
// Only whole blocks are measured: of 130 bytes, *read becomes 128, or 127 if byte 127 opens a
// pair, and the rest is the caller's.
int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    return blocks::widest::shiftJisBlocksEucLength(from, length, read);
}
// Stops before a block with a lone half-width katakana, which would grow to two bytes. A block
// that is not ASCII also has the byte after it loaded, so that byte must be readable even when
// room ends there.
int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    return blocks::widest::shiftJisBlocksToEuc(from, to, room);
}
// A length of exactly 64 converts nothing. All 64 bytes are stored even when only 63 count as
// done, so the destination needs room for them.
int32_t eucBlocksToShiftJis(const char* from, char* to, int32_t length) {
    return blocks::widest::eucBlocksToShiftJis(from, to, length);
}
// Leaves *block untouched when it returns false.
bool readPairsAndSingles(const char* from, PairsAndSingles* block) {
    return blocks::widest::readPairsAndSingles(from, block);
}
// With high 0x80 the pair 82 A0 becomes A4 A2 (EUC), with high 0 it becomes 24 22 (JIS).
void writeShiftJisPairs(const char* from, uint64_t firsts, uint64_t secondCarry, char* to, int high) {
    blocks::widest::writeShiftJisPairs(from, firsts, secondCarry, to, high);
}
struct WidestBlocks {
    static bool read(const char* from, PairsAndSingles* block) {
        return blocks::widest::readPairsAndSingles(from, block);
    }
    static void write(const char* from, uint64_t firsts, char* to) {
        blocks::widest::writeShiftJisPairs(from, firsts, 0, to, 0);
    }
    // Every processor with AVX-512 has POPCNT.
    static int32_t count(uint64_t bits) { return __builtin_popcountll(bits); }
};
// The loop template has no target of its own; flattened into this function it gets AVX-512,
// without which the block functions could not be inlined into it.
__attribute__((target("avx512f,avx512bw,avx512vl,popcnt,bmi"), flatten)) int32_t shiftJisBlocksToJis(
    bool store, const char* from, int32_t length, char* destination, int32_t limit, int32_t& count,
    bool& twoByte) {
    return store ? blocks::shiftJisBlocksToJis<true, WidestBlocks>(from, length, destination, limit, count,
                                                                   twoByte)
                 : blocks::shiftJisBlocksToJis<false, WidestBlocks>(from, length, destination, limit, count,
                                                                    twoByte);
}
}  // namespace widest

}  // namespace vandrel::blocks::outline
#endif
