#include "netops/operation.h"

#include "platform/state_trace.h"

namespace vandrel {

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

}  // namespace vandrel
