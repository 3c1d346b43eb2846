// One transfer or announced host stream: the NetOperation record, the table
// that holds the records in one relocatable handle, and the only way to reach
// a record, by index through a lock taken afresh.
#pragma once

#include <cstddef>

#include "hostcalls/guards.h"
#include "instance/op_state.h"
#include "instance/script_instance.h"

namespace vandrel {

// The numbers are the contract's: the state trace hands them to the host.
enum class OpKind : int32_t {
    None = kRecordKindNone,  // a free record
    Text = kRecordKindText,
    Post = kRecordKindPost,  // a postNetText that failed before its stream existed
    Preload = kRecordKindPreload,
    Movie = kRecordKindMovie,
    Download = kRecordKindDownload,
    Announced = kRecordKindAnnounced,  // a stream the host runs itself and told us about
};

// Every handle holds NUL-terminated text owned by the record. stream, reader
// and player are references the record owns, except an Announced record's
// stream, which stays the host's.
//
// The fields are laid out for the poll pass, which copies the record of
// every waiting transfer at every turn: what such a turn reads comes first
// and fits 64 bytes, the 32-bit fields sit together so that none is padded
// on 64-bit targets, and the rest follows.
struct NetOperation {
    OpKind kind;
    OpState state;
    // Set while a turn of the poll pass or a status snapshot works on the
    // record across host calls; a notice handled inside one of those calls
    // still ends the record, but leaves its reader and stream to the turn.
    int32_t turnRunning;
    ResultCode error;
    int32_t awaitsCacheFile;  // the location's answer when the transfer started
    // Text: the size this module last gave textResult, so that an idle turn
    // need not ask the host; 0 when not known.
    uint32_t textSize;
    int32_t nextFree;  // next free index, -1 at the end; only while Free
    int32_t netId;     // kept while Free, so a freed ID still answers queries
    StreamAccess* reader;
    HostStream* stream;
    HostHandle textResult;  // Text: what arrived so far plus one zero byte
    HostHandle charSet;     // Text: the character-set name the script gave
    HostHandle mimeType;
    HostHandle lastModified;
    HostHandle target;       // Download: destination; Movie: the text after "#"
    HostHandle movieUrl;     // Movie: the URL without its "#" part
    HostPlayer* player;      // Movie: the player of the load
    uint32_t navState;       // Movie: the navigator's word
    int32_t playerInstance;  // Movie: the player's "instance" when the load began
    int32_t keepCount;       // recycling passes a Done record still survives
    // Announced: which announcement of the host made the record. Every
    // scripting object records each announced stream, and the records of one
    // announcement share this number across the objects.
    uint32_t announcement;
    // Announced: another object's ID was written over this record's in the
    // new-stream notice, so the host does not know the record by its netId.
    int32_t renamed;
    // 1 on a record a start made, until that start has read its ID (a
    // failed start leaves it; the start after it looks only at its own IDs).
    int32_t startMark;
};
static_assert(offsetof(NetOperation, charSet) + sizeof(HostHandle) <= 64,
              "a waiting turn reads the first 64 bytes of its record");

// Records survive this many recycling passes once Done.
inline constexpr int32_t kInitialKeepCount = 6;

// The table, locked for the guard's life. Addresses inside it are good only
// while no host call runs: a notice handled inside any host call may grow the
// table and move it. So a guard lives for a few field reads and writes and
// ends before the next host call. It is empty when there is no table or it
// cannot be locked.
class TableRef {
public:
    // A notice handled inside lockHandle itself may grow the table after its
    // address was taken; the table is then locked again. Inline: the poll
    // pass takes one per turn.
    explicit TableRef(ScriptInstance* instance) {
        if (instance->handles == nullptr || instance->opTable == nullptr || instance->opCount <= 0) return;
        handles_ = instance->handles;
        // Counted before the lock is taken and until it is given back, so that
        // a notice handled inside either call never resizes the locked table.
        instance_ = instance;
        ++instance->tableLocks;
        for (;;) {
            const int32_t count = instance->opCount;
            void* data = handles_->ops->lockHandle(handles_, instance->opTable);
            if (instance->opCount == count) {
                table_ = instance->opTable;
                records_ = static_cast<NetOperation*>(data);
                count_ = records_ != nullptr ? count : 0;
                return;
            }
            handles_->ops->unlockHandle(handles_, instance->opTable);
        }
    }
    TableRef(const TableRef&) = delete;
    TableRef& operator=(const TableRef&) = delete;

    explicit operator bool() const { return records_ != nullptr; }
    int32_t count() const { return count_; }
    // Null for an index outside the table.
    NetOperation* at(int32_t index) const {
        if (records_ == nullptr || index < 0 || index >= count_) return nullptr;
        return records_ + index;
    }

    ~TableRef() {
        if (instance_ != nullptr) --instance_->tableLocks;
        if (table_ != nullptr) handles_->ops->unlockHandle(handles_, table_);
    }

private:
    ScriptInstance* instance_ = nullptr;
    HostHandles* handles_ = nullptr;
    HostHandle table_ = nullptr;
    NetOperation* records_ = nullptr;
    int32_t count_ = 0;
};

// One record, locked in the table on the same terms; empty when the index
// names no record.
class RecordRef {
public:
    RecordRef(ScriptInstance* instance, int32_t index);

    explicit operator bool() const { return record_ != nullptr; }
    NetOperation* operator->() const { return record_; }
    NetOperation& operator*() const { return *record_; }

private:
    TableRef table_;
    NetOperation* record_;
};

// A copy of the record, for reading fields across host calls; false when the
// index names no reachable record.
bool readRecord(ScriptInstance* instance, int32_t index, NetOperation* copy);

// The one place a record changes state; a host program that offers the
// state trace hook is told of each change.
void setRecordState(ScriptInstance* instance, NetOperation& record, OpState state);

// The one place a record's turn flag changes (see turnRunning).
inline void setRecordTurn(NetOperation& record, int32_t running) { record.turnRunning = running; }

}  // namespace vandrel
