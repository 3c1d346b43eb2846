// The parts the encoder's forms share: what each byte becomes, the line
// ends, the counts of the sizing pass and the element writer, and the entry
// points of the vector forms, each in a file of its own. Internal to the
// encoder's files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A 32-bit x86 build compiles the 16-byte form's file alone for SSE2 and
// uses it where the processor has SSE2; on x86-64 every processor has it.
#if defined(__SSE2__) || (defined(__i386__) && defined(__GNUC__))
#define VANDREL_ENCODER_VECTORS 1
#else
#define VANDREL_ENCODER_VECTORS 0
#endif

// The 32-byte form: compiled for AVX2 function by function and used only
// where the processor says it has it.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VANDREL_WIDE_ENCODER 1
#else
#define VANDREL_WIDE_ENCODER 0
#endif

// A WebAssembly SIMD build has a 16-byte form of its own, which writes as
// well as counts: its swizzles stand in for the shuffles that SSE2 lacks.
#if defined(__wasm_simd128__)
#define VANDREL_SIMD128_ENCODER 1
#else
#define VANDREL_SIMD128_ENCODER 0
#endif

namespace vandrel::encoder {

enum EscapeMode { kPlain = 0, kEscape = 1, kPath = 2 };

// What one input byte becomes. A length of 0 marks CR and LF, which are line
// ends in every mode and are written by the line-end rule instead.
struct Piece {
    char bytes[3];
    uint8_t length;
};
static_assert(sizeof(Piece) == 4);

inline constexpr char kHexDigits[] = "0123456789abcdef";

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

inline constexpr PieceTable kPieces[3] = {makePieces(kPlain), makePieces(kEscape), makePieces(kPath)};

// The counting pass reads only the output lengths; 0 marks a line-end byte.
using LengthTable = std::array<uint8_t, 256>;

constexpr LengthTable makeLengths(EscapeMode mode) {
    LengthTable table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = pieceFor(mode, c).length;
    return table;
}

inline constexpr LengthTable kLengths[3] = {makeLengths(kPlain), makeLengths(kEscape), makeLengths(kPath)};

// A byte whose piece has its own length and is not the byte itself; the
// copy shortcut and the 32-byte writer's singles rely on these being the
// only ones.
constexpr bool rewrittenInPlace(EscapeMode mode, unsigned c) {
    Piece piece = pieceFor(mode, c);
    return piece.length == 1 && static_cast<unsigned char>(piece.bytes[0]) != c;
}
constexpr bool onlySpaceOrBackslashRewrittenInPlace() {
    for (unsigned c = 0; c < 256; ++c) {
        if (rewrittenInPlace(kPlain, c)) return false;
        if (rewrittenInPlace(kEscape, c) != (c == ' ')) return false;
        if (rewrittenInPlace(kPath, c) != (c == '\\')) return false;
    }
    return true;
}
static_assert(onlySpaceOrBackslashRewrittenInPlace());

struct LineEnd {
    const char* text;
    uint8_t length;
};

struct Counts {
    uint64_t bytes = 0;     // output of every byte that is not a line end
    uint64_t lineEnds = 0;  // CR LF pairs, lone CRs and lone LFs
};

// No element writes more than this: a line end escaped for Win.
inline constexpr size_t kLongestElement = 6;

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

#if VANDREL_ENCODER_VECTORS
namespace vectors {
// The counts of the first 16 * blocks bytes of text.
Counts countBlocks(const unsigned char* text, size_t blocks, EscapeMode mode);
}  // namespace vectors
#endif

#if VANDREL_SIMD128_ENCODER
namespace simd128 {
// The counts of the first 16 * blocks bytes of text.
Counts countBlocks(const unsigned char* text, size_t blocks, EscapeMode mode);

// The elements of text written into the exact block that ends at end, 16
// bytes at a time where it can.
void writeElements(const unsigned char* text, size_t length, char* out, char* end, EscapeMode mode,
                   LineEnd lineEnd);
}  // namespace simd128
#endif

#if VANDREL_WIDE_ENCODER
namespace wide {
// The counts of the first 32 * blocks bytes of text.
Counts countBlocks(const unsigned char* text, size_t blocks, EscapeMode mode);

// The elements of text written into the exact block that ends at end, 32
// bytes at a time where it can.
void writeElements(const unsigned char* text, size_t length, char* out, char* end, EscapeMode mode,
                   LineEnd lineEnd);
}  // namespace wide
#endif

}  // namespace vandrel::encoder
