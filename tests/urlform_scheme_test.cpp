// Scheme classes and the ASCII-only prefix comparison behind them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "urlform/scheme.h"

using namespace vandrel;

namespace {

struct SchemeRow {
    const char* prefix;
    int32_t schemeClass;
};

const SchemeRow kRows[] = {
    {"javascript:", 1}, {"mailto:", 1}, {"telnet:", 1}, {"gopher:", 1},    {"http://", 2},
    {"https://", 2},    {"ftp://", 3},  {"file:/", 4},  {"msencdata:", 1},
};

// Every upper/lower mixture of the letters of text (all of them when the
// text has few letters, otherwise a spread of patterns).
std::vector<std::string> caseMixtures(const std::string& text) {
    std::vector<size_t> letters;
    for (size_t i = 0; i < text.size(); ++i)
        if (isalpha(static_cast<unsigned char>(text[i]))) letters.push_back(i);
    std::vector<std::string> out;
    const uint32_t patterns = 1u << letters.size();
    for (uint32_t mask = 0; mask < patterns; ++mask) {
        std::string mixed = text;
        for (size_t bit = 0; bit < letters.size(); ++bit)
            if (mask & (1u << bit)) mixed[letters[bit]] = static_cast<char>(toupper(mixed[letters[bit]]));
        out.push_back(mixed);
    }
    return out;
}

TEST(SchemeClass, EveryRowInEveryCaseMixture) {
    for (const SchemeRow& row : kRows) {
        for (const std::string& prefix : caseMixtures(row.prefix)) {
            EXPECT_EQ(row.schemeClass, schemeClass((prefix + "example.com/x").c_str())) << prefix;
            EXPECT_EQ(row.schemeClass, schemeClass(prefix.c_str())) << prefix;
        }
    }
}

TEST(SchemeClass, TextsOutsideTheTableAreClassZero) {
    const char* cases[] = {
        "",                   // nothing at all
        "page.htm",           // a bare file name
        "../up/page.htm",     // a relative URL
        "C:\\Movies\\a.htm",  // a local path
        "http:/x",            // one slash short
        "http:",              // the prefix cut short
        "https:/x",
        "ftp:/x",
        "file:",
        "news:comp.lang",  // a scheme the table does not have
        " http://x",       // the prefix must start the text
        "xhttp://x",
        "javascript",  // no colon
        "mailto",
        "HTTP:\\\\x",
    };
    for (const char* url : cases) EXPECT_EQ(0, schemeClass(url)) << '"' << url << '"';
}

TEST(SchemeClass, TheFirstMatchingRowDecides) {
    // "https://" also begins with the letters of "http" but not with "http://".
    EXPECT_EQ(2, schemeClass("HtTpS://x"));
    EXPECT_EQ(4, schemeClass("FILE:///C|/x"));
    EXPECT_EQ(4, schemeClass("file:/x"));
    EXPECT_EQ(1, schemeClass("MsEncData:abc"));
    EXPECT_EQ(1, schemeClass("MAILTO:a@b"));
    EXPECT_EQ(3, schemeClass("FTP://x"));
}

TEST(HasPrefixNoCase, ComparesAsciiCaseOnly) {
    struct Case {
        const char* text;
        const char* prefix;
        bool matches;
    };
    const Case cases[] = {
        {"HTTP://x", "http://", true},
        {"http://x", "HTTP://", true},
        {"http:/", "http://", false},  // shorter than the prefix
        {"", "a", false},
        {"anything", "", true},
        {"\xC9t\xE9", "\xE9t\xE9", false},  // 0xC9 and 0xE9 differ by case only in Latin-1
        {"\xE9t\xE9!", "\xE9T\xE9", true},
        {"[x", "{x", false},  // 0x5B and 0x7B differ by 0x20 but are no letters
        {"@x", "`x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, hasPrefixNoCase(c.text, c.prefix))
            << '"' << c.text << "\" / \"" << c.prefix << '"';
}

TEST(HasPrefixNoCase, EveryByteFoldsOnlyWithinAsciiLetters) {
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            char text[2] = {static_cast<char>(a), 0};
            char prefix[2] = {static_cast<char>(b), 0};
            bool bothLetters = isalpha(a) && isalpha(b) && a < 128 && b < 128;
            bool expected = a == b || (bothLetters && (a | 0x20) == (b | 0x20));
            ASSERT_EQ(expected, hasPrefixNoCase(text, prefix)) << a << " " << b;
        }
    }
}

TEST(EqualsNoCase, WholeTextsOnly) {
    EXPECT_TRUE(equalsNoCase("QvClickThroughUrl", "qvclickthroughurl"));
    EXPECT_FALSE(equalsNoCase("qvclickthroughurl2", "qvclickthroughurl"));
    EXPECT_FALSE(equalsNoCase("qvclickthrough", "qvclickthroughurl"));
    EXPECT_TRUE(equalsNoCase("", ""));
}

}  // namespace
