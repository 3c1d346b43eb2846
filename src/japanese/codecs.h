// The four converters between Shift-JIS and JIS or EUC, and the widening of
// half-width katakana that outgoing JIS needs. convert.h is the way in for
// callers; these are the steps it takes.
#pragma once

#include <cstdint>

#include "japanese/charset.h"
#include "japanese/pairs.h"

namespace vandrel::blocks {
struct BlockLoops;
}  // namespace vandrel::blocks

namespace vandrel {

// The full-width Shift-JIS pair of the half-width katakana c (0xA1 to 0xDF).
// A voiced or semi-voiced mark after c that combines with it is consumed and
// folded into the pair; any other byte is left for the reader.
BytePair widenKatakana(ByteReader& reader, int c);

// Incoming: the first n bytes of source into destination, which has room
// for n bytes; the output is never longer than the input. They return the
// number of bytes written and write no terminator.
//
// loops are the block form's, or null to go byte by byte all through.
int32_t jisToShiftJis(const char* source, char* destination, int32_t n);
int32_t eucToShiftJis(const blocks::BlockLoops* loops, const char* source, char* destination, int32_t n);

// Outgoing: the first n bytes of source, written through putByte with limit.
// They return the full output length, stored or not.
int32_t shiftJisToJis(const blocks::BlockLoops* loops, const char* source, char* destination, int32_t n,
                      int32_t limit);
int32_t shiftJisToEuc(const blocks::BlockLoops* loops, const char* source, char* destination, int32_t n,
                      int32_t limit);

}  // namespace vandrel
