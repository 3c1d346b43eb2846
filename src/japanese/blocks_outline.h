// The block functions for a 32-bit x86 build: the same names the converters
// call on x86-64, each handing the block to the form compiled for SSE2 or
// AVX2 in a file of its own. Only a processor that has SSE2 gets there:
// kBlocksAvailable says so, asked of the processor once per program.
//
// These stand-ins have internal linkage, so that they never meet the
// inline SSE2 functions of the same names in that file.
#pragma once

#include <cstdint>

#include "japanese/blocks_outline_entries.h"
#include "japanese/blocks_shared.h"

#define VANDREL_WIDE_BLOCKS 1
#define VANDREL_WIDEST_BLOCKS 1
#define VANDREL_OUTLINE_BLOCKS 1

namespace vandrel::blocks {

static const bool kBlocksAvailable = outline::hasSse2();

static inline int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    return outline::shiftJisBlocksEucLength(from, length, read);
}
static inline int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    return outline::shiftJisBlocksToEuc(from, to, room);
}
static inline bool readPairsAndSingles(const char* from, PairsAndSingles* block) {
    return outline::readPairsAndSingles(from, block);
}
static inline void writeShiftJisPairs(const char* from, uint64_t firsts, uint64_t secondCarry, char* to,
                                      int high) {
    outline::writeShiftJisPairs(from, firsts, secondCarry, to, high);
}
static inline int32_t eucBlockToShiftJis(const char* from, char* to) {
    return outline::eucBlockToShiftJis(from, to);
}
static inline int32_t eucBlocksToShiftJis(const char* from, char* to, int32_t length) {
    return outline::eucBlocksToShiftJis(from, to, length);
}

static inline bool wideBlocksAvailable() { return outline::hasAvx2(); }
static inline bool widestBlocksAvailable() { return outline::hasAvx512(); }

namespace wide {
static inline int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    return outline::wide::shiftJisBlocksEucLength(from, length, read);
}
static inline int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    return outline::wide::shiftJisBlocksToEuc(from, to, room);
}
}  // namespace wide

namespace widest {
static inline int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read) {
    return outline::widest::shiftJisBlocksEucLength(from, length, read);
}
static inline int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room) {
    return outline::widest::shiftJisBlocksToEuc(from, to, room);
}
static inline int32_t eucBlocksToShiftJis(const char* from, char* to, int32_t length) {
    return outline::widest::eucBlocksToShiftJis(from, to, length);
}
static inline bool readPairsAndSingles(const char* from, PairsAndSingles* block) {
    return outline::widest::readPairsAndSingles(from, block);
}
static inline void writeShiftJisPairs(const char* from, uint64_t firsts, uint64_t secondCarry, char* to,
                                      int high) {
    outline::widest::writeShiftJisPairs(from, firsts, secondCarry, to, high);
}
}  // namespace widest

}  // namespace vandrel::blocks
