// HostLocation, the two HostStream classes with their StreamAccess and
// StreamProperties, and the streams the host announces itself. Locations,
// streams, readers and property objects are made per use: each is a
// transient host object whose state goes with its last reference.
#include "vandrel_host/streams/streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#if defined(_WIN32)
#include <io.h>
#define fdopen _fdopen
#else
#include <unistd.h>
#endif

#include "safe_file.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/streams/net_errors.h"
#include "vandrel_host/streams/url_resolver.h"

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
};

namespace {

using ServiceState = std::shared_ptr<StreamService::State>;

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

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// ---- HostLocation

struct LocationState {
    ServiceState service;
    std::string text;
    int32_t mode = 0;
    int32_t flag = 0;
};

// "C:name" names a drive only on Windows; elsewhere it is a plain file name
// and goes in the host's folder like any other.
bool isFullPathText(std::string_view text) {
    if (hasUrlScheme(text)) return true;
    if (!text.empty() && isSeparator(text[0])) return true;
#if defined(_WIN32)
    return text.size() >= 2 && text[1] == ':';
#else
    return false;
#endif
}

struct LocationOps {
    static LocationState* of(HostLocation* self) { return stateOf<LocationState>(self); }

    static ResultCode VANDREL_CALL assign(HostLocation* self, const char* text, int32_t mode, int32_t flag,
                                          int32_t zero) {
        Gate gate(self, "assign", Failable::Yes, [&] { return args(text, mode, flag, zero); });
        if (gate.fails()) return gate.code();
        if (text == nullptr) return kBadArgumentForm;
        LocationState* state = of(self);
        state->text = text;
        state->mode = mode;
        state->flag = flag;
        return kOk;
    }
    static int32_t VANDREL_CALL isFullPath(HostLocation* self) {
        Gate gate(self, "isFullPath", Failable::No);
        if (!gate.objectAlive()) return 0;
        return isFullPathText(of(self)->text) ? 1 : 0;
    }
    static ResultCode VANDREL_CALL asFolder(HostLocation* self) {
        Gate gate(self, "asFolder", Failable::Yes);
        if (gate.fails()) return gate.code();
        std::string& text = of(self)->text;
        if (text.empty()) return kBadArgumentForm;
        if (!isSeparator(text.back())) text += '/';
        return kOk;
    }
    static ResultCode VANDREL_CALL appendName(HostLocation* self, const char* name) {
        Gate gate(self, "appendName", Failable::Yes, [&] { return args(name); });
        if (gate.fails()) return gate.code();
        if (name == nullptr) return kBadArgumentForm;
        of(self)->text += name;
        return kOk;
    }
    static int32_t VANDREL_CALL awaitsCacheFile(HostLocation* self) {
        Gate gate(self, "awaitsCacheFile", Failable::No);
        if (!gate.objectAlive()) return 0;
        LocationState* state = of(self);
        return state->service->backend->awaitsCacheFile(state->text) ? 1 : 0;
    }
    static ResultCode VANDREL_CALL getTextLength(HostLocation* self, uint32_t* length) {
        Gate gate(self, "getTextLength", Failable::Yes);
        if (gate.fails()) return gate.code();
        if (length == nullptr) return kBadArgumentForm;
        *length = static_cast<uint32_t>(of(self)->text.size());
        return kOk;
    }
    static ResultCode VANDREL_CALL copyText(HostLocation* self, char* buffer, uint32_t length) {
        Gate gate(self, "copyText", Failable::Yes, [&] { return args(length); });
        if (gate.fails()) return gate.code();
        if (buffer == nullptr || length == 0) return kBadArgumentForm;
        const std::string& text = of(self)->text;
        const size_t copied = std::min<size_t>(text.size(), length - 1);
        memcpy(buffer, text.data(), copied);
        buffer[copied] = 0;
        return kOk;
    }
};

const HostLocationOps kLocationOps = {
    VANDREL_HOST_BASE_SLOTS(HostLocation),         VANDREL_GUARDED(LocationOps::assign),
    VANDREL_GUARDED_ZERO(LocationOps::isFullPath), VANDREL_GUARDED(LocationOps::asFolder),
    VANDREL_GUARDED(LocationOps::appendName),      VANDREL_GUARDED_ZERO(LocationOps::awaitsCacheFile),
    VANDREL_GUARDED(LocationOps::getTextLength),   VANDREL_GUARDED(LocationOps::copyText),
};

HostLocation* newLocation(const ServiceState& service, std::string text, int32_t mode, int32_t flag) {
    auto* state = new LocationState{service, std::move(text), mode, flag};
    return interfaceOf<HostLocation>(
        makeTransient(*service->host, "HostLocation", &kHostLocationInterfaceId, &kLocationOps, state));
}

const LocationState* foreignLocation(HostLocation* location) {
    if (location == nullptr || objectOf(location)->ops != &kLocationOps) return nullptr;
    return stateOf<LocationState>(location);
}

// ---- Network streams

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
struct NetReaderState {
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
        auto* reader = new NetReaderState{state->data};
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

// ---- File streams

struct FileStreamData {
    ServiceState service;
    std::string path;
    int32_t streamMode = kStreamModeDownload;
};
using FileData = std::shared_ptr<FileStreamData>;

// A reader holds the file open; a writer fills a replacement beside the
// destination, which takes the destination's place only at a close after
// every write succeeded. Until then the file there before is untouched.
struct FileAccessState {
    FileData data;
    std::FILE* file = nullptr;    // reading
    ReplacementFile replacement;  // writing
    ~FileAccessState() {
        if (file != nullptr) std::fclose(file);
    }
    bool isOpen() const { return file != nullptr || replacement.open(); }
};

// A write that failed for want of room or of the file size limit, or an I/O
// error, ends the transfer as the cache file's failures do.
ResultCode writeFailure() { return kNetCacheWriteFailed; }

struct NoPropertiesState {};

struct NoPropertiesOps {
    static ResultCode VANDREL_CALL getProperty(StreamProperties* self, int32_t type, void*, uint32_t size,
                                               const char* key) {
        Gate gate(self, "getProperty", Failable::Yes, [&] { return args(type, size, key); });
        if (gate.fails()) return gate.code();
        return kPropertyAbsent;
    }
    static ResultCode VANDREL_CALL setProperty(StreamProperties* self, int32_t type, const void*,
                                               uint32_t size, const char* key) {
        Gate gate(self, "setProperty", Failable::Yes, [&] { return args(type, size, key); });
        if (gate.fails()) return gate.code();
        return kOk;
    }
};

const StreamPropertiesOps kNoPropertiesOps = {
    VANDREL_HOST_BASE_SLOTS(StreamProperties),
    VANDREL_GUARDED(NoPropertiesOps::getProperty),
    VANDREL_GUARDED(NoPropertiesOps::setProperty),
};

struct FileAccessOps {
    static FileAccessState* of(StreamAccess* self) { return stateOf<FileAccessState>(self); }

    static ResultCode VANDREL_CALL open(StreamAccess* self, int32_t mode, int32_t zero) {
        Gate gate(self, "open", Failable::Yes, [&] { return args(mode, zero); });
        if (gate.fails()) return gate.code();
        FileAccessState* state = of(self);
        if (state->isOpen() || (mode != kAccessRead && mode != kAccessWrite)) return kBadArgumentForm;
        if (mode == kAccessWrite) return state->replacement.begin(state->data->path) ? kOk : kHostFailure;
        const int descriptor = openRegularFile(state->data->path);
        if (descriptor < 0) return kHostFailure;
        state->file = fdopen(descriptor, "rb");
        if (state->file == nullptr) ::close(descriptor);
        return state->file != nullptr ? kOk : kHostFailure;
    }
    static ResultCode VANDREL_CALL read(StreamAccess* self, void* buffer, uint32_t count, uint32_t* done) {
        Gate gate(self, "read", Failable::Yes, [&] { return args(count); });
        if (done != nullptr) *done = 0;
        if (gate.fails()) return gate.code();
        FileAccessState* state = of(self);
        if (state->file == nullptr || buffer == nullptr || done == nullptr) return kBadArgumentForm;
        *done = static_cast<uint32_t>(std::fread(buffer, 1, count, state->file));
        return std::ferror(state->file) ? kHostFailure : kOk;
    }
    static ResultCode VANDREL_CALL write(StreamAccess* self, const void* buffer, uint32_t count,
                                         uint32_t* done) {
        Gate gate(self, "write", Failable::Yes, [&] { return args(count); });
        if (done != nullptr) *done = 0;
        if (gate.fails()) return gate.code();
        FileAccessState* state = of(self);
        if (!state->replacement.open() || (buffer == nullptr && count > 0)) return kBadArgumentForm;
        if (count > 0 && !state->replacement.write(buffer, count)) return writeFailure();
        if (done != nullptr) *done = count;
        return kOk;
    }
    static ResultCode VANDREL_CALL seek(StreamAccess* self, uint32_t position) {
        Gate gate(self, "seek", Failable::Yes, [&] { return args(position); });
        if (gate.fails()) return gate.code();
        FileAccessState* state = of(self);
        if (state->replacement.open()) return position == state->replacement.size() ? kOk : kBadArgumentForm;
        if (state->file == nullptr) return kBadArgumentForm;
        return std::fseek(state->file, static_cast<long>(position), SEEK_SET) == 0 ? kOk : kHostFailure;
    }
    static ResultCode fileSize(FileAccessState* state, uint32_t* bytes) {
        if (bytes == nullptr) return kBadArgumentForm;
        if (state->replacement.open()) {
            *bytes = static_cast<uint32_t>(state->replacement.size());
            return kOk;
        }
        if (state->file == nullptr) return kBadArgumentForm;
        const long at = std::ftell(state->file);
        std::fseek(state->file, 0, SEEK_END);
        const long end = std::ftell(state->file);
        std::fseek(state->file, at, SEEK_SET);
        if (end < 0) return kHostFailure;
        *bytes = static_cast<uint32_t>(end);
        return kOk;
    }
    static ResultCode VANDREL_CALL getLength(StreamAccess* self, uint32_t* bytes) {
        Gate gate(self, "getLength", Failable::Yes);
        if (gate.fails()) return gate.code();
        return fileSize(of(self), bytes);
    }
    static ResultCode VANDREL_CALL getAvailable(StreamAccess* self, uint32_t* bytes) {
        Gate gate(self, "getAvailable", Failable::Yes);
        if (gate.fails()) return gate.code();
        return fileSize(of(self), bytes);
    }
    static ResultCode VANDREL_CALL getProperties(StreamAccess* self, StreamProperties** out) {
        Gate gate(self, "getProperties", Failable::Yes);
        if (out != nullptr) *out = nullptr;
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        *out =
            interfaceOf<StreamProperties>(makeTransient(*of(self)->data->service->host, "StreamProperties",
                                                        nullptr, &kNoPropertiesOps, new NoPropertiesState));
        return kOk;
    }
    static ResultCode VANDREL_CALL close(StreamAccess* self) {
        Gate gate(self, "close", Failable::Yes);
        if (gate.fails()) return gate.code();
        FileAccessState* state = of(self);
        if (state->replacement.open()) {
            if (!state->replacement.commit()) return writeFailure();
            const auto& fileWritten = state->data->service->fileWritten;
            if (fileWritten) fileWritten(state->data->path);
            return kOk;
        }
        if (state->file == nullptr) return kBadArgumentForm;
        const bool closed = std::fclose(state->file) == 0;
        state->file = nullptr;
        return closed ? kOk : kHostFailure;
    }
};

const StreamAccessOps kFileAccessOps = {
    VANDREL_HOST_BASE_SLOTS(StreamAccess),        VANDREL_GUARDED(FileAccessOps::open),
    VANDREL_GUARDED(FileAccessOps::read),         VANDREL_GUARDED(FileAccessOps::write),
    VANDREL_GUARDED(FileAccessOps::seek),         VANDREL_GUARDED(FileAccessOps::getLength),
    VANDREL_GUARDED(FileAccessOps::getAvailable), VANDREL_GUARDED(FileAccessOps::getProperties),
    VANDREL_GUARDED(FileAccessOps::close),
};

struct FileStreamState {
    FileData data;
};

struct FileStreamOps {
    static FileStreamData& of(HostStream* self) { return *stateOf<FileStreamState>(self)->data; }
    static std::string placed(const FileStreamData& data, const std::string& path) {
        const auto& place = data.service->filePlace;
        return place ? place(path) : path;
    }

    static ResultCode VANDREL_CALL setLocation(HostStream* self, HostLocation* location) {
        Gate gate(self, "setLocation", Failable::Yes, [&] { return args(location); });
        if (gate.fails()) return gate.code();
        const LocationState* place = foreignLocation(location);
        if (place == nullptr) return kBadArgumentForm;
        of(self).path = placed(of(self), place->text);
        return kOk;
    }
    static ResultCode VANDREL_CALL setPathText(HostStream* self, const char* text) {
        Gate gate(self, "setPathText", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        if (text == nullptr) return kBadArgumentForm;
        of(self).path = placed(of(self), text);
        return kOk;
    }
    static ResultCode VANDREL_CALL getLocation(HostStream* self, HostLocation** out) {
        Gate gate(self, "getLocation", Failable::Yes);
        if (out != nullptr) *out = nullptr;
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        FileStreamData& data = of(self);
        *out = newLocation(data.service, data.path, kLocationModeAny, 0);
        return kOk;
    }
    static ResultCode VANDREL_CALL setStreamMode(HostStream* self, int32_t mode) {
        Gate gate(self, "setStreamMode", Failable::Yes, [&] { return args(mode); });
        if (gate.fails()) return gate.code();
        of(self).streamMode = mode;
        return kOk;
    }
    static ResultCode VANDREL_CALL openAccess(HostStream* self, uint32_t bufferSize, StreamAccess** out) {
        Gate gate(self, "openAccess", Failable::Yes, [&] { return args(bufferSize); });
        if (out != nullptr) *out = nullptr;
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        FileStreamState* state = stateOf<FileStreamState>(self);
        auto* access = new FileAccessState;
        access->data = state->data;
        *out = interfaceOf<StreamAccess>(
            makeTransient(*state->data->service->host, "StreamAccess", nullptr, &kFileAccessOps, access));
        return kOk;
    }
    // Checks that the destination can take a file, without touching what
    // stands there: the writer's close puts the new file in place, also one
    // of no bytes. A folder, a FIFO or a device there is refused, so that
    // nothing waits on it or is written into it.
    static ResultCode VANDREL_CALL prepareFile(HostStream* self) {
        Gate gate(self, "prepareFile", Failable::Yes);
        if (gate.fails()) return gate.code();
        const std::string& path = of(self).path;
        if (path.empty()) return kBadArgumentForm;
        return holdsSpecialFile(path) ? kHostFailure : kOk;
    }
};

const HostStreamOps kFileStreamOps = {
    VANDREL_HOST_BASE_SLOTS(HostStream),           VANDREL_GUARDED(FileStreamOps::setLocation),
    VANDREL_GUARDED(FileStreamOps::setPathText),   VANDREL_GUARDED(FileStreamOps::getLocation),
    VANDREL_GUARDED(FileStreamOps::setStreamMode), VANDREL_GUARDED(FileStreamOps::openAccess),
    VANDREL_GUARDED(FileStreamOps::prepareFile),
};

// ---- Streams the host runs itself: they answer callHandler like HostScriptCalls.

// The host tells its clients at once that the stream has ended. The notice
// names the stream object of the new-stream notice as well as the ID: with
// several clients the ID is only the last writer's, the object is everyone's.
void endHostTransfer(Host& host, StreamService::AnnouncedState& state, ResultCode code, int32_t subtype) {
    StreamService::HostTransfer& transfer = state.transfer;
    transfer.running = false;
    transfer.code = code;
    StreamNotice notice{state.object, subtype, code, transfer.netId};
    host.notifications().streamNotice(notice);
}

struct AnnouncedOps {
    static ResultCode VANDREL_CALL callHandler(HostScriptCalls* self, Symbol handler, int32_t argCount,
                                               const ScriptValue*, ScriptValue*) {
        Gate gate(self, "callHandler", Failable::Yes, [&] { return args(handler, argCount); });
        if (gate.fails()) return gate.code();
        auto* state = stateOf<StreamService::AnnouncedState>(self);
        state->service->handlerCalls.push_back(handler);
        Host& host = *state->service->host;
        if (handler == host.values().symbol("Stop") && state->transfer.running)
            endHostTransfer(host, *state, kTransferStopped, kNoticeStreamEnded);
        return kOk;
    }
    static ResultCode VANDREL_CALL getPlayer(HostScriptCalls* self, HostPlayer** out) {
        Gate gate(self, "getPlayer", Failable::Yes);
        if (out != nullptr) *out = nullptr;
        return gate.fails() ? gate.code() : kBadArgumentForm;
    }
    static ResultCode VANDREL_CALL resolveUrlInScript(HostScriptCalls* self, const char* url, char*,
                                                      uint32_t) {
        Gate gate(self, "resolveUrlInScript", Failable::Yes, [&] { return args(url); });
        return gate.fails() ? gate.code() : kBadArgumentForm;
    }
};

const HostScriptCallsOps kAnnouncedOps = {
    VANDREL_HOST_BASE_SLOTS(HostScriptCalls),
    nullptr,
    nullptr,
    VANDREL_GUARDED(AnnouncedOps::callHandler),
    VANDREL_GUARDED(AnnouncedOps::getPlayer),
    nullptr,
    nullptr,
    VANDREL_GUARDED(AnnouncedOps::resolveUrlInScript),
};

ResultCode wrongInterface(void** out) {
    *out = nullptr;
    return kNoSuchInterface;
}

}  // namespace

Transfer* transferBehind(StreamAccess* reader) {
    if (reader == nullptr || objectOf(reader)->ops != &kNetReaderOps || objectOf(reader)->dead)
        return nullptr;
    return stateOf<NetReaderState>(reader)->data->transfer.get();
}

StreamService::StreamService(Host& host, StreamBackend& backend)
    : host_(host), backend_(backend), state_(std::make_shared<State>(State{&host, &backend, {}, {}, {}})) {
    ServiceState service = state_;
    host.registerClass(kHostLocationClassId, [service](Host&, const Guid& iid, void** out) {
        if (!sameGuid(&iid, &kHostLocationInterfaceId)) return wrongInterface(out);
        *out = newLocation(service, "", 0, 0);
        return kOk;
    });
    host.registerClass(kNetStreamClassId, [service](Host& owner, const Guid& iid, void** out) {
        if (!sameGuid(&iid, &kHostStreamInterfaceId)) return wrongInterface(out);
        auto data = std::make_shared<NetStreamData>();
        data->service = service;
        *out = makeTransient(owner, "HostStream", &kHostStreamInterfaceId, &kNetStreamOps,
                             new NetStreamState{std::move(data)});
        return kOk;
    });
    host.registerClass(kFileStreamClassId, [service](Host& owner, const Guid& iid, void** out) {
        if (!sameGuid(&iid, &kHostStreamInterfaceId)) return wrongInterface(out);
        auto data = std::make_shared<FileStreamData>();
        data->service = service;
        *out = makeTransient(owner, "FileStream", &kHostStreamInterfaceId, &kFileStreamOps,
                             new FileStreamState{std::move(data)});
        return kOk;
    });
}

const std::vector<Symbol>& StreamService::announcedHandlerCalls() const { return state_->handlerCalls; }

StreamService::~StreamService() {
    host_.removeClass(kHostLocationClassId);
    host_.removeClass(kNetStreamClassId);
    host_.removeClass(kFileStreamClassId);
}

void StreamService::idle() {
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
    AnnouncedState* state = announced_.back().get();
    HostObject* object = host_.createObject({"AnnouncedStream", nullptr, &kAnnouncedOps, state});
    state->object = object;
    StreamNotice notice{object, kNoticeNewStream, 0, 0};
    host_.notifications().streamNotice(notice);
    state->transfer.netId = notice.netId;
    return notice.netId;
}

void StreamService::endAnnounced(int32_t netId, ResultCode code, int32_t subtype) {
    for (const std::unique_ptr<AnnouncedState>& state : announced_) {
        HostTransfer& transfer = state->transfer;
        if (netId == 0 || transfer.netId != netId || !transfer.running) continue;
        endHostTransfer(host_, *state, code, subtype);
        return;
    }
    // A notice about no stream of the host's goes out all the same.
    StreamNotice notice{nullptr, subtype, code, netId};
    host_.notifications().streamNotice(notice);
}

void StreamService::endForeign(int32_t netId, ResultCode code) {
    StreamNotice notice{nullptr, kNoticeStreamEnded, code, netId};
    host_.notifications().streamNotice(notice);
}

const StreamService::HostTransfer* StreamService::hostTransfer(std::string_view url) const {
    for (auto state = announced_.rbegin(); state != announced_.rend(); ++state)
        if ((*state)->transfer.url == url) return &(*state)->transfer;
    return nullptr;
}

void StreamService::progressAnnounced(int32_t netId, uint32_t bytesSoFar, uint32_t bytesTotal) {
    for (const std::unique_ptr<AnnouncedState>& state : announced_) {
        HostTransfer& transfer = state->transfer;
        if (transfer.netId != netId || !transfer.running) continue;
        transfer.bytesSoFar = bytesSoFar;
        transfer.bytesTotal = bytesTotal;
    }
}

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
    if (size == 0) return kBadArgumentForm;
    const size_t copied = std::min<size_t>(text.size(), size - 1);
    memcpy(buffer, text.data(), copied);
    static_cast<char*>(buffer)[copied] = 0;
    return kOk;
}

ResultCode copyPropertyDate(int32_t seconds, int32_t type, void* buffer, uint32_t size) {
    if (type != kPropertyDate) return kPropertyOtherType;
    if (size < sizeof seconds) return kBadArgumentForm;
    memset(buffer, 0, size);
    memcpy(buffer, &seconds, sizeof seconds);
    return kOk;
}

}  // namespace vandrel::host
