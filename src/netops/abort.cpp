#include "netops/abort.h"

#include "hostcalls/guards.h"
#include "hostcalls/net_lookup.h"
#include "netops/movie_load.h"
#include "netops/operation_table.h"
#include "instance/conventions.h"

namespace vandrel {
namespace {

constexpr uint32_t kUrlBlockSize = 4096;

// The URL form: the host ends its own transfers of that URL. The text is cut
// to the block. A text that could not be copied aborts nothing.
ResultCode abortUrl(ScriptInstance* instance, const ScriptValue* argument) {
    Block block(instance->header.memory, kUrlBlockSize);
    if (!block) return kOutOfMemory;
    HostValues* values = instance->values;
    ResultCode code = values->ops->copyTextFromValue(values, argument, block.get(), kUrlBlockSize);
    if (code != kOk) return code;
    Ref<NetPreferences> preferences;
    code = findNetPreferences(instance->header.callback, preferences.typedOut());
    if (code != kOk) return code;
    return preferences->ops->abortUrl(preferences.get(), block.get());
}

// The record at index, read afresh after a host call, as long as it is still
// the live record of that ID.
bool stillLive(ScriptInstance* instance, int32_t index, int32_t netId, NetOperation* copy) {
    return readRecord(instance, index, copy) && copy->netId == netId && copy->state != OpState::Free;
}

// An announced stream answers handler calls as HostScriptCalls does; what it
// answers to "Stop" is not looked at.
void sendStop(HostValues* values, HostStream* stream) {
    if (values == nullptr) return;
    Symbol stop = 0;
    if (values->ops->symbolFromText(values, "Stop", &stop) != kOk) return;
    auto* handlers = reinterpret_cast<HostScriptCalls*>(stream);
    handlers->ops->callHandler(handlers, stop, 0, nullptr, nullptr);
}

// An abort that could not read the table fails: the transfer goes on, and
// the script must not take it for stopped.
ResultCode abortRecord(InterfaceObject* self, int32_t netId) {
    ScriptInstance* instance = instanceOf(self);
    int32_t index = -1;
    const ResultCode found = findRecordOrFail(self, netId, &index);
    if (found != kOk) return found;
    if (index < 0) return kOk;
    NetOperation copy;
    if (!readRecord(instance, index, &copy)) return kOutOfMemory;
    if (copy.netId != netId || copy.state == OpState::Free) return kOk;
    if (copy.kind == OpKind::Announced) {
        stopAnnounced(self, index);
        if (!stillLive(instance, index, netId, &copy)) return kOk;
    }
    if (copy.kind == OpKind::Movie && copy.player != nullptr) {
        endMovieLoad(self, index);
        if (!stillLive(instance, index, netId, &copy)) return kOk;
    }
    return freeRecord(self, index);
}

}  // namespace

ResultCode netAbort(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    HostValues* values = instance->values;
    ScriptValue argument;
    if (call->argCount == 1 && copyArgument(call, 0, &argument)) {
        if (values == nullptr) return kServiceMissing;
        int32_t type = 0;
        const ResultCode code = values->ops->valueType(values, &argument, &type);
        if (code != kOk) return code;
        if (type == kValueTypeText) return abortUrl(instance, &argument);
    }
    return abortRecord(self, netIdArgument(self, call));
}

void stopAnnounced(InterfaceObject* self, int32_t index) {
    ScriptInstance* instance = instanceOf(self);
    NetOperation copy;
    if (!readRecord(instance, index, &copy) || copy.stream == nullptr) return;
    sendStop(instance->values, copy.stream);
    RecordRef record(instance, index);
    if (!record || record->netId != copy.netId || record->state == OpState::Free) return;
    record->error = kTransferStopped;
    setRecordState(instance, *record, OpState::Done);
    // Forgotten, never released: the stream is the host's.
    record->stream = nullptr;
}

}  // namespace vandrel
