#include "netops/operation.h"

namespace vandrel {
namespace {

bool hasTable(const ScriptInstance* instance) {
    return instance->handles != nullptr && instance->opTable != nullptr && instance->opCount > 0;
}

}  // namespace

TableRef::TableRef(ScriptInstance* instance)
    : lock_(instance->handles, hasTable(instance) ? instance->opTable : nullptr) {
    if (lock_.get() == nullptr) return;
    records_ = reinterpret_cast<NetOperation*>(lock_.get());
    count_ = instance->opCount;
}

NetOperation* TableRef::at(int32_t index) const {
    if (records_ == nullptr || index < 0 || index >= count_) return nullptr;
    return records_ + index;
}

RecordRef::RecordRef(ScriptInstance* instance, int32_t index)
    : table_(instance), record_(table_.at(index)) {}

bool readRecord(ScriptInstance* instance, int32_t index, NetOperation* copy) {
    RecordRef record(instance, index);
    if (!record) return false;
    *copy = *record;
    return true;
}

void setRecordState(NetOperation& record, OpState state) {
    record.state = state;
}

}  // namespace vandrel
