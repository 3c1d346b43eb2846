// The web host's network: a stream backend on the browser's fetch(). Built
// only for WebAssembly, with the JavaScript of host/web/web_host_library.js.
//
//   FetchBackend backend;
//   StreamService streams(host, backend);
//   ... getNetText("data/hello.txt") ...     // relative to the page
//   every animation frame: streams.idle();
//
// A transfer's body is read from the response's stream piece by piece as the
// browser hands it over; each idle tick copies what arrived since the last
// one into the transfer, so a reader sees the text grow over ticks. Relative
// URLs resolve against the page's URL; file URLs name files of the host's
// own (virtual) file system, where downloads are saved.
//
// A reader answers:
//   getLength     Content-Length once the headers are in, kNoDataYet before;
//                 once the body has ended, the bytes that arrived;
//   getAvailable  the bytes that arrived, kNoDataYet before the first (0 for
//                 an empty body that has ended);
//   both, and read, the transfer's code once it has failed (net_errors.h):
//                 an HTTP status of 400 or above as kNetHttpStatusBase +
//                 status; a fetch the browser refused (nothing listening, a
//                 blocked cross-origin request, a network fault) as
//                 kNetTransferFailed; a body cut short as kNetConnectionLost;
//                 a URL the browser cannot fetch (a scheme other than http,
//                 https, data and blob) as kNetBadUrl at the opening; a file
//                 URL whose file is missing as kNetFileNotFound. Each failure
//                 also writes a line naming the URL to the page's console.
// Properties: "VexKey_FileType" (text, from Content-Type), "VexKey_FileModifyDate"
// (date, from Last-Modified), "last-modified" (text, the header as sent). The
// cache is the browser's: no transfer waits for a cache file.
//
// Releasing a transfer that still runs aborts its fetch (AbortController).
//
// Every transfer of a page is held in the page's memory, downloads too, so
// the text limit (NetPreferencesService::textLimitBytes, 0: none) bounds
// them all: one that passes it, or announces a Content-Length past it, ends
// with kNetTextTooLarge and its fetch is aborted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

// What the host knows of one of its transfers of a URL.
struct FetchStatus {
    std::string url;  // as requested
    uint32_t bytesSoFar = 0;
    uint32_t bytesTotal = 0;  // 0 while not known
    ResultCode error = kOk;
    bool running = false;
};

class FetchBackend : public StreamBackend {
public:
    FetchBackend();
    FetchBackend(const FetchBackend&) = delete;
    FetchBackend& operator=(const FetchBackend&) = delete;
    ~FetchBackend() override;

    std::unique_ptr<Transfer> open(const TransferRequest& request, ResultCode* code) override;
    bool awaitsCacheFile(std::string_view) override { return false; }
    // Copies what the browser has handed over since the last tick.
    void tick() override;

    // The latest transfer of the URL (compared as requested) that is still
    // held, or null.
    std::optional<FetchStatus> latestStatusOf(std::string_view url) const;
    // Transfers whose fetch still runs.
    size_t runningCount() const;
    // Where the text limit is read, at the opening of each transfer; without
    // one, kDefaultTextLimitBytes.
    void setTextLimitSource(std::function<uint32_t()> source);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

// The page's URL, as the browser has it.
std::string pageUrl();

}  // namespace vandrel::host
