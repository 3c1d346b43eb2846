// Character-set names, detection of a received text's encoding, and the
// one-time Shift-JIS system check.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "japanese/charset.h"
#include "platform/charset.h"
#include "support/byte_text.h"

namespace vandrel {
namespace {

// Each of the four names is known in three spellings: capitals, small letters and a leading
// capital. Other mixes of case, a trailing space, a shorter or longer name and null give Ascii, so
// an Ascii result does not tell a known name from an unknown one.
TEST(CharSetNames, OnlyTheTwelveExactNamesAreKnown) {
    struct Row {
        const char* name;
        CharSetCode code;
    } const rows[] = {
        {"AUTO", CharSetCode::Auto},   {"auto", CharSetCode::Auto},       {"Auto", CharSetCode::Auto},
        {"JIS", CharSetCode::JisK},    {"jis", CharSetCode::JisK},        {"Jis", CharSetCode::JisK},
        {"EUC", CharSetCode::Euc},     {"euc", CharSetCode::Euc},         {"Euc", CharSetCode::Euc},
        {"ASCII", CharSetCode::Ascii}, {"ascii", CharSetCode::Ascii},     {"Ascii", CharSetCode::Ascii},
        {"AuTo", CharSetCode::Ascii},  {"jIS", CharSetCode::Ascii},       {"", CharSetCode::Ascii},
        {"EUC ", CharSetCode::Ascii},  {"Shift_JIS", CharSetCode::Ascii}, {"JI", CharSetCode::Ascii},
        {"jisx", CharSetCode::Ascii},  {nullptr, CharSetCode::Ascii},
    };
    // A null name must be replaced before it is printed, since streaming a null char pointer is
    // undefined.
    for (const Row& row : rows)
        EXPECT_EQ(row.code, charSetCode(row.name)) << (row.name ? row.name : "(null)");
}

struct DetectRow {
    const char* what;
    std::string text;
    int32_t length;  // -1: the text's size with its terminator counted
    CharSetCode expected;
};

// A pair that is valid in both encodings leaves the answer open and the scan goes on: A4 A2 alone
// gives EucOrShiftJis, but followed by 82 A0 it gives ShiftJis and followed by B0 F1 it gives Euc.
TEST(DetectEncoding, DecidesByTheFirstCharacterThatTellsTheEncodingsApart) {
    using C = CharSetCode;
    // The rows with lead 0xE0 walk the trail ranges: 0x40 and 0xA0 fit Shift-JIS, 0xA1 fits both
    // encodings, 0xFD fits EUC, and 0x3F and 0xFF fit neither, which leaves Ascii.
    const DetectRow rows[] = {
        {"ascii with terminator", "plain text", -1, C::Ascii},
        {"ESC $ B", bytes({0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42}), -1, C::JisB},
        {"ESC $ @", bytes({0x1B, 0x24, 0x40, 0x30, 0x21}), -1, C::JisAt},
        {"ESC K", bytes({0x1B, 0x4B, 0x30, 0x21}), -1, C::JisK},
        {"ESC $ other, then ESC K", bytes({0x1B, 0x24, 0x41, 'x', 0x1B, 0x4B}), -1, C::JisK},
        {"ESC ( B says nothing", bytes({0x1B, 0x28, 0x42, 'x'}), -1, C::Ascii},
        {"ESC other", bytes({0x1B, 'x', 'y'}), -1, C::Ascii},
        {"shift-jis only lead", bytes({0x82, 0xA0}), -1, C::ShiftJis},
        {"0x8F lead", bytes({0x8F, 0x40}), -1, C::ShiftJis},
        {"euc pair", bytes({0xA4, 0xA2}), -1, C::EucOrShiftJis},
        {"euc only trail", bytes({0xB0, 0xF1}), -1, C::Euc},
        {"shared lead, sjis trail", bytes({0xE0, 0x40}), -1, C::ShiftJis},
        {"shared lead, trail 0xA0", bytes({0xE0, 0xA0}), -1, C::ShiftJis},
        {"shared lead, shared trail", bytes({0xE0, 0xA1}), -1, C::EucOrShiftJis},
        {"shared lead, euc trail", bytes({0xE0, 0xFD}), -1, C::Euc},
        {"shared lead, 0xFF", bytes({0xE0, 0xFF}), -1, C::Ascii},
        {"shared lead, 0x3F", bytes({0xE0, 0x3F}), -1, C::Ascii},
        {"euc only lead", bytes({0xF0, 0xA1}), -1, C::Euc},
        {"katakana then ascii", bytes({0xB1, 'A'}), -1, C::ShiftJis},
        {"katakana then 0x9F", bytes({0xB1, 0x9F}), -1, C::ShiftJis},
        {"katakana then 0xA0", bytes({0xB1, 0xA0}), -1, C::Ascii},
        {"katakana then 0xFF", bytes({0xB1, 0xFF}), -1, C::Ascii},
        {"euc katakana", bytes({0x8E, 0xB1}), -1, C::EucOrShiftJis},
        {"0x8E, sjis trail", bytes({0x8E, 0x40}), -1, C::ShiftJis},
        {"0x8E, sjis high trail", bytes({0x8E, 0xFC}), -1, C::ShiftJis},
        {"0x8E, no trail", bytes({0x8E, 0x30}), -1, C::Ascii},
        {"0x80, 0xA0 and 0xFF say nothing", bytes({0x80, 0xA0, 0xFF, 'x'}), -1, C::Ascii},
        {"undecided, then sjis", bytes({0xA4, 0xA2, 0x82, 0xA0}), -1, C::ShiftJis},
        {"undecided, then euc", bytes({0xA4, 0xA2, 0xB0, 0xF1}), -1, C::Euc},
        {"undecided, then nothing", bytes({0xA4, 0xA2, 0x80, 'a'}), -1, C::EucOrShiftJis},
        // The run scan after 0xA1-0xDF followed by 0xE0-0xEF.
        {"run scan finds sjis", bytes({0xB0, 0xE0, 0xE0, 0x81}), -1, C::ShiftJis},
        {"run scan finds euc", bytes({0xB0, 0xE0, 0xE0, 0xFD}), -1, C::Euc},
        {"run scan stops at space", bytes({0xB0, 0xE0, ' ', 0x82, 0xA0}), -1, C::ShiftJis},
        {"run scan stops at space, nothing after", bytes({0xB0, 0xE0, ' ', 'a'}), -1, C::EucOrShiftJis},
        {"run scan passes over 0x8E", bytes({0xB0, 0xE0, 0x8E, 0xFD}), -1, C::Euc},
        {"run scan to the end", bytes({0xB0, 0xE0, 0xE0, 0xE0}), 4, C::EucOrShiftJis},
        {"run scan reads the last byte", bytes({0xB0, 0xE0, 0xE0, 0x81}), 4, C::ShiftJis},
        {"run scan consumes the low byte", bytes({0xB0, 0xE0, 0x1B, 0x4B}), -1, C::EucOrShiftJis},
        // The last byte is never read as a first byte.
        {"length 1", bytes({0x82}), 1, C::Ascii},
        {"length 0", bytes({0x82}), 0, C::Ascii},
        {"last byte alone", bytes({'a', 0xA4}), 2, C::Ascii},
        {"last byte before terminator", bytes({'a', 0xA4}), -1, C::ShiftJis},
        {"pair read up to the end", bytes({0xA4, 0xA2}), 2, C::EucOrShiftJis},
        {"lead read, trail cut off", bytes({'a', 0xE0, 0xA1}), 2, C::Ascii},
    };
    // Plain ASCII in front says nothing, however long it is (detection passes
    // over it a word at a time), so each row also stands behind some.
    for (const DetectRow& row : rows)
        for (int32_t pad = 0; pad <= 40; ++pad) {
            const std::string text = std::string(static_cast<size_t>(pad), 'x') + row.text;
            // A stated length grows with the padding, so it still ends at the same byte of the
            // row. "plain text" behind 3 letters gives 3 + 11 = 14, while the "length 1" row gives
            // 3 + 1 = 4. Counting the terminator matters: 'a', 0xA4 is Ascii at length 2, but
            // ShiftJis at length 3, where 0xA4 has a following byte and is read as a katakana.
            const int32_t length =
                pad + (row.length >= 0 ? row.length : static_cast<int32_t>(row.text.size() + 1));
            EXPECT_EQ(row.expected, detectEncoding(text.c_str(), length))
                << row.what << ": " << hex(row.text) << "after " << pad << " letters, length " << length;
        }
}

// Counts how often the platform is asked, and answers as told.
struct CountingQuery {
    // Static because the override is a plain function pointer with no object behind it. SetUp
    // clears calls but leaves answer as the last test set it, so a test must set answer before its
    // first check.
    static inline int calls = 0;
    static inline uint8_t answer = 0;
    static uint8_t ask() {
        ++calls;
        return answer;
    }
};

// The check's result lives in globals shared by the whole test program, so the fixture resets them
// on both sides of a test, and the tests do not depend on their order.
class SystemCheck : public ::testing::Test {
protected:
    void SetUp() override {
        resetJapaneseStateForTests();
        CountingQuery::calls = 0;
        overrideGuiFontCharSet(&CountingQuery::ask);
    }
    // Removing the override matters as much as the reset: a later check would otherwise still get
    // the counted answer instead of the system's.
    void TearDown() override {
        overrideGuiFontCharSet(nullptr);
        resetJapaneseStateForTests();
    }
};

TEST_F(SystemCheck, NotShiftJisTurnsConversionOffAndAsksOnlyOnce) {
    CountingQuery::answer = 0;
    // Reading the two flags does not run the check. They hold their starting values until
    // isShiftJisSystem is called, and that call changes both.
    EXPECT_TRUE(conversionEnabled);
    EXPECT_TRUE(systemCheckPending);
    EXPECT_FALSE(isShiftJisSystem());
    EXPECT_FALSE(conversionEnabled);
    EXPECT_FALSE(systemCheckPending);
    EXPECT_EQ(1, CountingQuery::calls);

    CountingQuery::answer = kShiftJisCharSet;  // a later change of the system is not seen
    // The answer is now 128, but the check is no longer pending, so the stored result is returned
    // and the count stays at 1.
    EXPECT_FALSE(isShiftJisSystem());
    EXPECT_FALSE(conversionEnabled);
    EXPECT_EQ(1, CountingQuery::calls);
}

TEST_F(SystemCheck, ShiftJisKeepsConversionOnAndAsksOnlyOnce) {
    CountingQuery::answer = kShiftJisCharSet;
    EXPECT_TRUE(isShiftJisSystem());
    EXPECT_TRUE(conversionEnabled);
    // The reverse change: a system once found to be Shift-JIS stays so when the query would now
    // answer 0.
    CountingQuery::answer = 0;
    EXPECT_TRUE(isShiftJisSystem());
    EXPECT_TRUE(conversionEnabled);
    EXPECT_EQ(1, CountingQuery::calls);
}

TEST_F(SystemCheck, OnlyCharacterSet128IsShiftJis) {
    // Takes both neighbours of 128 and both ends of the byte range. The values are ints so that a
    // failure prints a number; a uint8_t would be streamed as a character.
    for (int charSet : {0, 1, 2, 127, 129, 134, 136, 255}) {
        // Needed in each round, because the check asks once. Without it the values after 0 would
        // just get the result stored for 0, and the test would pass without trying them.
        resetJapaneseStateForTests();
        CountingQuery::answer = static_cast<uint8_t>(charSet);
        EXPECT_FALSE(isShiftJisSystem()) << charSet;
        EXPECT_FALSE(conversionEnabled) << charSet;
    }
}

TEST_F(SystemCheck, ResetGivesTheValuesAtLoad) {
    CountingQuery::answer = 0;
    // Called for its effect on the globals; the result is not needed. An answer of 0 turns
    // conversion off, which gives the reset something to undo.
    isShiftJisSystem();
    resetJapaneseStateForTests();
    EXPECT_TRUE(conversionEnabled);
    EXPECT_TRUE(systemCheckPending);
    EXPECT_FALSE(systemIsShiftJis);
    isShiftJisSystem();
    // The reset leaves the counter alone, so 2 means one query before the reset and one after it,
    // which shows that the check was pending again.
    EXPECT_EQ(2, CountingQuery::calls);
}

// With nothing overriding it, the check asks the system itself (on Windows
// the default GUI font) and agrees with what the system says.
TEST(SystemCheckOfThisSystem, AgreesWithThePlatform) {
    overrideGuiFontCharSet(nullptr);
    resetJapaneseStateForTests();
    // The platform is asked directly to get the expected value, so the test holds on a machine of
    // either kind. The conversion flag must equal the same answer once the check has run.
    const bool shiftJis = defaultGuiFontCharSet() == kShiftJisCharSet;
    EXPECT_EQ(shiftJis, isShiftJisSystem());
    EXPECT_EQ(shiftJis, conversionEnabled);
    // This test has no fixture, so it clears this machine's stored answer itself.
    resetJapaneseStateForTests();
}

#ifndef _WIN32
// Outside Windows the answer comes from the locale's code set, or from
// VANDREL_CODESET in its place.
class CodeSetStandIn : public ::testing::Test {
protected:
    void SetUp() override { overrideGuiFontCharSet(nullptr); }
    // Environment and locale belong to the whole process. GoogleTest runs TearDown after a failed
    // ASSERT too, so neither leaks into later tests.
    void TearDown() override {
        unsetenv("VANDREL_CODESET");
        std::setlocale(LC_CTYPE, "C");
    }
};

// The rows differ in letter case as well as in name. A matching beginning is not enough:
// SHIFT_JISX0213 starts with SHIFT_JIS and still gives 0.
TEST_F(CodeSetStandIn, ShiftJisUnderItsUsualNames) {
    struct Row {
        const char* codeSet;
        uint8_t charSet;
    } const rows[] = {
        {"SHIFT_JIS", 128},   {"Shift_JIS", 128}, {"SJIS", 128}, {"sjis", 128},         {"CP932", 128},
        {"WINDOWS-31J", 128}, {"UTF-8", 0},       {"EUC-JP", 0}, {"ANSI_X3.4-1968", 0}, {"SHIFT_JISX0213", 0},
    };
    for (const Row& row : rows) {
        // The last argument lets the new value replace the one from the row before; with 0 the
        // first name would stay for the whole loop.
        setenv("VANDREL_CODESET", row.codeSet, 1);
        EXPECT_EQ(row.charSet, defaultGuiFontCharSet()) << row.codeSet;
    }
}

TEST_F(CodeSetStandIn, WithoutTheVariableTheLocaleDecides) {
    unsetenv("VANDREL_CODESET");
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(0, defaultGuiFontCharSet());
    // Not every system has this locale. When it is absent setlocale returns null and leaves the
    // locale as it was, and the check is passed over.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(0, defaultGuiFontCharSet());
    }
    setenv("VANDREL_CODESET", "", 1);  // empty counts as unset
    EXPECT_EQ(0, defaultGuiFontCharSet());
}

// A real Shift-JIS locale, compiled by localedef into a temporary folder.
TEST_F(CodeSetStandIn, AShiftJisLocaleIsAShiftJisSystem) {
    // A writable array, not a pointer to a literal, because mkdtemp puts the folder's real name
    // over the six X characters.
    char folder[] = "/tmp/vandrel-locale-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string base = folder;
    // The semicolon lets the second localedef run even if the first fails, and -c makes it write
    // its output despite warnings.
    const std::string make = "localedef -c -f SHIFT_JIS -i ja_JP " + base +
                             "/ja_JP.SJIS >/dev/null 2>&1; "
                             "localedef -c -f WINDOWS-31J -i ja_JP " +
                             base + "/ja_JP.CP932 >/dev/null 2>&1";
    // This catches a shell process that could not be created. A localedef that fails shows up
    // later, as a locale that setlocale cannot load.
    ASSERT_NE(-1, std::system(make.c_str()));
    // The C library looks for locales in this folder, so it must be set before the setlocale calls
    // below.
    setenv("LOCPATH", folder, 1);
    const bool haveSjis = std::setlocale(LC_CTYPE, "ja_JP.SJIS") != nullptr;
    if (haveSjis) {
        EXPECT_EQ(kShiftJisCharSet, defaultGuiFontCharSet());
    }
    const bool haveCp932 = std::setlocale(LC_CTYPE, "ja_JP.CP932") != nullptr;
    if (haveCp932) {
        EXPECT_EQ(kShiftJisCharSet, defaultGuiFontCharSet());
    }
    // The locale goes back to "C" before its files are deleted. The clean-up also stands ahead of
    // GTEST_SKIP, which returns from the test at once.
    std::setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
    std::system(("rm -rf " + base).c_str());
    if (!haveSjis && !haveCp932) GTEST_SKIP() << "localedef could not build a Shift-JIS locale";
}

TEST_F(CodeSetStandIn, TheSystemCheckGoesThroughIt) {
    // The fixture here does not reset the Japanese state, and an answer stored by an earlier test
    // would hide the variable set below.
    resetJapaneseStateForTests();
    setenv("VANDREL_CODESET", "CP932", 1);
    EXPECT_TRUE(isShiftJisSystem());
    EXPECT_TRUE(conversionEnabled);
    resetJapaneseStateForTests();
}
#endif

}  // namespace
}  // namespace vandrel
