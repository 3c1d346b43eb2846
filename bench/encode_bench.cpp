// urlEncode beside curl_easy_escape and a plain lookup-table loop, through the script call as a host
// makes it: the text is a value of the real host's (a script's variable,
// made once), each call reads it, encodes it and hands back a new text
// value, which the host then releases. 10 MB of form text in one call, and
// 1 KB pieces. On the 10 MB the release of the result is left out on both
// sides; on the pieces both sides give their result back in the loop.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"
#include "real_session.h"
#include "vandrel/vandrel.h"

namespace vandrel::bench {
namespace {

constexpr size_t kPieceBytes = 1024;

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

// The script side: texts held as the host's values, and the call.
class ScriptEncoder {
public:
    explicit ScriptEncoder(const std::vector<std::string>& texts) : session_(scratchFolder(), &error_) {
        if (!session_.script) return;
        for (const std::string& text : texts)
            arguments_.push_back(session_.real->host().make(host::Datum(text)));
    }

    bool ready() const { return session_.script != nullptr; }
    const std::string& error() const { return error_; }
    size_t count() const { return arguments_.size(); }

    // The result value, the caller's to release; void when the call failed.
    ScriptValue encode(size_t index) {
        const ScriptValue argument = arguments_[index].raw();
        ScriptValue result = host::kVoidValue;
        if (session_.script->callRaw(kSelectorUrlEncode, std::span(&argument, 1), &result) != kOk)
            return host::kVoidValue;
        return result;
    }

    void release(const ScriptValue& value) { session_.real->host().values().release(value); }
    std::string text(const ScriptValue& value) {
        const host::Datum datum = session_.real->host().read(value);
        return datum.isText() ? datum.text() : std::string();
    }

private:
    std::string error_;
    RealSession session_;
    std::vector<host::Value> arguments_;
};

bool isVoid(const ScriptValue& value) { return value.word[0] == 0 && value.word[1] == 0; }

// The module writes a space as '+' and line ends as the server's platform
// has them, so its text is not curl's; decoded, it must give back the same
// text line for line.
bool decodesToText(ScriptEncoder& encoder, const std::string& text) {
    const ScriptValue result = encoder.encode(0);
    std::string encoded = encoder.text(result);
    encoder.release(result);
    for (char& c : encoded)
        if (c == '+') c = ' ';
    CURL* curl = curl_easy_init();
    int length = 0;
    char* decoded = curl_easy_unescape(curl, encoded.data(), static_cast<int>(encoded.size()), &length);
    std::string expected = text;
    std::erase_if(expected, [](char c) { return c == '\r' || c == '\n'; });
    std::string got = decoded != nullptr ? std::string(decoded, static_cast<size_t>(length)) : std::string();
    std::erase_if(got, [](char c) { return c == '\r' || c == '\n'; });
    const bool same = decoded != nullptr && got == expected;
    curl_free(decoded);
    curl_easy_cleanup(curl);
    return same;
}

void skipWith(benchmark::State& state, const std::string& reason) {
    state.SkipWithError(reason.c_str());
    for (auto _ : state) {}
}

void wholeModule(benchmark::State& state) {
    const std::string& text = corpora().form;
    ScriptEncoder encoder({text});
    if (!encoder.ready()) return skipWith(state, "no real host: " + encoder.error());
    if (!decodesToText(encoder, text))
        return skipWith(state, "urlEncode's text does not decode to its input");
    for (auto _ : state) {
        const ScriptValue out = encoder.encode(0);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        if (isVoid(out)) state.SkipWithError("urlEncode failed");
        encoder.release(out);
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

// The encoder a programmer writes in a few lines: one table lookup a byte,
// bytes kept as they are, a space as '+', the rest as %XX. It keeps line
// ends as they come, where the module writes the server's; so it does less.
class TableEncoder {
public:
    TableEncoder() {
        static const char kHex[] = "0123456789ABCDEF";
        for (int byte = 0; byte < 256; ++byte) {
            Entry& entry = table_[byte];
            const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                              (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                              byte == '*';
            if (kept || byte == ' ') {
                entry = {1, {static_cast<char>(byte == ' ' ? '+' : byte), 0, 0}};
            } else {
                entry = {3, {'%', kHex[byte >> 4], kHex[byte & 15]}};
            }
        }
    }

    // A new text each call, as every other side makes one.
    std::string encode(const std::string& text) const {
        std::string out(text.size() * 3, '\0');
        char* at = out.data();
        for (const unsigned char byte : text) {
            const Entry& entry = table_[byte];
            std::memcpy(at, entry.bytes, 3);
            at += entry.length;
        }
        out.resize(static_cast<size_t>(at - out.data()));
        return out;
    }

private:
    struct Entry {
        uint8_t length;
        char bytes[3];
    };
    Entry table_[256];
};

void wholeTable(benchmark::State& state) {
    const TableEncoder encoder;
    const std::string& text = corpora().form;
    for (auto _ : state) {
        std::string out = encoder.encode(text);
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        out = std::string();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void piecesTable(benchmark::State& state) {
    const TableEncoder encoder;
    const std::vector<std::string>& all = pieces();
    size_t next = 0;
    for (auto _ : state) {
        std::string out = encoder.encode(all[next]);
        benchmark::DoNotOptimize(out.data());
        if (++next == all.size()) next = 0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPieceBytes));
}

void piecesModule(benchmark::State& state) {
    ScriptEncoder encoder(pieces());
    if (!encoder.ready()) return skipWith(state, "no real host: " + encoder.error());
    size_t next = 0;
    for (auto _ : state) {
        const ScriptValue out = encoder.encode(next);
        benchmark::DoNotOptimize(out);
        encoder.release(out);
        if (++next == encoder.count()) next = 0;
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
    benchmark::RegisterBenchmark("encode/10MB/table", wholeTable)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode/1KB/vandrel", piecesModule)->UseRealTime();
    benchmark::RegisterBenchmark("encode/1KB/curl", piecesCurl)->UseRealTime();
    benchmark::RegisterBenchmark("encode/1KB/table", piecesTable)->UseRealTime();
}

}  // namespace vandrel::bench
