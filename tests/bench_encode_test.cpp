// The encoder's 16-bytes-at-a-time counting pass sizes every block exactly:
// encodeText against a plain encoder kept here, on random texts in every
// mode and for every platform, with line ends at and across the 16-byte
// edges and texts long enough for many batches of lane counts.
#include <cstring>
#include <random>
#include <string>

#include "support/host_harness.h"
#include "urlform/encode.h"
#include "vandrel_host/host.h"

namespace vandrel {
namespace {

bool isSafe(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminator when asked for 0, so without the first test a zero byte
    // would count as safe.
    return c != 0 && std::strchr("$-_.!*'(),", c) != nullptr;
}

std::string percent(unsigned char c) {
    const char* digits = "0123456789abcdef";
    return {'%', digits[c >> 4], digits[c & 15]};
}

// The reference for the real encoder: it appends byte by byte to a growing string, so no size is
// computed beforehand. Line ends are settled first, then safe bytes, then the replacements of each
// mode, and percent escapes take the rest.
std::string plainEncode(const std::string& text, bool escape, ServerPlatform platform, bool pathMode) {
    pathMode = pathMode && escape;
    const char* lineEnd = platform == ServerPlatform::Mac ? "\r" : platform == ServerPlatform::Win ? "\r\n" : "\n";
    std::string out;
    size_t i = 0;
    // A drive such as "c:" becomes "c|", and the loop starts behind it; otherwise the colon would
    // come out as "%3a".
    if (pathMode && text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
        static_cast<unsigned char>(text[0]) < 0x80 && text[1] == ':') {
        out += text[0];
        out += '|';
        i = 2;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // A CR LF pair is one line end, but "\n\r" is two, and so is "\r\r\n": a lone CR, then
            // a pair.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            for (const char* e = lineEnd; *e != 0; ++e) out += escape ? percent(static_cast<unsigned char>(*e)) : std::string(1, *e);
        } else if (!escape || isSafe(c)) {
            out += static_cast<char>(c);
        } else if (!pathMode && c == ' ') {
            out += '+';
        } else if (pathMode && c == '\\') {
            out += '/';
        } else if (pathMode && c == '|') {
            out += '|';
        } else {
            out += percent(c);
        }
    }
    return out;
}

class BenchEncodeTest : public host::HostTest {};

TEST_F(BenchEncodeTest, RandomTextsSizedAndWrittenAsThePlainEncoder) {
    HostHeap* heap = host.heap().service();
    // The fixed seed makes a failing round come back with the same text on every run.
    std::mt19937 random(5);
    const std::string interesting = "aZ09 .-_$!*'(),\\|:/%+~\"\x7f\x80\xff";
    for (int round = 0; round < 1500; ++round) {
        // The first 200 rounds step through the short lengths one by one. The length is a lower
        // bound: a line end of two or three bytes may overshoot it.
        size_t length = round < 200 ? static_cast<size_t>(round) : random() % 300;
        if (round % 50 == 7) length = 4000 + random() % 6000;  // more than one batch of lane counts
        const unsigned lineEndShare = 2 + random() % 30;
        std::string text;
        while (text.size() < length) {
            if (random() % lineEndShare == 0) {
                const char* ends[] = {"\r\n", "\r", "\n", "\n\r", "\r\r\n"};
                text += ends[random() % 5];
            } else {
                const char c = interesting[random() % interesting.size()];
                text += c != 0 ? c : 'x';
            }
        }
        // Line ends put on the 16-byte edges now and then.
        if (round % 3 == 0 && text.size() > 17) text.replace(15, 2, "\r\n");
        // Offset 31 ends the second group of 16, so an LF that happens to follow at 32 completes a
        // pair across the edge.
        if (round % 3 == 0 && text.size() > 33) text.replace(31, 1, "\r");
        // The periods 4, 5 and 3 share no factor, so every combination of the three settings comes
        // up within 60 rounds.
        const bool escape = round % 4 != 0;
        const bool pathMode = round % 5 == 0;
        const auto platform = static_cast<ServerPlatform>(round % 3);
        char* out = nullptr;
        ASSERT_EQ(kOk, encodeText(heap, text.c_str(), escape, platform, nullptr, pathMode, &out)) << "round " << round;
        ASSERT_NE(nullptr, out);
        const std::string expected = plainEncode(text, escape, platform, pathMode);
        EXPECT_EQ(expected, std::string(out)) << "round " << round;
        const host::BlockRegistry::Block* block = host.blocks().find(out);
        ASSERT_NE(nullptr, block);
        // Catches a count that is too large, which the comparison of the texts cannot see.
        EXPECT_EQ(expected.size() + 1, block->size) << "round " << round;
        heap->ops->freeBlock(heap, out);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace vandrel
