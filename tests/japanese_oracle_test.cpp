// The converters beside independent ones: glibc's iconv for every two-byte
// code of JIS X 0208 and for the single bytes, and nkf for the widening of
// half-width katakana.
//
// Where iconv and this module part ways (all of it expected):
// - iconv maps only the 6879 assigned characters of JIS X 0208; the pair
//   arithmetic here maps every row and cell. The 1957 unassigned ones are
//   skipped: the gaps of rows 2 to 8, all of rows 9 to 15 and 85 to 94, and
//   the ends of rows 47 and 84 (NEC's row 13 and the user-defined rows among
//   them).
// - Shift-JIS 0x5C and 0x7E: iconv's SHIFT_JIS reads them as YEN SIGN and
//   OVERLINE, so its ISO-2022-JP puts them in JIS-Roman (ESC ( J); this
//   module passes them through as the ASCII bytes. EUC-JP agrees with us.
// - Half-width katakana: ISO-2022-JP has none, so iconv refuses them; this
//   module writes their full-width forms, which nkf checks instead.
// - ISO-2022-JP switches with ESC $ B and ESC ( B, this module with ESC K
//   and ESC H; the texts are compared as the characters they stand for.
// Only where glibc's iconv and a shell are at hand.
#if __has_include(<iconv.h>) && !defined(_WIN32)
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "japanese/blocks.h"
#include "japanese/codecs.h"
#include "japanese/convert.h"
#include "support/byte_text.h"

namespace vandrel {
namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole text converted, with the shift back at the end; false when
    // iconv does not map some of it.
    bool convert(const std::string& in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string input = in;
        char buffer[64];
        char* from = input.data();
        size_t fromLeft = input.size();
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        if (iconv(cd_, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1)) return false;
        if (iconv(cd_, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1)) return false;
        out.assign(buffer, static_cast<size_t>(to - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

// JIS text as the characters it stands for: "a:41" for ASCII, "r:5C" for
// JIS-Roman, "w:3021" for a two-byte character; the switches themselves drop
// out, so ESC K and ESC $ B read alike.
std::vector<std::string> jisMeaning(const std::string& jis) {
    std::vector<std::string> characters;
    char mode = 'a';
    char cell[16];
    for (size_t i = 0; i < jis.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(jis[i]);
        if (c == 0x1B) {
            const std::string rest = jis.substr(i + 1, 2);
            if (rest == "$B" || rest == "$@") mode = 'w', i += 2;
            else if (rest == "(B") mode = 'a', i += 2;
            else if (rest == "(J") mode = 'r', i += 2;
            else if (rest[0] == 'K') mode = 'w', i += 1;
            else if (rest[0] == 'H') mode = 'a', i += 1;
            else characters.push_back("unknown escape");
            continue;
        }
        if (mode == 'w' && i + 1 < jis.size()) {
            std::snprintf(cell, sizeof cell, "w:%02X%02X", c, static_cast<unsigned char>(jis[i + 1]));
            ++i;
        } else {
            std::snprintf(cell, sizeof cell, "%c:%02X", mode, c);
        }
        characters.push_back(cell);
    }
    return characters;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += part + " ";
    return out;
}

// The block loops the converters take on this machine.
const blocks::BlockLoops* fastestLoops() {
    static blocks::BlockLoops loops;
    return blocks::blockLoopsOf(fastestConverterForm(), loops) ? &loops : nullptr;
}

std::string toEuc(const std::string& sjis) {
    std::string out(sjis.size() * 2 + 8, '\0');
    out.resize(static_cast<size_t>(shiftJisToEuc(fastestLoops(), sjis.data(), out.data(),
                                                 static_cast<int32_t>(sjis.size()),
                                                 static_cast<int32_t>(out.size()))));
    return out;
}

std::string toJis(const std::string& sjis) {
    std::string out(sjis.size() * 4 + 8, '\0');
    out.resize(static_cast<size_t>(shiftJisToJis(fastestLoops(), sjis.data(), out.data(),
                                                 static_cast<int32_t>(sjis.size()),
                                                 static_cast<int32_t>(out.size()))));
    return out;
}

std::string eucToSjis(const std::string& euc) {
    std::string out(euc.size(), '\0');
    out.resize(static_cast<size_t>(
        eucToShiftJis(fastestLoops(), euc.data(), out.data(), static_cast<int32_t>(euc.size()))));
    return out;
}

std::string jisToSjis(const std::string& jis) {
    std::string out(jis.size(), '\0');
    out.resize(static_cast<size_t>(jisToShiftJis(jis.data(), out.data(), static_cast<int32_t>(jis.size()))));
    return out;
}

// Every Shift-JIS pair whose lead byte this module converts: 47 lead bytes
// with 188 trail bytes each, one for each row and cell of JIS X 0208.
std::vector<std::string> everyShiftJisPair() {
    std::vector<std::string> pairs;
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        if (lead == 0xA0) lead = 0xE0;
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F) pairs.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
    return pairs;
}

TEST(IconvOracle, EveryShiftJisPairAgreesThroughEucAndJis) {
    Iconv sjisToEuc("EUC-JP", "SHIFT_JIS"), eucToSjisOracle("SHIFT_JIS", "EUC-JP"),
        sjisToIso("ISO-2022-JP", "SHIFT_JIS");
    ASSERT_TRUE(sjisToEuc.ok() && eucToSjisOracle.ok() && sjisToIso.ok()) << "glibc iconv lacks a converter";

    const std::vector<std::string> pairs = everyShiftJisPair();
    ASSERT_EQ(94u * 94u, pairs.size());
    int compared = 0;
    std::vector<std::string> differences;
    auto differ = [&](const std::string& sjis, const std::string& what) {
        differences.push_back(hex(sjis) + what);
    };
    for (const std::string& sjis : pairs) {
        std::string oracleEuc, oracleSjis, oracleIso;
        if (!sjisToEuc.convert(sjis, oracleEuc)) continue;  // not a character iconv knows
        ++compared;

        const std::string euc = toEuc(sjis);
        if (euc != oracleEuc) differ(sjis, "to EUC: ours " + hex(euc) + "iconv " + hex(oracleEuc));
        if (eucToSjis(euc) != sjis) differ(sjis, "EUC back: " + hex(eucToSjis(euc)));
        if (!eucToSjisOracle.convert(euc, oracleSjis) || oracleSjis != sjis)
            differ(sjis, "iconv reads our EUC as " + hex(oracleSjis));

        const std::string jis = toJis(sjis);
        if (!sjisToIso.convert(sjis, oracleIso)) {
            differ(sjis, "iconv has no ISO-2022-JP for it");
            continue;
        }
        if (jisMeaning(jis) != jisMeaning(oracleIso))
            differ(sjis,
                   "to JIS: ours " + joined(jisMeaning(jis)) + "iconv " + joined(jisMeaning(oracleIso)));
        if (jisToSjis(jis) != sjis) differ(sjis, "our JIS back: " + hex(jisToSjis(jis)));
        if (jisToSjis(oracleIso) != sjis) differ(sjis, "iconv's JIS back: " + hex(jisToSjis(oracleIso)));
    }
    // JIS X 0208 assigns 6879 characters; iconv must have seen nearly all.
    EXPECT_GE(compared, 6800);
    for (size_t i = 0; i < differences.size() && i < 40; ++i) ADD_FAILURE() << differences[i];
    EXPECT_EQ(0u, differences.size());
}

TEST(IconvOracle, SingleBytesAgree) {
    Iconv sjisToEuc("EUC-JP", "SHIFT_JIS"), sjisToIso("ISO-2022-JP", "SHIFT_JIS");
    ASSERT_TRUE(sjisToEuc.ok() && sjisToIso.ok());
    int compared = 0;
    for (int c = 0x01; c <= 0xFF; ++c) {
        if (c == 0x1B) continue;  // an escape means something to JIS
        const std::string sjis(1, static_cast<char>(c));
        std::string oracleEuc, oracleIso;
        if (!sjisToEuc.convert(sjis, oracleEuc)) continue;
        ++compared;
        EXPECT_EQ(hex(oracleEuc), hex(toEuc(sjis))) << hex(sjis);
        EXPECT_EQ(hex(sjis), hex(eucToSjis(oracleEuc))) << hex(sjis);
        if (c >= 0x80 || !sjisToIso.convert(sjis, oracleIso)) continue;
        std::vector<std::string> expected = jisMeaning(oracleIso);
        if (c == 0x5C || c == 0x7E) expected = {c == 0x5C ? "a:5C" : "a:7E"};  // read as ASCII here
        EXPECT_EQ(joined(expected), joined(jisMeaning(toJis(sjis)))) << hex(sjis);
        EXPECT_EQ(hex(sjis), hex(jisToSjis(oracleIso))) << hex(sjis);
    }
    EXPECT_EQ(0x7F - 1 + 63, compared);  // ASCII without ESC, and the 63 katakana
}

// nkf widens half-width katakana when it writes JIS and folds in the voicing
// marks, as this module does. Every katakana alone, with a voiced mark and
// with a semi-voiced mark, one per line, through nkf at once.
TEST(NkfOracle, KatakanaWidenAsNkfWidensThem) {
    std::vector<std::string> lines;
    for (int c = 0xA1; c <= 0xDF; ++c)
        for (int mark : {0, 0xDE, 0xDF}) {
            std::string line(1, static_cast<char>(c));
            if (mark != 0) line.push_back(static_cast<char>(mark));
            lines.push_back(line);
        }
    char path[] = "/tmp/vandrel-nkf-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream input(path, std::ios::binary);
        for (const std::string& line : lines) input << line << '\n';
    }
    const std::string command = std::string("nkf -S -j ") + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    const int status = pclose(pipe);
    std::remove(path);
    if (output.empty() || status != 0) GTEST_SKIP() << "nkf is not installed";

    std::istringstream nkfLines(output);
    std::string nkfLine;
    for (const std::string& line : lines) {
        ASSERT_TRUE(std::getline(nkfLines, nkfLine)) << "nkf gave fewer lines";
        EXPECT_EQ(joined(jisMeaning(nkfLine)), joined(jisMeaning(toJis(line)))) << hex(line);
    }
}

}  // namespace
}  // namespace vandrel
#endif
