// The block functions of a 32-bit x86 build, compiled for SSE2 (and the
// wide ones for AVX2, the widest for AVX-512) in blocks_outline.cpp and called only where the
// processor has those instructions. Internal to the block files.
#pragma once

#include <cstdint>

#include "japanese/blocks_shared.h"

namespace vandrel::blocks::outline {

bool hasSse2();
bool hasAvx2();
bool hasAvx512();

int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read);
int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room);
bool readPairsAndSingles(const char* from, PairsAndSingles* block);
void writeShiftJisPairs(const char* from, uint64_t firsts, uint64_t secondCarry, char* to, int high);
int32_t eucBlockToShiftJis(const char* from, char* to);
int32_t eucBlocksToShiftJis(const char* from, char* to, int32_t length);
int32_t shiftJisBlocksToJis(bool store, const char* from, int32_t length, char* destination, int32_t limit,
                            int32_t& count, bool& twoByte);

namespace wide {
int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read);
int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room);
}  // namespace wide

namespace widest {
int32_t shiftJisBlocksEucLength(const char* from, int32_t length, int32_t* read);
int32_t shiftJisBlocksToEuc(const char* from, char* to, int32_t room);
int32_t eucBlocksToShiftJis(const char* from, char* to, int32_t length);
bool readPairsAndSingles(const char* from, PairsAndSingles* block);
void writeShiftJisPairs(const char* from, uint64_t firsts, uint64_t secondCarry, char* to, int high);
int32_t shiftJisBlocksToJis(bool store, const char* from, int32_t length, char* destination, int32_t limit,
                            int32_t& count, bool& twoByte);
}  // namespace widest

}  // namespace vandrel::blocks::outline
