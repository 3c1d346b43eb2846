#include "netops/operation.h"

#include "platform/state_trace.h"

namespace vandrel {
namespace {

bool hasTable(const ScriptInstance* instance) {
    return instance->handles != nullptr && instance->opTable != nullptr && instance->opCount > 0;
}

}  // namespace

// A notice handled inside lockHandle itself may grow the table after its
// address was taken; the table is then locked again.
TableRef::TableRef(ScriptInstance* instance) {
    if (!hasTable(instance)) return;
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

TableRef::~TableRef() {
    if (instance_ != nullptr) --instance_->tableLocks;
    if (table_ != nullptr) handles_->ops->unlockHandle(handles_, table_);
}

NetOperation* TableRef::at(int32_t index) const {
    if (records_ == nullptr || index < 0 || index >= count_) return nullptr;
    return records_ + index;
}

RecordRef::RecordRef(ScriptInstance* instance, int32_t index) : table_(instance), record_(table_.at(index)) {}

bool readRecord(ScriptInstance* instance, int32_t index, NetOperation* copy) {
    RecordRef record(instance, index);
    if (!record) return false;
    *copy = *record;
    return true;
}

void setRecordState(ScriptInstance* instance, NetOperation& record, OpState state) {
    const OpState before = record.state;
    record.state = state;
    // A new record had no state to leave; a record set to the state it is in did not change.
    if (static_cast<int32_t>(before) == 0 || before == state) return;
    platform::traceRecordState(instance, record.netId, static_cast<int32_t>(record.kind),
                               static_cast<int32_t>(before), static_cast<int32_t>(state));
}

void setRecordTurn(NetOperation& record, int32_t running) { record.turnRunning = running; }

}  // namespace vandrel
