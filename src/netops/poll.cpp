#include "netops/poll.h"

#include <cstring>
#include <ctime>

#include "hostcalls/handle_text.h"
#include "japanese/charset.h"
#include "japanese/convert.h"
#include "netops/line_ends.h"
#include "netops/movie_load.h"
#include "platform/stream_check.h"

namespace vandrel {
namespace {

// Property texts are read into this many bytes, of which at most
// kPropertyReadSize per property.
constexpr uint32_t kPropertyBufferSize = 96;
constexpr uint32_t kPropertyReadSize = 88;
constexpr uint32_t kCacheFileBufferSize = 260;

bool isStreamKind(OpKind kind) {
    return kind == OpKind::Text || kind == OpKind::Preload || kind == OpKind::Download;
}

// Stores the error in the record and in the turn's copy of it. The record
// changes only when the error does. A notice handled inside one of the
// turn's host calls may have ended the record with the host's code
// meanwhile: that code stands.
void storeError(ScriptInstance* instance, int32_t index, NetOperation& copy, ResultCode error) {
    if (error == copy.error) return;
    RecordRef record(instance, index);
    if (record && record->error == copy.error) record->error = error;
    copy.error = error;
}

void markDone(ScriptInstance* instance, int32_t index) {
    RecordRef record(instance, index);
    if (record) setRecordState(instance, *record, OpState::Done);
}

// Puts handle into one of the record's text fields and frees the text it
// replaces; a record out of reach frees the new one instead.
void replaceText(ScriptInstance* instance, int32_t index, HostHandle NetOperation::*field,
                 HostHandle handle) {
    HostHandle old = handle;
    {
        RecordRef record(instance, index);
        if (record) {
            old = (*record).*field;
            (*record).*field = handle;
        }
    }
    if (old != nullptr) instance->handles->ops->freeHandle(instance->handles, old);
}

// Whether a transfer that has all its bytes still waits for its cache file:
// only when the property says it is not there and the stream's location is
// one that is finished only with a cache file.
bool cacheFileAwaited(const NetOperation& copy, StreamProperties* properties, ResultCode* error) {
    char cacheFile[kCacheFileBufferSize] = {};
    const ResultCode code =
        properties->ops->getProperty(properties, kPropertyText, cacheFile, sizeof cacheFile, kKeyCacheFile);
    if (code == kOk) return false;
    if (code != kPropertyAbsent && code != kCacheFileUnavailable) {
        *error = code;
        return false;
    }
    if (copy.stream == nullptr) return false;
    Ref<HostLocation> location;
    const ResultCode located = copy.stream->ops->getLocation(copy.stream, location.typedOut());
    if (located != kOk) {
        *error = located;
        return false;
    }
    return location && location->ops->awaitsCacheFile(location.get()) != 0;
}

// The end of a transfer that has all its bytes, as its properties tell:
// finished unless it still waits for its cache file. Out of line: a turn
// that finds bytes still to come, the common one, never gets here.
__attribute__((noinline)) bool finishedByProperties(const NetOperation& copy, ResultCode* error) {
    Ref<StreamProperties> properties;
    const ResultCode code = copy.reader->ops->getProperties(copy.reader, properties.typedOut());
    if (code != kOk) {
        *error = code;
        return true;
    }
    if (!properties) return true;
    return !cacheFileAwaited(copy, properties.get(), error);
}

// Notes the size the record's text now has; 0 when it is not known. false
// when the record was out of reach and keeps what it had.
bool noteTextSize(ScriptInstance* instance, int32_t index, NetOperation& copy, uint32_t size) {
    copy.textSize = size;
    RecordRef record(instance, index);
    if (!record) return false;
    record->textSize = size;
    return true;
}

// Appends the bytes that arrived since the last turn to the record's text.
// The handle always holds them plus one zero byte. *knownAvailable is the
// count the stream gave in the host call just before, when that was its
// last one: with no host call in between the stream cannot have moved on.
ResultCode appendArrived(ScriptInstance* instance, int32_t index, NetOperation& copy, bool* finished,
                         const uint32_t* knownAvailable) {
    HostHandles* handles = instance->handles;
    uint32_t arrived = 0;
    ResultCode code = kOk;
    if (knownAvailable != nullptr) {
        arrived = *knownAvailable;
    } else {
        code = copy.reader->ops->getAvailable(copy.reader, &arrived);
        if (code == kNoDataYet) return kOk;
        if (code != kOk) return code;
    }
    if (arrived == UINT32_MAX) return kOutOfMemory;

    HostHandle text = copy.textResult;
    if (text == nullptr) {
        text = handles->ops->newClearedHandle(handles, 1);
        if (text == nullptr) return kOutOfMemory;
        RecordRef record(instance, index);
        if (!record) {
            handles->ops->freeHandle(handles, text);
            return kOutOfMemory;
        }
        record->textResult = text;
        record->textSize = 0;
        copy.textResult = text;
        copy.textSize = 0;
    }
    // The handle changes size only through this module's own calls, so the
    // size it was last given stands for handleSize's answer.
    const uint32_t size = copy.textSize != 0 ? copy.textSize : handles->ops->handleSize(handles, text);
    if (size == 0) return kOutOfMemory;
    if (size >= arrived + 1) {
        if (copy.textSize == 0) noteTextSize(instance, index, copy, size);
        return kOk;
    }
    // The kept size is forgotten before the handle changes, so that a record
    // out of reach later on never keeps a size the handle no longer has, for
    // the next turn to write over received bytes. A record out of reach now
    // waits for a later turn.
    if (!noteTextSize(instance, index, copy, 0)) {
        *finished = false;
        return kOk;
    }
    if (handles->ops->resizeHandle(handles, text, arrived + 1) == 0) return kOutOfMemory;

    const uint32_t wanted = arrived + 1 - size;
    uint32_t got = 0;
    {
        HandleLock lock(handles, text);
        char* data = lock.get();
        if (data == nullptr) return kOutOfMemory;
        code = copy.reader->ops->read(copy.reader, data + size - 1, wanted, &got);
        if (got > wanted) got = wanted;
        data[size - 1 + got] = 0;
    }
    if (got < wanted) {
        // A cut that fails leaves the size unknown; the next turn asks.
        if (handles->ops->resizeHandle(handles, text, size + got) != 0)
            noteTextSize(instance, index, copy, size + got);
        if (got > 0) {
            *finished = false;
            return kOk;
        }
    } else {
        noteTextSize(instance, index, copy, arrived + 1);
    }
    return code;
}

void freeText(ScriptInstance* instance, int32_t index) {
    replaceText(instance, index, &NetOperation::textResult, nullptr);
}

// The code the script named, resolved by detection for "AUTO".
CharSetCode conversionCode(HostHandles* handles, HostHandle text, HostHandle charSet, uint32_t length) {
    CharSetCode code;
    {
        HandleLock name(handles, charSet);
        code = charSetCode(name.get());
    }
    if (code != CharSetCode::Auto) return code;
    HandleLock bytes(handles, text);
    if (bytes.get() == nullptr) return CharSetCode::Ascii;
    return detectEncoding(bytes.get(), static_cast<int32_t>(length));
}

bool isJisOrEuc(CharSetCode code) {
    return code == CharSetCode::JisB || code == CharSetCode::JisAt || code == CharSetCode::JisK ||
           code == CharSetCode::Euc;
}

// Converts text into Shift-JIS through a buffer of its own size. The result
// is never longer, so it is written back over the received bytes while both
// are locked, and only then does the handle shrink to it: a lock without an
// address or a missing buffer leaves the text as it arrived, and a handle
// that cannot shrink keeps the converted text, terminated, in its old size.
uint32_t convertText(HostHandles* handles, HostHandle text, uint32_t length, CharSetCode code) {
    OwnedHandle buffer(handles, handles->ops->newHandle(handles, length));
    if (buffer.get() == nullptr) return length;
    uint32_t convertedLength = 0;
    {
        HandleLock received(handles, text);
        HandleLock converted(handles, buffer.get());
        if (received.get() == nullptr || converted.get() == nullptr) return length;
        int32_t outLength = 0;
        convertIncoming(received.get(), converted.get(), static_cast<int32_t>(length), outLength, code);
        convertedLength = static_cast<uint32_t>(outLength);
        if (convertedLength >= length) return length;
        memcpy(received.get(), converted.get(), convertedLength);
        received.get()[convertedLength] = 0;
    }
    handles->ops->resizeHandle(handles, text, convertedLength + 1);
    return convertedLength + 1;
}

ResultCode readProperty(StreamProperties* properties, int32_t type, char* buffer, const char* key) {
    memset(buffer, 0, kPropertyBufferSize);
    const ResultCode code = properties->ops->getProperty(properties, type, buffer, kPropertyReadSize, key);
    buffer[kPropertyReadSize] = 0;
    return code;
}

ResultCode readFileType(StreamProperties* properties, char* buffer) {
    ResultCode code = readProperty(properties, kPropertyText, buffer, kKeyFileType);
    if (code != kPropertyOtherType) return code;
    code = readProperty(properties, kPropertyFourCharCode, buffer, kKeyFileType);
    buffer[4] = 0;
    return code;
}

// The ctime text of a C time value in local time, without its line feed;
// false when the C library cannot render the value.
bool dateText(int32_t seconds, char* out, size_t size) {
    const time_t value = seconds;
    const char* text = ctime(&value);
    if (text == nullptr) return false;
    size_t length = strnlen(text, size - 1);
    if (length > 0 && text[length - 1] == '\n') --length;
    memcpy(out, text, length);
    out[length] = 0;
    return true;
}

ResultCode readModifyDate(StreamProperties* properties, char* buffer) {
    uint8_t value[8] = {};
    ResultCode code =
        properties->ops->getProperty(properties, kPropertyDate, value, sizeof value, kKeyFileModifyDate);
    if (code == kPropertyAbsent) return readProperty(properties, kPropertyText, buffer, kKeyLastModified);
    if (code != kOk) return code;
    int32_t seconds = 0;
    memcpy(&seconds, value, sizeof seconds);
    memset(buffer, 0, kPropertyBufferSize);
    // A date the C library cannot render leaves the field as it was, as an
    // absent property would; the "last-modified" text is not tried for it.
    return dateText(seconds, buffer, kPropertyBufferSize) ? kOk : kPropertyAbsent;
}

void captureText(ScriptInstance* instance, int32_t index, HostHandle NetOperation::*field, const char* text) {
    HostHandle handle = textToHandle(instance->handles, text, 0);
    if (handle != nullptr) replaceText(instance, index, field, handle);
}

// A transfer's turn by its kind; true while it stays running.
bool turnByKind(InterfaceObject* self, int32_t index, NetOperation& copy, bool idle) {
    switch (copy.kind) {
        case OpKind::Text:
            return readText(self, index, copy);
        case OpKind::Preload:
            return finishFileTransfer(self, index, copy);
        case OpKind::Download: {
            const bool running = finishFileTransfer(self, index, copy);
            if (!running && copy.error == kOk) saveDownload(self, index);
            return running;
        }
        case OpKind::Movie:
            return stepMovieLoad(self, index, idle);
        default:
            return true;  // Announced streams end only when the host says so
    }
}

// The host may hold back a transfer that has every byte, as long as it has
// not failed.
bool heldBackByHost(InterfaceObject* self, int32_t index, NetOperation& copy) {
    if (!isStreamKind(copy.kind) || copy.awaitsCacheFile == 0 || copy.reader == nullptr) return false;
    int32_t word = 1;
    if (platform::hostStreamCheck(copy.reader, 0, 0, 0, 1, &word) != 0) {
        if (word == 0) storeError(instanceOf(self), index, copy, kStreamCheckFailed);
        return false;
    }
    ResultCode error = kOk;
    transferFinished(copy, &error);
    return error == kOk;
}

bool turn(InterfaceObject* self, int32_t index, NetOperation& copy, bool idle) {
    if (heldBackByHost(self, index, copy)) return true;
    return turnByKind(self, index, copy, idle);
}

// Asks the processor to bring the reader of the record after this one into
// its cache while this turn's host calls run: with thousands of transfers
// waiting, the host object behind each reader is seldom in the cache, and
// the next turn would otherwise begin by waiting for it. A hint only: it
// reads nothing and cannot fault.
void prefetchNextReader(const TableRef& table, int32_t index) {
    if (const NetOperation* next = table.at(index)) __builtin_prefetch(next->reader);
}

// From index from on, the first record to be polled: its turn is marked as
// running, so that a notice handled inside one of its host calls leaves the
// reader and stream in place, and *copy is the record. -1 when there is none. The one lock
// serves the whole scan, so records that are not polled cost nothing.
int32_t beginNextTurn(const TableRef& table, int32_t from, NetOperation* copy) {
    for (int32_t index = from; index < table.count(); ++index) {
        NetOperation* record = table.at(index);
        if (record->state != OpState::InProgress || record->turnRunning != 0) continue;
        if (record->kind == OpKind::Announced) continue;  // it ends only when the host says so
        setRecordTurn(*record, 1);
        *copy = *record;
        prefetchNextReader(table, index + 1);
        return index;
    }
    return -1;
}

// A turn that ends the record's run: the record is Done and its reader is
// closed while the turn still holds the record, so a notice handled inside
// the close must not give the reader back under it. The reader itself is
// given back by recycling or freeing.
void finishRun(ScriptInstance* instance, int32_t index) {
    StreamAccess* reader = nullptr;
    {
        RecordRef record(instance, index);
        if (!record) return;
        setRecordState(instance, *record, OpState::Done);
        reader = record->reader;
    }
    if (reader != nullptr) reader->ops->close(reader);
}

// Ends the turn of the record at index and begins the next one, under one
// lock of the table: the index of the next record to poll, or -1.
int32_t endTurn(ScriptInstance* instance, int32_t index, bool running, NetOperation* next) {
    if (!running) finishRun(instance, index);
    TableRef table(instance);
    if (NetOperation* record = table.at(index)) setRecordTurn(*record, 0);
    return beginNextTurn(table, index + 1, next);
}

}  // namespace

void pollOperations(InterfaceObject* self, bool idle) {
    ScriptInstance* instance = instanceOf(self);
    // The turn's copy of the record: while its turn runs, a notice changes
    // only the record's state and error, and the turn keeps the error it
    // finds there.
    NetOperation copy;
    int32_t index = -1;
    {
        TableRef table(instance);
        index = beginNextTurn(table, 0, &copy);
    }
    while (index >= 0) {
        const bool running = turn(self, index, copy, idle);
        index = endTurn(instance, index, running, &copy);
    }
}

bool transferFinished(const NetOperation& copy, ResultCode* error) {
    return transferFinished(copy, error, nullptr);
}

bool transferFinished(const NetOperation& copy, ResultCode* error, uint32_t* lastAvailable) {
    *error = kOk;
    if (copy.error != kOk) {
        *error = copy.error;
        return true;
    }
    StreamAccess* reader = copy.reader;
    if (reader == nullptr) {
        *error = kNoReader;
        return true;
    }
    uint32_t length = 0;
    uint32_t available = 0;
    ResultCode code = reader->ops->getLength(reader, &length);
    if (code == kOk) code = reader->ops->getAvailable(reader, &available);
    // "No data yet" is never an error: such a transfer has not ended.
    if (code == kNoDataYet) return false;
    if (code != kOk) {
        *error = code;
        return true;
    }
    if (available < length) {
        if (lastAvailable != nullptr) *lastAvailable = available;
        return false;
    }
    return finishedByProperties(copy, error);
}

bool readText(InterfaceObject* self, int32_t index, NetOperation& copy) {
    ScriptInstance* instance = instanceOf(self);
    ResultCode error = kOk;
    uint32_t available = UINT32_MAX;
    bool finished = transferFinished(copy, &error, &available);
    if (error == kOk)
        error =
            appendArrived(instance, index, copy, &finished, available != UINT32_MAX ? &available : nullptr);
    storeError(instance, index, copy, error);
    if (error != kOk) {
        markDone(instance, index);
        freeText(instance, index);
        return false;
    }
    if (!finished) return true;

    markDone(instance, index);
    captureMetadata(self, index);
    if (copy.textResult == nullptr) return false;
    // A text whose line ends could not be united is not the text that came:
    // the transfer fails rather than hand it out.
    const ResultCode united = finishText(self, copy.textResult, copy.charSet);
    if (united != kOk) {
        storeError(instance, index, copy, united);
        freeText(instance, index);
    }
    return false;
}

ResultCode finishText(InterfaceObject* self, HostHandle text, HostHandle charSet) {
    HostHandles* handles = instanceOf(self)->handles;
    uint32_t length = handles->ops->handleSize(handles, text);
    // The text always holds its terminator: no size is no answer.
    if (length == 0) return kOutOfMemory;
    if (charSet != nullptr && conversionEnabled && isShiftJisSystem()) {
        const CharSetCode code = conversionCode(handles, text, charSet, length);
        if (isJisOrEuc(code)) length = convertText(handles, text, length, code);
    }
    uint32_t kept = length;
    {
        HandleLock lock(handles, text);
        if (lock.get() == nullptr) return kOutOfMemory;
        kept = uniteLineEnds(lock.get(), length);
    }
    if (kept < length) handles->ops->resizeHandle(handles, text, kept);
    return kOk;
}

bool finishFileTransfer(InterfaceObject* self, int32_t index, NetOperation& copy) {
    ScriptInstance* instance = instanceOf(self);
    ResultCode error = kOk;
    const bool finished = transferFinished(copy, &error);
    if (finished) {
        markDone(instance, index);
        captureMetadata(self, index);
    }
    storeError(instance, index, copy, error);
    return !finished;
}

void captureMetadata(InterfaceObject* self, int32_t index) {
    ScriptInstance* instance = instanceOf(self);
    NetOperation copy;
    if (!readRecord(instance, index, &copy)) return;
    if (copy.error != kOk || copy.reader == nullptr) return;
    Ref<StreamProperties> properties;
    if (copy.reader->ops->getProperties(copy.reader, properties.typedOut()) != kOk || !properties) return;

    char buffer[kPropertyBufferSize];
    if (readFileType(properties.get(), buffer) == kOk)
        captureText(instance, index, &NetOperation::mimeType, buffer);
    if (readModifyDate(properties.get(), buffer) == kOk)
        captureText(instance, index, &NetOperation::lastModified, buffer);
}

}  // namespace vandrel
