// The Japanese conversion of vandrel.dll on a Shift-JIS system. This program
// runs under a Japanese locale, where Wine's ANSI code page is 932 and the
// default GUI font's character set is Shift-JIS: the module's system check
// asks GDI itself and finds a Shift-JIS system.
#include <string>

#include "dde_browser.h"
#include "loaded_module.h"
#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/url_resolver.h"

namespace vandrel::win32test {
namespace {

using host::Datum;

class ShiftJisSystem : public TransferTest {
protected:
    void SetUp() override {
        ASSERT_EQ(128, defaultGuiFontCharSet()) << "this program must run under a Japanese locale";
        TransferTest::SetUp();
    }
    // The module's urlEncode of a text with an optional character-set name.
    Datum encoded(const std::string& text, const char* charSet = nullptr) {
        host::CallResult r = charSet ? call("urlEncode", {text, charSet}) : call("urlEncode", {text});
        EXPECT_EQ(kOk, r.code);
        return r.result;
    }
};

// Sent text is converted before it is encoded, so naming the character set
// encodes what the converted bytes given directly encode.
TEST_F(ShiftJisSystem, ConvertsSentTextIntoTheNamedSet) {
    const std::string shiftJis =
        "A\x88\x9F"
        "B\xB1";
    struct Row {
        const char* charSet;
        std::string converted;
    };
    const Row rows[] = {
        {"EUC",
         "A\xB0\xA1"
         "B\x8E\xB1"},
        {"JIS",
         "A\x1BK0!\x1BH"
         "B\x1BK%\"\x1BH"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(encoded(row.converted), encoded(shiftJis, row.charSet)) << row.charSet;
        EXPECT_NE(encoded(shiftJis), encoded(shiftJis, row.charSet)) << row.charSet;
    }
}

// Received text in the named (or detected) set arrives as Shift-JIS.
TEST_F(ShiftJisSystem, ConvertsReceivedTextIntoShiftJis) {
    struct Row {
        const char* url;
        const char* charSet;
        std::string received;
        std::string expected;
    };
    const Row rows[] = {
        {"http://a.test/jis", "JIS", "\x1B$B0!\x1B(BA\n",
         "\x88\x9F"
         "A\r"},
        {"http://a.test/jis-k", "JIS", "\x1BK0!\x1BHA",
         "\x88\x9F"
         "A"},
        {"http://a.test/euc", "EUC", "A\xB0\xA1\x8E\xB1", "A\x88\x9F\xB1"},
        {"http://a.test/auto", "AUTO", "\xB0\xF1 ok", "\x88\xEF ok"},
        {"http://a.test/sjis", "AUTO", "\x82\xA0", "\x82\xA0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        backend.script(row.url, {.arrivals = {row.received}});
        std::string text;
        ASSERT_TRUE(fetchText({row.url, row.charSet}, &text));
        EXPECT_EQ(row.expected, text);
    }
}

// A page named by a local path whose folder 表示 is 0x95 0x5C 0x8E 0xA6: the
// 0x5C is the second byte of 表, escaped with it, never a separator.
TEST_F(ShiftJisSystem, APagePathKeepsItsShiftJisCharacters) {
    host::NetPreferencesService preferences(host);
    host::UrlResolverService resolver(host, "C:\\Movies\\intro.dir");
    DdeBrowser browser("fakebrowser");
    ASSERT_TRUE(browser.started());
    preferences.setBrowser("C:\\Programs\\FakeBrowser.EXE", 1);

    host::CallResult r = call("gotoNetPage", {"C:\\\x95\\\x8e\xa6\\a.htm"});
    browser.stop();
    EXPECT_EQ(kOk, r.code);
    ASSERT_FALSE(browser.requests().empty());
    EXPECT_EQ("file:///C|/%95%5c%8e%a6/a.htm,,0xFFFFFFFF,0x1,,,", browser.requests()[0].item);
}

}  // namespace
}  // namespace vandrel::win32test
