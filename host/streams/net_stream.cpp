// The network stream: a HostStream whose reader is a transfer of the
// host's backend, with the transfer's properties.
#include <algorithm>
#include <cstring>

#include "stream_objects.h"
#include "vandrel_host/core/slot_pool.h"
#include "vandrel_host/streams/net_errors.h"

namespace vandrel::host {
namespace {

struct NetStreamData {
    ServiceState service;
    TransferRequest request;
    std::unique_ptr<Transfer> transfer;
};
using NetData = std::shared_ptr<NetStreamData>;

struct NetPropertiesState {
    NetData data;
};

struct NetPropertiesOps {
    static NetStreamData& of(StreamProperties* self) { return *stateOf<NetPropertiesState>(self)->data; }

    static ResultCode VANDREL_CALL getProperty(StreamProperties* self, int32_t type, void* buffer,
                                               uint32_t size, const char* key) {
        Gate gate(self, "getProperty", Failable::Yes, [&] { return args(type, size, key); });
        if (gate.fails()) return gate.code();
        if (buffer == nullptr || key == nullptr) return kBadArgumentForm;
        NetStreamData& data = of(self);
        if (!data.transfer) return kPropertyAbsent;
        return data.transfer->property(type, buffer, size, key);
    }
    static ResultCode VANDREL_CALL setProperty(StreamProperties* self, int32_t type, const void* bytes,
                                               uint32_t size, const char* key) {
        Gate gate(self, "setProperty", Failable::Yes, [&] {
            return args(type, type == kPropertyText ? static_cast<const char*>(bytes) : "", size, key);
        });
        if (gate.fails()) return gate.code();
        if (bytes == nullptr || key == nullptr || type != kPropertyText || size == 0) return kBadArgumentForm;
        std::string text(static_cast<const char*>(bytes), strnlen(static_cast<const char*>(bytes), size - 1));
        TransferRequest& request = of(self).request;
        if (strcmp(key, kKeyPostString) == 0) {
            request.hasPostBody = true;
            request.postBody = std::move(text);
        } else if (strcmp(key, kKeyPostMimeType) == 0) {
            request.postMimeType = std::move(text);
        }
        return kOk;
    }
};

const StreamPropertiesOps kNetPropertiesOps = {
    VANDREL_HOST_BASE_SLOTS(StreamProperties),
    VANDREL_GUARDED(NetPropertiesOps::getProperty),
    VANDREL_GUARDED(NetPropertiesOps::setProperty),
};

// The reader keeps the one properties object it hands out: the module asks
// for it at every poll while a transfer waits for its cache file, and a new
// object each time would add up over a long wait. It is not transient while
// the reader lives, so a release to zero keeps it for the next ask; it goes
// with the reader, or with its last release after the reader went.
// Pooled: every waiting turn of the poll pass reads it (see slot_pool.h).
struct NetReaderState : PooledInOrder<NetReaderState> {
    explicit NetReaderState(NetData shared) : data(std::move(shared)) {}
    NetData data;
    // The transfer this reader opened, kept beside the offset: the poll pass
    // asks every waiting reader for its counts on every turn, and one
    // address less to follow is one cache miss less per transfer. The
    // transfer lives as long as the data the reader holds.
    Transfer* transfer = nullptr;
    uint32_t offset = 0;
    HostObject* properties = nullptr;
    ~NetReaderState() {
        if (properties == nullptr) return;
        if (properties->refs > 0) {
            properties->transient = true;  // its last release frees it
            return;
        }
        properties->transient = true;
        properties->dead = true;
        properties->lastRelease(properties);
        properties->host->retire(properties);
    }
};

struct NetReaderOps {
    static NetReaderState* of(StreamAccess* self) { return stateOf<NetReaderState>(self); }
    static void noteReadFromStart(const NetData& data, uint32_t bytes) {
        data->service->readFromStart = data;
        data->service->readFromStartBytes = bytes;
    }

    static ResultCode failureOrNotOpen(NetReaderState* state) {
        if (state->transfer == nullptr) state->transfer = state->data->transfer.get();
        return state->transfer != nullptr ? kOk : kBadArgumentForm;
    }
    static ResultCode VANDREL_CALL open(StreamAccess* self, int32_t mode, int32_t zero) {
        Gate gate(self, "open", Failable::Yes, [&] { return args(mode, zero); });
        if (gate.fails()) return gate.code();
        NetStreamData& data = *of(self)->data;
        if (mode != kAccessRead || data.transfer) return kBadArgumentForm;
        ResultCode code = kOk;
        data.transfer = data.service->backend->open(data.request, &code);
        of(self)->transfer = data.transfer.get();
        return data.transfer ? kOk : code;
    }
    static ResultCode VANDREL_CALL read(StreamAccess* self, void* buffer, uint32_t count, uint32_t* done) {
        Gate gate(self, "read", Failable::Yes, [&] { return args(count); });
        if (done != nullptr) *done = 0;
        if (gate.fails()) return gate.code();
        NetReaderState* state = of(self);
        if (ResultCode code = failureOrNotOpen(state); code != kOk) return code;
        if (buffer == nullptr || done == nullptr) return kBadArgumentForm;
        ResultCode code = state->transfer->read(state->offset, buffer, count, done);
        if (state->offset == 0 && *done > 0) noteReadFromStart(state->data, *done);
        state->offset += *done;
        return code;
    }
    static ResultCode VANDREL_CALL write(StreamAccess* self, const void*, uint32_t count, uint32_t* done) {
        Gate gate(self, "write", Failable::Yes, [&] { return args(count); });
        if (done != nullptr) *done = 0;
        if (gate.fails()) return gate.code();
        return kBadArgumentForm;
    }
    static ResultCode VANDREL_CALL seek(StreamAccess* self, uint32_t position) {
        Gate gate(self, "seek", Failable::Yes, [&] { return args(position); });
        if (gate.fails()) return gate.code();
        of(self)->offset = position;
        return kOk;
    }
    static ResultCode VANDREL_CALL getLength(StreamAccess* self, uint32_t* bytes) {
        Gate gate(self, "getLength", Failable::Yes);
        if (gate.fails()) return gate.code();
        NetReaderState* state = of(self);
        if (ResultCode code = failureOrNotOpen(state); code != kOk) return code;
        if (bytes == nullptr) return kBadArgumentForm;
        return state->transfer->length(bytes);
    }
    static ResultCode VANDREL_CALL getAvailable(StreamAccess* self, uint32_t* bytes) {
        Gate gate(self, "getAvailable", Failable::Yes);
        if (gate.fails()) return gate.code();
        NetReaderState* state = of(self);
        if (ResultCode code = failureOrNotOpen(state); code != kOk) return code;
        if (bytes == nullptr) return kBadArgumentForm;
        return state->transfer->available(bytes);
    }
    static ResultCode VANDREL_CALL getProperties(StreamAccess* self, StreamProperties** out) {
        Gate gate(self, "getProperties", Failable::Yes);
        if (out != nullptr) *out = nullptr;
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        NetReaderState* state = of(self);
        if (state->properties == nullptr) {
            state->properties = makeTransient(*state->data->service->host, "StreamProperties", nullptr,
                                              &kNetPropertiesOps, new NetPropertiesState{state->data});
            state->properties->transient = false;
        } else {
            ++state->properties->refs;
        }
        *out = interfaceOf<StreamProperties>(state->properties);
        return kOk;
    }
    static ResultCode VANDREL_CALL close(StreamAccess* self) {
        Gate gate(self, "close", Failable::Yes);
        if (gate.fails()) return gate.code();
        return kOk;
    }
};

const StreamAccessOps kNetReaderOps = {
    VANDREL_HOST_BASE_SLOTS(StreamAccess),       VANDREL_GUARDED(NetReaderOps::open),
    VANDREL_GUARDED(NetReaderOps::read),         VANDREL_GUARDED(NetReaderOps::write),
    VANDREL_GUARDED(NetReaderOps::seek),         VANDREL_GUARDED(NetReaderOps::getLength),
    VANDREL_GUARDED(NetReaderOps::getAvailable), VANDREL_GUARDED(NetReaderOps::getProperties),
    VANDREL_GUARDED(NetReaderOps::close),
};

struct NetStreamState {
    NetData data;
};

struct NetStreamOps {
    static NetStreamData& of(HostStream* self) { return *stateOf<NetStreamState>(self)->data; }

    static ResultCode VANDREL_CALL setLocation(HostStream* self, HostLocation* location) {
        Gate gate(self, "setLocation", Failable::Yes, [&] { return args(location); });
        if (gate.fails()) return gate.code();
        const LocationState* place = foreignLocation(location);
        if (place == nullptr) return kBadArgumentForm;
        TransferRequest& request = of(self).request;
        request.url = place->text;
        request.locationMode = place->mode;
        request.locationFlag = place->flag;
        return kOk;
    }
    static ResultCode VANDREL_CALL setPathText(HostStream* self, const char* text) {
        Gate gate(self, "setPathText", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        if (text == nullptr) return kBadArgumentForm;
        of(self).request.url = text;
        return kOk;
    }
    static ResultCode VANDREL_CALL getLocation(HostStream* self, HostLocation** out) {
        Gate gate(self, "getLocation", Failable::Yes);
        if (out != nullptr) *out = nullptr;
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        NetStreamData& data = of(self);
        *out =
            newLocation(data.service, data.request.url, data.request.locationMode, data.request.locationFlag);
        return kOk;
    }
    static ResultCode VANDREL_CALL setStreamMode(HostStream* self, int32_t mode) {
        Gate gate(self, "setStreamMode", Failable::Yes, [&] { return args(mode); });
        if (gate.fails()) return gate.code();
        of(self).request.streamMode = mode;
        return kOk;
    }
    static ResultCode VANDREL_CALL openAccess(HostStream* self, uint32_t bufferSize, StreamAccess** out) {
        Gate gate(self, "openAccess", Failable::Yes, [&] { return args(bufferSize); });
        if (out != nullptr) *out = nullptr;
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        NetStreamState* state = stateOf<NetStreamState>(self);
        auto* reader = new NetReaderState(state->data);
        *out = interfaceOf<StreamAccess>(
            makeTransient(*state->data->service->host, "StreamAccess", nullptr, &kNetReaderOps, reader));
        return kOk;
    }
    static ResultCode VANDREL_CALL prepareFile(HostStream* self) {
        Gate gate(self, "prepareFile", Failable::Yes);
        if (gate.fails()) return gate.code();
        return kBadArgumentForm;  // a network stream has no file of its own
    }
};

const HostStreamOps kNetStreamOps = {
    VANDREL_HOST_BASE_SLOTS(HostStream),          VANDREL_GUARDED(NetStreamOps::setLocation),
    VANDREL_GUARDED(NetStreamOps::setPathText),   VANDREL_GUARDED(NetStreamOps::getLocation),
    VANDREL_GUARDED(NetStreamOps::setStreamMode), VANDREL_GUARDED(NetStreamOps::openAccess),
    VANDREL_GUARDED(NetStreamOps::prepareFile),
};

}  // namespace

int cacheFileReadFromStart(StreamService::State& service, uint32_t bytes) {
    const auto data = std::static_pointer_cast<NetStreamData>(service.readFromStart.lock());
    service.readFromStart.reset();
    if (!data || !data->transfer || service.readFromStartBytes != bytes) return -1;
    return data->transfer->cacheFileDescriptor();
}

Transfer* transferBehind(StreamAccess* reader) {
    if (reader == nullptr || objectOf(reader)->ops != &kNetReaderOps || objectOf(reader)->dead)
        return nullptr;
    // The reader's own copy of the address, once it has one: hostStreamCheck
    // asks on every turn of a transfer that waits for its cache file.
    NetReaderState* state = stateOf<NetReaderState>(reader);
    return state->transfer != nullptr ? state->transfer : state->data->transfer.get();
}

HostObject* newNetStream(Host& host, const ServiceState& service) {
    auto data = std::make_shared<NetStreamData>();
    data->service = service;
    return makeTransient(host, "HostStream", &kHostStreamInterfaceId, &kNetStreamOps,
                         new NetStreamState{std::move(data)});
}

}  // namespace vandrel::host
