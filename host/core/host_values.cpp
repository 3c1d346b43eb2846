// HostValues: the module makes, reads and gives back values in the store.
#include <algorithm>
#include <cstring>

#include "value_services.h"

namespace vandrel::host {

struct ValueOps {
    static ValueStore& store(HostValues* self) { return storeOf(objectOf(self)); }

    static ResultCode VANDREL_CALL printToMessageWindow(HostValues* self, const char* text) {
        Gate gate(self, "printToMessageWindow", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        if (text == nullptr) return kBadArgumentForm;
        store(self).printed_.emplace_back(text);
        return kOk;
    }

    static ResultCode VANDREL_CALL symbolFromText(HostValues* self, const char* name, Symbol* out) {
        Gate gate(self, "symbolFromText", Failable::Yes, [&] { return args(name); });
        if (gate.fails()) return gate.code();
        if (name == nullptr || out == nullptr) return kBadArgumentForm;
        *out = store(self).symbol(name);
        return kOk;
    }

    static ResultCode VANDREL_CALL valueType(HostValues* self, const ScriptValue* value, int32_t* outType) {
        Gate gate(self, "valueType", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        if (outType == nullptr) return kBadArgumentForm;
        ValueStore& values = store(self);
        ValueStore::Entry* entry = values.checked(value, "valueType");
        if (entry == nullptr && (value == nullptr || !isVoid(*value))) return kBadArgumentForm;
        *outType = entry ? entry->type : kValueTypeVoid;
        return kOk;
    }

    static ResultCode VANDREL_CALL retainValue(HostValues* self, ScriptValue* value) {
        Gate gate(self, "retainValue", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        if (value == nullptr) return kBadArgumentForm;
        if (isVoid(*value)) return kOk;
        ValueStore::Entry* entry = store(self).checked(value, "retainValue");
        if (entry == nullptr) return kBadArgumentForm;
        ++entry->refs;
        return kOk;
    }

    static ResultCode VANDREL_CALL releaseValue(HostValues* self, ScriptValue* value) {
        // A give-back that reports a failure: the module can do nothing else
        // with the value, so the host has taken it back all the same.
        Gate gate(self, "releaseValue", Failable::Yes, [&] { return args(value); });
        if (value == nullptr) return kBadArgumentForm;
        store(self).dropReference(*value, "releaseValue");
        return gate.fails() ? gate.code() : kOk;
    }

    // The entry of a value of one type, or null (not reported: a wrong type is an answer, not a fault).
    static ValueStore::Entry* typed(HostValues* self, const ScriptValue* value, int32_t type,
                                    const char* operation) {
        ValueStore::Entry* entry = store(self).checked(value, operation);
        return entry != nullptr && entry->type == type ? entry : nullptr;
    }

    static ResultCode VANDREL_CALL integerFromValue(HostValues* self, const ScriptValue* value,
                                                    int32_t* out) {
        Gate gate(self, "integerFromValue", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        ValueStore::Entry* entry = typed(self, value, kValueTypeInteger, "integerFromValue");
        if (entry == nullptr || out == nullptr) return kBadArgumentForm;
        *out = entry->integer;
        return kOk;
    }

    static ResultCode VANDREL_CALL symbolFromValue(HostValues* self, const ScriptValue* value, Symbol* out) {
        Gate gate(self, "symbolFromValue", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        ValueStore::Entry* entry = typed(self, value, kValueTypeSymbol, "symbolFromValue");
        if (entry == nullptr || out == nullptr) return kBadArgumentForm;
        *out = entry->integer;
        return kOk;
    }

    static ResultCode VANDREL_CALL copyTextFromValue(HostValues* self, const ScriptValue* value, char* buffer,
                                                     uint32_t size) {
        Gate gate(self, "copyTextFromValue", Failable::Yes, [&] { return args(value, size); });
        if (gate.fails()) return gate.code();
        ValueStore::Entry* entry = typed(self, value, kValueTypeText, "copyTextFromValue");
        if (entry == nullptr) return kNotText;
        if (buffer == nullptr || size == 0) return kBadArgumentForm;
        size_t length = std::min<size_t>(entry->text.size(), size - 1);
        std::memcpy(buffer, entry->text.data(), length);
        buffer[length] = '\0';
        return kOk;
    }

    static ResultCode VANDREL_CALL lockValueText(HostValues* self, const ScriptValue* value,
                                                 const char** outText) {
        Gate gate(self, "lockValueText", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        ValueStore::Entry* entry = typed(self, value, kValueTypeText, "lockValueText");
        if (entry == nullptr) return kNotText;
        if (outText == nullptr) return kBadArgumentForm;
        ++entry->textLocks;
        *outText = entry->text.c_str();
        return kOk;
    }

    static ResultCode VANDREL_CALL unlockValueText(HostValues* self, const ScriptValue* value) {
        // As releaseValue: a failure reported, the text unlocked all the same.
        Gate gate(self, "unlockValueText", Failable::Yes, [&] { return args(value); });
        ValueStore::Entry* entry = store(self).checked(value, "unlockValueText");
        if (entry == nullptr) return kBadArgumentForm;
        if (entry->textLocks == 0) {
            gate.host().probe().violation("unlockValueText of " + argText(value) + " without lockValueText");
            return kBadArgumentForm;
        }
        --entry->textLocks;
        return gate.fails() ? gate.code() : kOk;
    }

    static ResultCode made(HostValues* self, const Datum& datum, ScriptValue* out) {
        if (out == nullptr) return kBadArgumentForm;
        *out = store(self).make(datum);
        return kOk;
    }

    static ResultCode VANDREL_CALL valueFromInteger(HostValues* self, int32_t integer, ScriptValue* out) {
        Gate gate(self, "valueFromInteger", Failable::Yes, [&] { return args(integer); });
        if (gate.fails()) return gate.code();
        return made(self, Datum(integer), out);
    }

    static ResultCode VANDREL_CALL valueFromSymbol(HostValues* self, Symbol symbol, ScriptValue* out) {
        Gate gate(self, "valueFromSymbol", Failable::Yes, [&] {
            std::string name = store(self).symbolName(symbol);
            return name.empty() ? args(symbol) : "#" + name;
        });
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        ValueStore::Entry entry;
        entry.type = kValueTypeSymbol;
        entry.integer = symbol;
        *out = store(self).add(std::move(entry));
        return kOk;
    }

    static ResultCode VANDREL_CALL valueFromText(HostValues* self, const char* text, ScriptValue* out) {
        Gate gate(self, "valueFromText", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        if (text == nullptr || out == nullptr) return kBadArgumentForm;
        // Copied once, straight into the value: a long text is not worth
        // passing through a Datum on its way.
        *out = store(self).addText(text);
        return kOk;
    }
};

const HostValuesOps kHostValuesOps = {
    VANDREL_HOST_BASE_SLOTS(HostValues),
    VANDREL_GUARDED(ValueOps::printToMessageWindow),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    VANDREL_GUARDED(ValueOps::symbolFromText),
    nullptr,
    VANDREL_GUARDED(ValueOps::valueType),
    VANDREL_GUARDED(ValueOps::retainValue),
    VANDREL_GUARDED(ValueOps::releaseValue),
    VANDREL_GUARDED(ValueOps::integerFromValue),
    VANDREL_GUARDED(ValueOps::symbolFromValue),
    nullptr,
    nullptr,
    VANDREL_GUARDED(ValueOps::copyTextFromValue),
    VANDREL_GUARDED(ValueOps::lockValueText),
    VANDREL_GUARDED(ValueOps::unlockValueText),
    nullptr,
    nullptr,
    VANDREL_GUARDED(ValueOps::valueFromInteger),
    VANDREL_GUARDED(ValueOps::valueFromSymbol),
    nullptr,
    VANDREL_GUARDED(ValueOps::valueFromText),
};

}  // namespace vandrel::host
