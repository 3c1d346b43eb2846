// The host's locations and streams: HostLocation, HostStream of the network
// and the file stream class, their StreamAccess and StreamProperties, the
// check behind hostStreamCheck, and the streams the host runs itself and
// announces.
//
//   ScriptedBackend backend;                  // doubles/scripted_backend.h
//   backend.script("http://a.test/x", {.arrivals = {"ab", "cd"}});
//   StreamService streams(host, backend);     // createInstance now makes them
//   ... getNetText("http://a.test/x") ...
//   streams.idle();                           // one tick: "cd" arrives, idle notice
//
// A network stream's bytes come from a backend: the scripted backend of the
// tests (doubles/) or the libcurl backend of the real host (curl/).
// File streams read and write real files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"

namespace vandrel::host {

class Host;

// What the module asked a network stream for.
struct TransferRequest {
    std::string url;
    int32_t locationMode = 0;
    int32_t locationFlag = 0;
    int32_t streamMode = kStreamModeDownload;
    bool hasPostBody = false;
    std::string postBody;
    std::optional<std::string> postMimeType;
};

// One running transfer of a backend, from the opening of its reader.
class Transfer {
public:
    virtual ~Transfer() = default;
    // The total length; kNoDataYet while it is not known.
    virtual ResultCode length(uint32_t* bytes) = 0;
    // Bytes arrived so far; kNoDataYet before the first.
    virtual ResultCode available(uint32_t* bytes) = 0;
    // Up to count arrived bytes from offset; *done the number copied.
    virtual ResultCode read(uint32_t offset, void* buffer, uint32_t count, uint32_t* done) = 0;
    // getProperty of the stream's properties.
    virtual ResultCode property(int32_t type, void* buffer, uint32_t size, std::string_view key) = 0;
    // hostStreamCheck for this transfer.
    virtual int32_t check(int32_t* word) = 0;
    // A descriptor of the caller's own (close-on-exec) on the file that holds
    // every byte of the transfer, once the transfer has ended well and the
    // file is whole and will never be written again; -1 while it runs, after
    // a failure, or when the backend keeps no such file. A file writer fed
    // from this transfer's reader compares what it is given with it.
    virtual int cacheFileDescriptor() { return -1; }
};

// A backend's answer to getProperty for a text or a date it knows: the text
// cut to the buffer with its zero byte, or the date as a C time value in the
// buffer's first four bytes and zeros after; kPropertyOtherType when the
// module asked for another type.
ResultCode copyPropertyText(const std::string& text, int32_t type, void* buffer, uint32_t size);
ResultCode copyPropertyDate(int32_t seconds, int32_t type, void* buffer, uint32_t size);

class StreamBackend {
public:
    virtual ~StreamBackend() = default;
    // A transfer for the request, or null with the failure in *code.
    virtual std::unique_ptr<Transfer> open(const TransferRequest& request, ResultCode* code) = 0;
    // What HostLocation.awaitsCacheFile answers for a URL.
    virtual bool awaitsCacheFile(std::string_view url) = 0;
    // One idle tick of the host's main loop: transfers advance.
    virtual void tick() = 0;
};

// Makes createInstance answer HostLocation, NetStreamClass and
// FileStreamClass for as long as it lives, and runs the streams the host
// announces itself.
class StreamService {
public:
    StreamService(Host& host, StreamBackend& backend);
    StreamService(const StreamService&) = delete;
    StreamService& operator=(const StreamService&) = delete;
    ~StreamService();

    Host& host() { return host_; }
    StreamBackend& backend() { return backend_; }

    // One tick of the main loop: the backend advances, then the idle
    // notification goes out.
    void idle();

    // Called with the path of each file a file stream wrote and closed
    // without a fault (a saved download).
    void onFileWritten(std::function<void(const std::string& path)> hook);
    // Where a file stream's path really lies: every path the module gives a
    // file stream passes through place first. Unset: the path as given.
    void placeFiles(std::function<std::string(const std::string& path)> place);

    // A stream the host runs itself, announced with a new-stream notice; the
    // netId the clients wrote back (the last writer's), 0 when none did.
    int32_t announce(std::string url);
    // The announced stream with that netId ends: a notice of subtype 1 (or 2).
    void endAnnounced(int32_t netId, ResultCode code, int32_t subtype = kNoticeStreamEnded);
    // A stream notice about a stream the module opened itself (by its netId).
    void endForeign(int32_t netId, ResultCode code);
    // Handlers called on announced streams, by symbol, in order. A "Stop"
    // ends a running stream with -1 and an ended notice, sent at once.
    const std::vector<Symbol>& announcedHandlerCalls() const;

    // One stream the host runs itself, as NetPreferences reports and aborts
    // it (stream_status.h connects the two).
    struct HostTransfer {
        std::string url;
        int32_t netId = 0;  // as announce returned it
        bool running = true;
        ResultCode code = kOk;  // once ended
        uint32_t bytesSoFar = 0;
        uint32_t bytesTotal = 0;
    };
    // The latest announced stream of the URL; null when there is none.
    const HostTransfer* hostTransfer(std::string_view url) const;
    // How far a running announced stream has come.
    void progressAnnounced(int32_t netId, uint32_t bytesSoFar, uint32_t bytesTotal);
    // Ends every running announced stream of the URL with -1, each with an
    // ended notice; the number ended.
    int stopAnnouncedUrl(std::string_view url);

    struct State;
    struct AnnouncedState;

private:
    Host& host_;
    StreamBackend& backend_;
    std::shared_ptr<State> state_;
    std::vector<std::unique_ptr<AnnouncedState>> announced_;
};

}  // namespace vandrel::host

// The host's check of a finished transfer, as its interface library exports
// it: asks the backend's transfer behind the reader. A reader that is not
// one of this host's answers 1 and leaves the word alone. On Windows the
// program exports it, and the stand-in Tamrel32.dll (tests/win32) passes its
// ordinal 1333 on to it.
#if defined(_WIN32)
#define VANDREL_HOST_CHECK_EXPORT __declspec(dllexport)
#else
#define VANDREL_HOST_CHECK_EXPORT
#endif
extern "C" VANDREL_HOST_CHECK_EXPORT int32_t VANDREL_CALL hostStreamCheck(vandrel::StreamAccess* reader,
                                                                          int32_t a, int32_t b, int32_t c,
                                                                          int32_t one, int32_t* word);
