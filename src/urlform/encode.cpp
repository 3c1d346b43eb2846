#include "urlform/encode.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "japanese/charset.h"
#include "japanese/convert.h"
#include "urlform/text_block.h"

// The 32-byte form: compiled for AVX2 function by function and used only
// where the processor says it has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define VANDREL_WIDE_ENCODER 1
#include <immintrin.h>
#define VANDREL_ENCODER_AVX2 __attribute__((target("avx2")))
#else
#define VANDREL_WIDE_ENCODER 0
#endif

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
                      (c >= 0x27 && c <= 0x2A) || (c >= 0x2C && c <= 0x2E) || c == '!' || c == '$' ||
                      c == '_';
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
    Vector safe =
        _mm_or_si128(_mm_or_si128(inRange(v, '0', '9'), inRange(v, 'A', 'Z')), inRange(v, 'a', 'z'));
    safe = _mm_or_si128(safe, _mm_or_si128(inRange(v, 0x27, 0x2A), inRange(v, 0x2C, 0x2E)));
    safe = _mm_or_si128(safe, _mm_or_si128(_mm_or_si128(equal(v, '!'), equal(v, '$')), equal(v, '_')));
    if (mode == kEscape) return _mm_or_si128(safe, equal(v, ' '));
    return _mm_or_si128(safe, _mm_or_si128(equal(v, '\\'), equal(v, '|')));
}

// The lanes' counts, summed.
uint64_t laneSum(Vector counts) {
    const Vector sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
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
            escaped =
                _mm_sub_epi8(escaped, _mm_andnot_si128(_mm_or_si128(ends, singles(v, mode)), splat(0xFF)));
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

// With escaping on, every byte that stays one byte is below 0x80, so a byte
// is told by its two hex digits: row = high digit, column = low digit. The
// column's entry holds a bit per row (0 to 7) whose byte stays one byte, the
// row's entry its own bit (none from 8 on); a byte stays one byte when the
// two share a bit. Two 16-entry tables, looked up 32 bytes at a time.
struct DigitTables {
    uint8_t column[16];
    uint8_t row[16];
};

constexpr DigitTables makeDigitTables(EscapeMode mode) {
    DigitTables tables{};
    for (unsigned row = 0; row < 16; ++row) tables.row[row] = row < 8 ? static_cast<uint8_t>(1u << row) : 0;
    for (unsigned c = 0; c < 128; ++c)
        if (pieceFor(mode, c).length == 1) tables.column[c & 15] |= static_cast<uint8_t>(1u << (c >> 4));
    return tables;
}

constexpr DigitTables kDigitTables[3] = {{}, makeDigitTables(kEscape), makeDigitTables(kPath)};

constexpr bool digitTablesMatchPieces() {
    for (EscapeMode mode : {kEscape, kPath}) {
        const DigitTables& tables = kDigitTables[mode];
        for (unsigned c = 0; c < 256; ++c)
            if (((tables.column[c & 15] & tables.row[c >> 4]) != 0) != (pieceFor(mode, c).length == 1))
                return false;
    }
    return true;
}
static_assert(digitTablesMatchPieces());

#if VANDREL_WIDE_ENCODER
// The counting pass and the classification of bytes with 32-byte vectors.
namespace wide {

using Wide = __m256i;

VANDREL_ENCODER_AVX2 inline Wide load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const Wide*>(p));
}
VANDREL_ENCODER_AVX2 inline Wide splat(int byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
VANDREL_ENCODER_AVX2 inline Wide equal(Wide v, int byte) { return _mm256_cmpeq_epi8(v, splat(byte)); }
VANDREL_ENCODER_AVX2 inline Wide either(Wide a, Wide b) { return _mm256_or_si256(a, b); }
VANDREL_ENCODER_AVX2 inline uint32_t bits(Wide lanes) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
}
VANDREL_ENCODER_AVX2 inline Wide table16(const void* entries) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(entries)));
}

// The two hex digits of each byte, as numbers 0 to 15.
struct Digits {
    Wide high;
    Wide low;
};

VANDREL_ENCODER_AVX2 inline Digits digitsOf(Wide v) {
    return {_mm256_and_si256(_mm256_srli_epi16(v, 4), splat(15)), _mm256_and_si256(v, splat(15))};
}

// 0xFF in the lanes whose byte does not stay one byte: escapes and line
// ends. Without escaping only CR and LF.
template <EscapeMode mode>
VANDREL_ENCODER_AVX2 inline Wide notSingles(Wide v, Digits digits) {
    if constexpr (mode == kPlain) {
        (void)digits;
        return either(equal(v, '\r'), equal(v, '\n'));
    } else {
        const Wide column = _mm256_shuffle_epi8(table16(kDigitTables[mode].column), digits.low);
        const Wide row = _mm256_shuffle_epi8(table16(kDigitTables[mode].row), digits.high);
        return _mm256_cmpeq_epi8(_mm256_and_si256(column, row), _mm256_setzero_si256());
    }
}

VANDREL_ENCODER_AVX2 inline uint64_t laneSum(Wide counts) {
    const Wide sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(pairs)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pairs, pairs)));
}

// As the 16-byte countBlocks, for the first 32 * blocks bytes: lanes count
// the bytes that do not stay one byte, the CRs and LFs among them, and the
// CRs followed by LF.
template <EscapeMode mode>
VANDREL_ENCODER_AVX2 Counts countBlocks(const unsigned char* text, size_t blocks) {
    Counts counts;
    for (size_t done = 0; done < blocks;) {
        const size_t batch = blocks - done < 255 ? blocks - done : 255;
        Wide others = _mm256_setzero_si256();
        Wide lineEndBytes = _mm256_setzero_si256();
        Wide pairs = _mm256_setzero_si256();
        for (size_t b = done; b < done + batch; ++b) {
            const Wide v = load(text + 32 * b);
            const Wide cr = equal(v, '\r');
            others = _mm256_sub_epi8(others, notSingles<mode>(v, digitsOf(v)));
            lineEndBytes = _mm256_sub_epi8(lineEndBytes, either(cr, equal(v, '\n')));
            pairs = _mm256_sub_epi8(pairs, _mm256_and_si256(cr, equal(load(text + 32 * b + 1), '\n')));
        }
        const uint64_t endBytes = laneSum(lineEndBytes);
        const uint64_t pairCount = laneSum(pairs);
        const uint64_t escaped = laneSum(others) - endBytes;
        counts.bytes += 32 * batch - endBytes + 2 * escaped;
        counts.lineEnds += endBytes - pairCount;
        done += batch;
    }
    return counts;
}

inline Counts countBlocks(const unsigned char* text, size_t blocks, EscapeMode mode) {
    switch (mode) {
        case kPlain:
            return countBlocks<kPlain>(text, blocks);
        case kEscape:
            return countBlocks<kEscape>(text, blocks);
        case kPath:
        default:
            return countBlocks<kPath>(text, blocks);
    }
}

}  // namespace wide
#endif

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
#if defined(__SSE2__)
    if (form == EncoderForm::Vectors) {
        const size_t blocks = length / 16;
        counts = countBlocks(text, blocks, mode);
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

#if VANDREL_WIDE_ENCODER
namespace wide {

// How the 32-byte writer treats line ends. Where the line end is CR LF (Win),
// a CR LF pair is its own two bytes, escaped or not as they stand, and a lone
// CR or LF sends its chunk to the element writer. Elsewhere a lone CR or LF
// is the line end, one byte (escaping off) or three ("%0d", "%0a", the
// line end's digits in place of the byte's), and a pair, whose two bytes
// make one line end, sends its chunk to the element writer.
struct LineEndRule {
    bool pairsAsTheyStand = false;
    bool lonesByElements = false;  // a line end of another length
    char text[3] = {0, 0, 0};
};

inline LineEndRule lineEndRule(EscapeMode mode, LineEnd lineEnd) {
    LineEndRule rule;
    memcpy(rule.text, lineEnd.text, lineEnd.length < 3 ? lineEnd.length : 3);
    const bool crLf = mode == kPlain ? lineEnd.length == 2 && memcmp(lineEnd.text, "\r\n", 2) == 0
                                     : lineEnd.length == 6 && memcmp(lineEnd.text, "%0d%0a", 6) == 0;
    rule.pairsAsTheyStand = crLf;
    const bool escapedLength = mode != kPlain && lineEnd.length == 3 && lineEnd.text[0] == '%';
    rule.lonesByElements = crLf || !(mode == kPlain ? lineEnd.length == 1 : escapedLength);
    return rule;
}

// Eight bytes of a chunk, each one byte or three, are written with shuffles
// of one source: for each byte its single or, escaped, its high hex digit,
// then the eight low hex digits. Where an index has its top bit set the
// shuffle gives 0 and a "%" is put in. Entry i spells out the output of the
// eight bytes whose bit is set in i (escapes) or clear (singles).
constexpr uint8_t kPercent = 0x80;

struct Expansion {
    uint8_t index[32];
};

struct Expansions {
    Expansion of[256];
    uint8_t length[256];
};

constexpr Expansions makeExpansions() {
    Expansions table{};
    for (unsigned escapes = 0; escapes < 256; ++escapes) {
        uint8_t* index = table.of[escapes].index;
        unsigned at = 0;
        for (uint8_t k = 0; k < 8; ++k) {
            if ((escapes >> k & 1) == 0) {
                index[at++] = k;  // the single
                continue;
            }
            index[at++] = kPercent;
            index[at++] = k;      // the high digit
            index[at++] = 8 + k;  // the low digit
        }
        table.length[escapes] = static_cast<uint8_t>(at);
        while (at < 32) index[at++] = 0;
    }
    return table;
}

alignas(64) constexpr Expansions kExpansions = makeExpansions();

using Half = __m128i;

// The number of bytes the eight bytes of an entry become.
VANDREL_ENCODER_AVX2 inline size_t eightLength(uint32_t escapes) { return kExpansions.length[escapes]; }

VANDREL_ENCODER_AVX2 inline void writeEight(Half firstsAndLows, uint32_t escapes, char*& out) {
    const uint8_t* index = kExpansions.of[escapes].index;
    const Half percent = _mm_set1_epi8('%');
    for (int part = 0; part < 2; ++part) {
        const Half at = _mm_load_si128(reinterpret_cast<const Half*>(index + 16 * part));
        const Half bytes = _mm_blendv_epi8(_mm_shuffle_epi8(firstsAndLows, at), percent, at);
        _mm_storeu_si128(reinterpret_cast<Half*>(out + 16 * part), bytes);
    }
    out += eightLength(escapes);
}

constexpr size_t kChunk = 32;

// The most a chunk written element by element writes from where it starts:
// a CR LF across its end makes it 33 bytes of input, each element at most
// kLongestElement bytes.
constexpr size_t kElementChunkRoom = (kChunk + 1) * kLongestElement;

// The most the stores of a chunk written with shuffles pass the end of its
// output: each eight bytes store 32 from where their output starts, and
// become at least eight, so the last eight pass it by 24 at most, those
// before by less.
constexpr size_t kShuffleOvershoot = 32 - 8;

// Copies count bytes, no more, in overlapping 16-byte moves where there are
// 16: the tail of a chunk is too short for memcpy's call to pay.
VANDREL_ENCODER_AVX2 inline void copyExactly(char* to, const char* from, size_t count) {
    if (count < 16) {
        for (size_t k = 0; k < count; ++k) to[k] = from[k];
        return;
    }
    for (size_t k = 0; k + 16 < count; k += 16)
        _mm_storeu_si128(reinterpret_cast<Half*>(to + k),
                         _mm_loadu_si128(reinterpret_cast<const Half*>(from + k)));
    _mm_storeu_si128(reinterpret_cast<Half*>(to + count - 16),
                     _mm_loadu_si128(reinterpret_cast<const Half*>(from + count - 16)));
}

enum class Chunk { Written, ByElements, NoRoom };

// Writes the 32 bytes at text with shuffles and moves out past them, when
// room (the bytes from out to the block's end) holds every store. A chunk
// whose line ends the rule sends to the element writer is left to it;
// nothing is written then, nor without room.
template <EscapeMode mode>
VANDREL_ENCODER_AVX2 inline Chunk writeShuffled(const unsigned char* text, char*& out, size_t room,
                                                const LineEndRule& rule) {
    const Wide v = load(text);
    const Wide crs = equal(v, '\r');
    const Wide lfs = equal(v, '\n');
    const uint32_t crBits = bits(crs);
    const uint32_t lfBits = bits(lfs);
    // text[32] is the next chunk's first byte or the terminator.
    const uint32_t pairs = crBits & bits(equal(load(text + 1), '\n'));
    Wide lineEnds = either(crs, lfs);
    if (rule.pairsAsTheyStand) {
        // Every CR starts a pair and every LF ends one inside the chunk.
        if ((pairs ^ crBits) != 0 || lfBits != pairs << 1 || (pairs >> 31) != 0) return Chunk::ByElements;
        lineEnds = _mm256_setzero_si256();
    } else if (pairs != 0 || (rule.lonesByElements && (crBits | lfBits) != 0)) {
        return Chunk::ByElements;
    }
    if constexpr (mode == kPlain) {
        if (room < kChunk) return Chunk::NoRoom;
        _mm256_storeu_si256(reinterpret_cast<Wide*>(out),
                            _mm256_blendv_epi8(v, splat(rule.text[0]), lineEnds));
        out += kChunk;
        return Chunk::Written;
    }
    const Digits digits = digitsOf(v);
    const Wide escapeLanes = notSingles<mode>(v, digits);
    const uint32_t escapes = bits(escapeLanes);
    const size_t length = eightLength(escapes & 0xFF) + eightLength(escapes >> 8 & 0xFF) +
                          eightLength(escapes >> 16 & 0xFF) + eightLength(escapes >> 24);
    if (room < length + kShuffleOvershoot) return Chunk::NoRoom;
    const Wide single = mode == kEscape ? _mm256_blendv_epi8(v, splat('+'), equal(v, ' '))
                                        : _mm256_blendv_epi8(v, splat('/'), equal(v, '\\'));
    const Wide hex = table16(kHexDigits);
    const Wide high =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(hex, digits.high), splat(rule.text[1]), lineEnds);
    const Wide low = _mm256_blendv_epi8(_mm256_shuffle_epi8(hex, digits.low), splat(rule.text[2]), lineEnds);
    const Wide firsts = _mm256_blendv_epi8(single, high, escapeLanes);
    // Bytes 0-7 and 16-23, then 8-15 and 24-31, each eight with their lows.
    const Wide evenEights = _mm256_unpacklo_epi64(firsts, low);
    const Wide oddEights = _mm256_unpackhi_epi64(firsts, low);
    writeEight(_mm256_castsi256_si128(evenEights), escapes & 0xFF, out);
    writeEight(_mm256_castsi256_si128(oddEights), escapes >> 8 & 0xFF, out);
    writeEight(_mm256_extracti128_si256(evenEights, 1), escapes >> 16 & 0xFF, out);
    writeEight(_mm256_extracti128_si256(oddEights, 1), escapes >> 24, out);
    return Chunk::Written;
}

// The 32 bytes at text[i] (33 when they end in CR and an LF follows), element
// by element with word stores; out needs kElementChunkRoom bytes of room.
template <EscapeMode mode>
__attribute__((noinline)) size_t writeChunkByElements(const unsigned char* text, size_t i, char*& out,
                                                      LineEnd lineEnd) {
    for (const size_t stop = i + kChunk; i < stop;)
        out = writeElement<true>(text, i, out, kPieces[mode], lineEnd);
    return i;
}

// As the element writer: chunks straight into the block while it has room
// for their stores; the last ones, the text's last bytes padded to a chunk,
// through a buffer, of which as much is copied as is the text's (the block
// is exactly the text's size, so its end tells).
template <EscapeMode mode>
VANDREL_ENCODER_AVX2 void writeElements(const unsigned char* text, size_t length, char* out, char* end,
                                        LineEnd lineEnd) {
    const LineEndRule rule = lineEndRule(mode, lineEnd);
    size_t i = 0;
    while (length - i >= kChunk) {
        Chunk chunk;
        while ((chunk = writeShuffled<mode>(text + i, out, static_cast<size_t>(end - out), rule)) ==
               Chunk::Written) {
            i += kChunk;
            if (length - i < kChunk) break;
        }
        if (chunk != Chunk::ByElements || static_cast<size_t>(end - out) < kElementChunkRoom) break;
        i = writeChunkByElements<mode>(text, i, out, lineEnd);
    }
    while (i < length) {
        const size_t take = length - i < kChunk ? length - i : kChunk;
        // The last bytes padded to a chunk, with one byte more for the LF of
        // a CR LF across its end.
        unsigned char padded[kChunk + 1] = {};
        const unsigned char* chunk = text + i;
        if (take < kChunk) {
            memcpy(padded, text + i, take + 1);
            chunk = padded;
        }
        char buffer[kElementChunkRoom];
        char* written = buffer;
        size_t used = kChunk;
        if (writeShuffled<mode>(chunk, written, sizeof buffer, rule) == Chunk::ByElements)
            used = writeChunkByElements<mode>(chunk, 0, written, lineEnd);
        const size_t left = static_cast<size_t>(end - 1 - out);
        const size_t produced = static_cast<size_t>(written - buffer);
        const size_t copied = produced < left ? produced : left;
        copyExactly(out, buffer, copied);
        out += copied;
        i += take < kChunk ? take : used;
    }
    *out = 0;
}

}  // namespace wide
#endif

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
    if (form == EncoderForm::WideVectors) {
        switch (mode) {
            case kPlain:
                return wide::writeElements<kPlain>(text, length, out, end, lineEnd);
            case kEscape:
                return wide::writeElements<kEscape>(text, length, out, end, lineEnd);
            case kPath:
                return wide::writeElements<kPath>(text, length, out, end, lineEnd);
        }
    }
#endif
    (void)form;
    writeElements(text, length, out, end, kPieces[mode], lineEnd);
}

EncoderForm fastestForm() {
    if (encoderFormAvailable(EncoderForm::WideVectors)) return EncoderForm::WideVectors;
    if (encoderFormAvailable(EncoderForm::Vectors)) return EncoderForm::Vectors;
    return EncoderForm::Bytes;
}

}  // namespace

bool encoderFormAvailable(EncoderForm form) {
    switch (form) {
        case EncoderForm::Bytes:
            return true;
        case EncoderForm::Vectors:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case EncoderForm::WideVectors:
#if VANDREL_WIDE_ENCODER
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

ResultCode encodeText(HostHeap* heap, const char* text, bool escape, ServerPlatform platform,
                      const char* charSet, bool pathMode, char** out) {
    return encodeTextAs(fastestForm(), heap, text, escape, platform, charSet, pathMode, out);
}

ResultCode encodeTextAs(EncoderForm form, HostHeap* heap, const char* text, bool escape,
                        ServerPlatform platform, const char* charSet, bool pathMode, char** out) {
    *out = nullptr;
    if (!encoderFormAvailable(form)) form = EncoderForm::Bytes;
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
    Counts counts = countElements(input, length, mode, form);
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
    writeElementsAs(form, input, length, cursor, block + size, mode, lineEnd);
    *out = block;
    return kOk;
}

}  // namespace vandrel
