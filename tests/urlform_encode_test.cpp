// The text encoder on its own: line ends per platform, escaping, path mode,
// exact block sizes and character-set conversion of sent text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "japanese/charset.h"
#include "platform/charset.h"
#include "urlform/encode.h"
#include "vandrel_host/core/host.h"

using namespace vandrel;

namespace {

constexpr ServerPlatform kMac = ServerPlatform::Mac;
constexpr ServerPlatform kWin = ServerPlatform::Win;
constexpr ServerPlatform kUnix = ServerPlatform::Unix;

// The encoder's escaping for escape and, with it, pathMode.
Escaping escapingOf(bool escape, bool pathMode) {
    return !escape ? Escaping::None : (pathMode ? Escaping::Path : Escaping::Url);
}

class EncodeTextTest : public ::testing::Test {
protected:
    void TearDown() override {
        resetJapaneseStateForTests();
        EXPECT_TRUE(host.audit().clean()) << host.audit().report();
    }

    HostHeap* heap() { return host.heap().service(); }

    // The encoded text, after checking that its block has exactly its size.
    std::string encode(const std::string& text, bool escape, ServerPlatform platform, bool pathMode = false,
                       const char* charSet = nullptr) {
        char* out = nullptr;
        ResultCode code =
            encodeText(heap(), text.c_str(), escapingOf(escape, pathMode), platform, charSet, &out);
        EXPECT_EQ(kOk, code);
        if (out == nullptr) return "<no block>";
        std::string result(out);
        const host::BlockRegistry::Block* block = host.blocks().find(out);
        EXPECT_NE(nullptr, block);
        if (block != nullptr) {
            EXPECT_EQ(result.size() + 1, block->size) << "block size of \"" << result << '"';
        }
        heap()->ops->freeBlock(heap(), out);
        return result;
    }

    host::Host host;
};

struct EncodeCase {
    const char* input;
    bool escape;
    ServerPlatform platform;
    bool pathMode;
    const char* expected;
};

TEST_F(EncodeTextTest, Table) {
    const EncodeCase cases[] = {
        // input                      escape  platform path   expected
        {"a b&c=d", true, kUnix, false, "a+b%26c%3dd"},
        {"$-_.!*'(),", true, kUnix, false, "$-_.!*'(),"},
        {"~/:%+|\\", true, kUnix, false, "%7e%2f%3a%25%2b%7c%5c"},
        {"\xA4\xE9", true, kUnix, false, "%a4%e9"},
        {"AZaz09", true, kWin, false, "AZaz09"},
        {"", true, kWin, false, ""},
        {"", false, kWin, false, ""},
        {"\x01\x7f\x80\xff", true, kUnix, false, "%01%7f%80%ff"},
        // line ends, escaped
        {"x\r\ny", true, kWin, false, "x%0d%0ay"},
        {"x\r\ny", true, kMac, false, "x%0dy"},
        {"x\r\ny", true, kUnix, false, "x%0ay"},
        {"x\ry\nz", true, kWin, false, "x%0d%0ay%0d%0az"},
        {"x\n\ry", true, kUnix, false, "x%0a%0ay"},
        {"\r\r\n\n", true, kMac, false, "%0d%0d%0d"},
        {"\r", true, kWin, false, "%0d%0a"},
        // line ends, not escaped
        {"x\r\ny z", false, kMac, false, "x\ry z"},
        {"x\ny", false, kWin, false, "x\r\ny"},
        {"x\r\ny", false, kUnix, false, "x\ny"},
        {"x\n\ry\r", false, kWin, false, "x\r\n\r\ny\r\n"},
        {"a b&c=d%\xE9", false, kUnix, false, "a b&c=d%\xE9"},
        // path mode
        {"C:\\My Files\\a.htm", true, kWin, true, "C|/My%20Files/a.htm"},
        {"C:/x y|z", true, kWin, true, "C|%2fx%20y|z"},
        {"z:", true, kWin, true, "z|"},
        {"1:\\a", true, kWin, true, "1%3a/a"},  // no drive: not a letter
        {"\\\\server\\share\\a b", true, kWin, true, "//server/share/a%20b"},
        {"/home/u/My Page.htm", true, kUnix, true, "%2fhome%2fu%2fMy%20Page.htm"},
        {"a:b:c", true, kWin, true, "a|b%3ac"},  // only the drive's colon
        {"C:\\a+b\xE9", true, kWin, true, "C|/a%2bb%e9"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\" escape " << c.escape << " platform "
                                        << static_cast<int>(c.platform) << " path " << c.pathMode);
        EXPECT_EQ(c.expected, encode(c.input, c.escape, c.platform, c.pathMode));
    }
}

TEST_F(EncodeTextTest, LeavesTheCallersTextAsItWas) {
    char path[] = "C:\\My Files\\a.htm";
    char* out = nullptr;
    ASSERT_EQ(kOk, encodeText(heap(), path, Escaping::Path, kWin, nullptr, &out));
    EXPECT_STREQ("C|/My%20Files/a.htm", out);
    EXPECT_STREQ("C:\\My Files\\a.htm", path);
    EXPECT_NE(static_cast<void*>(path), static_cast<void*>(out));
    heap()->ops->freeBlock(heap(), out);
}

TEST_F(EncodeTextTest, EveryByteValueEscapedAlone) {
    for (int c = 1; c < 256; ++c) {
        if (c == '\r' || c == '\n') continue;
        char text[2] = {static_cast<char>(c), 0};
        bool safe = isalnum(c) || strchr("$-_.!*'(),", c) != nullptr;
        if (c >= 0x80) safe = false;
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02x", c);
        std::string expected = safe ? std::string(text) : c == ' ' ? "+" : hex;
        ASSERT_EQ(expected, encode(text, true, kUnix)) << "byte " << c;
    }
}

TEST_F(EncodeTextTest, AFailedAllocationHandsOutNothing) {
    host.probe().enable();
    for (const char* text : {"unchanged", "a b", "x\r\ny"}) {
        host.probe().failOperation("HostHeap.allocBlock", 0);
        char* out = reinterpret_cast<char*>(1);
        EXPECT_EQ(kOutOfMemory, encodeText(heap(), text, Escaping::Url, kWin, nullptr, &out)) << text;
        EXPECT_EQ(nullptr, out);
        host.probe().clearFaults();
    }
}

TEST_F(EncodeTextTest, NoHeapIsAnAllocationFailure) {
    char* out = nullptr;
    EXPECT_EQ(kOutOfMemory, encodeText(nullptr, "a b", Escaping::Url, kWin, nullptr, &out));
    EXPECT_EQ(nullptr, out);
}

// A Shift-JIS system with conversion on, as the system check would leave it.
void pretendShiftJisSystem() {
    systemCheckPending = false;
    systemIsShiftJis = true;
    conversionEnabled = true;
}

// On a Shift-JIS system a 0x5C that is the second byte of a character (as in
// 0x95 0x5C) belongs to that character and is escaped with it; it is no
// separator. Elsewhere every backslash is one. Each encoder form agrees.
TEST_F(EncodeTextTest, PathsKeepTheirShiftJisCharacters) {
    struct PathCase {
        const char* input;
        const char* onShiftJis;
        const char* elsewhere;
    };
    const PathCase cases[] = {
        // 0x95 0x5C 0x8E 0xA6 in a folder name
        {"C:\\\x95\\\x8e\xa6\\a.htm", "C|/%95%5c%8e%a6/a.htm", "C|/%95/%8e%a6/a.htm"},
        // two in a row, the second right at the end
        {"\x95\\\x95\\", "%95%5c%95%5c", "%95/%95/"},
        // a trail byte that is a lead byte in turn: 0x95 0x95 is one character
        {"\x95\x95\\x", "%95%95/x", "%95%95/x"},
        // half-width katakana lead nothing; a lead byte at the very end pairs with nothing
        {"\xb1\\\x95", "%b1/%95", "%b1/%95"},
        // line ends and a blank around a paired backslash, with the Part's own cases
        {"a \x95\\\r\nb", "a%20%95%5c%0d%0ab", "a%20%95/%0d%0ab"},
        {"C:\\My Files\\a.htm", "C|/My%20Files/a.htm", "C|/My%20Files/a.htm"},
        {"C:/x y|z", "C|%2fx%20y|z", "C|%2fx%20y|z"},
    };
    const EncoderForm forms[] = {EncoderForm::Bytes, EncoderForm::Vectors, EncoderForm::WideVectors};
    for (bool shiftJis : {true, false}) {
        systemCheckPending = false;
        systemIsShiftJis = shiftJis;
        for (const PathCase& c : cases) {
            // Long enough that the vector forms see the pairs inside their
            // blocks; a drive stays at the start.
            const std::string padding(40, 'p');
            const std::string before = c.input[1] == ':' ? "" : padding;
            const std::string input = before + c.input + padding;
            const std::string expected = before + (shiftJis ? c.onShiftJis : c.elsewhere) + padding;
            EXPECT_EQ(shiftJis ? c.onShiftJis : c.elsewhere, encode(c.input, true, kWin, true))
                << "Shift-JIS " << shiftJis << ": " << c.onShiftJis;
            for (EncoderForm form : forms) {
                if (!encoderFormAvailable(form)) continue;
                char* out = nullptr;
                ASSERT_EQ(kOk,
                          encodeTextAs(form, heap(), input.c_str(), Escaping::Path, kWin, nullptr, &out));
                EXPECT_EQ(expected, out) << "form " << static_cast<int>(form) << ", Shift-JIS " << shiftJis;
                EXPECT_EQ(expected.size() + 1, host.blocks().find(out)->size);
                heap()->ops->freeBlock(heap(), out);
            }
        }
    }
    systemIsShiftJis = true;
    EXPECT_EQ("%95%5c", encode("\x95\\", true, kWin, false)) << "outside path mode every 0x5C is escaped";
}

// Path mode on a host whose system check has not run asks the platform
// itself, and leaves the check (which also decides on conversion) to run
// when a character set is named.
TEST_F(EncodeTextTest, PathModeAsksThePlatformWithoutRunningTheSystemCheck) {
    overrideGuiFontCharSet(+[]() -> uint8_t { return kShiftJisCharSet; });
    EXPECT_EQ("%95%5c", encode("\x95\\", true, kWin, true));
    EXPECT_TRUE(systemCheckPending);
    overrideGuiFontCharSet(+[]() -> uint8_t { return 0; });
    EXPECT_EQ("%95/", encode("\x95\\", true, kWin, true));
    EXPECT_TRUE(systemCheckPending);
    EXPECT_TRUE(conversionEnabled);
    overrideGuiFontCharSet(nullptr);
}

TEST_F(EncodeTextTest, SentTextIsConvertedOnAShiftJisSystem) {
    pretendShiftJisSystem();
    // Shift-JIS 0x88 0x9F is JIS 0x30 0x21 and EUC 0xB0 0xA1.
    EXPECT_EQ("A\x1bK0!\x1bHB", encode("A\x88\x9f"
                                       "B",
                                       false, kUnix, false, "JIS"));
    EXPECT_EQ("A%1bK0!%1bHB", encode("A\x88\x9f"
                                     "B",
                                     true, kUnix, false, "JIS"));
    EXPECT_EQ("A\xB0\xA1", encode("A\x88\x9f", false, kUnix, false, "EUC"));
    EXPECT_EQ("%88%9f", encode("\x88\x9f", true, kUnix, false, "Auto"));  // a plain copy
    EXPECT_EQ("%88%9f", encode("\x88\x9f", true, kUnix, false, "ascii"));
    EXPECT_EQ("\x88\x9f", encode("\x88\x9f", false, kUnix, false, "jIS"));  // no such name: code 7
}

TEST_F(EncodeTextTest, ConversionNeedsAllThreeConditions) {
    EXPECT_EQ("A\x88\x9f", encode("A\x88\x9f", false, kUnix, false, "JIS"));  // this system is not Shift-JIS
    EXPECT_FALSE(conversionEnabled);
    pretendShiftJisSystem();
    conversionEnabled = false;
    EXPECT_EQ("A\x88\x9f", encode("A\x88\x9f", false, kUnix, false, "JIS"));
    pretendShiftJisSystem();
    EXPECT_EQ("A\x88\x9f", encode("A\x88\x9f", false, kUnix, false, nullptr));
}

TEST_F(EncodeTextTest, AConvertedTextThatNeedsNoMoreWorkIsTheResultItself) {
    pretendShiftJisSystem();
    host.probe().enable();
    std::string out = encode("A\x88\x9f", false, kUnix, false, "EUC");
    EXPECT_EQ("A\xB0\xA1", out);
    EXPECT_EQ(1, host.probe().calls("HostHeap.allocBlock"));
    // A converted text that still changes takes a second block; the first is freed.
    out = encode("A \x88\x9f", true, kUnix, false, "EUC");
    EXPECT_EQ("A+%b0%a1", out);
    EXPECT_EQ(3, host.probe().calls("HostHeap.allocBlock"));
    EXPECT_EQ(3, host.probe().calls("HostHeap.freeBlock"));
}

TEST_F(EncodeTextTest, ConversionBlockFailingHandsOutNothing) {
    pretendShiftJisSystem();
    host.probe().enable();
    host.probe().failOperation("HostHeap.allocBlock", 0);
    char* out = nullptr;
    EXPECT_EQ(kOutOfMemory, encodeText(heap(), "A\x88\x9f", Escaping::Url, kUnix, "JIS", &out));
    EXPECT_EQ(nullptr, out);
    host.probe().clearFaults();
    // The converted block is given back when the output block fails.
    host.probe().failOperation("HostHeap.allocBlock", 1);
    EXPECT_EQ(kOutOfMemory, encodeText(heap(), "A \x88\x9f", Escaping::Url, kUnix, "JIS", &out));
    EXPECT_EQ(nullptr, out);
}

}  // namespace
