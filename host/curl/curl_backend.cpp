// The libcurl backend: one multi handle, one easy handle and one spool file
// per transfer (curl_transfer.cpp), the files written by the backend's
// SpoolWriter.

// Spool offsets run to 4 GB, also in a 32-bit build.
#define _FILE_OFFSET_BITS 64

#include "vandrel_host/curl/curl_backend.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "curl_core.h"
#include "curl_transfer.h"
#include "vandrel_host/core/ascii.h"
#include "vandrel_host/streams/net_errors.h"

namespace vandrel::host {
namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Blanks are allowed in the paths of file URLs a person types.
std::string escapeBlanks(std::string_view url) {
    std::string out;
    for (char c : url) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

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

// The descriptors open now, in order, but for the listing's own; none
// without /proc.
std::vector<int> openDescriptors() {
    std::vector<int> open;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return open;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(listing))
            open.push_back(std::atoi(entry->d_name));
    closedir(listing);
    std::sort(open.begin(), open.end());
    return open;
}

}  // namespace

// libcurl makes the multi handle's wake-up socket pair without close-on-exec,
// and has no option to make it otherwise: what curl_multi_init opened is
// marked after it. A descriptor another thread opened meanwhile is marked
// too; the host's own close on exec anyway.
CURLM* newMultiHandle() {
    const std::vector<int> before = openDescriptors();
    CURLM* multi = curl_multi_init();
    for (int descriptor : openDescriptors())
        if (!std::binary_search(before.begin(), before.end(), descriptor))
            fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return multi;
}

std::string workingFolderUrl() {
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return "file:///";
    std::string url = std::string("file://") + folder;
    if (url.back() != '/') url += '/';
    return url;
}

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

// Walks the folder held, never its path, so that a symbolic link put in the
// folder's place leads no removal elsewhere.
int CurlBackend::emptyCache() {
    const std::shared_ptr<const HeldFolder> folder = core_->cache.held();
    if (!folder) return 0;
    const int listed = fcntl(folder->descriptor(), F_DUPFD_CLOEXEC, 0);
    DIR* directory = listed >= 0 ? fdopendir(listed) : nullptr;
    if (directory == nullptr) {
        if (listed >= 0) close(listed);
        return 0;
    }
    rewinddir(directory);
    int removed = 0;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(kSpoolPrefix)) continue;
        const bool inUse = std::any_of(core_->live.begin(), core_->live.end(),
                                       [&](const CurlTransfer* transfer) { return transfer->spools(name); });
        struct stat info;
        if (inUse || fstatat(folder->descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        // Another process sharing the folder may still be reading it.
        if (SpoolFile::heldElsewhere(*folder, name)) continue;
        if (unlinkat(folder->descriptor(), name.c_str(), 0) == 0) ++removed;
    }
    closedir(directory);
    return removed;
}

const std::string& CurlBackend::cacheFolder() const { return core_->options.cacheFolder; }

}  // namespace vandrel::host
