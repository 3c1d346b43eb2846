// Making, finding, recycling and freeing the records of the operation table.
#pragma once

#include "netops/operation.h"

namespace vandrel {

// What a new record starts with. movieUrl, stream and reader become the
// record's; target and charSet are plain texts that are copied.
struct NewRecord {
    OpKind kind = OpKind::None;
    HostHandle movieUrl = nullptr;
    HostStream* stream = nullptr;
    StreamAccess* reader = nullptr;
    ResultCode error = kOk;
    const char* target = nullptr;
    const char* charSet = nullptr;
    bool awaitsCacheFile = false;
    uint32_t announcement = 0;  // Announced: see NetOperation
};

// Makes one record and hands out its netId: InProgress, or Done when it
// carries an error. kOutOfMemory when the table cannot grow: then nothing is
// recorded, no ID is used, and the caller still owns what it meant to hand
// over. A text copy that cannot be made leaves its field null.
ResultCode createRecord(InterfaceObject* self, const NewRecord& fields);

// Gives back everything the record holds. A movie load's player is normally
// handed back by endMovieLoad before; one still held (a load pending at
// teardown) is released here. Free records hold nothing and make no call.
void releaseRecord(ScriptInstance* instance, int32_t index);

// Puts the record on the free list, then releases what it holds. The record
// keeps its netId and error until it is reused.
// kOutOfMemory when the table's lock gave no address and nothing was freed.
ResultCode freeRecord(InterfaceObject* self, int32_t index);

// One recycling pass, run before each new host stream is made: a Done record
// loses its stream and reader at the first pass, survives while keepCount
// lasts, and is freed by the pass that finds it at 0.
void recycleDone(InterfaceObject* self);

// Index of the first record carrying the ID, in whatever state; -1 if none.
int32_t findRecord(InterfaceObject* self, int32_t netId);
// As findRecord, telling apart an ID that names no record (kOk, *index -1)
// from a table whose lock gave no address (kOutOfMemory).
ResultCode findRecordOrFail(InterfaceObject* self, int32_t netId, int32_t* index);

}  // namespace vandrel
