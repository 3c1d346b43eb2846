#include "corpus.h"

#include <dirent.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vandrel::bench {
namespace {

// Large enough that no text fits a core's own caches, small enough that the
// run stays short.
constexpr size_t kTextBytes = 8u << 20;
constexpr size_t kFormBytes = 10'000'000;

const char* const kDictionaries[] = {"/usr/share/skk/SKK-JISYO.L", "/usr/share/edict/edict"};
const char* const kManualFolder = "/usr/share/man/man1";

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

std::vector<std::string> manualPageLines() {
    std::vector<std::string> names;
    if (DIR* folder = opendir(kManualFolder)) {
        while (dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) names.push_back(name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines;
    size_t total = 0;
    for (const std::string& name : names) {
        if (total >= kTextBytes) break;
        const std::string command = "gzip -dc '" + std::string(kManualFolder) + "/" + name + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) continue;
        std::string text;
        char buffer[65536];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
        pclose(pipe);
        for (std::string& line : splitLines(text)) {
            if (!isPlainAscii(line)) continue;
            total += line.size() + 1;
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// Repeats the lines until they fill size bytes.
std::vector<std::string> filled(const std::vector<std::string>& lines, size_t size) {
    std::vector<std::string> out;
    size_t total = 0;
    while (!lines.empty() && total < size)
        for (const std::string& line : lines) {
            if (total >= size) break;
            total += line.size() + 1;
            out.push_back(line);
        }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

Corpora build() {
    Corpora c;
    std::vector<std::string> dictionaryLines;
    std::string dictionaries;
    for (const char* path : kDictionaries) {
        std::vector<std::string> lines = splitLines(readFile(path));
        if (lines.empty()) continue;
        dictionaries += std::string(dictionaries.empty() ? "" : " + ") + path;
        dictionaryLines.insert(dictionaryLines.end(), lines.begin(), lines.end());
    }
    c.japaneseLines = shiftJisLines(dictionaryLines, "EUC-JP");
    if (c.japaneseLines.empty()) {
        dictionaries = std::string(VANDREL_BENCH_CORPUS_DIR) + "/japanese.txt (repeated)";
        c.japaneseLines =
            filled(shiftJisLines(splitLines(readFile(VANDREL_BENCH_CORPUS_DIR "/japanese.txt")), "UTF-8"),
                   kTextBytes);
    }
    std::vector<std::string> english = manualPageLines();
    std::string manuals = kManualFolder;
    if (english.empty()) {
        manuals = std::string(VANDREL_BENCH_CORPUS_DIR) + "/english.txt (repeated)";
        english = filled(splitLines(readFile(VANDREL_BENCH_CORPUS_DIR "/english.txt")), kTextBytes);
    }
    c.origin = "Japanese: " + dictionaries + "; English: " + manuals;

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
    return c;
}

}  // namespace

bool iconvConvert(const char* to, const char* from, const std::string& in, std::string& out) {
    Converter converter(to, from);
    return converter.convert(in, out);
}

const Corpora& corpora() {
    static const Corpora built = build();
    return built;
}

}  // namespace vandrel::bench
