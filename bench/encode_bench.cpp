// The encoder with escaping on, beside curl_easy_escape: 10 MB of form text
// in one call, and 1 KB pieces, each a full call with its block taken from
// and given back to the reference host's heap (curl's from and to malloc).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"
#include "urlform/encode.h"
#include "vandrel_host/core/host.h"

namespace vandrel::bench {
namespace {

constexpr size_t kPieceBytes = 1024;

struct Heap {
    host::Host host;
    HostHeap* service() { return host.heap().service(); }
};

const std::vector<std::string>& pieces() {
    static const std::vector<std::string> cut = [] {
        std::vector<std::string> out;
        const std::string& form = corpora().form;
        for (size_t at = 0; at + kPieceBytes <= form.size(); at += kPieceBytes)
            out.push_back(form.substr(at, kPieceBytes));
        return out;
    }();
    return cut;
}

char* encode(HostHeap* heap, const std::string& text) {
    char* out = nullptr;
    encodeText(heap, text.c_str(), true, ServerPlatform::Unix, nullptr, false, &out);
    return out;
}

// The whole text; the release of the result is left out on both sides.
void wholeModule(benchmark::State& state) {
    Heap heap;
    const std::string& text = corpora().form;
    for (auto _ : state) {
        char* out = encode(heap.service(), text);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        if (out == nullptr) state.SkipWithError("the encoder failed");
        else heap.service()->ops->freeBlock(heap.service(), out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void wholeCurl(benchmark::State& state) {
    CURL* curl = curl_easy_init();
    const std::string& text = corpora().form;
    for (auto _ : state) {
        char* out = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        curl_free(out);
        state.ResumeTiming();
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void piecesModule(benchmark::State& state) {
    Heap heap;
    const std::vector<std::string>& all = pieces();
    size_t next = 0;
    for (auto _ : state) {
        char* out = encode(heap.service(), all[next]);
        benchmark::DoNotOptimize(out);
        heap.service()->ops->freeBlock(heap.service(), out);
        if (++next == all.size()) next = 0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPieceBytes));
}

void piecesCurl(benchmark::State& state) {
    CURL* curl = curl_easy_init();
    const std::vector<std::string>& all = pieces();
    size_t next = 0;
    for (auto _ : state) {
        char* out = curl_easy_escape(curl, all[next].data(), static_cast<int>(kPieceBytes));
        benchmark::DoNotOptimize(out);
        curl_free(out);
        if (++next == all.size()) next = 0;
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPieceBytes));
}

}  // namespace

void registerEncodeBenchmarks() {
    benchmark::RegisterBenchmark("encode/10MB/vandrel", wholeModule)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode/10MB/curl", wholeCurl)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode/1KB/vandrel", piecesModule)->UseRealTime();
    benchmark::RegisterBenchmark("encode/1KB/curl", piecesCurl)->UseRealTime();
}

}  // namespace vandrel::bench
