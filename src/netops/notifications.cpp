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

// The host keeps one ID for each stream it announced: the one that the last
// client to handle the new-stream notice wrote, in its own scripting
// object's numbering. So the module remembers who wrote last and reads the
// ID of an ended notice in that object's numbering, and every other object
// ends its own record of the same announcement. The stream word of an ended
// notice is not the module's to read: a host may leave anything there.
struct StreamNaming {
    ScriptInstance* namer = nullptr;  // wrote the latest new-stream notice's netId
    const void* stream = nullptr;     // the stream of that notice
    int32_t netId = 0;                // what the namer wrote
    uint32_t announcement = 0;        // the announcement it recorded
};
StreamNaming gNaming;
uint32_t gLastAnnouncement = 0;  // the latest announcement number given

// The first record carrying the ID, when its ID is the one the host holds
// for it; -1 otherwise (also for a Free record, and so for ID 0, which no
// other record carries).
int32_t findNamedRecord(ScriptInstance* instance, int32_t netId) {
    TableRef table(instance);
    for (int32_t index = 0; index < table.count(); ++index) {
        const NetOperation* record = table.at(index);
        if (record->netId != netId) continue;
        return record->state != OpState::Free && record->renamed == 0 ? index : -1;
    }
    return -1;
}

// This object's live record of the announcement; -1 when it has none.
int32_t findAnnounced(ScriptInstance* instance, uint32_t announcement) {
    TableRef table(instance);
    for (int32_t index = 0; index < table.count(); ++index) {
        const NetOperation* record = table.at(index);
        if (record->kind == OpKind::Announced && record->state != OpState::Free &&
            record->announcement == announcement)
            return index;
    }
    return -1;
}

// Whether the notice is the latest announcement still going round the
// clients: another object wrote its ID into it just before, and this object
// has not recorded it yet. A notice record the host reuses, or one stream
// announced twice, is a new announcement.
bool continuesAnnouncement(ScriptInstance* instance, const StreamNotice* notice) {
    if (gNaming.namer == nullptr || gNaming.namer == instance) return false;
    if (notice->stream != gNaming.stream || notice->netId != gNaming.netId) return false;
    return findAnnounced(instance, gNaming.announcement) < 0;
}

// The host no longer holds the namer's ID for its record of the stream:
// this object's ID is written over it.
void markRenamed() {
    if (gNaming.netId == 0) return;
    RecordRef record(gNaming.namer, findNamedRecord(gNaming.namer, gNaming.netId));
    if (record) record->renamed = 1;
}

void recordNewStream(InterfaceObject* self, StreamNotice* notice) {
    ScriptInstance* instance = instanceOf(self);
    NewRecord fields;
    fields.kind = OpKind::Announced;
    fields.stream = static_cast<HostStream*>(notice->stream);
    if (continuesAnnouncement(instance, notice)) {
        fields.announcement = gNaming.announcement;
        markRenamed();
    } else {
        fields.announcement = ++gLastAnnouncement;
    }
    const ResultCode code = createRecord(self, fields);
    notice->netId = code == kOk ? latestNetId(instance) : 0;
    gNaming = StreamNaming{instance, notice->stream, notice->netId, fields.announcement};
}

// This object's record that an ended notice with the ID means; -1 when none.
// With no namer (no stream announced, or its namer destroyed since) the ID
// is read in the object's own numbering.
int32_t findEndedRecord(ScriptInstance* instance, int32_t netId) {
    ScriptInstance* namer = gNaming.namer != nullptr ? gNaming.namer : instance;
    const int32_t index = findNamedRecord(namer, netId);
    if (namer == instance || index < 0) return index;
    NetOperation named;
    if (!readRecord(namer, index, &named) || named.kind != OpKind::Announced) return -1;
    return findAnnounced(instance, named.announcement);
}

// The host's own stream stays the host's. A stream of the module's own
// transfers is given back with its reader, as recycling would, so no reader
// is left behind; but while a turn or a status snapshot works on the record,
// they stay for recycling to give back. The host's code stands either way.
// A download is a success only once its file is saved, which its own turn
// does: a notice that it ended without error leaves it to that turn.
void endStream(InterfaceObject* self, const StreamNotice* notice) {
    ScriptInstance* instance = instanceOf(self);
    const int32_t index = findEndedRecord(instance, notice->netId);
    if (index < 0) return;
    StreamAccess* reader = nullptr;
    HostStream* stream = nullptr;
    {
        RecordRef record(instance, index);
        if (!record || record->state == OpState::Free) return;
        if (record->kind == OpKind::Download && notice->code == kOk) return;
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

void forgetStreamNaming(ScriptInstance* instance) {
    if (gNaming.namer == instance) gNaming = StreamNaming{};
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
