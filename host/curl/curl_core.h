// What the libcurl backend and its transfers share: the core that the
// backend and every transfer hold a share of, and the sizes they keep to.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "curl_socket_watch.h"
#include "curl_spool.h"
#include "vandrel_host/curl/curl_backend.h"

namespace vandrel::host {

inline constexpr const char* kSpoolPrefix = "spool-";
// Ended transfers remembered for statusOf after their streams are gone.
inline constexpr size_t kRememberedTransfers = 32;
inline constexpr long kReadBufferBytes = 256 * 1024;
// Chunks already on file that a transfer keeps for its reader. One that has
// not read yet may come only once the transfer has ended, as a download's
// does: it gets the first bytes from the file. One that reads as bytes
// arrive takes a tick's reading at its next turn; libcurl reads at most 100
// pieces of kReadBufferBytes per transfer and tick.
inline constexpr size_t kKeptForLateReader = 4;
inline constexpr size_t kKeptForFollower = 32;
// A file: URL is read by the backend itself, this much a tick: libcurl
// would read the whole file inside one tick (a second for 300 MB), and would
// wait for ever on a FIFO.
inline constexpr size_t kFileBytesPerTick = 4u << 20;

inline bool holdsControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

struct ResolvedUrl {
    std::string url;
    std::string scheme;
    std::string filePath;  // of a file: URL, unescaped
};

// The file URL of the working folder, against which a relative request resolves.
std::string workingFolderUrl();
// curl_multi_init, whose descriptors close on exec.
CURLM* newMultiHandle();

class CurlTransfer;

inline void forget(std::vector<CurlTransfer*>& transfers, const CurlTransfer* transfer) {
    transfers.erase(std::remove(transfers.begin(), transfers.end(), transfer), transfers.end());
}

struct CurlBackend::Core {
    explicit Core(CurlOptions givenOptions)
        : options(std::move(givenOptions)), multi(newMultiHandle()), sockets(multi) {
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
    CacheFolder cache{options.cacheFolder};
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

}  // namespace vandrel::host
