// The libcurl backend: one multi handle, one easy handle and one spool file
// per transfer, the files written by the backend's SpoolWriter.

// Spool offsets run to 4 GB, also in a 32-bit build.
#define _FILE_OFFSET_BITS 64

#include "vandrel_host/curl/curl_backend.h"

#include <memory>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/epoll.h>
#define VANDREL_CURL_EPOLL 1
#else
#define VANDREL_CURL_EPOLL 0
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>

#include "curl_spool.h"
#include "vandrel_host/core/ascii.h"
#include "vandrel_host/streams/net_errors.h"

namespace vandrel::host {
namespace {

constexpr const char* kSpoolPrefix = "spool-";
// Ended transfers remembered for statusOf after their streams are gone.
constexpr size_t kRememberedTransfers = 32;
constexpr long kReadBufferBytes = 256 * 1024;
// Chunks already on file that a transfer keeps for its reader. One that has
// not read yet may come only once the transfer has ended, as a download's
// does: it gets the first bytes from the file. One that reads as bytes
// arrive takes a tick's reading at its next turn; libcurl reads at most 100
// pieces of kReadBufferBytes per transfer and tick.
constexpr size_t kKeptForLateReader = 4;
constexpr size_t kKeptForFollower = 32;
// A file: URL is read by the backend itself, this much a tick: libcurl
// would read the whole file inside one tick (a second for 300 MB), and would
// wait for ever on a FIFO.
constexpr size_t kFileBytesPerTick = 4u << 20;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool holdsControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string workingFolderUrl() {
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return "file:///";
    std::string url = std::string("file://") + folder;
    if (url.back() != '/') url += '/';
    return url;
}

// Blanks are allowed in the paths of file URLs a person types.
std::string escapeBlanks(std::string_view url) {
    std::string out;
    for (char c : url) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

struct ResolvedUrl {
    std::string url;
    std::string scheme;
    std::string filePath;  // of a file: URL, unescaped
};

// The absolute URL of a request and its scheme; false for one that cannot be
// parsed or whose scheme the backend does not serve.
bool resolveUrl(const std::string& base, std::string_view requested, ResolvedUrl* out) {
    if (requested.empty() || holdsControlByte(requested)) return false;
    // libcurl's allocations are given back on every path, a throw included.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) return false;
    const std::string escaped = escapeBlanks(requested);
    bool ok = curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
              curl_url_set(handle.get(), CURLUPART_URL, escaped.c_str(), 0) == CURLUE_OK;
    char* rawUrl = nullptr;
    ok = ok && curl_url_get(handle.get(), CURLUPART_URL, &rawUrl, 0) == CURLUE_OK;
    std::unique_ptr<char, decltype(&curl_free)> url(rawUrl, &curl_free);
    char* rawScheme = nullptr;
    ok = ok && curl_url_get(handle.get(), CURLUPART_SCHEME, &rawScheme, 0) == CURLUE_OK;
    std::unique_ptr<char, decltype(&curl_free)> scheme(rawScheme, &curl_free);
    if (!ok) return false;
    out->url = url.get();
    out->scheme = lowerCase(scheme.get());
    if (out->scheme == "file") {
        char* rawPath = nullptr;
        const bool got = curl_url_get(handle.get(), CURLUPART_PATH, &rawPath, CURLU_URLDECODE) == CURLUE_OK;
        std::unique_ptr<char, decltype(&curl_free)> path(rawPath, &curl_free);
        if (got) out->filePath = path.get();
    }
    return out->scheme == "http" || out->scheme == "https" || out->scheme == "ftp" || out->scheme == "file";
}

ResultCode codeOfCurlResult(CURLcode result, long httpStatus) {
    switch (result) {
        case CURLE_OK:
            return kOk;
        case CURLE_HTTP_RETURNED_ERROR:
            return httpStatusError(httpStatus);
        case CURLE_COULDNT_RESOLVE_HOST:
            return kNetHostNotFound;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kNetProxyNotFound;
        case CURLE_COULDNT_CONNECT:
            return kNetConnectionRefused;
        case CURLE_OPERATION_TIMEDOUT:
            return kNetTimedOut;
        case CURLE_TOO_MANY_REDIRECTS:
            return kNetTooManyRedirects;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return kNetTlsFailed;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return kNetBadUrl;
        case CURLE_FILE_COULDNT_READ_FILE:
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return kNetFileNotFound;
        case CURLE_LOGIN_DENIED:
        case CURLE_REMOTE_ACCESS_DENIED:
            return kNetAccessDenied;
        case CURLE_WRITE_ERROR:
            return kNetCacheWriteFailed;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return kNetConnectionLost;
        default:
            return kNetTransferFailed;
    }
}

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

class CurlTransfer;

static void forget(std::vector<CurlTransfer*>& transfers, const CurlTransfer* transfer) {
    transfers.erase(std::remove(transfers.begin(), transfers.end(), transfer), transfers.end());
}

// libcurl's sockets watched by epoll: libcurl says which sockets it wants
// watched for what, and when it wants to be called back, and a tick hands
// it only the sockets that are ready and the timer once due. An idle
// connection then costs nothing per tick. Without epoll, each tick lets
// libcurl look at every transfer itself.
class SocketWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit SocketWatch(CURLM* multi) : multi_(multi) {
#if VANDREL_CURL_EPOLL
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0 || multi_ == nullptr) return;
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &SocketWatch::onSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &SocketWatch::onTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
#endif
    }
    ~SocketWatch() {
#if VANDREL_CURL_EPOLL
        if (epoll_ >= 0) close(epoll_);
#endif
    }
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // libcurl's work for the sockets that are ready and a timer that is due.
    void advance() {
        int running = 0;
        if (!watching()) {
            curl_multi_perform(multi_, &running);
            return;
        }
#if VANDREL_CURL_EPOLL
        // A timer that falls due while this tick hands libcurl its sockets
        // waits for the next tick: libcurl asks for one at once when a
        // transfer has more to read than one call reads, and a tick is to
        // take one call's reading per transfer, as curl_multi_perform does.
        const bool timerWasDue = timerDue();
        const Clock::time_point wasDueAt = timerDue_;
        epoll_event ready[64];
        // A pass takes at most what is ready now, so a busy tick still ends.
        for (int pass = 0; pass < 16; ++pass) {
            const int count = epoll_wait(epoll_, ready, static_cast<int>(std::size(ready)), 0);
            if (count <= 0) break;
            for (int i = 0; i < count; ++i)
                curl_multi_socket_action(multi_, ready[i].data.fd, actionOf(ready[i].events), &running);
            if (count < static_cast<int>(std::size(ready))) break;
        }
        if (timerWasDue) {
            // libcurl calls back only when its timer changes: one it set
            // anew during the socket calls above stays.
            if (timerDue_ == wasDueAt) timerSet_ = false;
            curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        }
#endif
    }

    // Sleeps until a socket is ready, libcurl's timer is due or timeoutMs
    // has passed.
    void wait(int timeoutMs) {
        if (!watching()) {
            int ready = 0;
            curl_multi_poll(multi_, nullptr, 0, timeoutMs, &ready);
            return;
        }
#if VANDREL_CURL_EPOLL
        if (timerSet_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(timerDue_ - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, timeoutMs));
        }
        if (timeoutMs == 0) return;
        // Level-triggered: what is ready stays ready for the next tick.
        epoll_event ready;
        epoll_wait(epoll_, &ready, 1, timeoutMs);
#endif
    }

private:
    bool watching() const { return epoll_ >= 0; }

#if VANDREL_CURL_EPOLL
    static int actionOf(uint32_t events) {
        int action = 0;
        if ((events & (EPOLLIN | EPOLLHUP)) != 0) action |= CURL_CSELECT_IN;
        if ((events & EPOLLOUT) != 0) action |= CURL_CSELECT_OUT;
        if ((events & EPOLLERR) != 0) action |= CURL_CSELECT_ERR;
        return action;
    }

    bool timerDue() const { return timerSet_ && Clock::now() >= timerDue_; }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void* known) {
        auto* watch = static_cast<SocketWatch*>(self);
        if (what == CURL_POLL_REMOVE) {
            // libcurl may have closed the socket already, which took it out.
            epoll_ctl(watch->epoll_, EPOLL_CTL_DEL, socket, nullptr);
            return 0;
        }
        epoll_event event{};
        event.data.fd = socket;
        if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) event.events |= EPOLLIN;
        if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) event.events |= EPOLLOUT;
        if (known == nullptr) {
            if (epoll_ctl(watch->epoll_, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST)
                epoll_ctl(watch->epoll_, EPOLL_CTL_MOD, socket, &event);
            curl_multi_assign(watch->multi_, socket, watch);
        } else if (epoll_ctl(watch->epoll_, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT) {
            epoll_ctl(watch->epoll_, EPOLL_CTL_ADD, socket, &event);
        }
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* self) {
        auto* watch = static_cast<SocketWatch*>(self);
        watch->timerSet_ = timeoutMs >= 0;
        if (timeoutMs >= 0) watch->timerDue_ = Clock::now() + std::chrono::milliseconds(timeoutMs);
        return 0;
    }
#endif

    CURLM* multi_;
    int epoll_ = -1;
    bool timerSet_ = false;
    Clock::time_point timerDue_;
};

struct CurlBackend::Core {
    explicit Core(CurlOptions givenOptions)
        : options(std::move(givenOptions)), multi(curl_multi_init()), sockets(multi) {
        if (options.baseUrl.empty()) options.baseUrl = workingFolderUrl();
    }
    ~Core() {
        // Transfers left in the multi handle go first, while the watch still
        // takes libcurl's last socket calls.
        curl_multi_cleanup(multi);
    }

    uint32_t textLimit() const {
        return textLimitSource ? textLimitSource() : static_cast<uint32_t>(kDefaultTextLimitBytes);
    }

    void remember(UrlTransferStatus status) {
        ended.push_back(std::move(status));
        if (ended.size() > kRememberedTransfers) ended.pop_front();
    }

    CurlOptions options;
    CURLM* multi;
    SocketWatch sockets;
    std::shared_ptr<ChunkPool> chunks = ChunkPool::create();
    SpoolWriter writer;
    ProxySource proxies;
    std::function<uint32_t()> textLimitSource;
    std::vector<CurlTransfer*> live;  // every transfer whose streams are held, oldest first
    // The running transfers of file: URLs, oldest first: the only ones a
    // tick visits for reading, so that idle network transfers cost a tick
    // nothing however many there are.
    std::vector<CurlTransfer*> readingFiles;
    std::deque<UrlTransferStatus> ended;
};

class CurlTransfer : public Transfer {
public:
    CurlTransfer(std::shared_ptr<CurlBackend::Core> core, std::string requestedUrl)
        : core_(std::move(core)), requestedUrl_(std::move(requestedUrl)) {
        core_->live.push_back(this);
    }

    ~CurlTransfer() override {
        // A transfer given up while it runs is remembered as stopped.
        if (!ended_) end(kNetAborted);
        curl_slist_free_all(headers_);
        if (spool_) {
            unlink(spool_->path().c_str());
            core_->writer.abandon(std::move(spool_));
        }
        forget(core_->live, this);
        core_->remember(status());
    }

    // The spool file and the easy handle; a refusal's code, with which the
    // transfer is then remembered.
    ResultCode start(const TransferRequest& request, const ResolvedUrl& resolved) {
        const ResultCode code = prepare(request, resolved);
        if (code != kOk) end(code);
        return code;
    }

    ResultCode length(uint32_t* bytes) override {
        if (ResultCode code = failure(); code != kOk) return code;
        if (ended_) {
            *bytes = arrived_;
        } else if (expected_) {
            *bytes = *expected_;
        } else {
            return kNoDataYet;
        }
        return kOk;
    }

    ResultCode available(uint32_t* bytes) override {
        if (ResultCode code = failure(); code != kOk) return code;
        if (!ended_ && arrived_ == 0) return kNoDataYet;
        *bytes = arrived_;
        return kOk;
    }

    ResultCode read(uint32_t offset, void* buffer, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (ResultCode code = failure(); code != kOk) return code;
        if (offset >= arrived_) return kOk;
        const uint32_t wanted = std::min(count, arrived_ - offset);
        auto* into = static_cast<char*>(buffer);
        if (offset < keptFrom_) {
            const uint32_t onFile = std::min(wanted, keptFrom_ - offset);
            if (!readFile(offset, into, onFile)) return kNetCacheWriteFailed;
            *done = onFile;
        }
        copyKept(offset + *done, into + *done, wanted - *done);
        *done = wanted;
        readThrough_ = std::max(readThrough_, offset + wanted);
        giveUpWrittenChunks();
        return kOk;
    }

    ResultCode property(int32_t type, void* buffer, uint32_t size, std::string_view key) override {
        if (key == kKeyFileType) {
            const std::string contentType = currentContentType();
            if (contentType.empty()) return kPropertyAbsent;
            return copyPropertyText(contentType, type, buffer, size);
        }
        if (key == kKeyFileModifyDate) return copyModifyDate(type, buffer, size);
        if (key == kKeyLastModified) {
            if (!lastModifiedHeader_) return kPropertyAbsent;
            return copyPropertyText(*lastModifiedHeader_, type, buffer, size);
        }
        if (key == kKeyCacheFile) {
            if (!ended_ || failure() != kOk) return kCacheFileUnavailable;
            if (!core_->writer.waitFor(*spool_, arrived_)) return failure();
            return copyPropertyText(spool_->path(), type, buffer, size);
        }
        return kPropertyAbsent;
    }

    // The host lets every transfer of this backend go on.
    int32_t check(int32_t*) override { return 1; }

    // Called by the tick for the easy handle's end.
    void finish(CURLcode result) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        ResultCode code = codeOfCurlResult(result, status);
        if (result == CURLE_WRITE_ERROR && tooLarge_) code = kNetTooLarge;
        if (result == CURLE_WRITE_ERROR && pastTextLimit_) code = kNetTextTooLarge;
        end(code);
    }

    void abort() {
        if (!ended_) end(kNetAborted);
    }

    // One tick's share of a file: URL.
    void readFileStep() {
        if (ended_ || file_ == -1) return;
        if (fileFailure_ != kOk) return end(fileFailure_);
        static thread_local std::vector<char> buffer(kReadBufferBytes);
        for (size_t done = 0; done < kFileBytesPerTick;) {
            const ssize_t got = ::read(file_, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return end(kNetTransferFailed);
            if (got == 0) return end(kOk);
            if (spool(buffer.data(), static_cast<size_t>(got)) != static_cast<size_t>(got))
                return end(tooLarge_        ? kNetTooLarge
                           : pastTextLimit_ ? kNetTextTooLarge
                                            : kNetCacheWriteFailed);
            done += static_cast<size_t>(got);
        }
    }

    bool running() const { return !ended_; }
    bool spools(std::string_view path) const { return spool_ && spool_->path() == path; }
    const std::string& requestedUrl() const { return requestedUrl_; }

    UrlTransferStatus status() const {
        UrlTransferStatus status;
        status.url = requestedUrl_;
        status.bytesSoFar = arrived_;
        status.bytesTotal = ended_ ? arrived_ : expected_.value_or(0);
        status.error = error_;
        status.running = !ended_;
        if (error_ != kOk) status.state = kStreamError;
        else if (ended_) status.state = kStreamComplete;
        else status.state = arrived_ > 0 ? kStreamInProgress : kStreamConnecting;
        return status;
    }

private:
    ResultCode prepare(const TransferRequest& request, const ResolvedUrl& resolved) {
        if (request.postMimeType && holdsLineBreak(*request.postMimeType)) return kNetBadHeaderValue;
        if (request.hasPostBody && resolved.scheme != "http" && resolved.scheme != "https") return kNetBadUrl;
        textLimit_ = core_->textLimit();
        if (ResultCode code = openSpool(); code != kOk) return code;
        if (resolved.scheme == "file") return openFile(resolved.filePath);
        easy_ = curl_easy_init();
        if (easy_ == nullptr) return kOutOfMemory;
        if (ResultCode code = setOptions(resolved); code != kOk) return code;
        if (request.hasPostBody) setPost(request);
        if (curl_multi_add_handle(core_->multi, easy_) != CURLM_OK) return kNetTransferFailed;
        inMulti_ = true;
        return kOk;
    }

    // Only a regular file is read: a folder, FIFO or device is refused before
    // anything could wait on it. As with a network transfer, the stream
    // opens and a failure ends it at the first tick.
    ResultCode openFile(const std::string& path) {
        file_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        // Also one that failed to open: its first tick ends it.
        core_->readingFiles.push_back(this);
        struct stat info;
        if (file_ < 0) fileFailure_ = kNetFileNotFound;
        else if (fstat(file_, &info) != 0 || !S_ISREG(info.st_mode)) fileFailure_ = kNetFileNotFound;
        else if (static_cast<uint64_t>(info.st_size) > UINT32_MAX) fileFailure_ = kNetTooLarge;
        if (fileFailure_ != kOk) {
            if (file_ >= 0) close(file_);
            file_ = -2;  // still to end, with fileFailure_
            return kOk;
        }
        expected_ = static_cast<uint32_t>(info.st_size);
        fileTime_ = static_cast<curl_off_t>(info.st_mtime);
        return kOk;
    }

    ResultCode openSpool() {
        spool_ = SpoolFile::create(core_->options.cacheFolder, kSpoolPrefix);
        return spool_ ? kOk : kNetCacheWriteFailed;
    }

    ResultCode setOptions(const ResolvedUrl& resolved) {
        const CurlOptions& options = core_->options;
        curl_easy_setopt(easy_, CURLOPT_URL, resolved.url.c_str());
        curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
        // A server may send the client elsewhere on the net, never into its files.
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, options.maxRedirects);
        curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(easy_, CURLOPT_FILETIME, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.userAgent.c_str());
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        // Large reads: a fast reply arrives in fewer, larger pieces per
        // tick, so the fixed costs of a tick (the module's poll pass and
        // the growth of its text) are paid less often.
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReadBufferBytes);
        if (!options.caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, options.caFile.c_str());
        if (!options.caPath.empty()) curl_easy_setopt(easy_, CURLOPT_CAPATH, options.caPath.c_str());
        return setProxy(resolved.scheme);
    }

    // An empty proxy turns off any proxy of the environment as well: the
    // preferences alone decide.
    ResultCode setProxy(const std::string& scheme) {
        ProxySetting proxy;
        if (core_->proxies && scheme != "file")
            proxy = core_->proxies(scheme == "ftp" ? kProxyFtp : kProxyHttp);
        if (holdsControlByte(proxy.server)) return kNetBadUrl;
        curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.server.c_str());
        if (!proxy.server.empty() && proxy.port > 0)
            curl_easy_setopt(easy_, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
        return kOk;
    }

    void setPost(const TransferRequest& request) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.postBody.size()));
        curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, request.postBody.c_str());
        // Without a MIME type the body goes without one, not as a form.
        const std::string contentType =
            request.postMimeType ? "Content-Type: " + *request.postMimeType : std::string("Content-Type:");
        headers_ = curl_slist_append(headers_, contentType.c_str());
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    }

    // libcurl's callbacks run inside its C frames: nothing may unwind out of
    // them. A failure answers 0, which ends the transfer with a write error,
    // as a full disk would.
    static size_t onBody(char* bytes, size_t size, size_t count, void* self) noexcept {
        try {
            return static_cast<CurlTransfer*>(self)->spool(bytes, size * count);
        } catch (...) {
            return 0;
        }
    }

    static size_t onHeader(char* bytes, size_t size, size_t count, void* self) noexcept {
        try {
            static_cast<CurlTransfer*>(self)->header(std::string_view(bytes, size * count));
            return size * count;
        } catch (...) {
            return 0;
        }
    }

    size_t spool(const char* bytes, size_t count) {
        if (arrived_ == 0 && !expected_) captureExpectedLength();
        if (tooLarge_ || count > UINT32_MAX - arrived_) {
            tooLarge_ = true;
            return 0;
        }
        if (pastTextLimit_ || passesTextLimit(count)) {
            pastTextLimit_ = true;
            return 0;
        }
        if (core_->writer.failed(*spool_)) return 0;
        size_t taken = 0;
        while (taken < count) {
            if (kept_.empty() || kept_.back()->size == kChunkBytes) startChunk();
            SpoolChunk& chunk = *kept_.back();
            const uint32_t n =
                static_cast<uint32_t>(std::min<size_t>(kChunkBytes - chunk.size, count - taken));
            memcpy(chunk.bytes.get() + chunk.size, bytes + taken, n);
            chunk.size += n;
            arrived_ += n;
            taken += n;
            if (chunk.size == kChunkBytes) submitLastChunk();
        }
        giveUpWrittenChunks();
        return count;
    }

    // Only a reader that follows the reply as it arrives keeps it in memory;
    // a download is read once it has ended, from the file.
    bool passesTextLimit(size_t count) const {
        return textLimit_ != 0 && readThrough_ > 0 && arrived_ + count > textLimit_;
    }

    void startChunk() {
        core_->writer.waitForRoom();
        std::shared_ptr<SpoolChunk> chunk = core_->chunks->take(arrived_);
        if (kept_.empty()) keptFrom_ = arrived_;
        kept_.push_back(std::move(chunk));
    }

    void submitLastChunk() {
        if (kept_.empty() || submitted_ == arrived_) return;
        core_->writer.write(spool_, kept_.back());
        submitted_ = arrived_;
    }

    // Chunks on file go once the reader has read past them, or when more
    // are kept than the reader is likely to take from memory.
    void giveUpWrittenChunks() {
        if (kept_.empty()) return;
        const uint64_t written = core_->writer.written(*spool_);
        const size_t keptAtMost = readThrough_ > 0 ? kKeptForFollower : kKeptForLateReader;
        while (!kept_.empty() && kept_.front()->end() <= written &&
               (kept_.front()->end() <= readThrough_ || kept_.size() > keptAtMost)) {
            keptFrom_ = kept_.front()->end();
            kept_.pop_front();
        }
    }

    void copyKept(uint32_t offset, char* into, uint32_t count) {
        size_t index = (offset - keptFrom_) / kChunkBytes;
        while (count > 0) {
            const SpoolChunk& chunk = *kept_[index++];
            const uint32_t at = offset - chunk.from;
            const uint32_t n = std::min(count, chunk.size - at);
            memcpy(into, chunk.bytes.get() + at, n);
            into += n;
            offset += n;
            count -= n;
        }
    }

    // Bytes the kept chunks no longer hold are on file.
    bool readFile(uint32_t offset, char* into, uint32_t count) const {
        uint32_t done = 0;
        while (done < count) {
            const off_t at = static_cast<off_t>(offset) + done;
            const ssize_t got = pread(spool_->descriptor(), into + done, count - done, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<uint32_t>(got);
        }
        return true;
    }

    // A write of the spool file that failed fails the transfer, also one
    // that had ended.
    ResultCode failure() {
        if (error_ == kOk && spool_ && core_->writer.failed(*spool_)) end(kNetCacheWriteFailed);
        return error_;
    }

    // Asked at the first byte of the body, so the length of a redirection's
    // own reply is never taken for the file's.
    void captureExpectedLength() {
        curl_off_t length = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length < 0) return;
        if (length > static_cast<curl_off_t>(UINT32_MAX)) {
            tooLarge_ = true;
            return;
        }
        expected_ = static_cast<uint32_t>(length);
    }

    // Each reply of a redirection chain starts with its status line; only
    // the last reply's header counts.
    void header(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            lastModifiedHeader_.reset();
            return;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        if (lowerCase(line.substr(0, colon)) == kKeyLastModified)
            lastModifiedHeader_ = trimmed(line.substr(colon + 1));
    }

    std::string currentContentType() const {
        if (easy_ == nullptr) return contentType_;
        char* type = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type);
        return type != nullptr ? std::string(type) : std::string();
    }

    ResultCode copyModifyDate(int32_t type, void* buffer, uint32_t size) const {
        curl_off_t time = fileTime_;
        if (easy_ != nullptr) curl_easy_getinfo(easy_, CURLINFO_FILETIME_T, &time);
        if (time < 0 || time > INT32_MAX) return kPropertyAbsent;
        return copyPropertyDate(static_cast<int32_t>(time), type, buffer, size);
    }

    // The transfer ends: what the handle knows is kept, the handle goes.
    void end(ResultCode code) {
        if (easy_ != nullptr) {
            contentType_ = currentContentType();
            curl_easy_getinfo(easy_, CURLINFO_FILETIME_T, &fileTime_);
        }
        stopEasy();
        error_ = code;
        ended_ = true;
        if (spool_ && code == kOk) submitLastChunk();
    }

    void stopEasy() {
        if (file_ >= 0) close(file_);
        if (file_ != -1) forget(core_->readingFiles, this);
        file_ = -1;
        fileFailure_ = kOk;
        if (easy_ == nullptr) return;
        if (inMulti_) curl_multi_remove_handle(core_->multi, easy_);
        inMulti_ = false;
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }

    std::shared_ptr<CurlBackend::Core> core_;
    std::string requestedUrl_;
    CURL* easy_ = nullptr;
    bool inMulti_ = false;
    int file_ = -1;  // a file: URL's file, read by the tick; -2 when it failed to open
    ResultCode fileFailure_ = kOk;
    curl_slist* headers_ = nullptr;
    std::shared_ptr<SpoolFile> spool_;
    // The chunks of [keptFrom_, arrived_), all full but the last; the bytes
    // before keptFrom_ are on file.
    std::deque<std::shared_ptr<SpoolChunk>> kept_;
    uint32_t keptFrom_ = 0;
    uint32_t submitted_ = 0;    // bytes handed to the writer
    uint32_t readThrough_ = 0;  // the furthest end of a read
    uint32_t arrived_ = 0;
    std::optional<uint32_t> expected_;
    bool tooLarge_ = false;
    uint32_t textLimit_ = 0;
    bool pastTextLimit_ = false;
    bool ended_ = false;
    ResultCode error_ = kOk;
    std::string contentType_;
    curl_off_t fileTime_ = -1;
    std::optional<std::string> lastModifiedHeader_;
};

CurlBackend::CurlBackend(CurlOptions options) {
    initCurlOnce();
    core_ = std::make_shared<Core>(std::move(options));
}

// Transfers whose streams outlive the backend keep the multi handle alive
// through their share of the core.
CurlBackend::~CurlBackend() = default;

std::unique_ptr<Transfer> CurlBackend::open(const TransferRequest& request, ResultCode* code) {
    ResolvedUrl resolved;
    if (core_->multi == nullptr) {
        *code = kOutOfMemory;
        return nullptr;
    }
    if (!resolveUrl(core_->options.baseUrl, request.url, &resolved)) {
        *code = kNetBadUrl;
        return nullptr;
    }
    auto transfer = std::make_unique<CurlTransfer>(core_, request.url);
    *code = transfer->start(request, resolved);
    if (*code != kOk) return nullptr;
    return transfer;
}

bool CurlBackend::awaitsCacheFile(std::string_view) { return true; }

void CurlBackend::tick() {
    if (core_->multi == nullptr) return;
    core_->sockets.advance();
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(core_->multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CurlTransfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        // Ending removes the handle, which the message no longer needs.
        const CURLcode result = message->data.result;
        if (transfer != nullptr) transfer->finish(result);
    }
    // A step that ends its transfer takes it off the list being walked.
    if (core_->readingFiles.empty()) return;
    const std::vector<CurlTransfer*> reading = core_->readingFiles;
    for (CurlTransfer* transfer : reading) transfer->readFileStep();
}

void CurlBackend::waitForActivity(int timeoutMs) {
    if (core_->multi == nullptr) return;
    // A file being read on the backend's own side has more at the next tick.
    core_->sockets.wait(core_->readingFiles.empty() ? timeoutMs : 0);
}

void CurlBackend::useProxies(ProxySource source) { core_->proxies = std::move(source); }

void CurlBackend::useTextLimit(std::function<uint32_t()> source) {
    core_->textLimitSource = std::move(source);
}

std::vector<UrlTransferStatus> CurlBackend::statusOf(std::string_view url) const {
    std::vector<UrlTransferStatus> found;
    for (const UrlTransferStatus& ended : core_->ended)
        if (ended.url == url) found.push_back(ended);
    for (const CurlTransfer* transfer : core_->live)
        if (transfer->requestedUrl() == url) found.push_back(transfer->status());
    return found;
}

std::optional<UrlTransferStatus> CurlBackend::latestStatusOf(std::string_view url) const {
    std::vector<UrlTransferStatus> found = statusOf(url);
    if (found.empty()) return std::nullopt;
    return found.back();
}

int CurlBackend::abortUrl(std::string_view url) {
    int stopped = 0;
    for (CurlTransfer* transfer : core_->live) {
        if (transfer->requestedUrl() != url || !transfer->running()) continue;
        transfer->abort();
        ++stopped;
    }
    return stopped;
}

size_t CurlBackend::runningCount() const {
    return static_cast<size_t>(
        std::count_if(core_->live.begin(), core_->live.end(),
                      [](const CurlTransfer* transfer) { return transfer->running(); }));
}

int CurlBackend::emptyCache() {
    const std::string& folder = core_->options.cacheFolder;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return 0;
    int removed = 0;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(kSpoolPrefix)) continue;
        const std::string path = folder + "/" + name;
        const bool inUse = std::any_of(core_->live.begin(), core_->live.end(),
                                       [&](const CurlTransfer* transfer) { return transfer->spools(path); });
        struct stat info;
        if (inUse || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Another process sharing the folder may still be reading it.
        if (SpoolFile::heldElsewhere(path)) continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(directory);
    return removed;
}

const std::string& CurlBackend::cacheFolder() const { return core_->options.cacheFolder; }

}  // namespace vandrel::host
