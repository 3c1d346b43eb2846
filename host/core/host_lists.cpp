// HostLists: lists and property lists of values in the store.
#include "value_services.h"

namespace vandrel::host {

struct ListOps {
    static ValueStore& store(HostLists* self) { return storeOf(objectOf(self)); }

    static ValueStore::Entry* listEntry(HostLists* self, const ScriptValue* list, const char* operation) {
        ValueStore::Entry* entry = store(self).checked(list, operation);
        if (entry == nullptr) return nullptr;
        return entry->type == kValueTypeList || entry->type == kValueTypePropertyList ? entry : nullptr;
    }

    static int32_t count(const ValueStore::Entry& entry) {
        size_t n = entry.items.size();
        return static_cast<int32_t>(entry.type == kValueTypePropertyList ? n / 2 : n);
    }

    static int32_t VANDREL_CALL listCount(HostLists* self, const ScriptValue* list) {
        Gate gate(self, "listCount", Failable::No, [&] { return args(list); });
        ValueStore::Entry* entry = listEntry(self, list, "listCount");
        return entry ? count(*entry) : 0;
    }

    // Hands out a new reference to one item of a list or property list.
    static ResultCode itemAt(HostLists* self, const ScriptValue* list, int32_t position, bool property,
                             ScriptValue* out, const char* operation) {
        ValueStore::Entry* entry = listEntry(self, list, operation);
        if (entry == nullptr || out == nullptr) return kBadArgumentForm;
        bool plist = entry->type == kValueTypePropertyList;
        if (property && !plist) return kBadArgumentForm;
        if (position < 1 || position > count(*entry)) return kBadArgumentForm;
        size_t index = plist ? 2 * static_cast<size_t>(position - 1) + (property ? 0 : 1)
                             : static_cast<size_t>(position - 1);
        ScriptValue item = entry->items[index];
        store(self).retain(item);
        *out = item;
        return kOk;
    }

    static ResultCode VANDREL_CALL listValueAt(HostLists* self, const ScriptValue* list, int32_t position,
                                               ScriptValue* out) {
        Gate gate(self, "listValueAt", Failable::Yes, [&] { return args(list, position); });
        if (gate.fails()) return gate.code();
        return itemAt(self, list, position, false, out, "listValueAt");
    }

    static ResultCode VANDREL_CALL listPropertyAt(HostLists* self, const ScriptValue* list, int32_t position,
                                                  ScriptValue* out) {
        Gate gate(self, "listPropertyAt", Failable::Yes, [&] { return args(list, position); });
        if (gate.fails()) return gate.code();
        return itemAt(self, list, position, true, out, "listPropertyAt");
    }

    static ResultCode VANDREL_CALL newPropertyList(HostLists* self, ScriptValue* out) {
        Gate gate(self, "newPropertyList", Failable::Yes);
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        *out = store(self).make(Datum(DatumPropertyList{}));
        return kOk;
    }

    static ResultCode VANDREL_CALL addProperty(HostLists* self, ScriptValue* propertyList,
                                               const ScriptValue* property, const ScriptValue* value) {
        Gate gate(self, "addProperty", Failable::Yes, [&] { return args(propertyList, property, value); });
        if (gate.fails()) return gate.code();
        ValueStore& values = store(self);
        ValueStore::Entry* entry = values.checked(propertyList, "addProperty");
        if (entry == nullptr || entry->type != kValueTypePropertyList) return kBadArgumentForm;
        if (property == nullptr || value == nullptr) return kBadArgumentForm;
        bool propertyOk = isVoid(*property) || values.checked(property, "addProperty") != nullptr;
        bool valueOk = isVoid(*value) || values.checked(value, "addProperty") != nullptr;
        if (!propertyOk || !valueOk) return kBadArgumentForm;
        values.retain(*property);
        values.retain(*value);
        // Retaining cannot move entries, but take the list afresh all the same.
        ValueStore::Entry* list = values.find(*propertyList);
        list->items.push_back(*property);
        list->items.push_back(*value);
        return kOk;
    }
};

const HostListsOps kHostListsOps = {
    VANDREL_HOST_BASE_SLOTS(HostLists),
    nullptr,
    nullptr,
    VANDREL_GUARDED_ZERO(ListOps::listCount),
    VANDREL_GUARDED(ListOps::listValueAt),
    nullptr,
    VANDREL_GUARDED(ListOps::newPropertyList),
    VANDREL_GUARDED(ListOps::addProperty),
    nullptr,
    nullptr,
    VANDREL_GUARDED(ListOps::listPropertyAt),
};

}  // namespace vandrel::host
