// The network backend of the reference host on libcurl: http, https and ftp
// URLs through one multi handle, file URLs read by the backend itself a few
// MB a tick, all advanced on each idle tick without waiting. Host names are
// resolved by libcurl's threaded resolver where it has one (Debian's has),
// so a slow DNS server holds up its own transfer only. Built only with
// VANDREL_WITH_CURL.
//
//   CurlBackend backend({.cacheFolder = "/home/me/.cache/vandrel"});
//   StreamService streams(host, backend);
//   ... getNetText("http://127.0.0.1:8080/a.txt") ...
//   while (...) { streams.idle(); backend.waitForActivity(50); }
//
// Every transfer spools what arrives into a file of its own in the cache
// folder, and the file is the stream's "VexKey_NetStreamCacheFile" once the
// transfer has ended; it goes when the transfer's last stream reference does.
// The backend's own thread writes the file: the host's thread only copies
// what arrives into pieces of memory, and a reader that keeps up (a text
// transfer) is served from them, so its bytes never go through the file on
// the host's thread. A piece on file is given up once the reader is past it,
// or when a few more wait for a reader still to come, so the bytes of a
// large reply read only once it has ended (a download) do not sit in memory:
// reads of those, and of anything read again, come from the file. A text
// transfer and a download open their streams alike, so both spool.
//
// A reader answers:
//   getLength     the announced length, kNoDataYet until it is known; once the
//                 transfer has ended, the bytes that arrived;
//   getAvailable  the bytes that arrived, kNoDataYet before the first (0 for
//                 an empty reply that has ended);
//   both, and read, the transfer's code (net_errors.h) once it has failed;
//                 a file: URL naming a folder, FIFO or device fails at once
//                 with kNetFileNotFound, so no read can wait on it;
//                 a cache file that cannot be written fails it with
//                 kNetCacheWriteFailed, also one that has ended.
// Properties: "VexKey_FileType" (text, from Content-Type), "VexKey_FileModifyDate"
// (date, the server's time of the file), "last-modified" (text, the header as
// sent), "VexKey_NetStreamCacheFile" (text, kCacheFileUnavailable until the
// transfer has ended; asked after the end, it waits for the file to hold
// every byte).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

struct CurlOptions {
    // Spool files go here; the folder must exist.
    std::string cacheFolder = {};
    // Relative URLs and plain paths resolve against this; empty: the working
    // folder as a file URL.
    std::string baseUrl = {};
    long connectTimeoutMs = 30000;
    // A transfer that moves less than one byte a second for this long fails
    // with kNetTimedOut.
    long stallTimeoutSeconds = 60;
    long maxRedirects = 10;
    std::string userAgent = "vandrel-reference-host";
    // The certificates https trusts instead of the system's; empty: the system's.
    std::string caFile = {};
    // A folder of certificates named by their hashes (openssl rehash), trusted as well.
    std::string caPath = {};
};

// What the host knows of one of its transfers of a URL.
struct UrlTransferStatus {
    std::string url;    // as requested
    int32_t state = 0;  // kStreamConnecting, kStreamInProgress, kStreamComplete or kStreamError
    uint32_t bytesSoFar = 0;
    uint32_t bytesTotal = 0;  // 0 while not known
    ResultCode error = kOk;   // kOk unless state is kStreamError
    bool running = false;     // still transferring
};

// The proxy setting for a protocol (kProxyFtp, kProxyHttp); asked for at
// every new transfer.
using ProxySource = std::function<ProxySetting(int32_t protocol)>;

class CurlBackend : public StreamBackend {
public:
    explicit CurlBackend(CurlOptions options);
    CurlBackend(const CurlBackend&) = delete;
    CurlBackend& operator=(const CurlBackend&) = delete;
    ~CurlBackend() override;

    // Starts the transfer; a request the backend refuses (bad URL, CR or LF
    // in the MIME type, no cache file) gives null and its code.
    std::unique_ptr<Transfer> open(const TransferRequest& request, ResultCode* code) override;
    // Every transfer ends with its cache file, so the module waits for it.
    bool awaitsCacheFile(std::string_view url) override;
    // Moves every running transfer as far as it goes without waiting.
    void tick() override;

    // Blocks until a transfer has something to do or timeoutMs has passed:
    // for a main loop that would otherwise spin between ticks.
    void waitForActivity(int timeoutMs);

    // Proxies for transfers opened from now on; without a source none is
    // used (also none from the environment).
    void useProxies(ProxySource source);
    // The text limit of transfers opened from now on (kDefaultTextLimitBytes
    // without a source); 0 is no limit beyond the 4 GB of a stream.
    void useTextLimit(std::function<uint32_t()> source);

    // The host's transfers of a URL (compared as requested), oldest first:
    // running ones and the last ended ones the host remembers.
    std::vector<UrlTransferStatus> statusOf(std::string_view url) const;
    // The most recent of them.
    std::optional<UrlTransferStatus> latestStatusOf(std::string_view url) const;
    // Stops every running transfer of the URL, which then ends with
    // kNetAborted; the number stopped.
    int abortUrl(std::string_view url);
    // Transfers still running.
    size_t runningCount() const;

    // Removes the spool files in the cache folder that no live transfer uses,
    // of this backend or of another process sharing the folder (a spool file
    // is locked while it lives); the number removed. Only the files named as
    // this backend names its spool files are touched.
    int emptyCache();
    const std::string& cacheFolder() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace vandrel::host
