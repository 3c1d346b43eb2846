// getNetText and downloadNetThing of a 100 MB file served on 127.0.0.1,
// beside libcurl alone fetching the same URL into memory and into a file,
// tuned as its users tune it for a large reply: the module's host reads
// kReadBufferBytes at a time, so libcurl does too, into a string reserved
// for the length the reply announces, or through a stdio stream with a
// buffer of the same size; the download also as a careful program writes it
// (a temporary file flushed and renamed over the old one, as the module's
// host does), both sides replacing a file that is there. The module's text
// is taken through netTextResult, as a script takes it. Both sides' large
// blocks come fresh from the kernel (see main). Wall time and the CPU time
// of all the program's threads are both measured (the module's host writes
// on a thread of its own).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench.h"
#include "corpus.h"
#include "loopback/file_server.h"
#include "real_session.h"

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
        server_ = loopback::FileServer::start(folder_, &error_);
        if (server_)
            std::fprintf(stderr, "loopback server: %s on port %d\n", server_->kind(), server_->port());
    }

    std::string folder_;
    std::string error_;
    std::unique_ptr<loopback::FileServer> server_;
};

// The read size of the module's libcurl backend.
constexpr long kReadBufferBytes = 256 * 1024;

struct TextReply {
    CURL* curl;
    std::string text;
    bool reserved = false;
};

// The first piece of the body comes once the header has: its length is
// then known, and the string takes it in one allocation.
size_t appendToText(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<TextReply*>(user);
    if (!reply->reserved) {
        reply->reserved = true;
        curl_off_t length = -1;
        curl_easy_getinfo(reply->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0) reply->text.reserve(static_cast<size_t>(length));
    }
    reply->text.append(data, size * count);
    return size * count;
}

size_t writeToFile(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<FILE*>(user));
}

// Both sides of a download replace a file that is there already.
bool writeOldFile(const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    file << "the file before the download\n";
    return static_cast<bool>(file);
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
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReadBufferBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToText);
    for (auto _ : state) {
        TextReply reply{curl, {}};
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK || reply.text.size() != kFileBytes)
            state.SkipWithError("libcurl did not get the whole file");
        benchmark::DoNotOptimize(reply.text.data());
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// A handle that fetches the site's file through writeToFile, as the module's
// host reads: kReadBufferBytes at a time.
CURL* fileDownloader(const Site& site) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, site.url().c_str());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReadBufferBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    return curl;
}

void curlFile(benchmark::State& state) {
    Site& site = Site::get();
    if (skipUnlessReady(state, site)) return;
    const std::string path = site.scratch("curl-download.txt");
    CURL* curl = fileDownloader(site);
    std::vector<char> buffer(kReadBufferBytes);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file != nullptr) setvbuf(file, buffer.data(), _IOFBF, buffer.size());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        const CURLcode code = file != nullptr ? curl_easy_perform(curl) : CURLE_WRITE_ERROR;
        const bool closed = file != nullptr && std::fclose(file) == 0;
        if (code != CURLE_OK || !closed) state.SkipWithError("libcurl did not write the whole file");
    }
    curl_easy_cleanup(curl);
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// The download as a careful program writes it, and as the module's host
// does: into a temporary file beside the destination, flushed to the disk,
// renamed over the old file, and the folder flushed so the rename lasts.
void curlDurableFile(benchmark::State& state) {
    Site& site = Site::get();
    if (skipUnlessReady(state, site)) return;
    const std::string path = site.scratch("curl-durable.txt");
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!writeOldFile(path)) {
        state.SkipWithError("could not write the file the download replaces");
        for (auto _ : state) {}
        return;
    }
    CURL* curl = fileDownloader(site);
    std::vector<char> buffer(kReadBufferBytes);
    for (auto _ : state) {
        std::string partial = path + ".XXXXXX";
        const int descriptor = mkstemp(partial.data());
        FILE* file = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
        if (file != nullptr) setvbuf(file, buffer.data(), _IOFBF, buffer.size());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        const CURLcode code = file != nullptr ? curl_easy_perform(curl) : CURLE_WRITE_ERROR;
        const bool flushed = file != nullptr && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        const bool closed = file != nullptr && std::fclose(file) == 0;
        const bool renamed =
            code == CURLE_OK && flushed && closed && std::rename(partial.c_str(), path.c_str()) == 0;
        const int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool folderFlushed = folderDescriptor >= 0 && fsync(folderDescriptor) == 0;
        if (folderDescriptor >= 0) close(folderDescriptor);
        if (!renamed || !folderFlushed) {
            unlink(partial.c_str());
            state.SkipWithError("libcurl did not replace the file durably");
        }
    }
    curl_easy_cleanup(curl);
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void moduleTransfer(benchmark::State& state, bool download) {
    Site& site = Site::get();
    if (skipUnlessReady(state, site)) return;
    std::string error;
    RealSession session(site.scratch("session"), &error);
    if (!session.script) {
        state.SkipWithError(("no real host: " + error).c_str());
        for (auto _ : state) {}
        return;
    }
    const std::string target = site.scratch("module-download.txt");
    if (download && !writeOldFile(target)) {
        state.SkipWithError("could not write the file the download replaces");
        for (auto _ : state) {}
        return;
    }
    size_t textLength = 0;
    for (auto _ : state) {
        int32_t id = 0;
        const bool ended = download ? session.runToEnd(kSelectorDownloadNetThing,
                                                       {host::Datum(site.url()), host::Datum(target)})
                                    : session.runToEnd(kSelectorGetNetText, {host::Datum(site.url())}, &id);
        if (!ended) {
            state.SkipWithError("the transfer did not end");
            break;
        }
        if (download) {
            // A transfer that ended in failure ends too: the file must be whole.
            struct stat saved {};
            state.PauseTiming();
            const bool whole = stat(target.c_str(), &saved) == 0 && saved.st_size == kFileBytes;
            state.ResumeTiming();
            if (!whole) {
                state.SkipWithError("the download did not replace the file with the whole reply");
                break;
            }
            continue;
        }
        // The script's text, as libcurl's side ends with its string.
        const host::Value idValue = session.real->host().make(host::Datum(id));
        const ScriptValue argument = idValue.raw();
        ScriptValue text = host::kVoidValue;
        const ResultCode code =
            session.script->callRaw(kSelectorNetTextResult, std::span(&argument, 1), &text);
        state.PauseTiming();
        // The line ends are the host's platform's, so the length is not the
        // file's; it must be near it, and the same every time.
        const size_t length = code == kOk ? session.real->host().read(text).text().size() : 0;
        if (textLength == 0) textLength = length;
        const bool whole = length > kFileBytes / 10 * 9 && length == textLength;
        session.real->host().values().release(text);
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("netTextResult gave no text, or not the same text each time");
            break;
        }
    }
    unlink(target.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void moduleText(benchmark::State& state) { moduleTransfer(state, false); }
void moduleFile(benchmark::State& state) { moduleTransfer(state, true); }

}  // namespace

void registerNetworkBenchmarks() {
    auto add = [](const char* name, void (*body)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, body)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    };
    std::fprintf(stderr,
                 "libcurl peers: CURLOPT_BUFFERSIZE %ld, text into a string reserved for the announced "
                 "length, file through stdio with a %ld-byte buffer\n",
                 kReadBufferBytes, kReadBufferBytes);
    add("network/getNetText/vandrel", moduleText);
    add("network/getNetText/curl", curlText);
    add("network/downloadNetThing/vandrel", moduleFile);
    add("network/downloadNetThing/curl", curlFile);
    add("network/downloadNetThing/curl_durable", curlDurableFile);
}

}  // namespace vandrel::bench
