// The rules of 64-byte blocks that every form of them shares: where the
// pairs of a block start, how a pair that crosses a block's end is carried
// into the next, and reading ahead. Plain integer code; the vector forms
// find the masks these work on.
#pragma once

#include <cstdint>

namespace vandrel::blocks {

inline constexpr int32_t kBlock = 64;

// Where the pairs of a block lie. Reading starts at bit 0 expecting a first
// byte; a byte that can start a pair starts one unless it is the second
// byte of the pair before it, whatever that second byte is. So in a run of
// such bytes the pairs start at the run's first byte and every other one
// after it. Adding a run's lowest bit to the mask clears the run (the carry
// runs through it and stops on the zero after it), which picks out the runs
// that start on an even bit. Masks of a part of a block (Mask narrower than
// 64 bits) follow the same rules.
template <class Mask = uint64_t>
inline Mask pairStarts(Mask candidates) {
    constexpr Mask kEvenBits = static_cast<Mask>(0x5555555555555555u);
    const Mask runStarts = candidates & ~(candidates << 1);
    const Mask evenRuns = candidates & ~(candidates + (runStarts & kEvenBits));
    const Mask oddRuns = candidates & ~evenRuns;
    return (evenRuns & kEvenBits) | (oddRuns & ~kEvenBits);
}

// Whether the block after this one starts with the second byte of a pair,
// from this block's candidates and its own carry in (1: it starts with a
// second byte): the last bit of pairStarts(candidates & ~carry), found
// without it. A run of candidates that follows any other byte starts with a
// pair, as that byte ends a character whatever it is, so the block's last
// byte starts one when the run that ends the block is of odd length; a
// block that is one run passes its carry on. The blocks of a text wait for
// one another only through this, so it is kept short.
template <class Mask = uint64_t>
inline Mask carryOut(Mask candidates, Mask carry) {
    const Mask others = static_cast<Mask>(~candidates);
    if (others == 0) return carry;
    const int run =
        sizeof(Mask) == 8 ? __builtin_clzll(others) : __builtin_clz(static_cast<uint32_t>(others));
    return static_cast<Mask>(run & 1);
}

// A pair that starts on bit 63 ends in the next block: the block then stops
// before it, so that the next one starts with it.
inline int32_t blockLength(uint64_t starts) { return (starts >> 63) != 0 ? kBlock - 1 : kBlock; }

inline constexpr uint64_t kLastBit = uint64_t{1} << 63;

// The writing loop branches on each block's ASCII, mispredicted at every
// stretch of Japanese, and the loads it had issued ahead are lost with the
// branch; asking for the text and the destination well ahead keeps the
// memory busy across those stops (measuring gains from it too). The
// addresses may lie past the end: a prefetch never faults.
inline constexpr int32_t kReadAhead = 4096;
inline constexpr int32_t kWriteAhead = 1024;
inline void readAhead(const char* p) { __builtin_prefetch(p + kReadAhead, 0, 3); }
inline void writeAhead(const char* p) { __builtin_prefetch(p + kWriteAhead, 1, 3); }

// The number of bits set; x86-64 without POPCNT would call a library
// function for __builtin_popcountll.
inline int32_t bitCount(uint64_t bits) {
    if (bits == 0) return 0;
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int32_t>((bits * 0x0101010101010101u) >> 56);
}

// The index of the lowest bit set in bits, which is not 0. A 32-bit build
// calls a library function for __builtin_ctzll.
inline int32_t lowestBit(uint64_t bits) {
    if (sizeof(void*) == 8) return __builtin_ctzll(bits);
    const auto low = static_cast<uint32_t>(bits);
    return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(bits >> 32));
}

// The lead bytes and the half-width katakana of a Shift-JIS block.
struct ShiftJisMasks {
    uint64_t leads = 0;
    uint64_t katakana = 0;
};

// The EUC of Shift-JIS is as long as the Shift-JIS, and one byte longer for
// each half-width katakana that stands alone (not as the second byte of a
// pair). The block loops carry from one block to the next whether a pair
// starts on its last byte, so that a block never waits for the one before
// it to say where it starts. The first block starts where a character does.
//
// One that ends with a pair started on its last byte is given back to the
// caller, so that everything the caller goes on with starts a character.
inline int32_t handBackOpenPair(int32_t done, uint64_t pairCarry) {
    return done - static_cast<int32_t>(pairCarry);
}

// Measuring goes through the text in chunks of blocks. Where Japanese is
// scattered through ASCII, a branch on each block's ASCII would be
// mispredicted at every stretch of Japanese, which costs more than
// measuring the block: so a chunk is first scanned without a branch, noting
// the blocks that are not ASCII, and then only those are measured. A block
// measured right after the one before it takes its pair carry; after a
// block left out (ASCII) there is none.
inline constexpr int32_t kChunkBlocks = 64;

// The carry into the block at index of a chunk, when the block measured
// last was at previous.
inline uint64_t carryInto(int32_t index, int32_t previous, uint64_t pairCarry) {
    return index == previous + 1 ? pairCarry : 0;
}

// A Shift-JIS block that holds only pairs that convert and bytes that stand
// alone: no half-width katakana, no lead byte without its trail byte.
struct PairsAndSingles {
    uint64_t firsts;     // where its pairs start
    uint64_t pairBytes;  // both bytes of each pair
    int32_t length;
};

}  // namespace vandrel::blocks
