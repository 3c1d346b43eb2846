// What the stream objects and the stream service share: the service's
// state, which every object of it holds a share of, the making of per-use
// objects, and the ways one kind of object reaches another.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vandrel_host/core/host.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

struct StreamService::AnnouncedState {
    std::shared_ptr<StreamService::State> service;
    HostTransfer transfer;
    HostObject* object = nullptr;  // the stream object the notices name
};

struct StreamService::State {
    Host* host;
    StreamBackend* backend;
    std::vector<Symbol> handlerCalls;
    std::function<void(const std::string& path)> fileWritten;
    std::function<std::string(const std::string& path)> filePlace;
    // The network stream whose reader last read from its start, and how many
    // bytes that read gave: a file writer whose first block is as long is
    // likely being given that transfer's bytes, as a saved download is.
    std::weak_ptr<void> readFromStart;
    uint32_t readFromStartBytes = 0;
};

using ServiceState = std::shared_ptr<StreamService::State>;

// Locations, streams, readers and property objects are made per use: each
// is a transient host object whose state goes with its last reference.
template <class S>
HostObject* makeTransient(Host& host, const char* name, const Guid* iid, const void* ops, S* state) {
    ObjectDescription description{name, iid, ops, state};
    description.transient = true;
    description.lastRelease = [](HostObject* object) {
        delete static_cast<S*>(object->state);
        object->state = nullptr;
    };
    try {
        return host.createObject(description);
    } catch (...) {
        delete state;  // the object that was to own it was never made
        throw;
    }
}

struct LocationState {
    ServiceState service;
    std::string text;
    int32_t mode = 0;
    int32_t flag = 0;
};

// A new location object of the service.
HostLocation* newLocation(const ServiceState& service, std::string text, int32_t mode, int32_t flag);
// The state of a location the module passes, null when it is none of ours.
const LocationState* foreignLocation(HostLocation* location);

// A descriptor on the cache file of the stream that readFromStart names,
// when that read gave bytes bytes and the file is whole; -1 otherwise.
int cacheFileReadFromStart(StreamService::State& service, uint32_t bytes);

// The stream objects the service's classes make.
HostObject* newNetStream(Host& host, const ServiceState& service);
HostObject* newFileStream(Host& host, const ServiceState& service);
// A stream the host announces itself, answering the module's callHandler.
HostObject* newAnnouncedStream(Host& host, StreamService::AnnouncedState* state);
// The host tells its clients at once that its stream has ended.
void endHostTransfer(Host& host, StreamService::AnnouncedState& state, ResultCode code, int32_t subtype);

}  // namespace vandrel::host
