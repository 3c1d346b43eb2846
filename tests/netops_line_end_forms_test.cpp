// A received text's line ends are united word by word; the result must be
// the plain rule's, byte by byte: every CR LF, LF CR, lone CR and lone LF
// becomes one CR. Random texts through getNetText and the scripted backend,
// in one arrival or cut into several.
#include <cstring>
#include <random>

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

}  // namespace
}  // namespace vandrel::netops_test
