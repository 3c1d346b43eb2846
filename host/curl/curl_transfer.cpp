// A libcurl transfer: what it asks of libcurl, how the reply is spooled to
// its file and kept for the reader, and how it ends.

// Spool offsets run to 4 GB, also in a 32-bit build.
#define _FILE_OFFSET_BITS 64

#include "curl_transfer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "vandrel_host/core/ascii.h"
#include "vandrel_host/streams/net_errors.h"

namespace vandrel::host {
namespace {

// A MIME type goes into a header line as it stands, so a line break in it would start a header of
// its own.
bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// httpStatus counts only for CURLE_HTTP_RETURNED_ERROR, which CURLOPT_FAILONERROR brings about for
// a status of 400 or more. Results without a case here end as kNetTransferFailed.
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
        // Also what libcurl reports when onBody or onHeader refuses its bytes, so finish()
        // replaces this code when one of the transfer's flags names a closer reason.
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

// Text of nothing but blanks gives an empty string; otherwise " a b\r\n" gives "a b", the inner
// blank kept.
std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// The core lists the transfer by plain pointer, so the destructor must take it off the list again.
CurlTransfer::CurlTransfer(std::shared_ptr<CurlBackend::Core> core, std::string requestedUrl)
    : core_(std::move(core)), requestedUrl_(std::move(requestedUrl)) {
    core_->live.push_back(this);
}

CurlTransfer::~CurlTransfer() {
    // A transfer given up while it runs is remembered as stopped.
    if (!ended_) end(kNetAborted);
    // libcurl uses this list without copying it, so it is freed only now that end() has cleaned up
    // the easy handle.
    curl_slist_free_all(headers_);
    // The name goes first, while the file is still at hand; the writer then gets the reference,
    // skips the chunks still queued and closes the file on its own thread.
    if (spool_) {
        spool_->remove();
        core_->writer.abandon(std::move(spool_));
    }
    forget(core_->live, this);
    core_->remember(status());
}

// A failed prepare() may leave a spool file or an easy handle behind. end() releases the handle
// and records the code, so that later calls report the same failure.
ResultCode CurlTransfer::start(const TransferRequest& request, const ResolvedUrl& resolved) {
    const ResultCode code = prepare(request, resolved);
    if (code != kOk) end(code);
    return code;
}

ResultCode CurlTransfer::length(uint32_t* bytes) {
    if (ResultCode code = failure(); code != kOk) return code;
    // Once ended, the bytes that came are the length, whatever length was announced before.
    if (ended_) {
        *bytes = arrived_;
    } else if (expected_) {
        *bytes = *expected_;
    } else {
        return kNoDataYet;
    }
    return kOk;
}

ResultCode CurlTransfer::available(uint32_t* bytes) {
    if (ResultCode code = failure(); code != kOk) return code;
    // An ended transfer without a body gives 0 and kOk; only one still running is told to wait.
    if (!ended_ && arrived_ == 0) return kNoDataYet;
    *bytes = arrived_;
    return kOk;
}

// Serves the oldest bytes from the file and the rest from the kept chunks. With keptFrom_ at 2 MB
// and arrived_ at 3 MB, a read of 1 MB from 1.5 MB takes 0.5 MB from the file and 0.5 MB from
// memory. At or past arrived_ it gives kOk with nothing done.
ResultCode CurlTransfer::read(uint32_t offset, void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (ResultCode code = failure(); code != kOk) return code;
    if (offset >= arrived_) return kOk;
    const uint32_t wanted = std::min(count, arrived_ - offset);
    auto* into = static_cast<char*>(buffer);
    if (offset < keptFrom_) {
        const uint32_t onFile = std::min(wanted, keptFrom_ - offset);
        // No waiting for the writer here: keptFrom_ moves past a chunk only once that chunk is on
        // file.
        if (!readFile(offset, into, onFile)) return kNetCacheWriteFailed;
        *done = onFile;
    }
    copyKept(offset + *done, into + *done, wanted - *done);
    *done = wanted;
    // The furthest point read so far; a reader that goes back does not lower it. It decides which
    // chunks may go and whether the text limit applies.
    readThrough_ = std::max(readThrough_, offset + wanted);
    giveUpWrittenChunks();
    return kOk;
}

ResultCode CurlTransfer::property(int32_t type, void* buffer, uint32_t size, std::string_view key) {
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
        // The last chunk may still be queued when the transfer ends, so this blocks until the
        // whole body is on file. If a write failed, failure() ends the transfer with that error
        // and returns it.
        if (!core_->writer.waitFor(*spool_, arrived_)) return failure();
        return copyPropertyText(spool_->path(), type, buffer, size);
    }
    return kPropertyAbsent;
}

// The caller owns the descriptor and must close it. It is a duplicate of the spool's, so it goes
// on reading the file after the destructor has removed the name, and the lock taken in
// SpoolFile::create lasts until both are closed. Both share one file position, which the
// transfer's own pread and pwrite neither use nor move.
int CurlTransfer::cacheFileDescriptor() {
    if (!spool_ || !ended_ || failure() != kOk) return -1;
    if (!core_->writer.waitFor(*spool_, arrived_)) return -1;
    return fcntl(spool_->descriptor(), F_DUPFD_CLOEXEC, 0);
}

// Later checks override earlier ones, so the most telling reason wins. All of it comes before
// end(), which frees the easy handle that brokenReplyCode() still asks.
void CurlTransfer::finish(CURLcode result) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    ResultCode code = codeOfCurlResult(result, status);
    if (result == CURLE_WRITE_ERROR && tooLarge_) code = kNetTooLarge;
    if (result == CURLE_WRITE_ERROR && pastTextLimit_) code = kNetTextTooLarge;
    if (result == CURLE_WRITE_ERROR && conflictingLengths_) code = kNetConnectionLost;
    // Running out of descriptors reaches libcurl as a plain connection failure; the errno kept by
    // onOpenSocket tells the two apart.
    if (result != CURLE_OK && outOfDescriptors(socketError_)) code = kNetOutOfDescriptors;
    if (result == CURLE_OK) code = brokenReplyCode();
    end(code);
}

void CurlTransfer::abort() {
    if (!ended_) end(kNetAborted);
}

// file_ is -1 when there is no file to read, -2 when opening failed and the failure is still to be
// reported, and otherwise the open descriptor. end() closes the file, so each path that calls it
// returns at once.
void CurlTransfer::readFileStep() {
    if (ended_ || file_ == -1) return;
    if (fileFailure_ != kOk) return end(fileFailure_);
    // One buffer serves all file transfers of a thread; spool() copies the bytes out before the
    // next read.
    static thread_local std::vector<char> buffer(kReadBufferBytes);
    // The bound keeps a large file from holding up the tick; a step may pass it by less than one
    // buffer.
    for (size_t done = 0; done < kFileBytesPerTick;) {
        const ssize_t got = ::read(file_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return end(kNetTransferFailed);
        // The end of the file decides, not the size seen at opening: a file that shrank or grew
        // meanwhile still ends well, with arrived_ as its length.
        if (got == 0) return end(kOk);
        if (spool(buffer.data(), static_cast<size_t>(got)) != static_cast<size_t>(got))
            return end(tooLarge_ ? kNetTooLarge : pastTextLimit_ ? kNetTextTooLarge : kNetCacheWriteFailed);
        done += static_cast<size_t>(got);
    }
}

UrlTransferStatus CurlTransfer::status() const {
    UrlTransferStatus status;
    status.url = requestedUrl_;
    status.bytesSoFar = arrived_;
    // 0 while the transfer runs and its length is not known.
    status.bytesTotal = ended_ ? arrived_ : expected_.value_or(0);
    status.error = error_;
    status.running = !ended_;
    if (error_ != kOk) status.state = kStreamError;
    else if (ended_) status.state = kStreamComplete;
    else status.state = arrived_ > 0 ? kStreamInProgress : kStreamConnecting;
    return status;
}

// Requests that cannot be sent are refused before anything is opened. The spool must exist before
// the source is started, since spool() uses it without asking. Whatever is left half made on
// failure is released by end(), which start() calls.
ResultCode CurlTransfer::prepare(const TransferRequest& request, const ResolvedUrl& resolved) {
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
    // Tells stopEasy() that the handle must leave the multi handle before it is cleaned up.
    inMulti_ = true;
    return kOk;
}

// Returns kOk even when the file cannot be used: the failure waits in fileFailure_ until
// readFileStep() ends the transfer with it. O_NONBLOCK keeps the open from hanging on a pipe
// without a writer, which the check for a regular file then turns away.
ResultCode CurlTransfer::openFile(const std::string& path) {
    file_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Saved at once, since the calls that follow may change errno.
    const int openError = errno;
    // Also one that failed to open: its first tick ends it.
    core_->readingFiles.push_back(this);
    struct stat info;
    if (file_ < 0) fileFailure_ = outOfDescriptors(openError) ? kNetOutOfDescriptors : kNetFileNotFound;
    else if (fstat(file_, &info) != 0 || !S_ISREG(info.st_mode)) fileFailure_ = kNetFileNotFound;
    else if (static_cast<uint64_t>(info.st_size) > UINT32_MAX) fileFailure_ = kNetTooLarge;
    if (fileFailure_ != kOk) {
        if (file_ >= 0) close(file_);
        // Not -1, which would make readFileStep() pass the transfer over and stopEasy() leave it
        // in readingFiles.
        file_ = -2;  // still to end, with fileFailure_
        return kOk;
    }
    // Set before the first read, even for an empty file, so that spool() does not ask the easy
    // handle for a length: a file transfer has none.
    expected_ = static_cast<uint32_t>(info.st_size);
    fileTime_ = static_cast<curl_off_t>(info.st_mtime);
    return kOk;
}

ResultCode CurlTransfer::openSpool() {
    spool_ = SpoolFile::create(core_->cache, kSpoolPrefix);
    if (spool_) return kOk;
    return outOfDescriptors(errno) ? kNetOutOfDescriptors : kNetCacheWriteFailed;
}

// libcurl copies the strings set here, but keeps the plain pointers to this transfer, so the
// transfer must outlive its easy handle; its destructor sees to that through end().
ResultCode CurlTransfer::setOptions(const ResolvedUrl& resolved) {
    const CurlOptions& options = core_->options;
    curl_easy_setopt(easy_, CURLOPT_URL, resolved.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    // Keeps libcurl from using signals for its timeouts, as those would affect the whole process.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    // A server may send the client elsewhere on the net, never into its files.
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
    // Without this the modification date asked for in copyModifyDate() stays unknown.
    curl_easy_setopt(easy_, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    // A transfer fails when it moves less than 1 byte a second for the stall time. No limit is set
    // on its whole duration, so a slow but steady one may finish.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::onOpenSocket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    // Large reads: a fast reply arrives in fewer, larger pieces per
    // tick, so the fixed costs of a tick (the module's poll pass and
    // the growth of its text) are paid less often.
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReadBufferBytes);
    if (!options.caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, options.caFile.c_str());
    if (!options.caPath.empty()) curl_easy_setopt(easy_, CURLOPT_CAPATH, options.caPath.c_str());
    return setProxy(resolved.scheme);
}

ResultCode CurlTransfer::setProxy(const std::string& scheme) {
    ProxySetting proxy;
    // Only FTP has a proxy setting of its own; HTTP and HTTPS share one.
    if (core_->proxies && scheme != "file") proxy = core_->proxies(scheme == "ftp" ? kProxyFtp : kProxyHttp);
    if (holdsControlByte(proxy.server)) return kNetBadUrl;
    // Set even when the server is empty: that turns the proxy off, where leaving the option alone
    // would let libcurl take one from the environment.
    curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.server.c_str());
    if (!proxy.server.empty() && proxy.port > 0)
        curl_easy_setopt(easy_, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    return kOk;
}

void CurlTransfer::setPost(const TransferRequest& request) {
    // The size must be set before the body: CURLOPT_COPYPOSTFIELDS copies that many bytes, and
    // without it would stop at the first zero byte.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody.size()));
    curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, request.postBody.c_str());
    // Without a MIME type the body goes without one, not as a form.
    const std::string contentType =
        request.postMimeType ? "Content-Type: " + *request.postMimeType : std::string("Content-Type:");
    headers_ = curl_slist_append(headers_, contentType.c_str());
    // A header without a value removes libcurl's own. Otherwise it may send "Expect: 100-continue"
    // with a larger body and hold the body back for the server's answer.
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

// Any return but the full count makes libcurl stop with CURLE_WRITE_ERROR. Exceptions end here
// because they must not pass through libcurl's C code.
size_t CurlTransfer::onBody(char* bytes, size_t size, size_t count, void* self) noexcept {
    try {
        return static_cast<CurlTransfer*>(self)->spool(bytes, size * count);
    } catch (...) {
        return 0;
    }
}

size_t CurlTransfer::onHeader(char* bytes, size_t size, size_t count, void* self) noexcept {
    try {
        return static_cast<CurlTransfer*>(self)->header(std::string_view(bytes, size * count)) ? size * count
                                                                                               : 0;
    } catch (...) {
        return 0;
    }
}

// Makes the socket as libcurl would, but closed on exec, and notes the errno of the latest attempt
// for finish(). A later socket that succeeds clears an earlier failure.
curl_socket_t CurlTransfer::onOpenSocket(void* self, curlsocktype, curl_sockaddr* address) noexcept {
    const curl_socket_t made = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    static_cast<CurlTransfer*>(self)->socketError_ = made == CURL_SOCKET_BAD ? errno : 0;
    return made;
}

// Takes all the bytes or none, and returns count or 0 accordingly. With 700 KB in the last chunk,
// 600 KB more are split: 324 KB fill that chunk, which goes to the writer, and 276 KB start the
// next.
size_t CurlTransfer::spool(const char* bytes, size_t count) {
    if (arrived_ == 0 && !expected_) captureExpectedLength();
    // Compared by subtraction, as a 32-bit sum could wrap. With arrived_ at 4294967290 there is
    // room for 5 more bytes; 6 are refused.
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
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunkBytes - chunk.size, count - taken));
        memcpy(chunk.bytes.get() + chunk.size, bytes + taken, n);
        chunk.size += n;
        arrived_ += n;
        taken += n;
        // From here on the writer's thread reads the chunk without a lock, so its bytes and size
        // must not change any more; the next byte opens a new chunk.
        if (chunk.size == kChunkBytes) submitLastChunk();
    }
    giveUpWrittenChunks();
    return count;
}

// A limit of 0 means none, and a transfer nobody has read from is not limited. With a limit of
// 1000 and 900 arrived, 100 more bytes pass and 101 do not. The sum cannot overflow, because
// spool() checks the 32-bit bound first.
bool CurlTransfer::passesTextLimit(size_t count) const {
    return textLimit_ != 0 && readThrough_ > 0 && arrived_ + count > textLimit_;
}

// Called only when no chunk is kept or the last is full, so each chunk starts at a multiple of
// kChunkBytes, which copyKept() relies on. It may block the calling thread until the writer
// catches up.
void CurlTransfer::startChunk() {
    core_->writer.waitForRoom();
    std::shared_ptr<SpoolChunk> chunk = core_->chunks->take(arrived_);
    if (kept_.empty()) keptFrom_ = arrived_;
    kept_.push_back(std::move(chunk));
}

void CurlTransfer::submitLastChunk() {
    // A body of exactly 1 MB was queued by spool() when its chunk filled; end() then finds
    // submitted_ equal to arrived_ and does not queue it again.
    if (kept_.empty() || submitted_ == arrived_) return;
    core_->writer.write(spool_, kept_.back());
    submitted_ = arrived_;
}

// Drops chunks from the front only, so that the kept ones stay without gaps, and none that is not
// yet on file. With 3 MB written and 2 MB read, the first two chunks go because they were read;
// the third goes only if more than keptAtMost are still kept.
void CurlTransfer::giveUpWrittenChunks() {
    if (kept_.empty()) return;
    const uint64_t written = core_->writer.written(*spool_);
    const size_t keptAtMost = readThrough_ > 0 ? kKeptForFollower : kKeptForLateReader;
    while (!kept_.empty() && kept_.front()->end() <= written &&
           (kept_.front()->end() <= readThrough_ || kept_.size() > keptAtMost)) {
        keptFrom_ = kept_.front()->end();
        kept_.pop_front();
    }
}

// The range must lie between keptFrom_ and arrived_, or the index runs past kept_.
void CurlTransfer::copyKept(uint32_t offset, char* into, uint32_t count) {
    // Works because every kept chunk but the last is full. With keptFrom_ at 2 MB, offset 3.5 MB
    // gives index 1, the chunk from 3 MB, and the copy starts 0.5 MB into it.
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

bool CurlTransfer::readFile(uint32_t offset, char* into, uint32_t count) const {
    uint32_t done = 0;
    while (done < count) {
        // Widened before adding, so that offsets past 2 GB stay positive.
        const off_t at = static_cast<off_t>(offset) + done;
        const ssize_t got = pread(spool_->descriptor(), into + done, count - done, at);
        if (got < 0 && errno == EINTR) continue;
        // 0 means that the file ends before bytes that were already written to it, which counts as
        // a failure too.
        if (got <= 0) return false;
        done += static_cast<uint32_t>(got);
    }
    return true;
}

// Brings a write failure from the writer's thread into the transfer's own state. This can turn a
// transfer that had ended well into a failed one, while the last chunks were still being written.
// An error once set stays.
ResultCode CurlTransfer::failure() {
    if (error_ == kOk && spool_ && core_->writer.failed(*spool_)) end(kNetCacheWriteFailed);
    return error_;
}

void CurlTransfer::captureExpectedLength() {
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // -1 when the server gave no length; expected_ then stays empty and length() has no answer
    // until the end.
    if (length < 0) return;
    if (length > static_cast<curl_off_t>(UINT32_MAX)) {
        // spool() looks at this right after the call and refuses the first bytes, rather than
        // fetching 4 GB before failing.
        tooLarge_ = true;
        return;
    }
    expected_ = static_cast<uint32_t>(length);
}

bool CurlTransfer::header(std::string_view line) {
    // Each reply in a chain, such as a redirect before the final one, starts with its status line.
    // What the reply before it said is dropped, so two replies with different lengths do not
    // conflict.
    if (line.starts_with("HTTP/")) {
        lastModifiedHeader_.reset();
        contentLengthHeader_.reset();
        headerBlockEnded_ = false;
        return true;
    }
    if (line == "\r\n" || line == "\n") {
        headerBlockEnded_ = true;
        return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string name = lowerCase(trimmed(line.substr(0, colon)));
    const std::string value = trimmed(line.substr(colon + 1));
    if (name == kKeyLastModified) lastModifiedHeader_ = value;
    if (name == "content-length") {
        // Which of two lengths frames the body is anyone's guess: a reply
        // that gives both is refused, as HTTP/1.1 asks.
        if (contentLengthHeader_ && *contentLengthHeader_ != value) {
            // Returning false makes onHeader return 0, and finish() turns the resulting write
            // error into kNetConnectionLost. The same length given twice passes.
            conflictingLengths_ = true;
            return false;
        }
        contentLengthHeader_ = value;
    }
    return true;
}

// Finds replies that libcurl accepts but that are no use to the reader. It needs the easy handle,
// so it must run before end().
ResultCode CurlTransfer::brokenReplyCode() const {
    const char* scheme = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_SCHEME, &scheme);
    if (scheme == nullptr || (lowerCase(scheme) != "http" && lowerCase(scheme) != "https")) return kOk;
    // The connection closed before the blank line that ends the headers, so the reply was cut
    // short.
    if (!headerBlockEnded_) return kNetConnectionLost;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    // libcurl follows every redirect that names a target, so one that is
    // still the answer named none.
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirect ? kNetBadRedirect : kOk;
}

// The text libcurl returns belongs to the easy handle, hence the copy; once the handle is gone,
// the copy made by end() answers.
std::string CurlTransfer::currentContentType() const {
    if (easy_ == nullptr) return contentType_;
    char* type = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type);
    return type != nullptr ? std::string(type) : std::string();
}

ResultCode CurlTransfer::copyModifyDate(int32_t type, void* buffer, uint32_t size) const {
    curl_off_t time = fileTime_;
    if (easy_ != nullptr) curl_easy_getinfo(easy_, CURLINFO_FILETIME_T, &time);
    // A negative time means unknown, and one past INT32_MAX does not fit the 32-bit date.
    if (time < 0 || time > INT32_MAX) return kPropertyAbsent;
    return copyPropertyDate(static_cast<int32_t>(time), type, buffer, size);
}

// Type and date are fetched first because stopEasy() frees the handle they come from. A second
// call, as failure() may make after a good end, finds nothing left to release and only changes the
// code.
void CurlTransfer::end(ResultCode code) {
    if (easy_ != nullptr) {
        contentType_ = currentContentType();
        curl_easy_getinfo(easy_, CURLINFO_FILETIME_T, &fileTime_);
    }
    stopEasy();
    error_ = code;
    ended_ = true;
    // Only a good end sends the partly filled last chunk to the file; a failed transfer has no use
    // for it.
    if (spool_ && code == kOk) submitLastChunk();
}

void CurlTransfer::stopEasy() {
    if (file_ >= 0) close(file_);
    // Also for -2, since a file that failed to open was listed all the same.
    if (file_ != -1) forget(core_->readingFiles, this);
    file_ = -1;
    fileFailure_ = kOk;
    if (easy_ == nullptr) return;
    // libcurl requires a handle to leave its multi handle before it is cleaned up.
    if (inMulti_) curl_multi_remove_handle(core_->multi, easy_);
    inMulti_ = false;
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
}

}  // namespace vandrel::host
