#include "urlform/encode.h"

#include <array>
#include <cstring>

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

constexpr Piece same(unsigned c) { return {{static_cast<char>(c), 0, 0}, 1}; }

constexpr Piece pieceFor(EscapeMode mode, unsigned c) {
    if (c == '\r' || c == '\n') return {{0, 0, 0}, 0};
    if (mode == kPlain || isSafe(c)) return same(c);
    if (mode == kEscape && c == ' ') return same('+');
    if (mode == kPath && c == '\\') return same('/');
    if (mode == kPath && c == '|') return same('|');
    return {{'%', kHexDigits[c >> 4], kHexDigits[c & 15]}, 3};
}

using PieceTable = std::array<Piece, 256>;

constexpr PieceTable makePieces(EscapeMode mode) {
    PieceTable table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = pieceFor(mode, c);
    return table;
}

constexpr PieceTable kPieces[3] = {makePieces(kPlain), makePieces(kEscape), makePieces(kPath)};

// The counting pass reads one byte per entry: the output length, with
// kChanges set when the byte is not written as itself. 0 marks a line-end byte.
constexpr uint8_t kChanges = 0x80;
constexpr uint8_t kLengthMask = 0x7F;
using CostTable = std::array<uint8_t, 256>;

constexpr CostTable makeCosts(EscapeMode mode) {
    CostTable table{};
    for (unsigned c = 0; c < 256; ++c) {
        Piece piece = pieceFor(mode, c);
        bool itself = piece.length == 1 && static_cast<unsigned char>(piece.bytes[0]) == c;
        table[c] = static_cast<uint8_t>(piece.length | (piece.length != 0 && !itself ? kChanges : 0));
    }
    return table;
}

constexpr CostTable kCosts[3] = {makeCosts(kPlain), makeCosts(kEscape), makeCosts(kPath)};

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
    bool changes = false;   // some byte is not written as itself
};

Counts countElements(const unsigned char* p, const CostTable& costs) {
    Counts counts;
    uint8_t seen = 0;
    for (; *p != 0; ++p) {
        uint8_t cost = costs[*p];
        if (cost != 0) {
            counts.bytes += cost & kLengthMask;
            seen |= cost;
            continue;
        }
        if (p[0] == '\r' && p[1] == '\n') ++p;
        ++counts.lineEnds;
    }
    counts.changes = (seen & kChanges) != 0;
    return counts;
}

// Writes the elements of p; end is the end of the exact block. While four
// bytes of room remain, each piece is stored as one four-byte word (its
// length byte lands in room the next piece overwrites), which keeps the loop
// free of branches on the piece's length.
void writeElements(const unsigned char* p, char* out, char* end, const PieceTable& pieces, LineEnd lineEnd) {
    for (; *p != 0; ++p) {
        const Piece& piece = pieces[*p];
        if (piece.length == 0) {
            if (p[0] == '\r' && p[1] == '\n') ++p;
            memcpy(out, lineEnd.text, lineEnd.length);
            out += lineEnd.length;
        } else if (end - out >= 4) {
            memcpy(out, &piece, 4);
            out += piece.length;
        } else {
            memcpy(out, piece.bytes, piece.length);
            out += piece.length;
        }
    }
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

    Counts counts = countElements(reinterpret_cast<const unsigned char*>(rest), kCosts[mode]);
    if (counts.lineEnds == 0 && !counts.changes && !rewritesDrive && !pathMode) {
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
    writeElements(reinterpret_cast<const unsigned char*>(rest), cursor, block + size, kPieces[mode], lineEnd);
    *out = block;
    return kOk;
}

}  // namespace vandrel
