#include "urlform/encode.h"

#include <cstring>

#include "japanese/charset.h"
#include "japanese/convert.h"
#include "platform/processor.h"
#include "urlform/encode_forms.h"
#include "urlform/text_block.h"

namespace vandrel {

namespace {

using namespace encoder;

EscapeMode escapeModeOf(Escaping escaping) {
    switch (escaping) {
        case Escaping::Url:
            return kEscape;
        case Escaping::Path:
            return kPath;
        case Escaping::None:
        default:
            return kPlain;
    }
}

LineEnd lineEndFor(ServerPlatform platform, bool escape) {
    switch (platform) {
        case ServerPlatform::Mac:
            return escape ? LineEnd{"%0d", 3} : LineEnd{"\r", 1};
        case ServerPlatform::Win:
            return escape ? LineEnd{"%0d%0a", 6} : LineEnd{"\r\n", 2};
        case ServerPlatform::Unix:
        default:
            return escape ? LineEnd{"%0a", 3} : LineEnd{"\n", 1};
    }
}

// text[length] is the terminator, so looking one byte past a CR stays inside.
// The blocks count a CR LF pair across their end as a pair whose LF they
// did not see: the line end is counted here, and the LF skipped.
Counts countElements(const unsigned char* text, size_t length, EscapeMode mode, EncoderForm form) {
    Counts counts;
    size_t i = 0;
#if VANDREL_WIDE_ENCODER
    if (form == EncoderForm::WideVectors) {
        const size_t blocks = length / 32;
        counts = wide::countBlocks(text, blocks, mode);
        i = 32 * blocks;
    }
#endif
#if VANDREL_ENCODER_VECTORS
    if (form == EncoderForm::Vectors) {
        const size_t blocks = length / 16;
        counts = vectors::countBlocks(text, blocks, mode);
        i = 16 * blocks;
    }
#endif
#if VANDREL_SIMD128_ENCODER
    if (form == EncoderForm::Vectors) {
        const size_t blocks = length / 16;
        counts = simd128::countBlocks(text, blocks, mode);
        i = 16 * blocks;
    }
#endif
    (void)form;
    if (i > 0 && i < length && text[i - 1] == '\r' && text[i] == '\n') {
        ++counts.lineEnds;
        ++i;
    }
    const LengthTable& lengths = kLengths[mode];
    for (; i < length; ++i) {
        uint8_t pieceLength = lengths[text[i]];
        if (pieceLength != 0) {
            counts.bytes += pieceLength;
            continue;
        }
        if (text[i] == '\r' && text[i + 1] == '\n') ++i;
        ++counts.lineEnds;
    }
    return counts;
}

// Writes the elements of text into the exact block that ends at end. Most of
// the text goes in stretches short enough that every word store has room,
// so the loop does not test the room per byte; the last few bytes are
// written exactly.
void writeElements(const unsigned char* text, size_t length, char* out, char* end, const PieceTable& pieces,
                   LineEnd lineEnd) {
    size_t i = 0;
    for (;;) {
        size_t room = static_cast<size_t>(end - out);
        size_t stretch = room > 2 * kLongestElement ? (room - 2 * kLongestElement) / kLongestElement : 0;
        if (stretch > length - i) stretch = length - i;
        if (stretch < 16) break;
        for (size_t stop = i + stretch; i < stop;) out = writeElement<true>(text, i, out, pieces, lineEnd);
    }
    while (i < length) out = writeElement<false>(text, i, out, pieces, lineEnd);
    *out = 0;
}

// A drive "C:" at the start of a local path, whose ":" is written as "|".
bool startsWithDrive(const char* path) {
    return isAsciiLetter(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Converts a Shift-JIS text to the server's character set into converted; the
// block stays empty when the text is sent as it stands.
ResultCode convertForServer(HostHeap* heap, const char* text, const char* charSet, HeapText& converted) {
    if (charSet == nullptr || !conversionEnabled || !isShiftJisSystem()) return kOk;
    CharSetCode code = charSetCode(charSet);
    if (code == CharSetCode::Ascii) return kOk;
    size_t length = strlen(text) + 1;
    if (length > INT32_MAX) return kOutOfMemory;
    int32_t sourceLength = static_cast<int32_t>(length);
    int32_t size = 0;
    convertOutgoing(text, nullptr, sourceLength, 0, size, code);
    if (heap == nullptr || size <= 0) return kOutOfMemory;
    *converted.out() = static_cast<char*>(heap->ops->allocBlock(heap, static_cast<uint32_t>(size)));
    if (!converted) return kOutOfMemory;
    int32_t written = 0;
    convertOutgoing(text, converted.get(), sourceLength, size, written, code);
    return kOk;
}

// Writes the elements in the form asked for.
void writeElementsAs(EncoderForm form, const unsigned char* text, size_t length, char* out, char* end,
                     EscapeMode mode, LineEnd lineEnd) {
#if VANDREL_WIDE_ENCODER
    if (form == EncoderForm::WideVectors) return wide::writeElements(text, length, out, end, mode, lineEnd);
#endif
#if VANDREL_SIMD128_ENCODER
    if (form == EncoderForm::Vectors) return simd128::writeElements(text, length, out, end, mode, lineEnd);
#endif
    (void)form;
    writeElements(text, length, out, end, kPieces[mode], lineEnd);
}

// The two bytes of a character in the Shift-JIS of Windows paths (code page
// 932), whose second byte may be 0x5C, the backslash.
constexpr bool isPathLeadByte(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool isPathTrailByte(unsigned c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// The offset of the first 0x5C from `from` on that is the second byte of a
// Shift-JIS character, or length when there is none. `from` is the start of
// a character: which byte leads a pair is known only by reading from there.
size_t nextPairedBackslash(const unsigned char* text, size_t from, size_t length) {
    for (size_t i = from; i + 1 < length; ++i) {
        if (!isPathLeadByte(text[i]) || !isPathTrailByte(text[i + 1])) continue;
        ++i;
        if (text[i] == '\\') return i;
    }
    return length;
}

// On a Shift-JIS system the 0x5C inside a character such as 0x95 0x5C is a
// byte of that character, not a separator: the path is encoded run by run
// between such bytes, and each of them is escaped as any other byte is. A
// run ends on a lead byte, so no line end spans two runs.
constexpr char kPairedBackslash[] = "%5c";

Counts countPathElements(const unsigned char* text, size_t length, EncoderForm form, bool shiftJis) {
    if (!shiftJis) return countElements(text, length, kPath, form);
    Counts total;
    for (size_t start = 0;;) {
        const size_t stop = nextPairedBackslash(text, start, length);
        const Counts run = countElements(text + start, stop - start, kPath, form);
        total.bytes += run.bytes;
        total.lineEnds += run.lineEnds;
        if (stop == length) return total;
        total.bytes += sizeof kPairedBackslash - 1;
        start = stop + 1;
    }
}

void writePathElements(EncoderForm form, const unsigned char* text, size_t length, char* out, char* end,
                       LineEnd lineEnd, bool shiftJis) {
    if (!shiftJis) return writeElementsAs(form, text, length, out, end, kPath, lineEnd);
    for (size_t start = 0;;) {
        const size_t stop = nextPairedBackslash(text, start, length);
        writeElementsAs(form, text + start, stop - start, out, end, kPath, lineEnd);
        if (stop == length) return;
        const Counts run = countElements(text + start, stop - start, kPath, form);
        out += run.bytes + run.lineEnds * lineEnd.length;
        memcpy(out, kPairedBackslash, sizeof kPairedBackslash);  // with the terminator
        out += sizeof kPairedBackslash - 1;
        start = stop + 1;
    }
}

// The forms, from the slowest to the fastest.
constexpr VectorForm<EncoderForm> kForms[] = {
    {EncoderForm::Bytes, Instructions::None, true},
    {EncoderForm::Vectors, kSse2FormNeeds, VANDREL_ENCODER_VECTORS != 0 || VANDREL_SIMD128_ENCODER != 0},
    {EncoderForm::WideVectors, Instructions::Avx2, VANDREL_WIDE_ENCODER != 0},
};

}  // namespace

bool encoderFormAvailable(EncoderForm form) { return formRuns(kForms, form); }

ResultCode encodeText(HostHeap* heap, const char* text, Escaping escaping, ServerPlatform platform,
                      const char* charSet, char** out) {
    return encodeTextAs(fastestForm(kForms), heap, text, escaping, platform, charSet, out);
}

ResultCode encodeTextAs(EncoderForm form, HostHeap* heap, const char* text, Escaping escaping,
                        ServerPlatform platform, const char* charSet, char** out) {
    *out = nullptr;
    if (!encoderFormAvailable(form)) form = EncoderForm::Bytes;
    const EscapeMode mode = escapeModeOf(escaping);
    const bool escape = mode != kPlain;
    const bool pathMode = mode == kPath;

    HeapText converted(heap);
    ResultCode code = convertForServer(heap, text, charSet, converted);
    if (code != kOk) return code;
    const char* source = converted ? converted.get() : text;
    bool rewritesDrive = pathMode && startsWithDrive(source);
    const char* rest = rewritesDrive ? source + 2 : source;

    const auto* input = reinterpret_cast<const unsigned char*>(rest);
    size_t length = strlen(rest);
    // Only a path as the system wrote it can hold its Shift-JIS characters.
    const bool shiftJisPath = mode == kPath && !converted && nextPairedBackslash(input, 0, length) < length &&
                              systemTextIsShiftJis();
    Counts counts = mode == kPath ? countPathElements(input, length, form, shiftJisPath)
                                  : countElements(input, length, mode, form);
    // Nothing to translate or escape: every piece is its byte, a space aside.
    bool unchanged = counts.lineEnds == 0 && counts.bytes == length && !pathMode &&
                     (mode == kPlain || memchr(rest, ' ', length) == nullptr);
    if (unchanged) {
        *out = converted ? converted.take() : copyTextBlock(heap, source);
        return *out != nullptr ? kOk : kOutOfMemory;
    }

    LineEnd lineEnd = lineEndFor(platform, escape);
    uint64_t size = (rewritesDrive ? 2 : 0) + counts.bytes + counts.lineEnds * lineEnd.length + 1;
    if (heap == nullptr || !fitsHostSize(size)) return kOutOfMemory;
    auto* block = static_cast<char*>(heap->ops->allocBlock(heap, static_cast<uint32_t>(size)));
    if (block == nullptr) return kOutOfMemory;

    char* cursor = block;
    if (rewritesDrive) {
        *cursor++ = source[0];
        *cursor++ = '|';
    }
    if (mode == kPath) writePathElements(form, input, length, cursor, block + size, lineEnd, shiftJisPath);
    else writeElementsAs(form, input, length, cursor, block + size, mode, lineEnd);
    *out = block;
    return kOk;
}

}  // namespace vandrel
