// The line ends of a received text, united in place: every CR LF, LF CR,
// lone LF and lone CR becomes one CR.
#pragma once

#include <cstdint>

namespace vandrel {

// The count of bytes kept; the text is rewritten in place and only ever
// shrinks. Takes the fastest form the processor has.
uint32_t uniteLineEnds(char* data, uint32_t length);

// The ways the pass can read a text, all giving the same bytes: eight bytes
// at a time with plain words; while nothing has moved down, also 16 bytes at
// a time (SSE2, every x86-64); and 64 bytes at a time with 32-byte vectors
// before that (AVX2, where the processor has it). Tests compare them all.
enum class LineEndForm { Bytes, Vectors, WideVectors };

bool lineEndFormAvailable(LineEndForm form);

// uniteLineEnds in the given form; an unavailable form is taken as Bytes.
uint32_t uniteLineEndsAs(LineEndForm form, char* data, uint32_t length);

}  // namespace vandrel
