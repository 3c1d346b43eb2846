// StreamService: the host's stream classes (locations, network and file
// streams, each object in a file of its own), the streams the host
// announces itself, and the property copies every stream answers with.
#include "vandrel_host/streams/streams.h"

#include <algorithm>
#include <cstring>

#include "stream_objects.h"

namespace vandrel::host {
namespace {

// Clears *out as well, so a caller that overlooks the code finds null and not a stale pointer.
ResultCode wrongInterface(void** out) {
    *out = nullptr;
    return kNoSuchInterface;
}

}  // namespace

StreamService::StreamService(Host& host, StreamBackend& backend)
    : host_(host),
      backend_(backend),
      state_(std::make_shared<State>(State{&host, &backend, {}, {}, {}, {}, 0})) {
    // The factories capture a share of the state and not this, since objects they make may outlive
    // the service. The share keeps only State itself alive: the host and the backend inside it are
    // plain pointers that must last longer by other means.
    ServiceState service = state_;
    host.registerClass(kHostLocationClassId, [service](Host&, const Guid& iid, void** out) {
        if (!sameGuid(&iid, &kHostLocationInterfaceId)) return wrongInterface(out);
        *out = newLocation(service, "", 0, 0);
        return kOk;
    });
    host.registerClass(kNetStreamClassId, [service](Host& owner, const Guid& iid, void** out) {
        if (!sameGuid(&iid, &kHostStreamInterfaceId)) return wrongInterface(out);
        *out = newNetStream(owner, service);
        return kOk;
    });
    host.registerClass(kFileStreamClassId, [service](Host& owner, const Guid& iid, void** out) {
        if (!sameGuid(&iid, &kHostStreamInterfaceId)) return wrongInterface(out);
        *out = newFileStream(owner, service);
        return kOk;
    });
}

const std::vector<Symbol>& StreamService::announcedHandlerCalls() const { return state_->handlerCalls; }

StreamService::~StreamService() {
    // These ids mirror the ones registered in the constructor; a class added there needs its
    // removal here, or its factory stays registered after the service is gone.
    host_.removeClass(kHostLocationClassId);
    host_.removeClass(kNetStreamClassId);
    host_.removeClass(kFileStreamClassId);
}

void StreamService::idle() {
    // The backend goes first, so bytes that arrived since the last round are already in the
    // transfers when the host's idle work runs.
    backend_.tick();
    host_.idle();
}

void StreamService::placeFiles(std::function<std::string(const std::string& path)> place) {
    state_->filePlace = std::move(place);
}

void StreamService::onFileWritten(std::function<void(const std::string& path)> hook) {
    state_->fileWritten = std::move(hook);
}

int32_t StreamService::announce(std::string url) {
    // The host keeps its own streams: the module takes no reference on them.
    announced_.push_back(std::make_unique<AnnouncedState>(AnnouncedState{state_, {.url = std::move(url)}}));
    // The stream object is built on this bare pointer. Each entry sits behind a unique_ptr, so its
    // address holds when announced_ grows.
    AnnouncedState* state = announced_.back().get();
    HostObject* object = newAnnouncedStream(host_, state);
    state->object = object;
    // The notice starts with netId 0 and the id is read back from it after the call. The transfer
    // therefore has id 0 while clients first hear of the stream, and endAnnounced matches no
    // stream by 0.
    StreamNotice notice{object, kNoticeNewStream, 0, 0};
    host_.notifications().streamNotice(notice);
    state->transfer.netId = notice.netId;
    return notice.netId;
}

void StreamService::endAnnounced(int32_t netId, ResultCode code, int32_t subtype) {
    for (const std::unique_ptr<AnnouncedState>& state : announced_) {
        HostTransfer& transfer = state->transfer;
        // A stream that has already ended no longer matches, so ending the same id twice sends the
        // second notice below, without an object.
        if (netId == 0 || transfer.netId != netId || !transfer.running) continue;
        endHostTransfer(host_, *state, code, subtype);
        return;
    }
    // A notice about no stream of the host's goes out all the same.
    StreamNotice notice{nullptr, subtype, code, netId};
    host_.notifications().streamNotice(notice);
}

// announced_ is not consulted: even when netId belongs to one of the host's own streams, its
// transfer stays as it was.
void StreamService::endForeign(int32_t netId, ResultCode code) {
    StreamNotice notice{nullptr, kNoticeStreamEnded, code, netId};
    host_.notifications().streamNotice(notice);
}

const StreamService::HostTransfer* StreamService::hostTransfer(std::string_view url) const {
    // Searched from the newest back, so when a URL was announced twice the later stream answers.
    // The result points into the entry and is not the caller's to free.
    for (auto state = announced_.rbegin(); state != announced_.rend(); ++state)
        if ((*state)->transfer.url == url) return &(*state)->transfer;
    return nullptr;
}

void StreamService::progressAnnounced(int32_t netId, uint32_t bytesSoFar, uint32_t bytesTotal) {
    for (const std::unique_ptr<AnnouncedState>& state : announced_) {
        HostTransfer& transfer = state->transfer;
        if (transfer.netId != netId || !transfer.running) continue;
        // Both numbers are totals that replace the old ones, not increments. A stream that has
        // ended keeps its last figures.
        transfer.bytesSoFar = bytesSoFar;
        transfer.bytesTotal = bytesTotal;
    }
}

// Ends every running stream of this URL, not just the newest that hostTransfer would pick, and
// returns how many; 0 means none was running.
int StreamService::stopAnnouncedUrl(std::string_view url) {
    int ended = 0;
    for (const std::unique_ptr<AnnouncedState>& state : announced_) {
        HostTransfer& transfer = state->transfer;
        if (transfer.url != url || !transfer.running) continue;
        endHostTransfer(host_, *state, kTransferStopped, kNoticeStreamEnded);
        ++ended;
    }
    return ended;
}

ResultCode copyPropertyText(const std::string& text, int32_t type, void* buffer, uint32_t size) {
    if (type != kPropertyText) return kPropertyOtherType;
    // Without this test size - 1 would wrap round to the largest uint32_t and the copy would
    // overrun the buffer.
    if (size == 0) return kBadArgumentForm;
    // One byte is kept for the terminator: "abcdef" into a buffer of 4 copies min(6, 3) = 3 bytes
    // and gives "abc". A cut text still returns kOk.
    const size_t copied = std::min<size_t>(text.size(), size - 1);
    memcpy(buffer, text.data(), copied);
    static_cast<char*>(buffer)[copied] = 0;
    return kOk;
}

ResultCode copyPropertyDate(int32_t seconds, int32_t type, void* buffer, uint32_t size) {
    if (type != kPropertyDate) return kPropertyOtherType;
    if (size < sizeof seconds) return kBadArgumentForm;
    // The whole buffer is cleared, so with a size of 8 the four bytes after the date read as zero.
    memset(buffer, 0, size);
    memcpy(buffer, &seconds, sizeof seconds);
    return kOk;
}

}  // namespace vandrel::host
