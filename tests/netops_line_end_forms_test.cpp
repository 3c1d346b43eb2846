// A received text's line ends are united word by word and vector by
// vector; the result must be the plain rule's, byte by byte: every CR LF,
// LF CR, lone CR and lone LF becomes one CR. Random texts through getNetText
// and the scripted backend, in one arrival or cut into several, and each
// form of the pass the processor has, called on its own.
#include <cstring>
#include <random>

#include "netops/line_ends.h"
#include "support/netops_session.h"

namespace vandrel::netops_test {
namespace {

std::string plainUnitedLineEnds(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        const char pair = c == '\n' ? '\r' : '\n';
        if (i + 1 < text.size() && text[i + 1] == pair) ++i;
        out += '\r';
    }
    return out;
}

class LineEndForms : public host::HostTest {
protected:
    void TearDown() override {
        world.finish();
        host::HostTest::TearDown();
    }
    NetWorld world{host};
};

TEST_F(LineEndForms, RandomTextsMatchThePlainRule) {
    std::mt19937 random(7);
    const char pieces[] = {'\r', '\n', 'a', ' ', '\x80', '\xFF', '\x0B'};
    for (int round = 0; round < 300; ++round) {
        // Long lines, short lines and runs of line ends, around the word size.
        const size_t length = round < 40 ? static_cast<size_t>(round) : random() % 600;
        const unsigned lineEndShare = 1 + random() % 40;
        // A third of the texts have Unix line ends, with a CR now and then.
        const bool unix = round % 3 == 0;
        std::string text;
        while (text.size() < length) {
            const bool lineEnd = random() % lineEndShare == 0;
            const char lineEndByte = unix && random() % 16 != 0 ? '\n' : pieces[random() % 2];
            text += lineEnd ? lineEndByte : pieces[2 + random() % 5];
        }
        std::vector<std::string> arrivals;
        for (size_t at = 0; at < text.size();) {
            const size_t n = std::min(text.size() - at, static_cast<size_t>(1 + random() % 200));
            arrivals.push_back(text.substr(at, n));
            at += n;
        }
        const std::string url = "http://a.test/" + std::to_string(round);
        world.backend.script(url, {.arrivals = arrivals});
        const int32_t id = world.start(kGetNetText, {url});
        world.idle(static_cast<int>(arrivals.size()));
        ASSERT_EQ(1, world.done(id)) << "round " << round;
        EXPECT_EQ(plainUnitedLineEnds(text), world.text(id)) << "round " << round;
    }
}

// Unix text whose lines are cut short by one CR, LF CR or CR LF placed at
// every position around the 16- and 64-byte steps of the in-place pass.
TEST_F(LineEndForms, OneOtherLineEndAtEveryPositionMatchesThePlainRule) {
    std::string unixText;
    for (int line = 0; unixText.size() < 400; ++line) unixText += std::string(1 + line * 7 % 23, 'x') + "\n";
    const char* const others[] = {"\r", "\n\r", "\r\n", "\n\n"};
    int round = 0;
    for (const char* other : others) {
        for (size_t at = 0; at < 200; ++at) {
            std::string text = unixText;
            text.replace(at, std::strlen(other), other);
            const std::string url = "http://b.test/" + std::to_string(round++);
            world.backend.script(url, {.arrivals = {text}});
            const int32_t id = world.start(kGetNetText, {url});
            world.idle(1);
            ASSERT_EQ(1, world.done(id)) << "at " << at;
            EXPECT_EQ(plainUnitedLineEnds(text), world.text(id)) << "\"" << other << "\" at " << at;
        }
    }
}

constexpr LineEndForm kForms[] = {LineEndForm::Bytes, LineEndForm::Vectors, LineEndForm::WideVectors};

const char* formName(LineEndForm form) {
    switch (form) {
        case LineEndForm::Bytes:
            return "bytes";
        case LineEndForm::Vectors:
            return "16-byte vectors";
        case LineEndForm::WideVectors:
            return "32-byte vectors";
    }
    return "?";
}

// The pass in one form over a copy of text in a block of exactly its size,
// so that a read past the end shows under the address sanitizer.
std::string unitedAs(LineEndForm form, const std::string& text) {
    std::vector<char> block(text.begin(), text.end());
    const uint32_t kept = uniteLineEndsAs(form, block.data(), static_cast<uint32_t>(block.size()));
    return std::string(block.data(), std::min<size_t>(kept, block.size()));
}

// Every available form against the plain rule; false on the first failure.
bool expectEveryFormPlain(const std::string& text, const std::string& where) {
    const std::string expected = plainUnitedLineEnds(text);
    for (LineEndForm form : kForms) {
        if (!lineEndFormAvailable(form)) continue;
        const std::string united = unitedAs(form, text);
        EXPECT_EQ(expected, united) << formName(form) << ", " << where;
        if (expected != united) return false;
    }
    return true;
}

// Every x86 build, the 32-bit ones too, chooses by what the processor has.
TEST(LineEndFormsAvailable, WhereTheProcessorHasThem) {
    EXPECT_TRUE(lineEndFormAvailable(LineEndForm::Bytes));
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    EXPECT_EQ(__builtin_cpu_supports("sse2") != 0, lineEndFormAvailable(LineEndForm::Vectors));
#elif defined(__SSE2__) || defined(__wasm_simd128__)
    EXPECT_TRUE(lineEndFormAvailable(LineEndForm::Vectors));
#else
    EXPECT_FALSE(lineEndFormAvailable(LineEndForm::Vectors));
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    EXPECT_EQ(__builtin_cpu_supports("avx2") != 0, lineEndFormAvailable(LineEndForm::WideVectors));
#else
    EXPECT_FALSE(lineEndFormAvailable(LineEndForm::WideVectors));
#endif
}

// Texts as long as one step of the vector loops, a few bytes either side,
// and a few steps: no line ends, Unix lines, or LFs only, with each other
// line end put at every position. A step that takes a CR, or an LF that a
// CR follows across its edge, gives the wrong count of CRs.
TEST(LineEndFormsEach, OtherLineEndsAtEveryPositionAroundTheStepsMatchThePlainRule) {
    const size_t lengths[] = {1,  2,  15, 16, 17,  18,  31,  32,  33,  34,  47,  48,  49,  63,  64, 65,
                              66, 95, 96, 97, 127, 128, 129, 130, 131, 160, 191, 192, 193, 194, 200};
    const struct {
        const char* bytes;
        const char* name;
    } others[] = {{"\r", "CR"},      {"\n", "LF"},      {"\r\n", "CR LF"},
                  {"\n\r", "LF CR"}, {"\r\r", "CR CR"}, {"\n\n", "LF LF"}};
    for (size_t length : lengths) {
        std::string unixLines;
        for (size_t i = 0; i < length; ++i) unixLines += i % 7 == 6 ? '\n' : 'x';
        const std::string backgrounds[] = {std::string(length, 'x'), unixLines, std::string(length, '\n')};
        for (int background = 0; background < 3; ++background) {
            for (const auto& other : others) {
                for (size_t at = 0; at < length; ++at) {
                    std::string text = backgrounds[background];
                    const size_t fits = std::min(std::strlen(other.bytes), length - at);
                    text.replace(at, fits, other.bytes, fits);
                    const std::string where = "length " + std::to_string(length) + ", background " +
                                              std::to_string(background) + ", " + other.name + " at " +
                                              std::to_string(at);
                    if (!expectEveryFormPlain(text, where)) return;
                }
            }
        }
    }
}

TEST(LineEndFormsEach, RandomTextsMatchThePlainRule) {
    std::mt19937 random(11);
    const char bytes[] = {'\r', '\n', 'a', '\x80', '\xFF'};
    for (int round = 0; round < 2000; ++round) {
        const size_t length = random() % 300;
        // Mostly LFs, with a CR now and then, as Unix text that is not.
        const unsigned crShare = 1 + random() % 200;
        const unsigned lineEndShare = 1 + random() % 40;
        std::string text;
        while (text.size() < length) {
            if (random() % lineEndShare != 0) text += bytes[2 + random() % 3];
            else text += random() % crShare == 0 ? bytes[random() % 2] : '\n';
        }
        if (!expectEveryFormPlain(text, "round " + std::to_string(round))) return;
    }
}

}  // namespace
}  // namespace vandrel::netops_test
