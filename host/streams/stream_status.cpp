// The status and the abort of the host's own streams, as NetPreferences
// answers them.
#include "vandrel_host/streams/stream_status.h"

#include <string>

#include "vandrel_host/core/host.h"

namespace vandrel::host {
namespace {

int32_t stateOf(const StreamService::HostTransfer& transfer) {
    if (transfer.running) return transfer.bytesSoFar > 0 ? kStreamInProgress : kStreamStarted;
    return transfer.code == kOk ? kStreamComplete : kStreamError;
}

// The code as netError would show it: the low word of a 0x8004xxxx code.
Datum errorOf(ResultCode code) {
    if (code == kOk) return Datum("OK");
    const uint32_t bits = static_cast<uint32_t>(code);
    if ((bits >> 16) == 0x8004u) return Datum(static_cast<int32_t>(bits & 0xFFFFu));
    return Datum(code);
}

void fillStatus(Host& host, const StreamService::HostTransfer& transfer, StreamStatus* out) {
    // Both the handle and the value are the caller's to give back.
    out->url = host.handles().create(std::string(transfer.url) + '\0');
    out->state = stateOf(transfer);
    out->bytesSoFar = static_cast<int32_t>(transfer.bytesSoFar);
    out->bytesTotal = static_cast<int32_t>(transfer.bytesTotal);
    if (!transfer.running) out->error = host.values().make(errorOf(transfer.code));
}

}  // namespace

HostStreamReports::HostStreamReports(NetPreferencesService& preferences, StreamService& streams)
    : preferences_(preferences) {
    preferences.onUrlStatus([&streams](std::string_view url, StreamStatus* out) {
        const StreamService::HostTransfer* transfer = streams.hostTransfer(url);
        if (transfer != nullptr && out != nullptr) fillStatus(streams.host(), *transfer, out);
        return kOk;
    });
    preferences.onAbortUrl([&streams](std::string_view url) {
        streams.stopAnnouncedUrl(url);
        return kOk;
    });
}

HostStreamReports::~HostStreamReports() {
    preferences_.onUrlStatus({});
    preferences_.onAbortUrl({});
}

}  // namespace vandrel::host
