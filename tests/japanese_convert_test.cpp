// Conversion between Shift-JIS and JIS or EUC: the incoming and outgoing
// directions, the widening of half-width katakana, the two passes of
// outgoing conversion and the plain copies.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "japanese/codecs.h"
#include "japanese/convert.h"
#include "support/byte_text.h"

namespace vandrel {
namespace {

using C = CharSetCode;

// Fills destinations before a conversion, so that a changed byte shows a store. It is not zero, so
// a stray terminator shows as well.
constexpr char kUntouched = '\x5A';

// The text with its terminator, as callers hand it over.
struct Incoming {
    std::string output;  // without the terminator
    // What it counts depends on the code: a JIS or EUC conversion leaves the terminator out, a
    // plain copy counts it. "plain" copied under Auto gives 6, not 5.
    int32_t outLength;
    bool terminated;  // a zero right after the output
    bool storedPastLength;
};

// Tells the converter that the destination holds length bytes, but allocates 16 more filled with
// kUntouched, so that a store past the end is seen instead of corrupting memory.
Incoming runIncoming(const std::string& text, C code) {
    const int32_t length = static_cast<int32_t>(text.size() + 1);
    std::string destination(text.size() + 1 + 16, kUntouched);
    Incoming result{};
    convertIncoming(text.c_str(), destination.data(), length, result.outLength, code);
    // A negative length would turn into a huge size_t, so it is taken as 0 and the comparison in
    // the test fails in the ordinary way.
    const size_t kept = result.outLength >= 0 ? static_cast<size_t>(result.outLength) : 0;
    // Capped at the length given to the converter, so guard bytes do not get into the output even
    // if outLength is too large.
    result.output = destination.substr(0, std::min(kept, text.size() + 1));
    // The bound is tested first, because an outLength that is too large could point past the
    // block.
    result.terminated = kept < destination.size() && destination[kept] == '\0';
    result.storedPastLength =
        destination.find_first_not_of(kUntouched, static_cast<size_t>(length)) != std::string::npos;
    return result;
}

// Serves both directions: the input is JIS or EUC for the incoming test and Shift-JIS for the
// outgoing ones. The expected text has no terminator; the outgoing tests append it when they
// compare.
struct ConversionRow {
    const char* what;
    C code;
    std::string input;
    std::string expected;
};

// Plain ASCII in front of a row leaves the rest of its output as it was. The
// lengths reach across the word-wise paths for ASCII runs (8 and 32 bytes).
constexpr size_t kAsciiPads[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 64};

// The two three-byte sequences appear just in incoming rows. Outgoing conversion writes the short
// ones, ESC K to enter two-byte mode and ESC H to leave it, whichever JIS code is asked for.
const std::string kJisB = bytes({0x1B, 0x24, 0x42});
const std::string kAsciiB = bytes({0x1B, 0x28, 0x42});
const std::string kEscK = bytes({0x1B, 0x4B});
const std::string kEscH = bytes({0x1B, 0x48});

TEST(ConvertIncoming, JisAndEucBecomeShiftJis) {
    // The pair 30 21 gives lead (0x31 >> 1) + 0x70 = 0x88 and, the first byte being even, trail
    // 0x21 + 0x7E = 0x9F. From 0x5F on the lead's offset is 0xB0, so 5F 21 becomes E0 40. For odd
    // first bytes the trail skips 0x7F: 21 5F gives 81 7E and 21 60 gives 81 80.
    const ConversionRow rows[] = {
        {"ESC $ B pair, ESC ( B", C::JisB, kJisB + bytes({0x30, 0x21}) + kAsciiB + "A",
         bytes({0x88, 0x9F}) + "A"},
        {"ESC K pair, ESC H", C::JisK, kEscK + bytes({0x30, 0x21}) + kEscH + "A", bytes({0x88, 0x9F}) + "A"},
        {"line end ends two-byte mode", C::JisB, kJisB + bytes({0x30, 0x21, 0x0D, 0x0A}) + "A",
         bytes({0x88, 0x9F, 0x0D, 0x0A}) + "A"},
        {"LF alone ends two-byte mode", C::JisB, kJisB + bytes({0x30, 0x21, 0x0A, 0x30, 0x21}),
         bytes({0x88, 0x9F, 0x0A, 0x30, 0x21})},
        {"ESC $ @ and ESC ( J", C::JisAt, bytes({0x1B, 0x24, 0x40, 0x24, 0x22, 0x1B, 0x28, 0x4A}) + "x",
         bytes({0x82, 0xA0}) + "x"},
        {"ESC $ with any third byte", C::JisB, bytes({0x1B, 0x24, 0x5A, 0x30, 0x21}), bytes({0x88, 0x9F})},
        {"other escapes give one-byte mode", C::JisK, kEscK + bytes({0x1B, 0x51}) + "ab", "ab"},
        {"row 63 and beyond", C::JisK, kEscK + bytes({0x5F, 0x21, 0x7E, 0x7E}),
         bytes({0xE0, 0x40, 0xEF, 0xFC})},
        {"odd row, high cell", C::JisK, kEscK + bytes({0x21, 0x60, 0x21, 0x5F}),
         bytes({0x81, 0x80, 0x81, 0x7E})},
        {"cut-off pair keeps its byte", C::JisB, kJisB + bytes({0x30, 0x21, 0x30}),
         bytes({0x88, 0x9F, 0x30})},
        {"escape cut off", C::JisB, "ab" + bytes({0x1B, 0x24}), "ab"},
        {"euc pair, katakana, ascii", C::Euc, bytes({0xB0, 0xA1, 0x8E, 0xB1}) + "A",
         bytes({0x88, 0x9F, 0xB1}) + "A"},
        {"euc lead without trail byte", C::Euc, bytes({0xB0, 0x41, 0x42}), bytes({0xB0, 0x41, 0x42})},
        {"0x8E without katakana", C::Euc, bytes({0x8E, 0xE0}), bytes({0x8E, 0xE0})},
        {"0x8F passes, its pair converts", C::Euc, bytes({0x8F, 0xB0, 0xA1}), bytes({0x8F, 0x88, 0x9F})},
        {"euc pair cut off", C::Euc, bytes({'a', 0xB0}), bytes({'a', 0xB0})},
        {"0x8E cut off", C::Euc, bytes({'a', 0x8E}), bytes({'a', 0x8E})},
        {"low bytes pass", C::Euc, bytes({0x01, 0x7F, 0x80, 0xA0, 0xFF}),
         bytes({0x01, 0x7F, 0x80, 0xA0, 0xFF})},
        {"detected JIS", C::Auto, kJisB + bytes({0x30, 0x21}) + kAsciiB + "A", bytes({0x88, 0x9F}) + "A"},
        {"detected EUC", C::Auto, bytes({0xB0, 0xF1, 0xB0, 0xA1}), bytes({0x88, 0xEF, 0x88, 0x9F})},
        {"empty", C::Euc, "", ""},
    };
    for (const ConversionRow& row : rows)
        for (size_t pad : kAsciiPads) {
            // The padding stands before any escape, in one-byte mode, so it must come out
            // unchanged and move the rest along. The first row turns 9 bytes into 3, so behind 7
            // letters outLength must be 10.
            const std::string ascii(pad, 'x');
            const Incoming result = runIncoming(ascii + row.input, row.code);
            EXPECT_EQ(hex(ascii + row.expected), hex(result.output)) << row.what << " after " << pad;
            EXPECT_EQ(static_cast<int32_t>(pad + row.expected.size()), result.outLength)
                << row.what << " after " << pad;
            EXPECT_TRUE(result.terminated) << row.what << " after " << pad;
            EXPECT_FALSE(result.storedPastLength) << row.what << " after " << pad;
        }
}

TEST(ConvertIncoming, OtherCodesCopyTheWholeText) {
    // Valid EUC on purpose: under the first three codes it must come out as it went in, which
    // shows that these codes do not look at the bytes.
    const std::string eucText = bytes({0xB0, 0xA1, 'x'});
    const struct {
        C code;
        std::string text;
    } rows[] = {
        {C::ShiftJis, eucText},
        {C::EucOrShiftJis, eucText},
        {C::Ascii, eucText},
        {C::Auto, bytes({0x82, 0xA0, 'x'})},  // detected as Shift-JIS
        {C::Auto, bytes({0xA4, 0xA2, 'x'})},  // detected as either
        {C::Auto, "plain"},                   // detected as ASCII
    };
    for (const auto& row : rows) {
        const Incoming result = runIncoming(row.text, row.code);
        // One more than the text, since a plain copy counts the terminator; the output compared
        // below therefore ends in a zero too.
        EXPECT_EQ(static_cast<int32_t>(row.text.size() + 1), result.outLength) << hex(row.text);
        EXPECT_EQ(hex(row.text + '\0'), hex(result.output)) << hex(row.text);
        EXPECT_FALSE(result.storedPastLength);
    }
}

TEST(ConvertIncoming, NoRoomAtAllWritesNothing) {
    char destination = kUntouched;
    // Starts at a value the call cannot be expected to give, so the 0 checked below must have been
    // stored by it. With length 0 not even a terminator may be written.
    int32_t outLength = 99;
    convertIncoming("x", &destination, 0, outLength, C::JisK);
    EXPECT_EQ(0, outLength);
    EXPECT_EQ(kUntouched, destination);
}

struct Outgoing {
    int32_t measured;    // outLength of the sizing pass
    int32_t written;     // outLength of the writing pass
    std::string output;  // the written block, terminator included
};

// Follows the two calls a caller makes: a null destination of size 0 to measure, then a block of
// just that size to fill. The block has no guard bytes; writing past the end is tested in
// NothingIsStoredPastTheDestination.
Outgoing runOutgoing(const std::string& text, C code) {
    const int32_t sourceLength = static_cast<int32_t>(text.size() + 1);
    Outgoing result{};
    convertOutgoing(text.c_str(), nullptr, sourceLength, 0, result.measured, code);
    std::string block(static_cast<size_t>(result.measured), kUntouched);
    convertOutgoing(text.c_str(), block.data(), sourceLength, result.measured, result.written, code);
    result.output = block;
    return result;
}

TEST(ConvertOutgoing, ShiftJisBecomesJisOrEuc) {
    // An escape is written when the mode changes, not for each pair, so three pairs in a row share
    // one ESC K. Text that ends in two-byte mode gets a closing ESC H. A broken pair such as 81 20
    // goes through as it is without leaving the mode, whereas a line end or a single high byte
    // like 0x80 leaves it first. For EUC the JIS pair gets 0x80 added to both bytes, so 88 9F goes
    // through 30 21 to B0 A1, and a katakana gets 0x8E in front.
    const ConversionRow rows[] = {
        {"pair between letters", C::JisK, "A" + bytes({0x88, 0x9F}) + "B",
         "A" + kEscK + bytes({0x30, 0x21}) + kEscH + "B"},
        {"line end leaves two-byte mode", C::JisK, bytes({0x88, 0x9F, 0x0D, 0x0A, 0x88, 0x9F}),
         kEscK + bytes({0x30, 0x21}) + kEscH + bytes({0x0D, 0x0A}) + kEscK + bytes({0x30, 0x21}) + kEscH},
        {"every JIS code gives ESC K", C::JisB, bytes({0x82, 0xA0}), kEscK + bytes({0x24, 0x22}) + kEscH},
        {"pairs stay in two-byte mode", C::JisAt, bytes({0x88, 0x9F, 0xEF, 0xFC, 0x81, 0x80}),
         kEscK + bytes({0x30, 0x21, 0x7E, 0x7E, 0x21, 0x60}) + kEscH},
        {"invalid trail passes, mode kept", C::JisK, bytes({0x88, 0x9F, 0x81, 0x20, 0x88, 0x9F}),
         kEscK + bytes({0x30, 0x21, 0x81, 0x20, 0x30, 0x21}) + kEscH},
        {"user-defined lead passes", C::JisK, bytes({0xF0, 0x40}), bytes({0xF0, 0x40})},
        {"high single byte leaves two-byte mode", C::JisK, bytes({0x88, 0x9F, 0x80}),
         kEscK + bytes({0x30, 0x21}) + kEscH + bytes({0x80})},
        {"cut-off lead, one-byte mode", C::JisK, bytes({'a', 0x88}), bytes({'a', 0x88})},
        {"cut-off lead, two-byte mode", C::JisK, bytes({0x88, 0x9F, 0x88}),
         kEscK + bytes({0x30, 0x21, 0x88}) + kEscH},
        {"euc", C::Euc, "A" + bytes({0x88, 0x9F, 0xB1}), "A" + bytes({0xB0, 0xA1, 0x8E, 0xB1})},
        {"euc keeps marks half-width", C::Euc, bytes({0xB6, 0xDE}), bytes({0x8E, 0xB6, 0x8E, 0xDE})},
        {"euc invalid trail", C::Euc, bytes({0x88, 0x3F}), bytes({0x88, 0x3F})},
        {"euc cut-off lead", C::Euc, bytes({'a', 0xE0}), bytes({'a', 0xE0})},
        {"euc other high bytes", C::Euc, bytes({0x80, 0xA0, 0xF0, 0xFF}), bytes({0x80, 0xA0, 0xF0, 0xFF})},
        {"empty", C::JisK, "", ""},
    };
    for (const ConversionRow& row : rows)
        for (size_t pad : kAsciiPads) {
            const std::string ascii(pad, 'x');
            const Outgoing result = runOutgoing(ascii + row.input, row.code);
            EXPECT_EQ(hex(ascii + row.expected + '\0'), hex(result.output)) << row.what << " after " << pad;
            EXPECT_EQ(static_cast<int32_t>(pad + row.expected.size() + 1), result.measured)
                << row.what << " after " << pad;
            // Both passes must count alike, since the caller allocates by the first and the second
            // fills that block.
            EXPECT_EQ(result.measured, result.written) << row.what << " after " << pad;
        }
}

TEST(ConvertOutgoing, SizingPassCountsTheTerminator) {
    const std::string text = "A" + bytes({0x88, 0x9F}) + "B";
    int32_t outLength = 0;
    // The source length of 5 is four bytes and the terminator. The result is A, ESC K, 30 21, ESC
    // H, B and a zero: 1 + 2 + 2 + 2 + 1 + 1 = 9.
    convertOutgoing(text.c_str(), nullptr, 5, 0, outLength, C::JisK);
    EXPECT_EQ(9, outLength);
}

// Half-width katakana go out full-width; a voicing mark that combines is
// folded into the kana before it.
TEST(ConvertOutgoing, HalfWidthKatakanaAreWidened) {
    // A mark that combines makes one pair out of two bytes: B6 DE gives 25 2C. One that does not
    // combine becomes a pair of its own: B6 DF gives 25 2B and then 21 2C. B3 DE is widened to
    // Shift-JIS 83 94 and from there becomes 25 74.
    const ConversionRow rows[] = {
        {"ka+voiced, u+voiced, ha+semi, a, i", C::JisK,
         bytes({0xB6, 0xDE, 0xB3, 0xDE, 0xCA, 0xDF, 0xB1, 0xB2}),
         kEscK + bytes({0x25, 0x2C, 0x25, 0x74, 0x25, 0x51, 0x25, 0x22, 0x25, 0x24}) + kEscH},
        {"mark after a kana that takes none", C::JisK, bytes({0xB1, 0xDE}),
         kEscK + bytes({0x25, 0x22, 0x21, 0x2B}) + kEscH},
        {"semi-voiced after ka", C::JisK, bytes({0xB6, 0xDF}),
         kEscK + bytes({0x25, 0x2B, 0x21, 0x2C}) + kEscH},
        {"ho with both marks", C::JisK, bytes({0xCE, 0xDE, 0xCE, 0xDF}),
         kEscK + bytes({0x25, 0x5C, 0x25, 0x5D}) + kEscH},
        {"to, last of the voiced run", C::JisK, bytes({0xC4, 0xDE}), kEscK + bytes({0x25, 0x49}) + kEscH},
        {"na takes no mark", C::JisK, bytes({0xC5, 0xDE}), kEscK + bytes({0x25, 0x4A, 0x21, 0x2B}) + kEscH},
        {"marks alone", C::JisK, bytes({0xDE, 0xDF}), kEscK + bytes({0x21, 0x2B, 0x21, 0x2C}) + kEscH},
        {"mark then ascii", C::JisK, bytes({0xCA, 0xDF, 'x'}), kEscK + bytes({0x25, 0x51}) + kEscH + "x"},
        {"kana then full-width pair", C::JisK, bytes({0xB1, 0x88, 0x9F}),
         kEscK + bytes({0x25, 0x22, 0x30, 0x21}) + kEscH},
        {"punctuation and wo, n", C::JisK, bytes({0xA1, 0xA4, 0xA5, 0xA6, 0xB0, 0xDD}),
         kEscK + bytes({0x21, 0x23, 0x21, 0x22, 0x21, 0x26, 0x25, 0x72, 0x21, 0x3C, 0x25, 0x73}) + kEscH},
        {"kana cut off", C::JisK, bytes({'a', 0xDF}), "a" + kEscK + bytes({0x21, 0x2C}) + kEscH},
    };
    for (const ConversionRow& row : rows) {
        const Outgoing result = runOutgoing(row.input, row.code);
        EXPECT_EQ(hex(row.expected + '\0'), hex(result.output)) << row.what;
        EXPECT_EQ(result.measured, result.written) << row.what;
    }
}

TEST(WidenKatakana, LeavesAMarkThatDoesNotCombine) {
    const std::string text = bytes({0xB1, 0xDE});
    // The reader starts at position 1, behind the kana, because a caller has already read that
    // byte and passes it as the argument. Position 1 afterwards means that the mark is still
    // unread and will be converted as a character of its own.
    ByteReader reader{text.data(), 1, 2};
    const BytePair pair = widenKatakana(reader, 0xB1);
    EXPECT_EQ(0x83, pair.first);
    EXPECT_EQ(0x41, pair.second);
    EXPECT_EQ(1, reader.position);

    ByteReader combining{text.data(), 1, 2};
    // The kana is taken from the argument and not from the text, so the same two bytes serve for
    // 0xB3, which does combine with the mark. The position moves to 2, so the mark is not
    // converted a second time.
    const BytePair vu = widenKatakana(combining, 0xB3);
    EXPECT_EQ(0x83, vu.first);
    EXPECT_EQ(0x94, vu.second);
    EXPECT_EQ(2, combining.position);
}

// A destination smaller than the sizing pass asked for gets a prefix of the
// output ending in a zero, and nothing at or past its size.
TEST(ConvertOutgoing, NothingIsStoredPastTheDestination) {
    // The run of 40 letters reaches the word-wise copy of ASCII runs.
    const std::string text =
        "A" + bytes({0x88, 0x9F, 0xB6, 0xDE}) + std::string(40, 'x') + bytes({0x88, 0x9F}) + "B";
    // One code for each path: JIS, EUC and the plain copy. With their terminators the full outputs
    // are 57, 51 and 49 bytes long.
    for (C code : {C::JisK, C::Euc, C::Ascii}) {
        const Outgoing full = runOutgoing(text, code);
        // Size 1 leaves room for the zero alone, and the last size is the full output. Every cut
        // between them is tried, also those inside an escape or a pair: the prefix is counted in
        // bytes, not in characters.
        for (int32_t size = 1; size <= full.measured; ++size) {
            std::string block(static_cast<size_t>(size) + 8, kUntouched);
            int32_t outLength = 0;
            convertOutgoing(text.c_str(), block.data(), static_cast<int32_t>(text.size() + 1), size,
                            outLength, code);
            // A short destination does not change outLength: it still tells the size needed for
            // the whole output.
            EXPECT_EQ(full.measured, outLength) << "size " << size;
            EXPECT_EQ(hex(full.output.substr(0, static_cast<size_t>(size) - 1) + '\0'),
                      hex(block.substr(0, static_cast<size_t>(size))))
                << "size " << size;
            EXPECT_EQ(std::string(8, kUntouched), block.substr(static_cast<size_t>(size))) << "size " << size;
        }
    }
}

TEST(ConvertOutgoing, OtherCodesCopyTheText) {
    const std::string text = bytes({0x88, 0x9F, 0xB1}) + "x";
    // Auto is among them: unlike incoming conversion, outgoing conversion does not look for an
    // encoding and just copies.
    for (C code : {C::Auto, C::ShiftJis, C::EucOrShiftJis, C::Ascii}) {
        const Outgoing result = runOutgoing(text, code);
        EXPECT_EQ(static_cast<int32_t>(text.size() + 1), result.measured);
        EXPECT_EQ(result.measured, result.written);
        EXPECT_EQ(hex(text + '\0'), hex(result.output));
    }
    // The copy stops at the destination's end, which becomes a zero.
    char small[3] = {kUntouched, kUntouched, kUntouched};
    int32_t outLength = 0;
    // A source of 7 bytes meets a destination of 2: one letter and a zero are stored, outLength
    // still says 7, and the third byte lies outside the stated size.
    convertOutgoing("abcdef", small, 7, 2, outLength, C::Auto);
    EXPECT_EQ(7, outLength);
    EXPECT_EQ('a', small[0]);
    EXPECT_EQ('\0', small[1]);
    EXPECT_EQ(kUntouched, small[2]);
}

// The pair arithmetic in its plain form, with branches. The converters also
// run it on bytes outside the valid ranges (any byte in JIS two-byte mode),
// so the two forms must agree on every pair of byte values, not only on the
// ones the oracles know.
TEST(PairArithmetic, AgreesWithThePlainFormOnEveryBytePair) {
    int mismatches = 0;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            // The sum can pass one byte, so the comparison below masks it: for a = 0xFF it is 0x80
            // + 0xB0 = 0x130, and 0x30 is kept.
            const int lead = ((a + 1) >> 1) + (a < 0x5F ? 0x70 : 0xB0);
            const int trail = (a % 2 == 0) ? b + 0x7E : (b > 0x5F ? b + 0x20 : b + 0x1F);
            const BytePair sjis = jisPairToShiftJis(a, b);
            // A trail below 0x9F belongs to the odd first byte of the two that share a lead. 81 80
            // gives 2 * 0x11 - 1 = 0x21 and 0x80 - 0x20 = 0x60, while 88 9F gives 0x30 and 0x21.
            const bool adjust = b < 0x9F;
            // Negative for leads below 0x70, and again the low byte counts: a = 0 with a trail of
            // 0x9F or more gives -224, which is 0x20 after masking.
            const int j1 = (a < 0xA0 ? 2 * (a - 0x70) : 2 * (a - 0xB0)) - (adjust ? 1 : 0);
            const int j2 = !adjust ? b - 0x7E : (b > 0x7F ? b - 0x20 : b - 0x1F);
            const BytePair jis = shiftJisPairToJis(a, b);
            if (sjis.first != (lead & 0xFF) || sjis.second != (trail & 0xFF) || jis.first != (j1 & 0xFF) ||
                jis.second != (j2 & 0xFF)) {
                // Names the first ten bad pairs in hex and just counts the others, because a wrong
                // formula could fail on thousands of the 65536 pairs.
                if (++mismatches <= 10) ADD_FAILURE() << std::hex << a << " " << b;
            }
        }
    EXPECT_EQ(0, mismatches);
}

// Long ASCII runs go through a faster path than single bytes; where they
// meet other bytes the output must still be exact.
TEST(Convert, AsciiRunsMeetPairsAtEveryOffset) {
    // Runs of 0 to 19 letters fall short of, meet and pass one and two 8-byte words. The same run
    // stands before, between and after the two characters, so runs also start at varying offsets.
    for (size_t run = 0; run < 20; ++run) {
        const std::string ascii(run, 'a');
        const std::string sjis = ascii + bytes({0x88, 0x9F}) + ascii + bytes({0xB1}) + ascii;
        const std::string euc = ascii + bytes({0xB0, 0xA1}) + ascii + bytes({0x8E, 0xB1}) + ascii;
        const std::string between = run == 0 ? "" : kEscH + ascii + kEscK;  // adjacent pairs share one switch
        // The half-width 0xB1 is widened on its way to JIS, to 83 41 in Shift-JIS and so to 25 22
        // here.
        const std::string jis =
            ascii + kEscK + bytes({0x30, 0x21}) + between + bytes({0x25, 0x22}) + kEscH + ascii;
        EXPECT_EQ(hex(euc + '\0'), hex(runOutgoing(sjis, C::Euc).output)) << run;
        EXPECT_EQ(hex(jis + '\0'), hex(runOutgoing(sjis, C::JisK).output)) << run;
        // EUC keeps the katakana half-width behind 0x8E, so converting back gives the very text
        // that went out.
        EXPECT_EQ(hex(sjis), hex(runIncoming(euc, C::Euc).output)) << run;
        // JIS does not lead back to the original: the widened katakana returns as the full-width
        // pair 83 41 and not as 0xB1.
        const std::string wide = ascii + bytes({0x88, 0x9F}) + ascii + bytes({0x83, 0x41}) + ascii;
        EXPECT_EQ(hex(wide), hex(runIncoming(jis, C::JisK).output)) << run;
    }
}

}  // namespace
}  // namespace vandrel
