// One transfer of the libcurl backend: its easy handle (or, for a file:
// URL, the file it reads a tick at a time), its spool file and the chunks
// of it still kept in memory for the reader.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "curl_core.h"
#include "vandrel_host/core/slot_pool.h"

namespace vandrel::host {

// Pooled: every waiting turn of the poll pass reads it (see slot_pool.h).
class CurlTransfer : public Transfer, public PooledInOrder<CurlTransfer> {
public:
    CurlTransfer(std::shared_ptr<CurlBackend::Core> core, std::string requestedUrl);
    ~CurlTransfer() override;

    // The spool file and the easy handle; a refusal's code, with which the
    // transfer is then remembered.
    ResultCode start(const TransferRequest& request, const ResolvedUrl& resolved);
    ResultCode length(uint32_t* bytes) override;
    ResultCode available(uint32_t* bytes) override;
    ResultCode read(uint32_t offset, void* buffer, uint32_t count, uint32_t* done) override;
    ResultCode property(int32_t type, void* buffer, uint32_t size, std::string_view key) override;

    // The host lets every transfer of this backend go on.
    int32_t check(int32_t*) override { return 1; }
    // The spool file, once the writer has put the last byte on it: nothing
    // writes it after that, so a file linked to it keeps what it holds.
    int cacheFileDescriptor() override;

    // Called by the tick for the easy handle's end.
    void finish(CURLcode result);
    void abort();

    // One tick's share of a file: URL.
    void readFileStep();
    bool running() const { return !ended_; }
    bool spools(std::string_view name) const { return spool_ && spool_->name() == name; }
    const std::string& requestedUrl() const { return requestedUrl_; }

    UrlTransferStatus status() const;

private:
    ResultCode prepare(const TransferRequest& request, const ResolvedUrl& resolved);

    // Only a regular file is read: a folder, FIFO or device is refused before
    // anything could wait on it. As with a network transfer, the stream
    // opens and a failure ends it at the first tick.
    ResultCode openFile(const std::string& path);
    ResultCode openSpool();
    ResultCode setOptions(const ResolvedUrl& resolved);

    // An empty proxy turns off any proxy of the environment as well: the
    // preferences alone decide.
    ResultCode setProxy(const std::string& scheme);
    void setPost(const TransferRequest& request);

    // libcurl's callbacks run inside its C frames: nothing may unwind out of
    // them. A failure answers 0, which ends the transfer with a write error,
    // as a full disk would.
    static size_t onBody(char* bytes, size_t size, size_t count, void* self) noexcept;
    static size_t onHeader(char* bytes, size_t size, size_t count, void* self) noexcept;
    // libcurl's sockets are made here, so that a socket the host has no
    // descriptor left for is told apart from a server that refuses: libcurl
    // reports both as a failed connect. Like every descriptor of the host,
    // they close on exec.
    static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) noexcept;
    size_t spool(const char* bytes, size_t count);

    // Only a reader that follows the reply as it arrives keeps it in memory;
    // a download is read once it has ended, from the file.
    bool passesTextLimit(size_t count) const;
    void startChunk();
    void submitLastChunk();

    // Chunks on file go once the reader has read past them, or when more
    // are kept than the reader is likely to take from memory.
    void giveUpWrittenChunks();
    void copyKept(uint32_t offset, char* into, uint32_t count);

    // Bytes the kept chunks no longer hold are on file.
    bool readFile(uint32_t offset, char* into, uint32_t count) const;

    // A write of the spool file that failed fails the transfer, also one
    // that had ended.
    ResultCode failure();

    // Asked at the first byte of the body, so the length of a redirection's
    // own reply is never taken for the file's.
    void captureExpectedLength();

    // Each reply of a redirection chain starts with its status line; only
    // the last reply's header counts. False refuses the reply (two different
    // lengths), which ends the transfer.
    bool header(std::string_view line);
    // The code of a reply libcurl took as whole although HTTP does not: its
    // header block cut short, or a redirect that names no target.
    ResultCode brokenReplyCode() const;
    std::string currentContentType() const;

    ResultCode copyModifyDate(int32_t type, void* buffer, uint32_t size) const;

    // The transfer ends: what the handle knows is kept, the handle goes.
    void end(ResultCode code);
    void stopEasy();
    std::shared_ptr<CurlBackend::Core> core_;
    // What every waiting turn reads (failure, length, available) comes
    // first, together, beside the object's table pointer.
    ResultCode error_ = kOk;
    bool ended_ = false;
    uint32_t arrived_ = 0;
    std::optional<uint32_t> expected_;
    std::shared_ptr<SpoolFile> spool_;
    std::string requestedUrl_;
    CURL* easy_ = nullptr;
    bool inMulti_ = false;
    int file_ = -1;  // a file: URL's file, read by the tick; -2 when it failed to open
    ResultCode fileFailure_ = kOk;
    curl_slist* headers_ = nullptr;
    // The chunks of [keptFrom_, arrived_), all full but the last; the bytes
    // before keptFrom_ are on file.
    std::deque<std::shared_ptr<SpoolChunk>> kept_;
    uint32_t keptFrom_ = 0;
    uint32_t submitted_ = 0;    // bytes handed to the writer
    uint32_t readThrough_ = 0;  // the furthest end of a read
    bool tooLarge_ = false;
    uint32_t textLimit_ = 0;
    bool pastTextLimit_ = false;
    std::string contentType_;
    curl_off_t fileTime_ = -1;
    std::optional<std::string> lastModifiedHeader_;
    // The last reply's header block: whether its blank line came, and its
    // Content-Length, which may be repeated only with the same value.
    bool headerBlockEnded_ = false;
    std::optional<std::string> contentLengthHeader_;
    bool conflictingLengths_ = false;
    int socketError_ = 0;  // the errno of the last socket that could not be made
};

}  // namespace vandrel::host
