// The converters' block-at-a-time paths give exactly what the plain
// byte-by-byte rules give: a reference kept here, written the plain way,
// against convertIncoming and convertOutgoing in every form the processor
// has, on the benchmark's fixed
// corpus, the Japanese dictionaries when they are installed, the fuzzer's
// inputs and random texts built to hit block edges.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "japanese/blocks.h"
#include "japanese/codecs.h"
#include "japanese/convert.h"
#include "support/byte_text.h"
#include "support/files.h"

namespace vandrel {
namespace {

using C = CharSetCode;

// ---- the reference: one byte or pair at a time, nothing skipped ahead ----

int at(const std::string& s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; }
void put(std::string& out, int byte) { out.push_back(static_cast<char>(byte)); }

std::string plainShiftJisToEuc(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const int c = at(in, i++);
        if (isShiftJisLead(c)) {
            const int c2 = at(in, i++);
            if (isShiftJisTrail(c2)) {
                const BytePair jis = shiftJisPairToJis(c, c2);
                put(out, jis.first + 0x80);
                put(out, jis.second + 0x80);
            } else {
                put(out, c);
                if (c2 >= 0) put(out, c2);
            }
        } else if (isHalfWidthKatakana(c)) {
            put(out, 0x8E);
            put(out, c);
        } else {
            put(out, c);
        }
    }
    return out;
}

std::string plainEucToShiftJis(const std::string& in) {
    auto isEuc = [](int c) { return c >= 0xA1 && c <= 0xFE; };
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const int c = at(in, i++);
        if (isEuc(c) || c == 0x8E) {
            const int c2 = at(in, i++);
            if (isEuc(c) && isEuc(c2)) {
                const BytePair pair = jisPairToShiftJis(c - 0x80, c2 - 0x80);
                put(out, pair.first);
                put(out, pair.second);
            } else if (c == 0x8E && isHalfWidthKatakana(c2)) {
                put(out, c2);
            } else {
                put(out, c);
                if (c2 >= 0) put(out, c2);
            }
        } else {
            put(out, c);
        }
    }
    return out;
}

std::string plainShiftJisToJis(const std::string& in) {
    std::string out;
    bool twoByte = false;
    ByteReader reader{in.data(), 0, static_cast<int32_t>(in.size())};
    while (!reader.atEnd()) {
        const int c = reader.next();
        BytePair pair;
        if (isShiftJisLead(c)) {
            const int c2 = reader.next();
            if (!isShiftJisTrail(c2)) {
                put(out, c);
                if (c2 >= 0) put(out, c2);
                continue;
            }
            pair = {static_cast<uint8_t>(c), static_cast<uint8_t>(c2)};
        } else if (isHalfWidthKatakana(c)) {
            pair = widenKatakana(reader, c);
        } else {
            if (twoByte) out += "\x1bH";
            twoByte = false;
            put(out, c);
            continue;
        }
        if (!twoByte) out += "\x1bK";
        twoByte = true;
        const BytePair jis = shiftJisPairToJis(pair.first, pair.second);
        put(out, jis.first);
        put(out, jis.second);
    }
    if (twoByte) out += "\x1bH";
    return out;
}

std::string plainJisToShiftJis(const std::string& in) {
    std::string out;
    bool twoByte = false;
    for (size_t i = 0; i < in.size();) {
        const int c = at(in, i++);
        if (c == 0x1B) {
            const int e = at(in, i++);
            if (e == '$' || e == '(') ++i;
            twoByte = e == 'K' || e == '$';
        } else if (!twoByte) {
            put(out, c);
        } else if (c == '\r' || c == '\n') {
            twoByte = false;
            put(out, c);
        } else {
            const int j2 = at(in, i++);
            if (j2 < 0) {
                put(out, c);
                break;
            }
            const BytePair pair = jisPairToShiftJis(c, j2);
            put(out, pair.first);
            put(out, pair.second);
        }
    }
    return out;
}

// ---- the module, as its callers use it, in each form ----

constexpr ConverterForm kForms[] = {ConverterForm::Bytes, ConverterForm::Vectors, ConverterForm::WideVectors,
                                    ConverterForm::WidestVectors};

const char* formName(ConverterForm form) {
    switch (form) {
        case ConverterForm::Bytes:
            return "bytes";
        case ConverterForm::Vectors:
            return "16-byte";
        case ConverterForm::WideVectors:
            return "32-byte";
        case ConverterForm::WidestVectors:
            return "64-byte";
    }
    return "?";
}

// The forms this processor has, the plain one first.
std::vector<ConverterForm> availableForms() {
    std::vector<ConverterForm> forms;
    for (ConverterForm form : kForms)
        if (converterFormAvailable(form)) forms.push_back(form);
    return forms;
}

constexpr char kGuard = '\x5A';
constexpr size_t kGuardBytes = 80;

// The text and its terminator in a heap block of exactly their size, so
// that AddressSanitizer reports any read past them, as a text that ends at
// a page's edge would fault.
std::unique_ptr<char[]> exactSource(const std::string& text) {
    auto source = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(source.get(), text.c_str(), text.size() + 1);
    return source;
}

// Incoming conversion into a destination of exactly length bytes, with a
// guard after it that must stay untouched.
std::string incoming(ConverterForm form, const std::string& text, C code, bool* guardKept) {
    const int32_t length = static_cast<int32_t>(text.size() + 1);
    std::string destination(text.size() + 1 + kGuardBytes, kGuard);
    int32_t outLength = 0;
    convertIncomingAs(form, exactSource(text).get(), destination.data(), length, outLength, code);
    *guardKept = destination.find_first_not_of(kGuard, static_cast<size_t>(length)) == std::string::npos;
    return destination.substr(0, static_cast<size_t>(outLength));
}

// Outgoing conversion into a destination of size bytes; the sizing pass's
// answer in *sized.
std::string outgoing(ConverterForm form, const std::string& text, C code, int32_t size, bool* guardKept) {
    std::string destination(static_cast<size_t>(size) + kGuardBytes, kGuard);
    int32_t outLength = 0;
    convertOutgoingAs(form, exactSource(text).get(), destination.data(),
                      static_cast<int32_t>(text.size() + 1), size, outLength, code);
    *guardKept = destination.find_first_not_of(kGuard, static_cast<size_t>(size)) == std::string::npos;
    return destination.substr(0, static_cast<size_t>(size));
}

int32_t sized(ConverterForm form, const std::string& text, C code) {
    int32_t size = 0;
    convertOutgoingAs(form, exactSource(text).get(), nullptr, static_cast<int32_t>(text.size() + 1), 0, size,
                      code);
    return size;
}

std::string upToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

// Every check on one text in one form, each failure naming the text.
void checkTextAs(ConverterForm form, const std::string& text, const std::string& name) {
    bool guardKept = false;
    EXPECT_EQ(plainEucToShiftJis(text), incoming(form, text, C::Euc, &guardKept)) << name << ": EUC in";
    EXPECT_TRUE(guardKept) << name << ": EUC in";
    EXPECT_EQ(plainJisToShiftJis(text), incoming(form, text, C::JisB, &guardKept)) << name << ": JIS in";
    EXPECT_TRUE(guardKept) << name << ": JIS in";

    struct Out {
        C code;
        std::string expected;
    } outs[] = {{C::Euc, plainShiftJisToEuc(text)}, {C::JisK, plainShiftJisToJis(text)}};
    for (const Out& o : outs) {
        const std::string which = name + (o.code == C::Euc ? ": EUC out" : ": JIS out");
        const int32_t size = sized(form, text, o.code);
        ASSERT_EQ(static_cast<int32_t>(o.expected.size() + 1), size) << which;
        EXPECT_EQ(o.expected + '\0', outgoing(form, text, o.code, size, &guardKept)) << which;
        EXPECT_TRUE(guardKept) << which;
        // A destination with room to spare, as a host may give, takes whole
        // blocks right up to the end of the text.
        const int32_t roomy = size + 8 * blocks::kBlock;
        EXPECT_EQ(o.expected + '\0',
                  outgoing(form, text, o.code, roomy, &guardKept).substr(0, o.expected.size() + 1))
            << which << ", with room to spare";
        EXPECT_TRUE(guardKept) << which << ", with room to spare";
        // Destinations cut short keep what fits and end in a zero.
        for (int32_t cut : {size - 1, size / 2, 200, 129, 65, 64, 63, 1}) {
            if (cut <= 0 || cut >= size) continue;
            const std::string expected = o.expected.substr(0, static_cast<size_t>(cut - 1)) + '\0';
            EXPECT_EQ(expected, outgoing(form, text, o.code, cut, &guardKept)) << which << ", cut to " << cut;
            EXPECT_TRUE(guardKept) << which << ", cut to " << cut;
        }
    }
}

// The checks in every form the processor has.
void checkText(const std::string& raw, const std::string& name) {
    const std::string text = upToZero(raw);  // the converters read up to the terminator
    for (ConverterForm form : availableForms()) {
        checkTextAs(form, text, std::string(formName(form)) + ", " + name);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(ConverterForms, FixedCorpusInEveryEncoding) {
    const std::string folder = VANDREL_SOURCE_DIR "/bench/corpus/";
    for (const char* name : {"japanese.txt", "english.txt"}) {
        const std::string text = fileBytes(folder + name);
        ASSERT_FALSE(text.empty()) << name;
        checkText(text, name);
        // The UTF-8 of the fixed corpus is neither encoding; its Shift-JIS
        // and EUC forms come from the plain converters.
        const std::string sjis = plainEucToShiftJis(text);
        checkText(sjis, std::string(name) + " read as EUC");
        checkText(plainShiftJisToEuc(sjis), std::string(name) + " through EUC");
        checkText(plainShiftJisToJis(sjis), std::string(name) + " through JIS");
    }
}

// Two megabytes of each dictionary that is installed, in its own EUC-JP and
// in the Shift-JIS the plain converter makes of it.
TEST(ConverterForms, InstalledDictionaries) {
    int found = 0;
    for (const char* path : {"/usr/share/skk/SKK-JISYO.L", "/usr/share/edict/edict"}) {
        std::string text = fileBytes(path);
        if (text.empty()) continue;
        ++found;
        text.resize(std::min<size_t>(text.size(), 2u << 20));
        checkText(text, path);
        const std::string sjis = plainEucToShiftJis(text);
        checkText(sjis, std::string(path) + " in Shift-JIS");
        checkText(plainShiftJisToJis(sjis), std::string(path) + " in JIS");
    }
    if (found == 0) GTEST_SKIP() << "neither skkdic nor edict is installed";
}

TEST(ConverterForms, FuzzerInputs) {
    const std::string folder = VANDREL_SOURCE_DIR "/fuzz/corpus/japanese";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) GTEST_SKIP() << "no fuzz corpus at " << folder;
    int files = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        checkText(fileBytes(folder + "/" + entry->d_name), entry->d_name);
        ++files;
    }
    closedir(dir);
    EXPECT_GT(files, 0);
}

// Texts of the bytes where the rules change, in runs long enough to fill
// blocks and short enough to break them anywhere, at every length around
// the block edges.
TEST(ConverterForms, RandomTextsAtBlockEdges) {
    const std::vector<std::vector<int>> classes = {
        {'a', ' ', '/', '0', 'Z'},                         // ASCII
        {0x81, 0x88, 0x9F, 0xE0, 0xEF},                    // Shift-JIS leads
        {0x40, 0x7E, 0x7F, 0x80, 0x9E, 0x9F, 0xFC, 0xFD},  // trails and just past them
        {0xA1, 0xB3, 0xB6, 0xCA, 0xDE, 0xDF},              // half-width katakana and the marks
        {0xA1, 0xB0, 0xDF, 0xE0, 0xFE},                    // EUC bytes
        {0x8E, 0x8F, 0xA0, 0xF0, 0xFF},                    // single shifts and strays
        {0x1B, '$', 'B', '(', 'K', 'H'},                   // escapes
        {'\r', '\n', 0x00},                                // line ends, and a zero that ends the text
    };
    std::mt19937 random(12);
    for (int round = 0; round < 3000; ++round) {
        const size_t length = round < 400 ? static_cast<size_t>(round) : 60 + random() % 400;
        // Mostly one or two classes per text, so that blocks of one kind occur.
        const size_t a = random() % classes.size(), b = random() % classes.size();
        std::string text;
        while (text.size() < length) {
            const std::vector<int>& from = classes[(random() % 4 == 0) ? b : a];
            const size_t run = 1 + random() % 40;
            for (size_t i = 0; i < run && text.size() < length; ++i) put(text, from[random() % from.size()]);
        }
        checkText(text, "random text " + std::to_string(round));
        if (HasFailure()) return;
    }
}

// One pair, or one half-width katakana, in ASCII at every position around
// the block edges and the edge of the first chunk of blocks (4096 bytes): a
// pair whose second byte starts the next block (and is an ASCII byte, as
// 0x40 to 0x7E are), a katakana that stops the blocks, and texts that end
// anywhere near an edge.
TEST(ConverterForms, OneCharacterAtEveryPosition) {
    const std::string inserts[] = {
        "\x88\x40",     "\x88\x7E", "\x88\x9F", "\xEF\xFC", "\x81\x20", "\x9F\x80",  // pairs, broken pairs
        "\xB6",         "\xB6\xDE", "\x82\xB6",  // katakana alone, after a lead
        "\x81\x81\x81",                          // leads in a row
    };
    std::vector<size_t> positions;
    for (size_t at = 0; at <= 200; ++at) positions.push_back(at);
    for (size_t at = 4096 - 70; at <= 4096 + 70; ++at) positions.push_back(at);
    for (const std::string& insert : inserts) {
        for (size_t at : positions) {
            const size_t edge = at < 4000 ? 0 : 4096;
            for (size_t length : {at + insert.size(), edge + 130, edge + 260}) {
                if (length < at + insert.size()) continue;
                std::string text(length, 'a');
                text.replace(at, insert.size(), insert);
                checkText(text, "insert " + hex(insert) + " at " + std::to_string(at) + " of " +
                                    std::to_string(length));
                if (HasFailure()) return;
            }
        }
    }
}

// A run of one kind of character, of a length near one of the steps the
// forms take (16, 32 and 64 bytes), then a run of another kind up to every
// length of text around the ends of the first blocks, then a short tail:
// a form that reads a step whole where the text ends within it reads past
// the text.
struct RunKind {
    const char* name;
    std::string unit;  // repeated, and cut at the run's length
};
const RunKind kRuns[] = {{"pairs", "\x88\x9F"},
                         {"singles", "a"},
                         {"katakana", "\xB6"},
                         {"pairs and singles",
                          "\x88\x9F"
                          "ab"}};

std::string run(const RunKind& kind, size_t length) {
    std::string text;
    while (text.size() < length) text += kind.unit;
    text.resize(length);
    return text;
}

// Two runs and a tail, first of firstLength bytes and the whole of length.
void checkRuns(const RunKind& first, size_t firstLength, const RunKind& second, size_t length, size_t tail) {
    const size_t secondLength = length > firstLength + tail ? length - firstLength - tail : 0;
    const std::string text = run(first, firstLength) + run(second, secondLength) + std::string(tail, 'z');
    checkText(text, std::string(first.name) + " " + std::to_string(firstLength) + ", then " + second.name +
                        " up to " + std::to_string(text.size()));
}

TEST(ConverterForms, RunsNearEveryStepThenAShortTail) {
    std::vector<size_t> firstLengths = {1, 2, 3};
    for (size_t step : {16, 32, 48, 64})
        for (size_t length = step - 1; length <= step + 1; ++length) firstLengths.push_back(length);
    for (const RunKind& first : kRuns)
        for (const RunKind& second : kRuns)
            for (size_t firstLength : firstLengths)
                for (size_t length = 60; length <= 140; ++length)
                    for (size_t tail : {size_t{0}, size_t{1}}) {
                        checkRuns(first, firstLength, second, length, tail);
                        if (HasFailure()) return;
                    }
}

// The same around the end of the sizing pass's first chunk of 64 blocks.
TEST(ConverterForms, RunsNearTheChunkEndThenAShortTail) {
    constexpr size_t kChunk = 64 * 64;
    for (const RunKind& first : kRuns)
        for (const RunKind& second : kRuns)
            for (size_t firstLength : {kChunk - 65, kChunk - 63, kChunk - 1, kChunk, kChunk + 1})
                for (size_t length : {kChunk - 1, kChunk, kChunk + 1, kChunk + 65, kChunk + 70, kChunk + 78})
                    for (size_t tail : {size_t{0}, size_t{1}}) {
                        checkRuns(first, firstLength, second, length, tail);
                        if (HasFailure()) return;
                    }
}

// A pair started on a block's last byte, an ASCII block after it, and a
// byte that a carried pair would change at the start of the block after
// that: the carry must not jump the ASCII block. At the first block edges
// and at the edge of the first chunk of blocks.
std::vector<std::string> carriesPastAsciiBlocks() {
    std::vector<std::string> texts;
    for (size_t lead : {size_t{63}, size_t{127}, size_t{4095}})
        for (const char* after : {"\xB6", "\x88\x40", "\x81\x81", "\xB6\xDE"}) {
            std::string text(lead + 300, 'a');
            text[lead] = '\x88';
            text.replace(lead + 65, std::strlen(after), after);
            texts.push_back(text);
        }
    return texts;
}

TEST(ConverterForms, PairCarryStopsAtAnAsciiBlock) {
    for (const std::string& text : carriesPastAsciiBlocks()) checkText(text, hex(text.substr(60, 10)));
}

// Japanese with no ASCII block for whole chunks of blocks, which the
// sizing pass measures without first looking for ASCII, and then what
// sends it back to looking: an ASCII block, then a byte whose meaning
// hangs on the carry. The pairs' second byte is half-width katakana, so a
// pair read from the wrong byte miscounts; the odd texts put the pairs
// across every block and chunk edge.
std::vector<std::string> denseJapaneseThenBreaks() {
    const std::string pair = "\x88\xB6";
    std::vector<std::string> texts;
    for (const char* start : {"", "a"})
        for (const char* brk : {"\xB6", "\x88\x40", "\x88", "\xB6\xDE", "\x81\x81"})
            for (size_t ascii : {size_t{0}, size_t{70}, size_t{200}}) {
                std::string text = start;
                while (text.size() < 3 * 4096) text += pair;
                text += std::string(ascii, 'a') + brk;
                while (text.size() < 5 * 4096) text += pair;
                texts.push_back(text);
            }
    return texts;
}

TEST(ConverterForms, DenseJapaneseThenItsBreaks) {
    for (const std::string& text : denseJapaneseThenBreaks())
        checkText(text, hex(text.substr(0, 2)) + " ... " + hex(text.substr(3 * 4096 - 2, 8)));
}

// Every x86 build, the 32-bit ones too, has the blocks where the processor
// has SSE2, the 32-byte ones where it has AVX2 and the 64-byte ones where it
// has AVX-512, so that the tests above reach each form the processor runs;
// a WebAssembly SIMD build has the 16-byte ones.
TEST(ConverterForms, BlockFormsAvailableWhereTheProcessorHasThem) {
    EXPECT_TRUE(converterFormAvailable(ConverterForm::Bytes));
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    EXPECT_EQ(__builtin_cpu_supports("sse2") != 0, converterFormAvailable(ConverterForm::Vectors));
    EXPECT_EQ(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"),
              converterFormAvailable(ConverterForm::WideVectors));
    EXPECT_EQ(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt") &&
                  __builtin_cpu_supports("bmi"),
              converterFormAvailable(ConverterForm::WidestVectors));
#elif defined(__wasm_simd128__)
    EXPECT_TRUE(converterFormAvailable(ConverterForm::Vectors));
    EXPECT_FALSE(converterFormAvailable(ConverterForm::WideVectors));
    EXPECT_EQ(ConverterForm::Vectors, fastestConverterForm());
#else
    EXPECT_FALSE(converterFormAvailable(ConverterForm::Vectors));
#endif
}

// The block loops of each wider form the processor has, beside the 16-byte
// one's.
struct BlockForm {
    std::string name;
    blocks::BlockLoops loops;
};

std::vector<BlockForm> widerBlockForms() {
    std::vector<BlockForm> forms;
    for (ConverterForm form : {ConverterForm::WideVectors, ConverterForm::WidestVectors}) {
        BlockForm wider{formName(form), {}};
        if (blocks::blockLoopsOf(form, wider.loops)) forms.push_back(wider);
    }
    return forms;
}

// Every form the processor has meets the 16-byte one on the same texts,
// with every room and length around the block edges: the converters take
// the widest form, so the tests above reach the others only elsewhere.
TEST(ConverterForms, EveryBlockFormAgrees) {
    blocks::BlockLoops narrowest{};
    if (!blocks::blockLoopsOf(ConverterForm::Vectors, narrowest)) GTEST_SKIP() << "no block forms here";
    const std::vector<BlockForm> forms = widerBlockForms();
    if (forms.empty()) GTEST_SKIP() << "no wider block form on this processor";
    for (const BlockForm& wider : forms) {
        const blocks::BlockLoops& form = wider.loops;
        const blocks::BlockLoops& vectors = narrowest;
        auto agree = [&](const std::string& text, const std::string& name) {
            const int32_t length = static_cast<int32_t>(text.size());
            const std::string which = wider.name + ", " + name;
            int32_t narrowRead = 0, wideRead = 0;
            ASSERT_EQ(vectors.shiftJisEucLength(text.data(), length, &narrowRead),
                      form.shiftJisEucLength(text.data(), length, &wideRead))
                << which;
            ASSERT_EQ(narrowRead, wideRead) << which;
            for (int32_t room = std::max(0, length - 1 - 130); room < length; ++room) {
                std::string narrow(text.size(), 0), wide(text.size(), 0);
                const int32_t narrowDone = vectors.shiftJisToEuc(text.data(), narrow.data(), room);
                ASSERT_EQ(narrowDone, form.shiftJisToEuc(text.data(), wide.data(), room))
                    << which << ", room " << room;
                ASSERT_EQ(narrow.substr(0, static_cast<size_t>(narrowDone)),
                          wide.substr(0, static_cast<size_t>(narrowDone)))
                    << which << ", room " << room;
            }
            // The JIS blocks, at every start that leaves a block and a byte.
            for (int32_t at = 0; at + blocks::kBlock < length; ++at) {
                blocks::PairsAndSingles narrow{}, wide{};
                const bool fits = vectors.readPairsAndSingles(text.data() + at, &narrow);
                ASSERT_EQ(fits, form.readPairsAndSingles(text.data() + at, &wide))
                    << which << ", JIS block at " << at;
                if (!fits) continue;
                ASSERT_EQ(narrow.firsts, wide.firsts) << which << ", JIS block at " << at;
                ASSERT_EQ(narrow.pairBytes, wide.pairBytes) << which << ", JIS block at " << at;
                ASSERT_EQ(narrow.length, wide.length) << which << ", JIS block at " << at;
                for (const int high : {0, 0x80})
                    for (const uint64_t secondCarry : {0, 1}) {
                        char narrowOut[blocks::kBlock], wideOut[blocks::kBlock];
                        vectors.writeShiftJisPairs(text.data() + at, narrow.firsts, secondCarry, narrowOut,
                                                   high);
                        form.writeShiftJisPairs(text.data() + at, narrow.firsts, secondCarry, wideOut, high);
                        ASSERT_EQ(std::string(narrowOut, sizeof narrowOut),
                                  std::string(wideOut, sizeof wideOut))
                            << which << ", pairs written at " << at << ", high " << high << ", carry "
                            << secondCarry;
                    }
            }
            for (int32_t end = std::max(0, length - 130); end <= length; ++end) {
                std::string narrow(text.size(), 0), wide(text.size(), 0);
                const int32_t narrowDone = vectors.eucToShiftJis(text.data(), narrow.data(), end);
                ASSERT_EQ(narrowDone, form.eucToShiftJis(text.data(), wide.data(), end))
                    << which << ", EUC of " << end;
                ASSERT_EQ(narrow.substr(0, static_cast<size_t>(narrowDone)),
                          wide.substr(0, static_cast<size_t>(narrowDone)))
                    << which << ", EUC of " << end;
            }
        };
        for (const std::string& text : carriesPastAsciiBlocks()) {
            agree(text, hex(text.substr(60, 10)));
            if (HasFailure()) return;
        }
        // A pair of each encoding split by a block's end, a lead byte run
        // through a whole block, a half-width katakana (alone, and as an
        // EUC single shift) just before and just after an edge, and bytes
        // that form no pair.
        const std::string edgeCases[] = {
            std::string(63, 'a') + "\x88\x9F" + std::string(140, 'a'),
            std::string(63, 'a') + "\xB0\xA1" + std::string(140, 'a'),
            std::string(200, '\x81'),
            std::string(201, '\x81') + "a",
            std::string(130, '\xE0') + "\xA1" + std::string(70, '\xE0'),
            std::string(62, '\xB0') + "\xB6" + std::string(140, '\xB0'),
            std::string(64, '\xB0') + "\x8E\xB1" + std::string(140, '\xB0'),
            std::string(63, '\xB0') + "\x8E\xB1" + std::string(140, '\xB0'),
            std::string(127, '\xB0') + "\x8F\xB0\xA1\xFF\xA0\x7F" + std::string(70, '\xFE'),
            std::string(63, '\x88') + "\x7F\x88\xFD\xEF\x40" + std::string(140, '\x9F'),
        };
        for (const std::string& text : edgeCases) {
            agree(text, hex(text.substr(58, 12)));
            if (HasFailure()) return;
        }
        const int bytes[] = {'a',  ' ',  '@',  0x81, 0x88, 0x9F, 0xE0, 0xEF, 0x40, 0x7F, 0x80, 0x9E,
                             0xFC, 0xFD, 0xA1, 0xDF, 0xA0, 0xFF, 0xB0, 0xFE, 0x8E, 0x8F, 0xB6, 0xDE};
        std::mt19937 random(3);
        for (int round = 0; round < 4000; ++round) {
            // Runs of ASCII with the other bytes sprinkled in, so that whole
            // ASCII blocks and blocks of pairs both occur. Every tenth text
            // crosses the edge of a chunk of blocks.
            std::string text(1 + random() % 400 + (round % 10 == 9 ? 4096 - 200 : 0), 'a');
            const int spread = 1 + round % static_cast<int>(std::size(bytes));
            const int density = 1 + static_cast<int>(random() % 64);
            for (char& c : text)
                if (static_cast<int>(random() % 64) < density)
                    c = static_cast<char>(bytes[random() % spread]);
            agree(text, "round " + std::to_string(round));
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace vandrel
