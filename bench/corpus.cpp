#include "corpus.h"

#include <iconv.h>

#include "machine.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace vandrel::bench {
namespace {

// Large enough that no text fits a core's own caches, small enough that the
// run stays short.
constexpr size_t kTextBytes = 8u << 20;
constexpr size_t kFormBytes = 10'000'000;
// The corpus is the repository's: the same seeds give the same bytes on
// every machine, whatever it has installed.
constexpr uint32_t kJapaneseSeed = 20260101;
constexpr uint32_t kEnglishSeed = 19937;

const char* const kDictionaries[] = {"/usr/share/skk/SKK-JISYO.L", "/usr/share/edict/edict"};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool convert(const std::string& in, std::string& out) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.assign(in.size() * 4 + 16, '\0');
        char* source = const_cast<char*>(in.data());
        size_t sourceLeft = in.size();
        char* target = out.data();
        size_t targetLeft = out.size();
        if (iconv(cd_, &source, &sourceLeft, &target, &targetLeft) == static_cast<size_t>(-1)) return false;
        if (iconv(cd_, nullptr, nullptr, &target, &targetLeft) == static_cast<size_t>(-1)) return false;
        out.resize(out.size() - targetLeft);
        return sourceLeft == 0;
    }

private:
    iconv_t cd_;
};

// A line is kept only when iconv converts it into every encoding a
// benchmark compares, so that no peer stops early on the whole text.
std::vector<std::string> shiftJisLines(const std::vector<std::string>& lines, const char* encoding) {
    Converter toShiftJis("SHIFT_JIS", encoding);
    Converter toEuc("EUC-JP", "SHIFT_JIS");
    Converter toJis("ISO-2022-JP", "SHIFT_JIS");
    std::vector<std::string> kept;
    size_t total = 0;
    std::string sjis, other;
    for (const std::string& line : lines) {
        if (total >= kTextBytes) break;
        if (!toShiftJis.convert(line, sjis) || !toEuc.convert(sjis, other) || !toJis.convert(sjis, other))
            continue;
        // A NUL would end the text early for the converters that read up to one.
        if (sjis.empty() || sjis.find('\0') != std::string::npos) continue;
        total += sjis.size() + 1;
        kept.push_back(sjis);
    }
    return kept;
}

bool isPlainAscii(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && byte != 0x1B && byte != 0;
    });
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

// The generator's own draws: std::mt19937 gives the same numbers on every
// standard library, its distributions do not, so they are not used.
class Draws {
public:
    explicit Draws(uint32_t seed) : engine_(seed) {}
    size_t below(size_t bound) { return engine_() % bound; }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::mt19937 engine_;
};

// A character of JIS X 0208 by row and cell, in Shift-JIS.
std::string shiftJisOf(int row, int cell) {
    const int first = row + 0x20;
    const int second = cell + 0x20;
    const int lead = ((first + 1) >> 1) + (first <= 0x5E ? 0x70 : 0xB0);
    const int trail = second + ((first & 1) != 0 ? (second >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

// A character the sample text may hold in its place: a kanji of the first
// level, a katakana or a hiragana, so that the generated lines do not
// repeat the sample's few hundred characters.
std::string substitute(Draws& draws) {
    const size_t kind = draws.below(10);
    if (kind < 6) {
        const int row = 16 + static_cast<int>(draws.below(32));
        return shiftJisOf(row, 1 + static_cast<int>(draws.below(row == 47 ? 51 : 94)));
    }
    if (kind < 8) return shiftJisOf(5, 1 + static_cast<int>(draws.below(86)));
    return shiftJisOf(4, 1 + static_cast<int>(draws.below(83)));
}

// The sample's clauses, cut after each ideographic comma and full stop.
std::vector<std::string> clauses(const std::vector<std::string>& sample) {
    const std::string comma = shiftJisOf(1, 2);
    const std::string stop = shiftJisOf(1, 3);
    std::vector<std::string> out;
    for (const std::string& line : sample) {
        size_t start = 0;
        for (size_t at = 0; at + 1 < line.size();) {
            const bool lead = (static_cast<unsigned char>(line[at]) >= 0x81 &&
                               static_cast<unsigned char>(line[at]) <= 0x9F) ||
                              static_cast<unsigned char>(line[at]) >= 0xE0;
            const size_t width = lead ? 2 : 1;
            const std::string character = line.substr(at, width);
            at += width;
            if (character == comma || character == stop) {
                out.push_back(line.substr(start, at - start));
                start = at;
            }
        }
        if (start < line.size()) out.push_back(line.substr(start));
    }
    return out;
}

// Lines of one to three clauses of the sample, one character in eight
// replaced by a drawn one, with now and then a word of ASCII, until the
// text has size bytes.
std::vector<std::string> generatedJapanese(const std::vector<std::string>& sample, size_t size,
                                           uint32_t seed) {
    const std::vector<std::string> parts = clauses(sample);
    static const char* const kAsciiWords[] = {"CD-ROM", "2026", "Web", "OK", "URL", "No.5", "PC", "100%"};
    Draws draws(seed);
    std::vector<std::string> lines;
    size_t total = 0;
    while (!parts.empty() && total < size) {
        std::string line;
        const size_t count = 1 + draws.below(3);
        for (size_t i = 0; i < count; ++i) {
            const std::string& part = parts[draws.below(parts.size())];
            for (size_t at = 0; at < part.size();) {
                const auto byte = static_cast<unsigned char>(part[at]);
                const size_t width = (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0 ? 2 : 1;
                if (width == 2 && draws.chance(12)) line += substitute(draws);
                else line.append(part, at, width);
                at += width;
            }
            if (draws.chance(8))
                line += std::string(" ") + kAsciiWords[draws.below(std::size(kAsciiWords))] + " ";
        }
        total += line.size() + 1;
        lines.push_back(std::move(line));
    }
    return lines;
}

// English lines of the sample's words in drawn order, 30 to 78 bytes each.
std::vector<std::string> generatedEnglish(const std::vector<std::string>& sample, size_t size,
                                          uint32_t seed) {
    std::vector<std::string> words;
    for (const std::string& line : sample) {
        std::istringstream in(line);
        std::string word;
        while (in >> word) words.push_back(word);
    }
    Draws draws(seed);
    std::vector<std::string> lines;
    size_t total = 0;
    while (!words.empty() && total < size) {
        const size_t width = 30 + draws.below(49);
        std::string line = words[draws.below(words.size())];
        while (line.size() < width) line += ' ' + words[draws.below(words.size())];
        if (!isPlainAscii(line)) continue;
        total += line.size() + 1;
        lines.push_back(std::move(line));
    }
    return lines;
}

// The text repeated until it has at least size bytes.
std::string repeatedTo(const std::string& text, size_t size) {
    std::string out;
    if (text.empty()) return out;
    out.reserve(size + text.size());
    while (out.size() < size) out += text;
    return out;
}

Corpora build() {
    Corpora c;
    const std::string folder = VANDREL_BENCH_CORPUS_DIR;
    c.japaneseLines = shiftJisLines(
        generatedJapanese(shiftJisLines(splitLines(readFile(folder + "/japanese.txt")), "UTF-8"), kTextBytes,
                          kJapaneseSeed),
        "SHIFT_JIS");
    const std::vector<std::string> english =
        generatedEnglish(splitLines(readFile(folder + "/english.txt")), kTextBytes, kEnglishSeed);
    c.origin = "generated from " + folder + "/{japanese,english}.txt with seeds " +
               std::to_string(kJapaneseSeed) + ", " + std::to_string(kEnglishSeed);

    c.shiftJis = joined(c.japaneseLines);
    iconvConvert("EUC-JP", "SHIFT_JIS", c.shiftJis, c.euc);
    iconvConvert("ISO-2022-JP", "SHIFT_JIS", c.shiftJis, c.iso2022);
    c.ascii = joined(english);

    std::vector<std::string> mix;
    size_t japanese = 0;
    for (size_t i = 0; i < english.size(); ++i) {
        if (i % 16 == 15 && !c.japaneseLines.empty())
            mix.push_back(c.japaneseLines[japanese++ % c.japaneseLines.size()]);
        else mix.push_back(english[i]);
    }
    c.asciiMix = joined(mix);
    while (c.form.size() < kFormBytes) c.form += c.asciiMix;
    c.form.resize(kFormBytes);

    for (const char* path : kDictionaries) {
        std::vector<std::string> lines = splitLines(readFile(path));
        if (lines.empty()) continue;
        c.dictionaryOrigin += std::string(c.dictionaryOrigin.empty() ? "" : " + ") + path;
        std::vector<std::string> kept = shiftJisLines(lines, "EUC-JP");
        c.dictionaryShiftJis += joined(kept);
    }
    return c;
}

}  // namespace

const std::string& beyondCache(const std::string& text, const std::string& name) {
    static std::map<std::string, std::string> made;
    std::string& out = made[name];
    // At least 256 MB: the ratio to memcpy still moves between 64 and 256 MB.
    constexpr size_t kMainMemoryBytes = size_t{256} << 20;
    if (out.empty()) out = repeatedTo(text, std::max(kMainMemoryBytes, 4 * lastLevelCacheBytes()));
    return out;
}

bool iconvConvert(const char* to, const char* from, const std::string& in, std::string& out) {
    Converter converter(to, from);
    return converter.convert(in, out);
}

const Corpora& corpora() {
    static const Corpora built = build();
    return built;
}

}  // namespace vandrel::bench
