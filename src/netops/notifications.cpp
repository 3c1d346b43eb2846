#include "netops/notifications.h"

#include "netops/movie_load.h"
#include "netops/operation_table.h"
#include "netops/poll.h"

namespace vandrel {
namespace {

void registerClient(HostNotifications* notifications, InterfaceObject* client, const Guid& id,
                    void* parameter, InterfaceObject* self) {
    notifications->ops->registerClient(notifications, client, &id, parameter, self);
}

// The client learns whom it serves from an introduction notice. The module
// hands its own client the introduction (and at teardown the farewell, an
// introduction of nobody) through the client's Notify, so the client serves
// its scripting object whether or not the host's notice gets through.
void tellClient(InterfaceObject* client, InterfaceObject* introduced, void* refCon) {
    StreamNotice notice{introduced, kNoticeIntroduction, 0, 0};
    auto* ops = static_cast<const NotifyClientOps*>(client->ops);
    ops->Notify(client, &kStreamNotificationId, &notice, refCon);
}

void registerAndIntroduce(InterfaceObject* self, InterfaceObject* client) {
    ScriptInstance* instance = instanceOf(self);
    tellClient(client, self, self);
    Ref<HostNotifications> notifications;
    if (acquire(instance->header.callback, kHostNotificationsId, notifications) != kOk) return;
    registerClient(notifications.get(), client, kIdleNotificationId, &instance->idleNotifyParam, self);
    registerClient(notifications.get(), client, kMovieLoadedNotificationId, nullptr, self);
    registerClient(notifications.get(), client, kStreamNotificationId, nullptr, self);
    StreamNotice introduction{self, kNoticeIntroduction, 0, 0};
    notifications->ops->sendNotice(notifications.get(), &kStreamNotificationId, &introduction);
}

void recordNewStream(InterfaceObject* self, StreamNotice* notice) {
    NewRecord fields;
    fields.kind = OpKind::Announced;
    fields.stream = static_cast<HostStream*>(notice->stream);
    const ResultCode code = createRecord(self, fields);
    notice->netId = code == kOk ? instanceOf(self)->nextNetId - 1 : 0;
}

// The record of this scripting object whose stream is the one named; -1
// when it has none.
int32_t findRecordOfStream(InterfaceObject* self, const void* stream) {
    TableRef table(instanceOf(self));
    for (int32_t index = 0; index < table.count(); ++index) {
        const NetOperation* record = table.at(index);
        if (record->state != OpState::Free && record->stream == stream) return index;
    }
    return -1;
}

// The record an ended notice is about. Every client writes its own ID into
// a new-stream notice, so the host keeps only the last writer's, an ID of
// another object's numbering: when the notice names its stream, that alone
// says which record is this object's, if any. A notice without a stream can
// only be taken by its ID.
int32_t findEndedRecord(InterfaceObject* self, const StreamNotice* notice) {
    if (notice->stream != nullptr) return findRecordOfStream(self, notice->stream);
    if (notice->netId == 0) return -1;
    return findRecord(self, notice->netId);
}

// The host's own stream stays the host's. A stream of the module's own
// transfers is given back with its reader, as recycling would, so no reader
// is left behind; but while a turn or a status snapshot works on the record,
// they stay for recycling to give back. The host's code stands either way.
void endStream(InterfaceObject* self, const StreamNotice* notice) {
    ScriptInstance* instance = instanceOf(self);
    const int32_t index = findEndedRecord(self, notice);
    if (index < 0) return;
    StreamAccess* reader = nullptr;
    HostStream* stream = nullptr;
    {
        RecordRef record(instance, index);
        if (!record || record->state == OpState::Free) return;
        setRecordState(instance, *record, OpState::Done);
        record->error = notice->code;
        if (record->kind == OpKind::Announced) {
            record->stream = nullptr;
        } else if (record->turnRunning == 0) {
            reader = record->reader;
            stream = record->stream;
            record->reader = nullptr;
            record->stream = nullptr;
        }
    }
    releaseRef(reader);
    releaseRef(stream);
}

// The first pending load of the player with that instance, or of any player
// when the instance is unknown (-1).
int32_t findPendingLoad(ScriptInstance* instance, int32_t playerInstance) {
    TableRef table(instance);
    for (int32_t index = 0; index < table.count(); ++index) {
        const NetOperation* record = table.at(index);
        if (record->kind != OpKind::Movie || record->player == nullptr || record->turnRunning != 0) continue;
        if (playerInstance == -1 || record->playerInstance == playerInstance) return index;
    }
    return -1;
}

}  // namespace

ResultCode registerNotifications(InterfaceObject* self) {
    ScriptInstance* instance = instanceOf(self);
    HostCallback* callback = instance->header.callback;
    void* made = nullptr;
    const ResultCode code =
        callback->ops->createInstance(callback, &kNotifyClientClassId, &kNotifyClientInterfaceId, &made);
    auto* client = static_cast<InterfaceObject*>(made);
    if (client != nullptr) registerAndIntroduce(self, client);
    instance->notifyClient = client;
    return code;
}

ResultCode handleNotification(InterfaceObject** scriptTarget, const Guid* notificationId, void* data,
                              void* refCon) {
    auto* served = static_cast<InterfaceObject*>(refCon);
    if (served == nullptr) return kOk;
    auto* notice =
        sameGuid(notificationId, &kStreamNotificationId) ? static_cast<StreamNotice*>(data) : nullptr;
    if (notice != nullptr && notice->subtype == kNoticeIntroduction) {
        // Only the module itself introduces nobody: its farewell.
        if (notice->stream == served) *scriptTarget = served;
        else if (notice->stream == nullptr) *scriptTarget = nullptr;
        return kOk;
    }
    // Only an attached client acts, and only for its own scripting object:
    // one whose scripting object has gone, even if the host still delivers
    // to it, touches nothing.
    if (*scriptTarget == nullptr || *scriptTarget != served) return kOk;
    if (sameGuid(notificationId, &kIdleNotificationId)) pollOperations(served, true);
    else if (sameGuid(notificationId, &kMovieLoadedNotificationId)) movieLoaded(served);
    else if (notice != nullptr) handleStreamNotice(served, notice);
    return kOk;
}

void detachNotifyClient(InterfaceObject* client) {
    if (client != nullptr) tellClient(client, nullptr, client);
}

void handleStreamNotice(InterfaceObject* self, StreamNotice* notice) {
    switch (notice->subtype) {
        case kNoticeNewStream:
            recordNewStream(self, notice);
            break;
        case kNoticeStreamEnded:
        case kNoticeStreamEndedOther:
            endStream(self, notice);
            break;
        default:
            break;
    }
}

void movieLoaded(InterfaceObject* self) {
    const int32_t playerInstance = playerInstanceOf(self, nullptr);
    const int32_t index = findPendingLoad(instanceOf(self), playerInstance);
    if (index < 0) return;
    endMovieLoad(self, index);
    freeRecord(self, index);
}

}  // namespace vandrel
