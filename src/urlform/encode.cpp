#include "urlform/encode.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "japanese/charset.h"
#include "japanese/convert.h"
#include "urlform/text_block.h"

namespace vandrel {

namespace {

enum EscapeMode { kPlain = 0, kEscape = 1, kPath = 2 };

// What one input byte becomes. A length of 0 marks CR and LF, which are line
// ends in every mode and are written by the line-end rule instead.
struct Piece {
    char bytes[3];
    uint8_t length;
};
static_assert(sizeof(Piece) == 4);

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr bool isAsciiLetter(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool isSafe(unsigned c) {
    if (isAsciiLetter(c) || (c >= '0' && c <= '9')) return true;
    for (const char* s = "$-_.!*'(),"; *s != 0; ++s)
        if (c == static_cast<unsigned char>(*s)) return true;
    return false;
}

constexpr Piece single(unsigned c) { return {{static_cast<char>(c), 0, 0}, 1}; }

constexpr Piece pieceFor(EscapeMode mode, unsigned c) {
    if (c == '\r' || c == '\n') return {{0, 0, 0}, 0};
    if (mode == kPlain || isSafe(c)) return single(c);
    if (mode == kEscape && c == ' ') return single('+');
    if (mode == kPath && c == '\\') return single('/');
    if (mode == kPath && c == '|') return single('|');
    return {{'%', kHexDigits[c >> 4], kHexDigits[c & 15]}, 3};
}

using PieceTable = std::array<Piece, 256>;

constexpr PieceTable makePieces(EscapeMode mode) {
    PieceTable table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = pieceFor(mode, c);
    return table;
}

constexpr PieceTable kPieces[3] = {makePieces(kPlain), makePieces(kEscape), makePieces(kPath)};

// The counting pass reads only the output lengths; 0 marks a line-end byte.
using LengthTable = std::array<uint8_t, 256>;

constexpr LengthTable makeLengths(EscapeMode mode) {
    LengthTable table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = pieceFor(mode, c).length;
    return table;
}

constexpr LengthTable kLengths[3] = {makeLengths(kPlain), makeLengths(kEscape), makeLengths(kPath)};

// A byte whose piece has its own length and is not the byte itself; the
// copy shortcut below relies on these being the only ones.
constexpr bool rewrittenInPlace(EscapeMode mode, unsigned c) {
    Piece piece = pieceFor(mode, c);
    return piece.length == 1 && static_cast<unsigned char>(piece.bytes[0]) != c;
}
constexpr bool onlySpaceRewrittenInPlace() {
    for (unsigned c = 0; c < 256; ++c) {
        if (rewrittenInPlace(kPlain, c)) return false;
        if (rewrittenInPlace(kEscape, c) != (c == ' ')) return false;
    }
    return true;
}
static_assert(onlySpaceRewrittenInPlace());

struct LineEnd {
    const char* text;
    uint8_t length;
};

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

struct Counts {
    uint64_t bytes = 0;     // output of every byte that is not a line end
    uint64_t lineEnds = 0;  // CR LF pairs, lone CRs and lone LFs
};

// The bytes whose piece is one byte, by ranges rather than by table, for
// the counting pass's 16 bytes at a time; checked against the table below.
constexpr bool singleByRanges(EscapeMode mode, unsigned c) {
    if (c == '\r' || c == '\n') return false;
    if (mode == kPlain) return true;
    const bool safe = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= 0x27 && c <= 0x2A) || (c >= 0x2C && c <= 0x2E) || c == '!' || c == '$' || c == '_';
    if (mode == kEscape) return safe || c == ' ';
    return safe || c == '\\' || c == '|';
}
constexpr bool rangesMatchTable() {
    for (EscapeMode mode : {kPlain, kEscape, kPath})
        for (unsigned c = 0; c < 256; ++c)
            if (singleByRanges(mode, c) != (pieceFor(mode, c).length == 1)) return false;
    return true;
}
static_assert(rangesMatchTable());

#if defined(__SSE2__)
using Vector = __m128i;

Vector splat(int byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
Vector equal(Vector v, int byte) { return _mm_cmpeq_epi8(v, splat(byte)); }
Vector inRange(Vector v, int low, int high) {
    const Vector shifted = _mm_sub_epi8(v, splat(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, splat(high - low)), shifted);
}

// 0xFF in the lanes whose byte becomes one byte (singleByRanges).
Vector singles(Vector v, EscapeMode mode) {
    const Vector lineEnds = _mm_or_si128(equal(v, '\r'), equal(v, '\n'));
    if (mode == kPlain) return _mm_andnot_si128(lineEnds, splat(0xFF));
    Vector safe = _mm_or_si128(_mm_or_si128(inRange(v, '0', '9'), inRange(v, 'A', 'Z')), inRange(v, 'a', 'z'));
    safe = _mm_or_si128(safe, _mm_or_si128(inRange(v, 0x27, 0x2A), inRange(v, 0x2C, 0x2E)));
    safe = _mm_or_si128(safe, _mm_or_si128(_mm_or_si128(equal(v, '!'), equal(v, '$')), equal(v, '_')));
    if (mode == kEscape) return _mm_or_si128(safe, equal(v, ' '));
    return _mm_or_si128(safe, _mm_or_si128(equal(v, '\\'), equal(v, '|')));
}

// The lanes' counts, summed.
uint64_t laneSum(Vector counts) {
    const Vector sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// The counts of the first 16 * blocks bytes of text, 16 at a time: each lane
// counts its escaped bytes and its CRs and LFs, and the CRs followed by LF,
// which end a line together with it. Lane counts are summed before they
// can reach 255.
Counts countBlocks(const unsigned char* text, size_t blocks, EscapeMode mode) {
    Counts counts;
    for (size_t done = 0; done < blocks;) {
        const size_t batch = blocks - done < 255 ? blocks - done : 255;
        Vector escaped = _mm_setzero_si128();
        Vector lineEndBytes = _mm_setzero_si128();
        Vector pairs = _mm_setzero_si128();
        for (size_t b = done; b < done + batch; ++b) {
            const Vector v = _mm_loadu_si128(reinterpret_cast<const Vector*>(text + 16 * b));
            const Vector next = _mm_loadu_si128(reinterpret_cast<const Vector*>(text + 16 * b + 1));
            const Vector cr = equal(v, '\r');
            const Vector ends = _mm_or_si128(cr, equal(v, '\n'));
            escaped = _mm_sub_epi8(escaped, _mm_andnot_si128(_mm_or_si128(ends, singles(v, mode)), splat(0xFF)));
            lineEndBytes = _mm_sub_epi8(lineEndBytes, ends);
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(cr, equal(next, '\n')));
        }
        const uint64_t endBytes = laneSum(lineEndBytes);
        const uint64_t pairCount = laneSum(pairs);
        counts.bytes += 16 * batch - endBytes + 2 * laneSum(escaped);
        counts.lineEnds += endBytes - pairCount;
        done += batch;
    }
    return counts;
}
#endif

// text[length] is the terminator, so looking one byte past a CR stays inside.
// The blocks count a CR LF pair across their end as a pair whose LF they
// did not see: the line end is counted here, and the LF skipped.
Counts countElements(const unsigned char* text, size_t length, const LengthTable& lengths, EscapeMode mode) {
    Counts counts;
    size_t i = 0;
#if defined(__SSE2__)
    const size_t blocks = length / 16;
    counts = countBlocks(text, blocks, mode);
    i = 16 * blocks;
    if (i > 0 && i < length && text[i - 1] == '\r' && text[i] == '\n') {
        ++counts.lineEnds;
        ++i;
    }
#else
    (void)mode;
#endif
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

// No element writes more than this: a line end escaped for Win.
constexpr size_t kLongestElement = 6;

// Writes the element at text[i], advancing i past it (two bytes for CR LF).
// A piece is stored as one four-byte word when wordRoom says four bytes are
// free: its length byte lands where the next piece goes.
template <bool wordRoom>
inline char* writeElement(const unsigned char* text, size_t& i, char* out, const PieceTable& pieces,
                          LineEnd lineEnd) {
    const Piece& piece = pieces[text[i]];
    if (piece.length == 0) {
        if (text[i] == '\r' && text[i + 1] == '\n') ++i;
        ++i;
        memcpy(out, lineEnd.text, lineEnd.length);
        return out + lineEnd.length;
    }
    ++i;
    memcpy(out, &piece, wordRoom ? 4 : piece.length);
    return out + piece.length;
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

}  // namespace

ResultCode encodeText(HostHeap* heap, const char* text, bool escape, ServerPlatform platform,
                      const char* charSet, bool pathMode, char** out) {
    *out = nullptr;
    pathMode = pathMode && escape;
    EscapeMode mode = !escape ? kPlain : (pathMode ? kPath : kEscape);

    HeapText converted(heap);
    ResultCode code = convertForServer(heap, text, charSet, converted);
    if (code != kOk) return code;
    const char* source = converted ? converted.get() : text;
    bool rewritesDrive = pathMode && startsWithDrive(source);
    const char* rest = rewritesDrive ? source + 2 : source;

    const auto* input = reinterpret_cast<const unsigned char*>(rest);
    size_t length = strlen(rest);
    Counts counts = countElements(input, length, kLengths[mode], mode);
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
    writeElements(input, length, cursor, block + size, kPieces[mode], lineEnd);
    *out = block;
    return kOk;
}

}  // namespace vandrel
