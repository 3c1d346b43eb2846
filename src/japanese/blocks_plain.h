// Where the compiler has no SSE2 there is no block form: the converters go
// byte by byte, and these stand in for the block functions they never call.
#pragma once

#if !defined(__SSE2__)
#include <cstdint>

#include "japanese/blocks_shared.h"

namespace vandrel::blocks {

inline constexpr bool kBlocksAvailable = false;

inline int32_t shiftJisBlocksEucLength(const char*, int32_t, int32_t* read) {
    *read = 0;
    return 0;
}
inline int32_t shiftJisBlocksToEuc(const char*, char*, int32_t) { return 0; }
inline bool readPairsAndSingles(const char*, PairsAndSingles*) { return false; }
inline void writeShiftJisPairs(const char*, uint64_t, uint64_t, char*, int) {}
inline int32_t eucBlockToShiftJis(const char*, char*) { return 0; }
inline int32_t eucBlocksToShiftJis(const char*, char*, int32_t) { return 0; }

}  // namespace vandrel::blocks
#endif
