// The four converters beside glibc iconv and ICU on the same buffers, and
// memcpy of the same bytes as the limit no converter can pass.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"
#include "japanese/convert.h"

#if VANDREL_BENCH_ICU
#include <unicode/ucnv.h>
#endif

namespace vandrel::bench {
namespace {

// Times the converters on shared texts and registers each race under the name by which the summary
// in goals.cpp looks it up. registerJapaneseBenchmarks first compares the module's EUC with
// iconv's, then hands closures to add and addPair; the closures run later, when main starts the
// benchmarks. They hold pointers into the corpora, so those strings must outlive registration.
// Each timing function allocates its output before its loop, so allocation stays out of the time.
// Throughput counts input bytes, which keeps encodings of different output size comparable.
int32_t length32(const std::string& text) { return static_cast<int32_t>(text.size()); }

// Room for any text the converter writes: EUC doubles a half-width
// katakana at most, JIS adds its escapes.
size_t outgoingCapacity(const std::string& text, CharSetCode code) {
    // A text of 1000 bytes gets 2016 bytes for EUC and 4016 for any other code; the 16 leaves room
    // for the terminator even when the text is empty.
    return text.size() * (code == CharSetCode::Euc ? 2 : 4) + 16;
}

// The module's way out: the sizing pass, then the writing pass, as the
// encoder runs them.
void convertBothPasses(const std::string& text, std::string& out, CharSetCode code) {
    int32_t size = 0;
    // A null target with capacity 0 only asks for the size. The length is one more than the
    // text's, so the terminating null is converted and counted too.
    convertOutgoing(text.c_str(), nullptr, length32(text) + 1, 0, size, code);
    int32_t written = 0;
    // The size just found is the capacity here, so both passes must be given the same text, length
    // and code.
    convertOutgoing(text.c_str(), out.data(), length32(text) + 1, size, written, code);
    // These two calls make the compiler treat the output as read; without them it could drop work
    // whose result nothing uses.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

void outgoing(benchmark::State& state, const std::string& text, CharSetCode code) {
    std::string out(outgoingCapacity(text, code), '\0');
    for (auto _ : state) convertBothPasses(text, out, code);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The writing pass alone, for comparison with the two passes above.
void outgoingWriteOnly(benchmark::State& state, const std::string& text, CharSetCode code) {
    std::string out(text.size() * 4 + 16, '\0');
    for (auto _ : state) {
        int32_t written = 0;
        // No sizing pass has run, so the capacity is the whole buffer rather than the exact size.
        convertOutgoing(text.c_str(), out.data(), length32(text) + 1, length32(out), written, code);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void incoming(benchmark::State& state, const std::string& text, CharSetCode code) {
    // convertIncoming is given no capacity, so the buffer must already be large enough for all it
    // writes, terminator included.
    std::string out(text.size() + 16, '\0');
    for (auto _ : state) {
        int32_t written = 0;
        convertIncoming(text.c_str(), out.data(), length32(text) + 1, written, code);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// One converter in one form, both passes for the way out as above.
void inForm(benchmark::State& state, const std::string& text, CharSetCode code, bool outgoingText,
            ConverterForm form) {
    // The outgoing capacity serves both directions; for incoming text it is more than the input's
    // size plus 16 that incoming() allows.
    std::string out(outgoingCapacity(text, code), '\0');
    for (auto _ : state) {
        int32_t size = 0;
        int32_t written = 0;
        // The direction is fixed for the whole benchmark. Only the way out has a sizing pass, so
        // only there does size carry a value from one call to the next.
        if (outgoingText) {
            convertOutgoingAs(form, text.c_str(), nullptr, length32(text) + 1, 0, size, code);
            convertOutgoingAs(form, text.c_str(), out.data(), length32(text) + 1, size, written, code);
        } else {
            convertIncomingAs(form, text.c_str(), out.data(), length32(text) + 1, written, code);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void withIconv(benchmark::State& state, const std::string& text, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as -1 cast to its handle type, not as null.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv cannot convert between these encodings");
        // Once the state is marked as skipped, this loop makes no iterations.
        for (auto _ : state) {}
        return;
    }
    std::string out(text.size() * 4 + 16, '\0');
    bool complete = true;
    for (auto _ : state) {
        // Puts the descriptor back in its initial shift state, so that an iteration does not
        // inherit the state the last one ended in. This matters for ISO-2022-JP, whose escapes
        // switch character sets.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv moves both pointers and lowers both counts as it works, so all four are set afresh
        // in each iteration. The cast only satisfies its signature; the text is not written to.
        char* source = const_cast<char*>(text.data());
        size_t sourceLeft = text.size();
        char* target = out.data();
        size_t targetLeft = out.size();
        iconv(cd, &source, &sourceLeft, &target, &targetLeft);
        // With no source but a target, iconv writes whatever returns the output to its initial
        // state, such as the closing escape of ISO-2022-JP. It belongs to a complete conversion,
        // so it is timed.
        iconv(cd, nullptr, nullptr, &target, &targetLeft);
        // iconv stops early at an invalid sequence or a full target and leaves bytes uncounted
        // for; one such iteration marks the whole run as incomplete.
        complete = complete && sourceLeft == 0;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    // An error set after the loop still replaces the result, so a partial conversion never counts
    // as a fast time. The summary prints this text as the reason for a skipped goal.
    if (!complete) state.SkipWithError("iconv stopped before the end of the text");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

#if VANDREL_BENCH_ICU
void withIcu(benchmark::State& state, const std::string& text, const char* to, const char* from) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* target = ucnv_open(to, &error);
    UConverter* source = ucnv_open(from, &error);
    // ICU functions return at once when the error code already holds a failure, so one check
    // covers both opens. Either converter may still have been opened, hence the separate null
    // checks below.
    if (U_FAILURE(error)) {
        state.SkipWithError("ICU has no converter for these encodings");
        for (auto _ : state) {}
        if (target != nullptr) ucnv_close(target);
        if (source != nullptr) ucnv_close(source);
        return;
    }
    std::string out(text.size() * 4 + 16, '\0');
    // ICU converts through UTF-16, in chunks of this buffer: 16384 units, or 32 KB. Being static,
    // it is off the stack and is not allocated in the timed loop.
    static UChar pivot[1 << 14];
    bool complete = true;
    for (auto _ : state) {
        char* targetPosition = out.data();
        const char* sourcePosition = text.data();
        UChar* pivotSource = pivot;
        UChar* pivotTarget = pivot;
        // A failure left from an earlier iteration would make the next call return without
        // converting anything.
        error = U_ZERO_ERROR;
        // The two true arguments reset both converters before the call and flush them at its end,
        // so each call is a whole conversion and needs no separate reset or closing call as iconv
        // does.
        ucnv_convertEx(target, source, &targetPosition, out.data() + out.size(), &sourcePosition,
                       text.data() + text.size(), pivot, &pivotSource, &pivotTarget, pivot + std::size(pivot),
                       true, true, &error);
        // U_SUCCESS also accepts warnings, such as an output that was not null-terminated, so the
        // source position is checked as well.
        complete = complete && U_SUCCESS(error) && sourcePosition == text.data() + text.size();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    ucnv_close(target);
    ucnv_close(source);
    if (!complete) state.SkipWithError("ICU stopped before the end of the text");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
#endif

void copy(benchmark::State& state, const std::string& text) {
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The converter and memcpy of the same text back to back in each
// iteration, into the same buffer: main memory is shared with the rest of the
// machine, so a ratio of two benchmarks run minutes apart measures the
// neighbours as much as the code. The "ratio" counter is the median of the
// pairs' memcpy time over the converter's.
void pairedWithMemcpy(benchmark::State& state, const std::string& text, CharSetCode code) {
    using Clock = std::chrono::steady_clock;
    std::string out(outgoingCapacity(text, code), '\0');
    std::vector<double> ratios;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        convertBothPasses(text, out, code);
        // This one reading ends the converter's interval and begins memcpy's, so nothing falls
        // between the two.
        const Clock::time_point converted = Clock::now();
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const Clock::time_point copied = Clock::now();
        // Higher is better: a copy of 6 ms after a conversion of 10 ms gives 0.6, which meets a
        // goal of 0.55.
        ratios.push_back(std::chrono::duration<double>(copied - converted).count() /
                         std::chrono::duration<double>(converted - start).count());
    }
    std::sort(ratios.begin(), ratios.end());
    // For an even count this takes the upper of the two middle values. Each repetition yields one
    // counter, and the summary takes the median of those again.
    if (!ratios.empty()) state.counters["ratio"] = ratios[ratios.size() / 2];
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void add(const std::string& name, std::function<void(benchmark::State&)> body) {
    // Wall time decides the number of iterations and is the time reported. It also adds a suffix
    // to the benchmark's name, which the filter in goals.cpp allows for by accepting a slash after
    // each name.
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// One pair of encodings: the module, iconv and ICU.
void addPair(const std::string& area, const char* pair, std::function<void(benchmark::State&)> module,
             const std::string* text, const char* to, const char* from, const char* icuTo,
             const char* icuFrom) {
    const std::string prefix = area + "/" + pair + "/";
    add(prefix + "vandrel", std::move(module));
    // The closure copies the pointers, not the text, and runs after this function has returned, so
    // a capture by reference would dangle.
    add(prefix + "iconv", [=](benchmark::State& state) { withIconv(state, *text, to, from); });
#if VANDREL_BENCH_ICU
    add(prefix + "icu", [=](benchmark::State& state) { withIcu(state, *text, icuTo, icuFrom); });
#else
    (void)icuTo;
    (void)icuFrom;
#endif
}

// Each converter in each form this machine has, so that a machine without
// the widest vectors knows what to expect of its own.
void addEachForm(const Corpora& c) {
    struct Converter {
        const std::string* text;
        CharSetCode code;
        bool outgoingText;
    };
    // One index reads both this table and kConverterPairs, so the rows must keep that array's
    // order. The assertion below catches a different count but not a different order.
    const Converter converters[] = {{&c.shiftJis, CharSetCode::Euc, true},
                                    {&c.euc, CharSetCode::Euc, false},
                                    {&c.shiftJis, CharSetCode::JisK, true},
                                    {&c.iso2022, CharSetCode::JisB, false}};
    static_assert(std::size(converters) == std::size(kConverterPairs));
    for (size_t f = 0; f < std::size(kConverterFormNames); ++f) {
        // The index of a name is cast to the form itself, so the names must stand in the order of
        // the enumerators, starting from zero.
        const auto form = static_cast<ConverterForm>(f);
        // A form that is not registered has no measurement, and printFormLines leaves its line
        // out.
        if (!converterFormAvailable(form)) continue;
        for (size_t p = 0; p < std::size(converters); ++p) {
            // Copied so that the closure owns its values; the table is a local and is gone when
            // the benchmark runs.
            const Converter converter = converters[p];
            add(std::string("japanese/") + kConverterPairs[p] + "/vandrel_" + kConverterFormNames[f],
                [=](benchmark::State& s) {
                    inForm(s, *converter.text, converter.code, converter.outgoingText, form);
                });
        }
    }
}

// The module's EUC must be iconv's, byte for byte, or the race is not fair.
void checkAgainstIconv(const std::string& sjis, const std::string& euc) {
    int32_t size = 0;
    convertOutgoing(sjis.c_str(), nullptr, length32(sjis) + 1, 0, size, CharSetCode::Euc);
    std::string out(static_cast<size_t>(size), '\0');
    int32_t written = 0;
    convertOutgoing(sjis.c_str(), out.data(), length32(sjis) + 1, size, written, CharSetCode::Euc);
    // The size counts the terminating null, which iconv's text lacks: a size of 101 leaves 100
    // bytes to compare.
    out.resize(static_cast<size_t>(size - 1));
    // A difference only warns, on stderr so that it stays out of the summary on stdout, and the
    // benchmarks still run.
    if (out != euc) std::fprintf(stderr, "warning: the module's EUC differs from iconv's on the corpus\n");
}

}  // namespace

void registerJapaneseBenchmarks() {
    const Corpora& c = corpora();
    checkAgainstIconv(c.shiftJis, c.euc);
    // Pointers, because the closures below capture by value: capturing a reference that way would
    // copy the whole text into each closure.
    const std::string* sjis = &c.shiftJis;
    const std::string* euc = &c.euc;
    const std::string* jis = &c.iso2022;
    const std::string* mix = &c.asciiMix;

    addPair(
        "japanese", "sjis_to_euc", [=](benchmark::State& s) { outgoing(s, *sjis, CharSetCode::Euc); }, sjis,
        "EUC-JP", "SHIFT_JIS", "EUC-JP", "Shift_JIS");
    // The summary does not run this one: its filter wants a slash or the end of the name after
    // "vandrel", not an underscore.
    add("japanese/sjis_to_euc/vandrel_write_pass",
        [=](benchmark::State& s) { outgoingWriteOnly(s, *sjis, CharSetCode::Euc); });
    addPair(
        "japanese", "euc_to_sjis", [=](benchmark::State& s) { incoming(s, *euc, CharSetCode::Euc); }, euc,
        "SHIFT_JIS", "EUC-JP", "Shift_JIS", "EUC-JP");
    addPair(
        "japanese", "sjis_to_jis", [=](benchmark::State& s) { outgoing(s, *sjis, CharSetCode::JisK); }, sjis,
        "ISO-2022-JP", "SHIFT_JIS", "ISO-2022-JP", "Shift_JIS");
    add("japanese/sjis_to_jis/vandrel_write_pass",
        [=](benchmark::State& s) { outgoingWriteOnly(s, *sjis, CharSetCode::JisK); });
    // This pair has no entry of its own among the goals or the figures beside them.
    addPair(
        "japanese", "jis_to_sjis", [=](benchmark::State& s) { incoming(s, *jis, CharSetCode::JisB); }, jis,
        "SHIFT_JIS", "ISO-2022-JP", "Shift_JIS", "ISO-2022-JP");
    add("japanese/memcpy", [=](benchmark::State& s) { copy(s, *sjis); });
    addEachForm(c);

    addPair(
        "ascii_mix", "sjis_to_euc", [=](benchmark::State& s) { outgoing(s, *mix, CharSetCode::Euc); }, mix,
        "EUC-JP", "SHIFT_JIS", "EUC-JP", "Shift_JIS");
    add("ascii_mix/memcpy", [=](benchmark::State& s) { copy(s, *mix); });

    // The limits again on texts four times the last-level cache: memcpy of
    // a text that fits the cache runs several times faster than main memory
    // allows, and no converter working from memory could come near it.
    const std::string* sjisBeyond = &beyondCache(c.shiftJis, "sjis");
    const std::string* mixBeyond = &beyondCache(c.asciiMix, "mix");
    // The unpaired runs on the large texts give plain times and rates; the goals against memcpy
    // judge only the paired ones registered below.
    add("japanese_dram/sjis_to_euc/vandrel",
        [=](benchmark::State& s) { outgoing(s, *sjisBeyond, CharSetCode::Euc); });
    add("japanese_dram/memcpy", [=](benchmark::State& s) { copy(s, *sjisBeyond); });
    add("ascii_mix_dram/sjis_to_euc/vandrel",
        [=](benchmark::State& s) { outgoing(s, *mixBeyond, CharSetCode::Euc); });
    add("ascii_mix_dram/memcpy", [=](benchmark::State& s) { copy(s, *mixBeyond); });
    add("japanese_dram/sjis_to_euc/paired_with_memcpy",
        [=](benchmark::State& s) { pairedWithMemcpy(s, *sjisBeyond, CharSetCode::Euc); });
    add("ascii_mix_dram/sjis_to_euc/paired_with_memcpy",
        [=](benchmark::State& s) { pairedWithMemcpy(s, *mixBeyond, CharSetCode::Euc); });

    // The installed dictionaries, when there are any: figures beside the goals.
    if (!c.dictionaryShiftJis.empty()) {
        // Without dictionaries nothing is registered here, and the summary drops the dictionary
        // line without failing, since it is not judged.
        const std::string* dictionary = &c.dictionaryShiftJis;
        static std::string dictionaryEuc;
        iconvConvert("EUC-JP", "SHIFT_JIS", c.dictionaryShiftJis, dictionaryEuc);
        addPair(
            "dictionary", "sjis_to_euc",
            [=](benchmark::State& s) { outgoing(s, *dictionary, CharSetCode::Euc); }, dictionary, "EUC-JP",
            "SHIFT_JIS", "EUC-JP", "Shift_JIS");
    }
}

}  // namespace vandrel::bench
