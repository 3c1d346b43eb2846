// The converters' and the encoder's speed, in a program that builds both for
// the machine and for WebAssembly, so one run can set the two side by side
// (scripts/web-bench.sh). No Google Benchmark: it must build with emscripten.
// The input is made here, the same on both, from a fixed seed: Shift-JIS
// text of two-byte characters, half-width katakana and ASCII lines, and its
// EUC and JIS forms as the module writes them.
//
// Given a file, the Shift-JIS text is that file's instead: scripts/web-bench.sh
// passes the benchmark corpus (real text, whose runs the vector forms are
// made for), written by vandrel-forms-timing, to both builds.
//
// Output, one line per measurement: "NAME MB/s", the best of five rounds of
// at least 0.2 s each over the source's bytes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "japanese/convert.h"
#include "urlform/encode.h"
#include "vandrel_host/core/host.h"

namespace {

using vandrel::CharSetCode;

constexpr size_t kTextBytes = 4 * 1024 * 1024;

// Lines of Japanese (mostly two-byte characters, some half-width katakana)
// and of English, about one in four, each ended by LF.
std::string shiftJisText() {
    std::mt19937 random(20261224);
    std::string text;
    while (text.size() < kTextBytes) {
        const bool english = random() % 4 == 0;
        const int length = 20 + static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) {
            if (english) {
                text += static_cast<char>(i % 7 == 6 ? ' ' : 'a' + random() % 26);
            } else if (random() % 10 == 0) {
                text += static_cast<char>(0xA1 + random() % 63);
            } else {
                // Rows 16 to 47 of JIS X 0208: leads 0x88-0x98, every trail.
                const int lead = 0x88 + static_cast<int>(random() % 17);
                int trail = 0x40 + static_cast<int>(random() % 188);
                if (trail >= 0x7F) ++trail;
                text += static_cast<char>(lead);
                text += static_cast<char>(trail);
            }
        }
        text += '\n';
    }
    return text;
}

std::string outgoing(const std::string& sjis, CharSetCode code) {
    int32_t size = 0;
    const auto length = static_cast<int32_t>(sjis.size() + 1);
    vandrel::convertOutgoing(sjis.c_str(), nullptr, length, 0, size, code);
    std::string out(static_cast<size_t>(size), '\0');
    int32_t written = 0;
    vandrel::convertOutgoing(sjis.c_str(), out.data(), length, size, written, code);
    out.resize(static_cast<size_t>(written > 0 ? written - 1 : 0));
    return out;
}

// Runs work until at least 0.2 s have passed, five times; the best rate.
template <class Work>
double megabytesPerSecond(size_t bytes, Work work) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const Clock::time_point start = Clock::now();
        size_t done = 0;
        double seconds = 0;
        do {
            work();
            done += bytes;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < 0.2);
        best = std::max(best, static_cast<double>(done) / seconds / 1e6);
    }
    return best;
}

void report(const char* name, double rate) {
    std::printf("%s %.1f\n", name, rate);
    std::fflush(stdout);
}

std::string fileText(const char* path) {
    std::string text;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return text;
    char chunk[1 << 16];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string sjis = argc > 1 ? fileText(argv[1]) : shiftJisText();
    if (sjis.empty()) {
        std::fprintf(stderr, "vandrel-forms-speed: no text in %s\n", argv[1]);
        return 1;
    }
    const std::string euc = outgoing(sjis, CharSetCode::Euc);
    const std::string jis = outgoing(sjis, CharSetCode::JisB);
    std::vector<char> into(std::max({sjis.size(), euc.size(), jis.size()}) * 4 + 16);
    volatile int32_t sink = 0;

    auto incoming = [&](const std::string& text, CharSetCode code) {
        return megabytesPerSecond(text.size(), [&] {
            int32_t written = 0;
            vandrel::convertIncoming(text.c_str(), into.data(), static_cast<int32_t>(text.size() + 1),
                                     written, code);
            sink = written;
        });
    };
    auto outgoingInto = [&](CharSetCode code) {
        return megabytesPerSecond(sjis.size(), [&] {
            int32_t written = 0;
            vandrel::convertOutgoing(sjis.c_str(), into.data(), static_cast<int32_t>(sjis.size() + 1),
                                     static_cast<int32_t>(into.size()), written, code);
            sink = written;
        });
    };
    report("convert-euc-to-sjis", incoming(euc, CharSetCode::Euc));
    report("convert-jis-to-sjis", incoming(jis, CharSetCode::JisB));
    report("convert-sjis-to-euc", outgoingInto(CharSetCode::Euc));
    report("convert-sjis-to-jis", outgoingInto(CharSetCode::JisB));

    vandrel::host::Host host;
    vandrel::HostHeap* heap = host.heap().service();
    auto encoder = [&](vandrel::EncoderForm form) {
        return megabytesPerSecond(sjis.size(), [&] {
            char* out = nullptr;
            vandrel::encodeTextAs(form, heap, sjis.c_str(), vandrel::Escaping::Url,
                                  vandrel::ServerPlatform::Unix, nullptr, &out);
            if (out != nullptr) heap->ops->freeBlock(heap, out);
        });
    };
    report("encode-plain", encoder(vandrel::EncoderForm::Bytes));
    const vandrel::EncoderForm best =
        vandrel::encoderFormAvailable(vandrel::EncoderForm::WideVectors) ? vandrel::EncoderForm::WideVectors
        : vandrel::encoderFormAvailable(vandrel::EncoderForm::Vectors)   ? vandrel::EncoderForm::Vectors
                                                                         : vandrel::EncoderForm::Bytes;
    report("encode-fastest", encoder(best));
    return sink == -1 ? 1 : 0;
}
