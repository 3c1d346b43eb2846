// A test double: the scripted stream backend. Per URL, a test writes down
// what arrives at each idle tick, what the stream reports and when, and what
// fails; the StreamService runs it as it runs the libcurl backend.
//
//   ScriptedBackend backend;
//   backend.script("http://a.test/x", {.arrivals = {"ab", "cd"}});
//   StreamService streams(host, backend);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

// A property a scripted stream offers.
struct OfferedProperty {
    std::string key = {};
    int32_t type = kPropertyText;  // 9 text, 3 four-character code, 5 date
    std::string text = {};         // the text, or the four characters
    int32_t date = 0;              // a C time value
    ResultCode code = kOk;         // nonzero: getProperty answers this code instead
    int fromTick = 0;              // offered from this many ticks after the opening on
};

// A failure of one reader operation ("open", "read", "getLength",
// "getAvailable", "getProperties") from a tick on.
struct ScriptedFailure {
    std::string operation = {};
    int fromTick = 0;
    ResultCode code = kHostFailure;
};

// What one URL's transfer does. Tick 0 is the opening of the reader; every
// StreamService::idle (or ScriptedBackend::tick) is one more.
struct ScriptedReply {
    std::vector<std::string> arrivals = {};  // the bytes arriving at ticks 0, 1, 2, ...
    std::optional<uint32_t> length = {};     // the total reported; unset: all arrivals together
    int lengthFromTick = 0;                  // before it, getLength answers kNoDataYet
    std::vector<OfferedProperty> properties = {};
    bool awaitsCacheFile = false;  // HostLocation.awaitsCacheFile
    std::vector<ScriptedFailure> failures = {};
    uint32_t readLimit = 0;  // at most this many bytes a read brings; 0: no limit
    // Reads bring nothing from this offset on, though the bytes arrived (a
    // cache file cut short); unset: every arrived byte can be read.
    std::optional<uint32_t> readsEndAt = {};
    // hostStreamCheck's answers in turn, {result, word written}; when they
    // are used up it answers 1 and leaves the word alone.
    std::vector<std::pair<int32_t, int32_t>> checks = {};
};

class ScriptedBackend : public StreamBackend {
public:
    void script(std::string url, ScriptedReply reply) { replies_[std::move(url)] = std::move(reply); }
    // A URL without a script fails at the reader's open with this code.
    void setUnscriptedCode(ResultCode code) { unscriptedCode_ = code; }

    std::unique_ptr<Transfer> open(const TransferRequest& request, ResultCode* code) override;
    bool awaitsCacheFile(std::string_view url) override;
    void tick() override { ++ticks_; }

    int ticks() const { return ticks_; }
    // Every request whose reader was opened, in order.
    const std::vector<TransferRequest>& requests() const { return requests_; }
    // hostStreamCheck calls so far.
    int checkCalls() const { return checkCalls_; }

private:
    friend class ScriptedTransfer;
    std::map<std::string, ScriptedReply, std::less<>> replies_;
    ResultCode unscriptedCode_ = kHostFailure;
    int ticks_ = 0;
    int checkCalls_ = 0;
    std::vector<TransferRequest> requests_;
};

}  // namespace vandrel::host
