// vandrel-forms-timing: the converters and the encoder on the benchmark's
// corpus, each in the form this build chooses for the processor, without
// Google Benchmark, so that a 32-bit build can run it too. vandrel-bench
// runs the 32-bit build's program beside its own build's, in turn.
//
//   vandrel-forms-timing [ROUNDS]   prints "forms seconds=S" to stdout:
//   the sum, over the four conversions, of the best time of each.
//   vandrel-forms-timing --write-corpus FILE   writes the Shift-JIS corpus to
//   FILE, for a build that cannot make it (WebAssembly: see forms_speed.cpp).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "japanese/convert.h"
#include "urlform/encode.h"
#include "vandrel_host/core/host.h"

namespace {

using vandrel::CharSetCode;
using Clock = std::chrono::steady_clock;

int32_t length32(const std::string& text) { return static_cast<int32_t>(text.size()); }

// The sizing pass and the writing pass, as the encoder runs them.
bool outgoing(const std::string& text, std::string& out, CharSetCode code) {
    int32_t size = 0;
    vandrel::convertOutgoing(text.c_str(), nullptr, length32(text) + 1, 0, size, code);
    int32_t written = 0;
    vandrel::convertOutgoing(text.c_str(), out.data(), length32(text) + 1, size, written, code);
    return written > 0;
}

bool incoming(const std::string& text, std::string& out, CharSetCode code) {
    int32_t written = 0;
    vandrel::convertIncoming(text.c_str(), out.data(), length32(text) + 1, written, code);
    return written > 0;
}

double bestSeconds(int rounds, const std::function<bool()>& work) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        if (!work()) return -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (best == 0 || seconds < best) best = seconds;
    }
    return best;
}

bool writeFile(const char* path, const std::string& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    const vandrel::bench::Corpora& c = vandrel::bench::corpora();
    if (argc == 3 && std::string(argv[1]) == "--write-corpus") {
        if (writeFile(argv[2], c.shiftJis)) return 0;
        std::fprintf(stderr, "vandrel-forms-timing: could not write %s\n", argv[2]);
        return 1;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::string out(c.shiftJis.size() * 4 + 16, '\0');
    vandrel::host::Host host;
    vandrel::HostHeap* heap = host.heap().service();
    const std::function<bool()> works[] = {
        [&] { return outgoing(c.shiftJis, out, CharSetCode::Euc); },
        [&] { return incoming(c.euc, out, CharSetCode::Euc); },
        [&] { return outgoing(c.shiftJis, out, CharSetCode::JisK); },
        [&] {
            char* encoded = nullptr;
            vandrel::encodeText(heap, c.form.c_str(), vandrel::Escaping::Url, vandrel::ServerPlatform::Unix,
                                nullptr, &encoded);
            if (encoded == nullptr) return false;
            heap->ops->freeBlock(heap, encoded);
            return true;
        },
    };
    double total = 0;
    for (const auto& work : works) {
        const double seconds = bestSeconds(rounds, work);
        if (seconds < 0) {
            std::fprintf(stderr, "vandrel-forms-timing: a conversion failed\n");
            return 1;
        }
        total += seconds;
    }
    std::printf("forms seconds=%.6f\n", total);
    return 0;
}
