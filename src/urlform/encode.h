// The encoder of one outgoing text: character-set conversion, line ends of the
// receiving server's platform, and %-escaping for URLs, forms and file paths.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// The line-end convention of the server that receives the data.
enum class ServerPlatform : int32_t {
    Mac = 0,   // CR
    Win = 1,   // CR LF
    Unix = 2,  // LF
};

inline constexpr ServerPlatform kDefaultServerPlatform = ServerPlatform::Unix;

// What the encoder escapes.
enum class Escaping : int32_t {
    None = 0,  // nothing: only the character set and the line ends change
    Url = 1,   // bytes outside a-z A-Z 0-9 and "$-_.!*'()," become "%" and two
               // lower-case hex digits; a space becomes "+"
    Path = 2,  // as Url, for a local path in a file URL: a drive "C:" becomes
               // "C|", a space "%20", a backslash "/", and "|" stays
};

// Encodes text into a new HostHeap block of exactly its size, handed out in
// *out (null on failure); the caller's text is left unchanged.
//  - charSet: when not null, conversion is enabled and the system runs in
//    Shift-JIS, the text is first converted to that character set.
//  - every line end (CR LF, a lone CR, a lone LF) becomes the platform's,
//    escaped as any other bytes are.
//  - then the bytes are escaped as escaping says.
// 0, or kOutOfMemory when a block cannot be had or a size would not fit the
// host's 32-bit sizes.
ResultCode encodeText(HostHeap* heap, const char* text, Escaping escaping, ServerPlatform platform,
                      const char* charSet, char** out);

// The ways the encoder can read and write a text, all giving the same bytes:
// one byte at a time; counted 16 bytes at a time (SSE2, every x86-64), and in
// a WebAssembly SIMD build counted and written 16 bytes at a time; and
// counted and written 32 bytes at a time (AVX2, where the processor has it).
// encodeText takes the fastest available; tests compare them all.
enum class EncoderForm { Bytes, Vectors, WideVectors };

bool encoderFormAvailable(EncoderForm form);

// encodeText in the given form; an unavailable form is taken as Bytes.
ResultCode encodeTextAs(EncoderForm form, HostHeap* heap, const char* text, Escaping escaping,
                        ServerPlatform platform, const char* charSet, char** out);

}  // namespace vandrel
