// The scripted stream backend: what each URL's transfer does at each idle
// tick, as a test wrote it down.
#include <algorithm>
#include <cstring>
#include <memory>

#include "vandrel_host/core/slot_pool.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

// Pooled: every waiting turn of the poll pass reads it (see slot_pool.h).
class ScriptedTransfer : public Transfer, public PooledInOrder<ScriptedTransfer> {
public:
    // Takes its own copy of the reply, so a script changed after the open does not reach a
    // transfer already running. The tick of the open is age 0; with no arrivals lastArrivalAge_ is
    // -1, and the transfer counts as fully arrived from the start.
    ScriptedTransfer(ScriptedBackend& backend, const ScriptedReply& reply)
        : backend_(backend),
          openedAt_(backend.ticks()),
          lengthFromTick_(reply.lengthFromTick),
          hasFailures_(!reply.failures.empty()),
          lastArrivalAge_(static_cast<int>(reply.arrivals.size()) - 1),
          reply_(std::make_unique<const ScriptedReply>(reply)) {
        for (const std::string& piece : reply_->arrivals)
            arrivedInAll_ += static_cast<uint32_t>(piece.size());
        // A scripted length may differ from what arrives; without one, the length is the sum of
        // all arrivals, also of those still to come.
        length_ = reply_->length ? *reply_->length : arrivedInAll_;
    }

    // A planned failure wins over kNoDataYet, and *bytes is written only with kOk.
    ResultCode length(uint32_t* bytes) override {
        if (ResultCode code = failure("getLength"); code != kOk) return code;
        if (age() < lengthFromTick_) return kNoDataYet;
        *bytes = length_;
        return kOk;
    }

    ResultCode available(uint32_t* bytes) override {
        if (ResultCode code = failure("getAvailable"); code != kOk) return code;
        *bytes = arrived();
        return kOk;
    }

    ResultCode read(uint32_t offset, void* buffer, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (ResultCode code = failure("read"); code != kOk) return code;
        std::string bytes = arrivedBytes();
        // Only reads stop here: available() still counts every arrived byte. With 10 bytes arrived
        // and readsEndAt 4, a read at offset 4 answers kOk with 0 bytes.
        if (reply_->readsEndAt && bytes.size() > *reply_->readsEndAt) bytes.resize(*reply_->readsEndAt);
        // This must come before the subtraction below, which is unsigned and would wrap for an
        // offset past the end.
        if (offset >= bytes.size()) return kOk;
        // A readLimit of 0 means no limit.
        if (reply_->readLimit != 0) count = std::min(count, reply_->readLimit);
        *done = std::min<uint32_t>(count, static_cast<uint32_t>(bytes.size()) - offset);
        memcpy(buffer, bytes.data() + offset, *done);
        return kOk;
    }

    ResultCode property(int32_t type, void* buffer, uint32_t size, std::string_view key) override {
        if (ResultCode code = failure("getProperty"); code != kOk) return code;
        // The first entry with this key that is already due decides, even when its type does not
        // match. A value that replaces another later must therefore be listed before it: with
        // fromTick 3 ahead of fromTick 0, ages 0 to 2 get the second entry and age 3 the first.
        for (const OfferedProperty& offered : reply_->properties) {
            if (offered.key != key || age() < offered.fromTick) continue;
            if (offered.code != kOk) return offered.code;
            if (offered.type != type) return kPropertyOtherType;
            return copyValue(offered, buffer, size);
        }
        return kPropertyAbsent;
    }

    // Scripted answers are used up one a call, not one a tick. Once they run out the answer is 1
    // and *word is left as it was.
    int32_t check(int32_t* word) override {
        ++backend_.checkCalls_;
        if (nextCheck_ >= reply_->checks.size()) return 1;
        const auto [answer, written] = reply_->checks[nextCheck_++];
        *word = written;
        return answer;
    }

    // Asked by open() at age 0, so a failure planned for a later tick does not refuse the open.
    ResultCode openFailure() { return failure("open"); }

private:
    int age() const { return backend_.ticks() - openedAt_; }

    ResultCode failure(std::string_view operation) const {
        if (!hasFailures_) return kOk;
        for (const ScriptedFailure& planned : reply_->failures)
            if (planned.operation == operation && age() >= planned.fromTick) return planned.code;
        return kOk;
    }

    std::string arrivedBytes() const {
        std::string bytes;
        // The first piece is in at age 0, hence the one added. Pieces "ab" and "cde" give 2 bytes
        // at age 0 and 5 from age 1 on.
        const size_t ticks = static_cast<size_t>(age()) + 1;
        for (size_t i = 0; i < reply_->arrivals.size() && i < ticks; ++i) bytes += reply_->arrivals[i];
        return bytes;
    }
    // Counted without gathering the bytes: the poll pass asks on every turn,
    // and once everything has arrived the count is the one kept.
    uint32_t arrived() const {
        if (age() >= lastArrivalAge_) return arrivedInAll_;
        const size_t ticks = static_cast<size_t>(age()) + 1;
        size_t count = 0;
        for (size_t i = 0; i < reply_->arrivals.size() && i < ticks; ++i) count += reply_->arrivals[i].size();
        return static_cast<uint32_t>(count);
    }

    static ResultCode copyValue(const OfferedProperty& offered, void* buffer, uint32_t size) {
        auto* out = static_cast<char*>(buffer);
        if (offered.type == kPropertyDate) {
            if (size < sizeof(int32_t)) return kBadArgumentForm;
            // Clears the whole buffer, which may be larger than the four bytes of the date.
            memset(out, 0, size);
            memcpy(out, &offered.date, sizeof offered.date);
            return kOk;
        }
        if (offered.type == kPropertyFourCharCode) {
            if (size < 4) return kBadArgumentForm;
            // Shorter text is padded with spaces and gets no closing zero: "abc" becomes "abc ".
            memset(out, ' ', 4);
            memcpy(out, offered.text.data(), std::min<size_t>(4, offered.text.size()));
            return kOk;
        }
        // Without room for the closing zero, size - 1 would wrap. Longer text is cut: "text/html"
        // in a buffer of 5 gives "text".
        if (size == 0) return kBadArgumentForm;
        const size_t copied = std::min<size_t>(offered.text.size(), size - 1);
        memcpy(out, offered.text.data(), copied);
        out[copied] = 0;
        return kOk;
    }

    // What every turn of the poll pass reads comes first, together: the
    // answers of getLength and getAvailable once everything has arrived.
    ScriptedBackend& backend_;
    int openedAt_;
    int lengthFromTick_;
    bool hasFailures_;
    int lastArrivalAge_;  // from this age on, every arrival is in
    uint32_t arrivedInAll_ = 0;
    uint32_t length_ = 0;
    // The rest, which only reads, properties and checks use, lies elsewhere:
    // the pooled transfers of a tick stay close together.
    std::unique_ptr<const ScriptedReply> reply_;
    size_t nextCheck_ = 0;
};

// The request is recorded before the lookup, so refused opens are kept too. Each open of the same
// URL starts its script afresh, with its own age and its own place in the checks.
std::unique_ptr<Transfer> ScriptedBackend::open(const TransferRequest& request, ResultCode* code) {
    requests_.push_back(request);
    auto found = replies_.find(request.url);
    if (found == replies_.end()) {
        *code = unscriptedCode_;
        return nullptr;
    }
    auto transfer = std::make_unique<ScriptedTransfer>(*this, found->second);
    if (ResultCode failed = transfer->openFailure(); failed != kOk) {
        *code = failed;
        return nullptr;
    }
    *code = kOk;
    return transfer;
}

bool ScriptedBackend::awaitsCacheFile(std::string_view url) {
    auto found = replies_.find(url);
    return found != replies_.end() && found->second.awaitsCacheFile;
}

}  // namespace vandrel::host
