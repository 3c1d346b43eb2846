// FetchBackend: transfers on the browser's fetch(), file URLs on the
// virtual file system.
#include "vandrel_host/web/fetch_backend.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vandrel_host/core/ascii.h"
#include "vandrel_host/streams/net_errors.h"
#include "vandrel_host/streams/net_preferences.h"
#include "web_calls.h"

namespace vandrel::host {
namespace {

// A response header as text; empty when absent.
std::string headerOf(int32_t id, const char* name) {
    // Asked twice: a null buffer yields the length, then the text is fetched into room for it and
    // a terminator, which the last resize cuts off. An empty header looks the same as an absent
    // one.
    const int32_t length = vandrel_fetch_header(id, name, nullptr, 0);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vandrel_fetch_header(id, name, text.data(), static_cast<uint32_t>(text.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

bool startsWithFileScheme(std::string_view url) {
    // The length is tested first because a string_view need not end in a zero that would stop the
    // comparison.
    return url.size() >= 5 && strncasecmp(url.data(), "file:", 5) == 0;
}

// "file:///tmp/a%20b.txt" -> "/tmp/a b.txt"; a host part other than empty
// or "localhost" names no file of this machine.
std::optional<std::string> pathOfFileUrl(std::string_view url) {
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        // Without a slash the whole rest is the host part, and the path becomes "/".
        const std::string_view hostPart = rest.substr(0, slash);
        if (!hostPart.empty() && lowerCase(hostPart) != "localhost") return {};
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    return percentDecoded(rest.substr(0, rest.find_first_of("?#")));
}

}  // namespace

class FetchTransfer;

// Shared by the backend and its transfers, so a transfer that outlives the backend can still take
// itself off the list. The pointers in live own nothing: whoever received the transfer from open
// does.
struct FetchBackend::Core {
    std::vector<FetchTransfer*> live;  // oldest first
    int32_t nextId = 1;
    std::function<uint32_t()> textLimitSource;

    uint32_t textLimit() const {
        return textLimitSource ? textLimitSource() : static_cast<uint32_t>(kDefaultTextLimitBytes);
    }
};

// What every transfer of this backend keeps: the bytes that arrived, the
// end and the code.
class FetchTransfer : public Transfer {
public:
    FetchTransfer(std::shared_ptr<FetchBackend::Core> core, std::string url)
        : core_(std::move(core)), url_(std::move(url)) {
        // Joins the list before it is started; if the start fails, open drops the transfer and the
        // destructor takes it off again.
        core_->live.push_back(this);
    }
    ~FetchTransfer() override {
        auto& live = core_->live;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }

    ResultCode length(uint32_t* bytes) override {
        // A failure outranks everything, here and in available and read, even when bytes had
        // arrived before it.
        if (error_ != kOk) return error_;
        // Once ended, the bytes really received count, whatever length was announced; before that
        // only the announced one can answer.
        if (ended_) {
            *bytes = arrived();
            return kOk;
        }
        if (!expected_) return kNoDataYet;
        *bytes = *expected_;
        return kOk;
    }

    ResultCode available(uint32_t* bytes) override {
        if (error_ != kOk) return error_;
        // An empty transfer that has ended reports 0 bytes; only one that may still receive some
        // answers kNoDataYet.
        if (!ended_ && bytes_.empty()) return kNoDataYet;
        *bytes = arrived();
        return kOk;
    }

    ResultCode read(uint32_t offset, void* buffer, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (error_ != kOk) return error_;
        // Reading at or past what has arrived is no error: it gives kOk with *done 0, both while
        // running and after the end. It also keeps the subtraction below from wrapping. With 100
        // bytes here, offset 90 and count 50 give 10.
        if (offset >= arrived()) return kOk;
        *done = std::min(count, arrived() - offset);
        memcpy(buffer, bytes_.data() + offset, *done);
        return kOk;
    }

    // The host lets every transfer of this backend go on.
    int32_t check(int32_t*) override { return 1; }

    // Called on each tick; a transfer that is complete after its start has nothing to do here.
    virtual void advance() {}
    virtual bool running() const { return !ended_ && error_ == kOk; }

    FetchStatus status() const {
        FetchStatus status;
        status.url = url_;
        status.bytesSoFar = arrived();
        // While the total is unknown it is reported as 0.
        status.bytesTotal = ended_ ? arrived() : expected_.value_or(0);
        status.error = error_;
        status.running = running();
        return status;
    }
    const std::string& url() const { return url_; }

protected:
    uint32_t arrived() const { return static_cast<uint32_t>(bytes_.size()); }

    std::shared_ptr<FetchBackend::Core> core_;
    std::string url_;
    std::string bytes_;
    std::optional<uint32_t> expected_;
    bool ended_ = false;
    ResultCode error_ = kOk;
};

// A transfer of the browser's network.
class BrowserTransfer : public FetchTransfer {
public:
    // The initialisers of id_ and limit_ read core_, the base's member; the parameter core has
    // been moved from by then. The limit is fetched once, so a changed setting reaches only
    // transfers opened later.
    BrowserTransfer(std::shared_ptr<FetchBackend::Core> core, std::string url)
        : FetchTransfer(std::move(core), std::move(url)), id_(core_->nextId++), limit_(core_->textLimit()) {}
    ~BrowserTransfer() override { vandrel_fetch_release(id_); }

    ResultCode start(const TransferRequest& request) {
        // A null type tells the call that the request names none, as distinct from an empty one.
        const char* mime = request.postMimeType ? request.postMimeType->c_str() : nullptr;
        const ResultCode code = vandrel_fetch_start(id_, request.url.c_str(), request.hasPostBody ? 1 : 0,
                                                    request.postBody.data(),
                                                    static_cast<uint32_t>(request.postBody.size()), mime);
        if (code != kOk) error_ = code;
        return code;
    }

    // Takes what arrived, then notices the headers and the end. The end is
    // read before the bytes, so no byte handed over before it is missed.
    void advance() override {
        if (!running()) return;
        const bool endedBefore = vandrel_fetch_ended(id_) != 0;
        const uint32_t pending = vandrel_fetch_pending(id_);
        const double length = vandrel_fetch_length(id_);
        // Checked before any byte is taken. With a limit of 1000, an announced length of 5000
        // stops it at once, and so do 900 bytes held plus 200 pending when no length is known. The
        // sum is made in double, where it cannot wrap at 32 bits.
        if (passesLimit(std::max(length, static_cast<double>(arrived()) + pending))) return stopPastLimit();
        if (pending > 0) {
            const size_t at = bytes_.size();
            // Grown by what is pending, then cut to what was really taken, so arrived() never
            // counts filler bytes.
            bytes_.resize(at + pending);
            const uint32_t taken = vandrel_fetch_take(id_, bytes_.data() + at, pending);
            bytes_.resize(at + taken);
        }
        // Only a length that fits uint32_t is kept; 4294967296 is 2 to the power 32. A negative
        // one leaves expected_ as it was.
        if (length >= 0 && length < 4294967296.0) expected_ = static_cast<uint32_t>(length);
        // An end that comes after it was read above waits for the next tick, which first takes the
        // remaining bytes.
        if (!endedBefore) return;
        error_ = vandrel_fetch_error(id_);
        ended_ = true;
    }

    ResultCode property(int32_t type, void* buffer, uint32_t size, std::string_view key) override {
        if (key == kKeyFileType) {
            const std::string contentType = headerOf(id_, "content-type");
            if (contentType.empty()) return kPropertyAbsent;
            return copyPropertyText(contentType, type, buffer, size);
        }
        if (key == kKeyFileModifyDate) {
            const double seconds = vandrel_fetch_modified(id_);
            // The date is handed on as an int32_t, whose largest value is 2147483647; zero and
            // below count as no date.
            if (seconds <= 0 || seconds > 2147483647.0) return kPropertyAbsent;
            return copyPropertyDate(static_cast<int32_t>(seconds), type, buffer, size);
        }
        if (key == kKeyLastModified) {
            const std::string sent = headerOf(id_, "last-modified");
            if (sent.empty()) return kPropertyAbsent;
            return copyPropertyText(sent, type, buffer, size);
        }
        return kPropertyAbsent;
    }

private:
    // A limit of 0 means none, and a transfer of exactly limit_ bytes still passes.
    bool passesLimit(double bytes) const { return limit_ != 0 && bytes > limit_; }

    // The page's memory is not spent on the rest: the fetch stops here.
    void stopPastLimit() {
        vandrel_console_warn(("vandrel: " + url_ + " passed the text limit of " + std::to_string(limit_) +
                              " bytes (the setting text.limit)")
                                 .c_str());
        vandrel_fetch_release(id_);
        bytes_.clear();
        // From here on length, available and read all answer with this code, and running() is
        // false, so advance does not touch the released id again.
        error_ = kNetTextTooLarge;
        ended_ = true;
    }

    int32_t id_;
    uint32_t limit_;
};

// A file of the virtual file system, read whole at the opening.
class FileTransfer : public FetchTransfer {
public:
    using FetchTransfer::FetchTransfer;

    ResultCode start() {
        const std::optional<std::string> path = pathOfFileUrl(url_);
        if (!path) return fail(kNetBadUrl, "names a file of another machine");
        std::ifstream in(*path, std::ios::binary);
        if (!in) return fail(kNetFileNotFound, "is not a file of the page's file system");
        std::ostringstream content;
        content << in.rdbuf();
        // An empty file makes the insertion above set content's fail bit, yet str() is simply
        // empty, so it becomes an ended transfer of 0 bytes.
        bytes_ = content.str();
        ended_ = true;
        return kOk;
    }

    ResultCode property(int32_t, void*, uint32_t, std::string_view) override { return kPropertyAbsent; }

private:
    ResultCode fail(ResultCode code, const char* why) {
        vandrel_console_warn(("vandrel: " + url_ + " " + why).c_str());
        error_ = code;
        return code;
    }
};

FetchBackend::FetchBackend() : core_(std::make_shared<Core>()) {}
// Gives up only the backend's share of Core; transfers still held elsewhere keep theirs.
FetchBackend::~FetchBackend() = default;

// The caller owns the result. On failure it is null, *code holds the reason, and the transfer is
// already destroyed, so latestStatusOf cannot report it.
std::unique_ptr<Transfer> FetchBackend::open(const TransferRequest& request, ResultCode* code) {
    if (startsWithFileScheme(request.url)) {
        auto transfer = std::make_unique<FileTransfer>(core_, request.url);
        *code = transfer->start();
        if (*code != kOk) return nullptr;
        return transfer;
    }
    auto transfer = std::make_unique<BrowserTransfer>(core_, request.url);
    *code = transfer->start(request);
    if (*code != kOk) return nullptr;
    return transfer;
}

void FetchBackend::tick() {
    // advance() never releases a transfer, so the list stays as it is.
    for (FetchTransfer* transfer : core_->live) transfer->advance();
}

// The newest transfer of the URL answers. One whose owner has released it is no longer in the
// list, so its status is gone too.
std::optional<FetchStatus> FetchBackend::latestStatusOf(std::string_view url) const {
    for (auto it = core_->live.rbegin(); it != core_->live.rend(); ++it)
        if ((*it)->url() == url) return (*it)->status();
    return std::nullopt;
}

size_t FetchBackend::runningCount() const {
    return static_cast<size_t>(std::count_if(core_->live.begin(), core_->live.end(),
                                             [](const FetchTransfer* t) { return t->running(); }));
}

void FetchBackend::setTextLimitSource(std::function<uint32_t()> source) {
    core_->textLimitSource = std::move(source);
}

std::string pageUrl() {
    const int32_t length = vandrel_page_url(nullptr, 0);
    // A negative length is treated as 0, which leaves room for the terminator alone and returns an
    // empty URL.
    std::string url(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    vandrel_page_url(url.data(), static_cast<uint32_t>(url.size()));
    url.resize(static_cast<size_t>(std::max(length, 0)));
    return url;
}

}  // namespace vandrel::host
