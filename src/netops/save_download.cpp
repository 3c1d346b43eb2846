#include "netops/poll.h"

namespace vandrel {
namespace {

constexpr uint32_t kLargestCopyBuffer = 307200;
constexpr uint32_t kAppFolderBufferSize = 260;

// A name that is not a full path is placed in the folder of application
// information item 4.
ResultCode placeInAppFolder(ScriptInstance* instance, HostLocation* location, const char* name) {
    Ref<HostAppInfo> appInfo;
    ResultCode code = acquire(instance->header.callback, kHostAppInfoId, appInfo);
    if (code != kOk) return code;
    char folder[kAppFolderBufferSize] = {};
    code = appInfo->ops->getAppInfo(appInfo.get(), kAppInfoFolder, folder, sizeof folder);
    folder[kAppFolderBufferSize - 1] = 0;
    if (code == kOk) code = location->ops->assign(location, folder, kLocationModeAny, 0, 0);
    if (code == kOk) code = location->ops->asFolder(location);
    if (code == kOk) code = location->ops->appendName(location, name);
    return code;
}

ResultCode placeByLocation(ScriptInstance* instance, HostStream* file, const char* destination) {
    Ref<HostLocation> location;
    ResultCode code =
        createHostObject(instance->header.callback, kHostLocationClassId, kHostLocationInterfaceId, location);
    if (code != kOk) return code;
    code = location->ops->assign(location.get(), destination, kLocationModeAny, 0, 0);
    if (code != kOk) return code;
    if (location->ops->isFullPath(location.get()) == 0) {
        code = placeInAppFolder(instance, location.get(), destination);
        if (code != kOk) return code;
    }
    return file->ops->setLocation(file, location.get());
}

// Points the file at the destination; the plain path text is the fallback
// whenever the location cannot place it.
ResultCode placeFile(ScriptInstance* instance, HostStream* file, const char* destination) {
    if (placeByLocation(instance, file, destination) == kOk) return kOk;
    return file->ops->setPathText(file, destination);
}

// One buffer serves the whole file; under memory pressure it is halved
// rather than failing, down to one byte.
HostHandle copyBuffer(HostHandles* handles, uint32_t total, uint32_t* size) {
    uint32_t bytes = total < kLargestCopyBuffer ? total : kLargestCopyBuffer;
    for (;;) {
        HostHandle buffer = handles->ops->newHandle(handles, bytes);
        if (buffer != nullptr || bytes <= 1) {
            *size = bytes;
            return buffer;
        }
        bytes /= 2;
    }
}

// Copies total bytes from reader to writer; the first failing read or write.
// A read may bring fewer bytes than asked, as a stream still filling does:
// what it brought is written and the copy goes on. A read that brings
// nothing, with the length not reached, is the stream ending short of what
// it announced, and the file would be cut: that is the save's failure.
ResultCode copyBytes(StreamAccess* reader, StreamAccess* writer, char* buffer, uint32_t bufferSize,
                     uint32_t total) {
    for (uint32_t remaining = total; remaining > 0;) {
        const uint32_t step = remaining < bufferSize ? remaining : bufferSize;
        uint32_t got = 0;
        ResultCode code = reader->ops->read(reader, buffer, step, &got);
        if (code != kOk) return code;
        if (got > step) got = step;
        if (got == 0) return kStreamEndedShort;
        uint32_t written = 0;
        code = writer->ops->write(writer, buffer, got, &written);
        if (code != kOk) return code;
        remaining -= got;
    }
    return kOk;
}

ResultCode writeFile(ScriptInstance* instance, StreamAccess* reader, HostStream* file) {
    HostHandles* handles = instance->handles;
    Ref<StreamAccess> writer;  // given back after the buffer
    uint32_t total = 0;
    ResultCode code = reader->ops->getLength(reader, &total);
    if (code != kOk) return code;

    uint32_t bufferSize = 0;
    OwnedHandle buffer(handles, copyBuffer(handles, total, &bufferSize));
    if (buffer.get() == nullptr) return kOutOfMemory;
    HandleLock bytes(handles, buffer.get());
    if (bytes.get() == nullptr && bufferSize > 0) return kOutOfMemory;

    code = file->ops->openAccess(file, bufferSize, writer.typedOut());
    if (code != kOk) return code;
    if (!writer) return kNoReader;
    code = writer->ops->open(writer.get(), kAccessWrite, 0);
    if (code == kOk) code = copyBytes(reader, writer.get(), bytes.get(), bufferSize, total);
    // Close puts the file in place. A copy that failed, the host's write or
    // the module's read, or a stream that ended short, is never closed: a
    // writer given back unclosed tells the host to drop what it wrote and
    // keep the file that was there.
    if (code != kOk) return code;
    return writer->ops->close(writer.get());
}

ResultCode saveInto(ScriptInstance* instance, StreamAccess* reader, const char* destination) {
    ResultCode code = reader->ops->seek(reader, 0);
    if (code != kOk) return code;
    Ref<HostStream> file;
    code = createHostObject(instance->header.callback, kFileStreamClassId, kHostStreamInterfaceId, file);
    if (code != kOk) return code;
    code = placeFile(instance, file.get(), destination);
    if (code == kOk) code = file->ops->prepareFile(file.get());
    if (code == kOk) code = writeFile(instance, reader, file.get());
    return code;
}

}  // namespace

void saveDownload(InterfaceObject* self, int32_t index) {
    ScriptInstance* instance = instanceOf(self);
    NetOperation copy;
    if (!readRecord(instance, index, &copy)) {
        // Nothing was saved: the record must not end as a success.
        RecordRef record(instance, index);
        if (record) record->error = kOutOfMemory;
        return;
    }
    // A notice handled inside the turn's host calls may have ended the
    // download with the host's code: that stands, and nothing is saved.
    if (copy.error != kOk) return;
    ResultCode error = kNoDestination;
    if (copy.target != nullptr && copy.reader == nullptr) error = kNoReader;
    if (copy.target != nullptr && copy.reader != nullptr && instance->handles != nullptr) {
        // The record is in its turn, so no notice frees its target meanwhile.
        HandleLock destination(instance->handles, copy.target);
        error =
            destination.get() != nullptr ? saveInto(instance, copy.reader, destination.get()) : kOutOfMemory;
    }
    RecordRef record(instance, index);
    if (record) record->error = error;
}

}  // namespace vandrel
