// detectEncoding on text that is ASCII to the end, so that it reads every
// byte, beside the plainest pass that also reads every byte: a histogram.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench.h"
#include "corpus.h"
#include "japanese/charset.h"

namespace vandrel::bench {
namespace {

void detect(benchmark::State& state) {
    const std::string& text = corpora().ascii;
    for (auto _ : state) {
        CharSetCode code = detectEncoding(text.c_str(), static_cast<int32_t>(text.size() + 1));
        benchmark::DoNotOptimize(code);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void histogram(benchmark::State& state) {
    const std::string& text = corpora().ascii;
    for (auto _ : state) {
        uint64_t counts[256] = {};
        for (unsigned char c : text) ++counts[c];
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

void registerDetectBenchmarks() {
    benchmark::RegisterBenchmark("detect/ascii/vandrel", detect)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("detect/ascii/histogram", histogram)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace vandrel::bench
