// The file stream: a HostStream on a local file, read in place or written
// through a replacement beside it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#if defined(_WIN32)
#include <io.h>
#define fdopen _fdopen
#else
#include <unistd.h>
#endif

#include "safe_file.h"
#include "stream_objects.h"
#include "vandrel_host/streams/net_errors.h"

namespace vandrel::host {
namespace {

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
    bool sourceSought = false;    // whether its first block was matched to a transfer
    ~FileAccessState() {
        if (file != nullptr) std::fclose(file);
    }
    bool isOpen() const { return file != nullptr || replacement.open(); }
};

// What kept the destination's replacement from being made or written, by
// the errno of its first failure. Its own failures are the destination's,
// never the cache's: a full disk, the file size limit, an I/O error. A
// folder that is missing stays the host's general failure. A save that
// was matching the cache file, which then changed under it, fails for the
// cache's sake.
ResultCode destinationFailure(int error) {
#if defined(ESTALE)  // only a POSIX host compares a save with its cache file
    if (error == ESTALE) return kNetCacheWriteFailed;
#endif
    if (error == EINVAL || error == EISDIR) return kNetDestinationNotFile;
    if (outOfDescriptors(error)) return kNetOutOfDescriptors;
    if (error == ENOENT || error == ENOTDIR) return kHostFailure;
    return kNetDestinationWriteFailed;
}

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
    // A download is saved by reading its stream from the start and writing
    // what was read: the replacement compares the bytes with the transfer's
    // cache file, and takes the file itself when they all match. Any module
    // may write anything; only the comparison decides.
    static void compareWithTransfer(FileAccessState* state, uint32_t firstBlock) {
        state->sourceSought = true;
        const int source = cacheFileReadFromStart(*state->data->service, firstBlock);
        if (source >= 0) state->replacement.compareWith(source);
    }

    static ResultCode VANDREL_CALL open(StreamAccess* self, int32_t mode, int32_t zero) {
        Gate gate(self, "open", Failable::Yes, [&] { return args(mode, zero); });
        if (gate.fails()) return gate.code();
        FileAccessState* state = of(self);
        if (state->isOpen() || (mode != kAccessRead && mode != kAccessWrite)) return kBadArgumentForm;
        if (mode == kAccessWrite)
            return state->replacement.begin(state->data->path, ReplacementFile::NewFile::Usual)
                       ? kOk
                       : destinationFailure(state->replacement.error());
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
        if (count > 0 && !state->sourceSought) compareWithTransfer(state, count);
        if (count > 0 && !state->replacement.write(buffer, count))
            return destinationFailure(state->replacement.error());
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
            if (!state->replacement.commit()) return destinationFailure(state->replacement.error());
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
        return holdsSpecialFile(path) ? kNetDestinationNotFile : kOk;
    }
};

const HostStreamOps kFileStreamOps = {
    VANDREL_HOST_BASE_SLOTS(HostStream),           VANDREL_GUARDED(FileStreamOps::setLocation),
    VANDREL_GUARDED(FileStreamOps::setPathText),   VANDREL_GUARDED(FileStreamOps::getLocation),
    VANDREL_GUARDED(FileStreamOps::setStreamMode), VANDREL_GUARDED(FileStreamOps::openAccess),
    VANDREL_GUARDED(FileStreamOps::prepareFile),
};

}  // namespace

HostObject* newFileStream(Host& host, const ServiceState& service) {
    auto data = std::make_shared<FileStreamData>();
    data->service = service;
    return makeTransient(host, "FileStream", &kHostStreamInterfaceId, &kFileStreamOps,
                         new FileStreamState{std::move(data)});
}

}  // namespace vandrel::host
