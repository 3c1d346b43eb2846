// getNetText and downloadNetThing of a 100 MB file served on 127.0.0.1,
// beside libcurl alone fetching the same URL into memory and into a file.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench.h"
#include "corpus.h"
#include "loopback_server.h"
#include "platform/stream_check.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/curl/real_host.h"

namespace vandrel::bench {
namespace {

constexpr size_t kFileBytes = 100'000'000;
const char* const kFileName = "big.txt";

// The served folder with its one file, and the server; made at the first
// network benchmark, removed when the program ends.
class Site {
public:
    static Site& get() {
        static Site site;
        return site;
    }
    ~Site() {
        server_.reset();
        if (folder_.empty()) return;
        const std::string command = "rm -rf '" + folder_ + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder_.c_str());
    }

    bool ready() const { return server_ != nullptr; }
    const std::string& error() const { return error_; }
    std::string url() const { return server_->url(kFileName); }
    std::string scratch(const char* name) const { return folder_ + "/" + name; }

private:
    Site() {
        char pattern[] = "/tmp/vandrel-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            error_ = "no temporary folder";
            return;
        }
        folder_ = pattern;
        chmod(folder_.c_str(), 0755);
        const std::string www = folder_ + "/www";
        mkdir(www.c_str(), 0755);
        {
            // Text with line ends, so that the text transfer's end has its real work to do.
            std::ofstream file(www + "/" + kFileName, std::ios::binary);
            const std::string& mix = corpora().asciiMix;
            size_t written = 0;
            while (written < kFileBytes) {
                const size_t n = std::min(mix.size(), kFileBytes - written);
                file.write(mix.data(), static_cast<std::streamsize>(n));
                written += n;
            }
            if (!file) {
                error_ = "could not write the served file";
                return;
            }
        }
        server_ = LoopbackServer::start(folder_, &error_);
        if (server_)
            std::fprintf(stderr, "loopback server: %s on port %d\n", server_->kind(), server_->port());
    }

    std::string folder_;
    std::string error_;
    std::unique_ptr<LoopbackServer> server_;
};

size_t appendToText(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t writeToFile(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<FILE*>(user));
}

bool skipUnlessReady(benchmark::State& state, const Site& site) {
    if (site.ready()) return false;
    state.SkipWithError(("no loopback server: " + site.error()).c_str());
    for (auto _ : state) {}
    return true;
}

void curlText(benchmark::State& state) {
    Site& site = Site::get();
    if (skipUnlessReady(state, site)) return;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, site.url().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToText);
    for (auto _ : state) {
        std::string text;
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK || text.size() != kFileBytes)
            state.SkipWithError("libcurl did not get the whole file");
        benchmark::DoNotOptimize(text.data());
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void curlFile(benchmark::State& state) {
    Site& site = Site::get();
    if (skipUnlessReady(state, site)) return;
    const std::string path = site.scratch("curl-download.txt");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, site.url().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        const CURLcode code = file != nullptr ? curl_easy_perform(curl) : CURLE_WRITE_ERROR;
        const bool closed = file != nullptr && std::fclose(file) == 0;
        if (code != CURLE_OK || !closed) state.SkipWithError("libcurl did not write the whole file");
    }
    curl_easy_cleanup(curl);
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

enum Selector : uint32_t { kGetNetText = 1, kNetDone = 9, kDownloadNetThing = 15 };

// The module in the host vandrel-run runs it in, its folders in the site's.
struct RealSession {
    std::unique_ptr<host::RealHost> real;
    std::unique_ptr<host::ScriptObject> script;

    RealSession(const Site& site, std::string* error) {
        platform::installHostStreamCheck(&hostStreamCheck);
        host::RealHostOptions options;
        options.configFolder = site.scratch("config");
        options.cacheFolder = site.scratch("cache");
        options.savePreferences = false;
        options.movieArrivals = [](const host::MovieArrival&) {};
        real = host::RealHost::create(std::move(options), error);
        if (!real) return;
        real->host().attachModule(host::ModuleExports{&DllGetClassForm, &DllGetClassInfo, &DllGetInterface,
                                                      &DllGetClassObject, &DllCanUnloadNow});
        script = real->host().module()->createScriptObject();
    }
    ~RealSession() { script.reset(); }

    // vandrel-run's wait: netDone, then a tick, then a short sleep until
    // the transfers have work.
    bool runToEnd(uint32_t selector, const host::DatumList& arguments) {
        const host::CallResult started = script->call(selector, arguments);
        if (started.code != kOk || !started.result.isInteger()) return false;
        const int32_t id = started.result.integer();
        for (;;) {
            const host::CallResult done = script->call(kNetDone, {id});
            if (done.code != kOk) return false;
            if (done.result.isInteger() && done.result.integer() == 1) return true;
            real->idle();
            real->waitForActivity(5);
        }
    }
};

void moduleTransfer(benchmark::State& state, bool download) {
    Site& site = Site::get();
    if (skipUnlessReady(state, site)) return;
    std::string error;
    RealSession session(site, &error);
    if (!session.script) {
        state.SkipWithError(("no real host: " + error).c_str());
        for (auto _ : state) {}
        return;
    }
    const std::string target = site.scratch("module-download.txt");
    for (auto _ : state) {
        const bool ended =
            download ? session.runToEnd(kDownloadNetThing, {host::Datum(site.url()), host::Datum(target)})
                     : session.runToEnd(kGetNetText, {host::Datum(site.url())});
        if (!ended) state.SkipWithError("the transfer did not end");
    }
    unlink(target.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void moduleText(benchmark::State& state) { moduleTransfer(state, false); }
void moduleFile(benchmark::State& state) { moduleTransfer(state, true); }

}  // namespace

void registerNetworkBenchmarks() {
    auto add = [](const char* name, void (*body)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, body)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    add("network/getNetText/vandrel", moduleText);
    add("network/getNetText/curl", curlText);
    add("network/downloadNetThing/vandrel", moduleFile);
    add("network/downloadNetThing/curl", curlFile);
}

}  // namespace vandrel::bench
