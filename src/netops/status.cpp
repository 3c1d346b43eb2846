#include "netops/status.h"

#include <cstring>

#include "hostcalls/guards.h"
#include "hostcalls/handle_text.h"
#include "hostcalls/net_lookup.h"
#include "netops/operation_table.h"
#include "netops/poll.h"
#include "instance/conventions.h"

namespace vandrel {
namespace {

bool isTransferKind(OpKind kind) {
    switch (kind) {
        case OpKind::Text:
        case OpKind::Post:
        case OpKind::Preload:
        case OpKind::Movie:
        case OpKind::Download:
            return true;
        default:
            return false;
    }
}

bool isSet(const ScriptValue& value) { return value.word[0] != 0 || value.word[1] != 0; }

// What a filled status owns, the url handle and the error value, given back
// once whoever made them.
class HeldStatus {
public:
    explicit HeldStatus(ScriptInstance* instance) : instance_(instance) {}
    HeldStatus(const HeldStatus&) = delete;
    HeldStatus& operator=(const HeldStatus&) = delete;
    ~HeldStatus() {
        HostHandles* handles = instance_->handles;
        if (status.url != nullptr && handles != nullptr) handles->ops->freeHandle(handles, status.url);
        HostValues* values = instance_->values;
        if (isSet(status.error) && values != nullptr) values->ops->releaseValue(values, &status.error);
    }

    StreamStatus status{};

private:
    ScriptInstance* instance_;
};

// A copy of the record, marked as worked on for as long as the snapshot
// lives: a notice or an idle poll handled inside one of the host calls that
// read it then leaves its reader, stream and text in place.
class RecordSnapshot {
public:
    RecordSnapshot(ScriptInstance* instance, int32_t index) : instance_(instance), index_(index) {
        RecordRef record(instance, index);
        if (!record) return;
        copy = *record;
        found_ = true;
        if (!isTransferKind(record->kind)) return;
        marked_ = true;
        setRecordTurn(*record, 1);
    }
    RecordSnapshot(const RecordSnapshot&) = delete;
    RecordSnapshot& operator=(const RecordSnapshot&) = delete;
    ~RecordSnapshot() {
        if (!marked_) return;
        RecordRef record(instance_, index_);
        if (record) setRecordTurn(*record, copy.turnRunning);
    }

    bool found() const { return found_; }
    NetOperation copy{};

private:
    ScriptInstance* instance_;
    int32_t index_;
    bool found_ = false;
    bool marked_ = false;
};

int32_t textLength(HostHandles* handles, HostHandle text) {
    const uint32_t size = handles->ops->handleSize(handles, text);
    HandleLock lock(handles, text);
    if (lock.get() == nullptr) return 0;
    return static_cast<int32_t>(strnlen(lock.get(), size));
}

// Only a count the reader could give is set; a failing call leaves it 0.
void readerCounts(StreamAccess* reader, StreamStatus* status) {
    uint32_t available = 0;
    if (reader->ops->getAvailable(reader, &available) != kOk) return;
    status->bytesSoFar = static_cast<int32_t>(available);
    uint32_t length = 0;
    if (reader->ops->getLength(reader, &length) == kOk) status->bytesTotal = static_cast<int32_t>(length);
}

void fillCounts(ScriptInstance* instance, const NetOperation& copy, StreamStatus* status) {
    if (copy.textResult != nullptr && instance->handles != nullptr) {
        const int32_t length = textLength(instance->handles, copy.textResult);
        status->bytesSoFar = length;
        status->bytesTotal = length;
    } else if (copy.reader != nullptr) {
        readerCounts(copy.reader, status);
    }
}

int32_t stateOf(const NetOperation& copy, int32_t bytesSoFar) {
    if (copy.error != kOk) return kStreamError;
    if (copy.state == OpState::Done) return kStreamComplete;
    if (copy.state == OpState::InProgress) return bytesSoFar != 0 ? kStreamInProgress : kStreamConnecting;
    return 0;
}

// The location's text in a new handle. The handle has room for the text and
// a terminator, and is terminated here whatever length the host reported and
// whatever it copied, so its text never runs past its end.
HostHandle locationText(HostHandles* handles, HostStream* stream) {
    Ref<HostLocation> location;
    if (stream->ops->getLocation(stream, location.typedOut()) != kOk || !location) return nullptr;
    uint32_t length = 0;
    if (location->ops->getTextLength(location.get(), &length) != kOk || length == UINT32_MAX) return nullptr;
    OwnedHandle url(handles, handles->ops->newHandle(handles, length + 1));
    if (url.get() == nullptr) return nullptr;
    {
        HandleLock lock(handles, url.get());
        if (lock.get() == nullptr) return nullptr;
        if (location->ops->copyText(location.get(), lock.get(), length + 1) != kOk) return nullptr;
        lock.get()[length] = '\0';
    }
    return url.take();
}

HostHandle recordUrl(ScriptInstance* instance, const NetOperation& copy) {
    HostHandles* handles = instance->handles;
    if (handles == nullptr) return nullptr;
    HostHandle url = copy.stream != nullptr ? locationText(handles, copy.stream) : nullptr;
    // Only a movie load keeps a URL of its own: without its "#" part.
    return url != nullptr ? url : copyHandle(handles, copy.movieUrl);
}

const char* stateName(int32_t state) {
    switch (state) {
        case kStreamConnecting:
            return "Connecting";
        case kStreamStarted:
            return "Started";
        case kStreamInProgress:
            return "InProgress";
        case kStreamComplete:
            return "Complete";
        case kStreamError:
            return "Error";
        case kStreamPreFetched:
            return "PreFetched";
        default:
            return "NoInformation";
    }
}

// A url handle the host made may lack its terminator: it then grows by one
// zero byte, so its text is never read past its end. False when it holds no
// terminated text.
bool terminateText(HostHandles* handles, HostHandle handle) {
    const uint32_t size = handles->ops->handleSize(handles, handle);
    {
        HandleLock lock(handles, handle);
        if (lock.get() == nullptr) return false;
        if (size > 0 && memchr(lock.get(), 0, size) != nullptr) return true;
    }
    if (size == UINT32_MAX || handles->ops->resizeHandle(handles, handle, size + 1) == 0) return false;
    HandleLock lock(handles, handle);
    if (lock.get() == nullptr) return false;
    lock.get()[size] = '\0';
    return true;
}

ResultCode urlItem(HostValues* values, HostHandles* handles, HostHandle url, ScriptValue* out) {
    if (url == nullptr || handles == nullptr || !terminateText(handles, url))
        return values->ops->valueFromText(values, "", out);
    HandleLock lock(handles, url);
    return values->ops->valueFromText(values, lock.get() != nullptr ? lock.get() : "", out);
}

enum class Field { Url, State, BytesSoFar, BytesTotal, Error };

struct Property {
    const char* name;
    Field field;
};

constexpr Property kProperties[] = {
    {"URL", Field::Url},
    {"state", Field::State},
    {"bytesSoFar", Field::BytesSoFar},
    {"bytesTotal", Field::BytesTotal},
    {"error", Field::Error},
};

// The list gets its own reference to the error value, so that the list's
// copy and the status's can each be released once. An error that was never
// set goes in as the all-zero value, which nobody releases.
ResultCode makeItem(ScriptInstance* instance, const StreamStatus& status, Field field, OwnedValue& item) {
    HostValues* values = instance->values;
    ResultCode code = kOk;
    switch (field) {
        case Field::Url:
            code = urlItem(values, instance->handles, status.url, item.slot());
            break;
        case Field::State:
            code = values->ops->valueFromText(values, stateName(status.state), item.slot());
            break;
        case Field::BytesSoFar:
            code = values->ops->valueFromInteger(values, status.bytesSoFar, item.slot());
            break;
        case Field::BytesTotal:
            code = values->ops->valueFromInteger(values, status.bytesTotal, item.slot());
            break;
        case Field::Error:
            *item.slot() = status.error;
            if (!isSet(status.error)) return kOk;
            code = values->ops->retainValue(values, item.slot());
            break;
    }
    if (code == kOk) item.adopt();
    return code;
}

// The key and the item are given back whether or not the list took them.
ResultCode addOneProperty(ScriptInstance* instance, HostLists* lists, const StreamStatus& status,
                          const Property& property, ScriptValue* list) {
    HostValues* values = instance->values;
    Symbol symbol = 0;
    ResultCode code = values->ops->symbolFromText(values, property.name, &symbol);
    if (code != kOk) return code;
    OwnedValue key(values);
    code = values->ops->valueFromSymbol(values, symbol, key.slot());
    if (code != kOk) return code;
    key.adopt();
    OwnedValue item(values);
    code = makeItem(instance, status, property.field, item);
    if (code != kOk) return code;
    return lists->ops->addProperty(lists, list, key.mutableGet(), item.mutableGet());
}

// An error still unset answers "", as for a transfer that has none.
ResultCode answerStatus(InterfaceObject* self, CallRecord* call, StreamStatus* status) {
    HostValues* values = instanceOf(self)->values;
    if (!isSet(status->error)) values->ops->valueFromText(values, "", &status->error);
    return statusToPropertyList(self, status, &call->result);
}

}  // namespace

ResultCode getStreamStatus(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    pollOperations(self, false);
    if (call->argCount > 1) return kWrongArgumentCount;
    HostValues* values = instance->values;
    if (values == nullptr) return kServiceMissing;

    // Declared first, so the url handle and the error value go last, after
    // NetPreferences and the argument's text.
    HeldStatus held(instance);
    ScriptValue argument;
    if (!copyArgument(call, 0, &argument)) {
        statusFromRecord(self, netIdArgument(self, call), &held.status);
        return answerStatus(self, call, &held.status);
    }
    int32_t netId = 0;
    if (values->ops->integerFromValue(values, &argument, &netId) == kOk) {
        statusFromRecord(self, netId, &held.status);
        return answerStatus(self, call, &held.status);
    }
    ValueText url(values, &argument);
    if (!url.locked()) return kNotIdOrText;
    // The host hands out a url handle that only HostHandles can give back.
    if (instance->handles == nullptr) return kServiceMissing;
    Ref<NetPreferences> preferences;
    ResultCode code = findNetPreferences(instance->header.callback, preferences.typedOut());
    if (code != kOk) return code;
    code = preferences->ops->getUrlStatus(preferences.get(), url.text(), &held.status);
    if (code != kOk) return code;
    return answerStatus(self, call, &held.status);
}

void statusFromRecord(InterfaceObject* self, int32_t netId, StreamStatus* status) {
    ScriptInstance* instance = instanceOf(self);
    RecordSnapshot snapshot(instance, findRecord(self, netId));
    if (!snapshot.found()) return;
    const NetOperation& copy = snapshot.copy;
    HostValues* values = instance->values;
    // Announced streams are the host's to report, and a free record reports
    // nothing.
    if (!isTransferKind(copy.kind)) {
        if (values != nullptr) values->ops->valueFromText(values, "", &status->error);
        return;
    }
    fillCounts(instance, copy, status);
    status->state = stateOf(copy, status->bytesSoFar);
    status->url = recordUrl(instance, copy);
    scriptErrorValue(self, copy.state, copy.error, &status->error);
}

ResultCode statusToPropertyList(InterfaceObject* self, const StreamStatus* status, ScriptValue* out) {
    ScriptInstance* instance = instanceOf(self);
    *out = ScriptValue{};
    if (instance->values == nullptr) return kServiceMissing;
    Ref<HostLists> lists;
    ResultCode code = acquire(instance->header.callback, kHostListsId, lists);
    if (code != kOk) return code;
    code = lists->ops->newPropertyList(lists.get(), out);
    if (code != kOk) return code;
    ResultCode first = kOk;
    for (const Property& property : kProperties) {
        code = addOneProperty(instance, lists.get(), *status, property, out);
        if (first == kOk) first = code;
    }
    return first;
}

ResultCode tellStreamStatus(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    Ref<NetPreferences> preferences;
    ResultCode code = findNetPreferences(instance->header.callback, preferences.typedOut());
    if (code != kOk) return code;
    if (call->argCount > 1) return kMissingFirstArgument;
    HostValues* values = instance->values;
    if (values == nullptr) return kServiceMissing;
    int32_t value = 2;
    ScriptValue argument;
    if (copyArgument(call, 0, &argument)) {
        code = values->ops->integerFromValue(values, &argument, &value);
        if (code != kOk) return code;
    }
    // What the host makes of the value is its own; what it leaves there is
    // the answer.
    preferences->ops->setStatusReporting(preferences.get(), &value);
    ScriptValue answer{};
    code = values->ops->valueFromInteger(values, value, &answer);
    if (code != kOk) return code;
    call->result = answer;
    return kOk;
}

}  // namespace vandrel
