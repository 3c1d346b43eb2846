// Conversion of whole texts between Shift-JIS, the working encoding on a
// Japanese system, and the JIS or EUC of a server. JisB, JisAt and JisK mean
// JIS, Euc means EUC, every other code a plain copy.
#pragma once

#include <cstdint>

#include "japanese/charset.h"

namespace vandrel {

// Received text into Shift-JIS. length counts the source's terminating zero;
// destination has room for length bytes. Auto is first resolved with
// detectEncoding. JIS and EUC convert the length - 1 bytes before the
// terminator and end the output with a zero, which outLength does not count;
// the output never outgrows the input. A plain copy copies all length bytes
// and outLength is length.
void convertIncoming(const char* source, char* destination, int32_t length, int32_t& outLength,
                     CharSetCode code);

// Text to be sent, from Shift-JIS. sourceLength counts the terminating zero.
// Called first with no destination and destinationSize 0, it gives in
// outLength the exact size the output needs, terminator included; called
// again with a destination of that size, it writes the output. Nothing is
// stored at or past destinationSize. A plain copy (Auto and the codes that
// are not JIS or EUC) copies what fits, ends the destination with a zero and
// gives sourceLength.
//
// JIS output can be up to four times the length of its source; a source too
// long for that to be counted (kLongestConvertibleText) is copied plainly.
inline constexpr int32_t kLongestConvertibleText = INT32_MAX / 4;
void convertOutgoing(const char* source, char* destination, int32_t sourceLength, int32_t destinationSize,
                     int32_t& outLength, CharSetCode code);

// The ways the converters can read a text, all giving the same bytes: byte
// by byte; in blocks of 64 bytes with 16-byte vectors (SSE2, every x86-64);
// with 32-byte vectors for the Shift-JIS to EUC blocks (AVX2); and with
// 64-byte ones for both EUC directions, and on 32-bit x86 for JIS too
// (AVX-512). A form without vectors of its own for a loop takes the next
// narrower form's. The two calls above take the fastest available; tests
// compare them all.
enum class ConverterForm { Bytes, Vectors, WideVectors, WidestVectors };

bool converterFormAvailable(ConverterForm form);
ConverterForm fastestConverterForm();

// The two calls in the given form; an unavailable form is taken as Bytes.
void convertIncomingAs(ConverterForm form, const char* source, char* destination, int32_t length,
                       int32_t& outLength, CharSetCode code);
void convertOutgoingAs(ConverterForm form, const char* source, char* destination, int32_t sourceLength,
                       int32_t destinationSize, int32_t& outLength, CharSetCode code);

}  // namespace vandrel
