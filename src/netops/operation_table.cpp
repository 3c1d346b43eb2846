#include "netops/operation_table.h"

#include "hostcalls/handle_text.h"

namespace vandrel {
namespace {

// Empties the record's fields; its state changes only through setRecordState.
void clearRecord(NetOperation& record) {
    const OpState state = record.state;
    record = NetOperation{};
    record.state = state;
    record.kind = OpKind::None;
    record.nextFree = -1;
}

// Makes the two records after count free, under a counted lock (TableRef).
bool addFreeRecords(ScriptInstance* instance, int32_t count) {
    HostHandles* handles = instance->handles;
    ++instance->tableLocks;
    auto* records = static_cast<NetOperation*>(handles->ops->lockHandle(handles, instance->opTable));
    if (records != nullptr) {
        for (int32_t index = count; index < count + 2; ++index) {
            records[index] = NetOperation{};  // a new record, in no state yet
            clearRecord(records[index]);
            setRecordState(instance, records[index], OpState::Free);
        }
        records[count + 1].nextFree = instance->freeHead;
        records[count].nextFree = count + 1;
        instance->freeHead = count;
        instance->opCount = count + 2;
    }
    --instance->tableLocks;
    handles->ops->unlockHandle(handles, instance->opTable);
    return records != nullptr;
}

// Adds two free records at the end of the table, so the free list is no
// longer empty. A notice handled inside the resize may have grown the table
// itself; the new size is then checked again rather than trusted.
ResultCode growTable(ScriptInstance* instance) {
    HostHandles* handles = instance->handles;
    if (handles == nullptr || instance->opTable == nullptr) return kOutOfMemory;
    while (instance->freeHead < 0) {
        // A notice handled inside a lock of the table: the host may not move
        // a locked handle, and the lock's holder still uses the address. A
        // free record moves nothing, so only growth is refused.
        if (instance->tableLocks > 0) return kOutOfMemory;
        const int32_t count = instance->opCount;
        const uint32_t bytes = static_cast<uint32_t>(count + 2) * sizeof(NetOperation);
        if (handles->ops->resizeHandle(handles, instance->opTable, bytes) == 0) return kOutOfMemory;
        if (instance->opCount != count) continue;
        if (!addFreeRecords(instance, count)) return kOutOfMemory;
    }
    return kOk;
}

int32_t followingNetId(int32_t netId) { return netId == INT32_MAX ? 1 : netId + 1; }

bool carriesNetId(const TableRef& table, int32_t netId) {
    for (int32_t index = 0; index < table.count(); ++index)
        if (table.at(index)->netId == netId) return true;
    return false;
}

// IDs count up from 1. Past INT32_MAX they start again from 1, passing over
// every ID a record still carries (a freed record still answers for its ID),
// so they stay positive and one ID names one transfer. The table has far
// fewer records than IDs, so the search ends.
int32_t takeNetId(ScriptInstance* instance, const TableRef& table) {
    int32_t netId = instance->nextNetId > 0 ? instance->nextNetId : 1;
    while (carriesNetId(table, netId)) netId = followingNetId(netId);
    instance->nextNetId = netId == INT32_MAX ? INT32_MIN : netId + 1;
    return netId;
}

// Takes the head of the free list and fills it, all under one lock so that
// no notice can take the same record.
bool fillFreeRecord(ScriptInstance* instance, const NewRecord& fields, HostHandle target,
                    HostHandle charSet) {
    const int32_t index = instance->freeHead;
    TableRef table(instance);
    NetOperation* record = table.at(index);
    if (record == nullptr || instance->freeHead != index) return false;

    instance->freeHead = record->nextFree;
    clearRecord(*record);
    record->kind = fields.kind;
    record->stream = fields.stream;
    record->reader = fields.reader;
    record->error = fields.error;
    record->movieUrl = fields.movieUrl;
    record->awaitsCacheFile = fields.awaitsCacheFile ? 1 : 0;
    record->announcement = fields.announcement;
    record->target = target;
    record->charSet = charSet;
    record->netId = takeNetId(instance, table);
    // Only a start makes records of other kinds: the mark lets it find its
    // own record whatever IDs notices took meanwhile.
    record->startMark = fields.kind != OpKind::Announced ? 1 : 0;
    record->playerInstance = -1;
    record->keepCount = kInitialKeepCount;
    setRecordState(instance, *record, fields.error != kOk ? OpState::Done : OpState::InProgress);
    return true;
}

bool ownsStream(const NetOperation& record) { return record.kind != OpKind::Announced; }

void freeHandleIfAny(HostHandles* handles, HostHandle handle) {
    if (handle != nullptr) handles->ops->freeHandle(handles, handle);
}

// Everything the record holds, taken out of it; the caller gives it back.
NetOperation takeHoldings(NetOperation& record) {
    const NetOperation held = record;
    record.reader = nullptr;
    record.stream = nullptr;
    record.movieUrl = nullptr;
    record.target = nullptr;
    record.textResult = nullptr;
    record.textSize = 0;
    record.mimeType = nullptr;
    record.lastModified = nullptr;
    record.charSet = nullptr;
    record.player = nullptr;
    return held;
}

void releaseHoldings(ScriptInstance* instance, const NetOperation& held) {
    releaseRef(held.reader);
    if (ownsStream(held)) releaseRef(held.stream);
    // Only a load still pending when the scripting object goes holds its
    // player here; every other end hands it back through endMovieLoad first.
    releaseRef(held.player);
    HostHandles* handles = instance->handles;
    freeHandleIfAny(handles, held.movieUrl);
    freeHandleIfAny(handles, held.target);
    freeHandleIfAny(handles, held.textResult);
    freeHandleIfAny(handles, held.mimeType);
    freeHandleIfAny(handles, held.lastModified);
    freeHandleIfAny(handles, held.charSet);
}

}  // namespace

ResultCode createRecord(InterfaceObject* self, const NewRecord& fields) {
    ScriptInstance* instance = instanceOf(self);
    HostHandles* handles = instance->handles;
    // The copies are made before a record is taken: their host calls may let
    // a notice in, and a record half filled must never be seen by it.
    OwnedHandle target(handles, textToHandle(handles, fields.target, 0));
    OwnedHandle charSet(handles, textToHandle(handles, fields.charSet, 0));
    for (;;) {
        const ResultCode grown = growTable(instance);
        if (grown != kOk) return grown;
        const int32_t head = instance->freeHead;
        if (fillFreeRecord(instance, fields, target.get(), charSet.get())) break;
        // A notice took the record meanwhile: try the next one. Otherwise the
        // table could not be locked.
        if (instance->freeHead == head) return kOutOfMemory;
    }
    target.take();
    charSet.take();
    return kOk;
}

void releaseRecord(ScriptInstance* instance, int32_t index) {
    NetOperation held{};
    // At teardown nothing else will give back what the record holds: a lock
    // that gave no address is asked once more before it is given up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        RecordRef record(instance, index);
        if (!record) continue;
        held = takeHoldings(*record);
        break;
    }
    releaseHoldings(instance, held);
}

ResultCode freeRecord(InterfaceObject* self, int32_t index) {
    ScriptInstance* instance = instanceOf(self);
    NetOperation held;
    {
        RecordRef record(instance, index);
        if (!record) return kOutOfMemory;
        if (record->state == OpState::Free) return kOk;
        // Emptied under the lock that frees it: a notice handled inside the
        // unlock may take the free record at once and fill it anew.
        held = takeHoldings(*record);
        record->nextFree = instance->freeHead;
        setRecordState(instance, *record, OpState::Free);
        record->kind = OpKind::None;
        instance->freeHead = index;
    }
    releaseHoldings(instance, held);
    return kOk;
}

namespace {

// What one Done record needs of the recycling pass once the table is
// unlocked: to be freed, or to have its stream and reader given back.
struct Recycled {
    int32_t index = -1;  // -1: no record left to recycle
    bool expired = false;
    StreamAccess* reader = nullptr;
    HostStream* stream = nullptr;
};

// From index from on, the next Done record that needs a host call, with its
// part of the pass inside the table done under the one lock of the scan: a
// record that holds nothing more only counts down, and costs no lock of its
// own. The index to go on from is next's index plus one; a lock that gave
// no address skips the record at from.
Recycled nextToRecycle(ScriptInstance* instance, int32_t from) {
    Recycled next;
    TableRef table(instance);
    if (!table) {
        if (from < instance->opCount) next.index = from;
        return next;
    }
    for (int32_t index = from; index < table.count(); ++index) {
        NetOperation* record = table.at(index);
        if (record->state != OpState::Done) continue;
        if (record->keepCount <= 0) {
            next.index = index;
            next.expired = true;
            return next;
        }
        next.reader = record->reader;
        if (ownsStream(*record)) next.stream = record->stream;
        record->reader = nullptr;
        record->stream = nullptr;
        record->keepCount -= 1;
        if (next.reader == nullptr && next.stream == nullptr) continue;
        next.index = index;
        return next;
    }
    return next;
}

}  // namespace

void recycleDone(InterfaceObject* self) {
    ScriptInstance* instance = instanceOf(self);
    for (Recycled next = nextToRecycle(instance, 0); next.index >= 0;
         next = nextToRecycle(instance, next.index + 1)) {
        if (next.expired) {
            freeRecord(self, next.index);
            continue;
        }
        releaseRef(next.reader);
        releaseRef(next.stream);
    }
}

ResultCode findRecordOrFail(InterfaceObject* self, int32_t netId, int32_t* index) {
    *index = -1;
    ScriptInstance* instance = instanceOf(self);
    TableRef table(instance);
    if (!table && instance->opCount > 0) return kOutOfMemory;
    for (int32_t i = 0; i < table.count(); ++i) {
        if (table.at(i)->netId != netId) continue;
        *index = i;
        break;
    }
    return kOk;
}

int32_t findRecord(InterfaceObject* self, int32_t netId) {
    TableRef table(instanceOf(self));
    for (int32_t index = 0; index < table.count(); ++index)
        if (table.at(index)->netId == netId) return index;
    return -1;
}

}  // namespace vandrel
