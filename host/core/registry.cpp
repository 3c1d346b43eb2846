// HostRegistry and RegistryKey: what the module registers is stored as set.
#include <cstring>

#include "vandrel_host/core/host.h"
#include "vandrel_host/core/services.h"

namespace vandrel::host {

// Keeps the module's registration data in memory instead of in a real registry. Opening a key
// finds or creates the record for a class and interface pair, setting a value writes into that
// record, and find() reads it back for the host. The registry owns the key records and frees them
// when it is destroyed.
struct RegistryOps {
    static ResultCode VANDREL_CALL setValue(RegistryKey* self, int32_t typeCode, const void* data,
                                            uint32_t size, const char* name) {
        auto* key = stateOf<Registry::Key>(self);
        Gate gate(self, "setValue", Failable::Yes, [&] {
            // Size 0 marks NUL-terminated text, so only then can text data be read for the log;
            // other data is shown as an address.
            std::string shown = typeCode == kRegistryTypeText && data != nullptr && size == 0
                                    ? argText(static_cast<const char*>(data))
                                    : argText(data);
            return args(typeCode) + ", " + shown + ", " + args(size, name);
        });
        if (gate.fails()) return gate.code();
        // Null data is accepted with size 0 and stores an empty value.
        if (name == nullptr || (data == nullptr && size > 0)) return kBadArgumentForm;
        RegistryValue value{typeCode, {}, size};
        if (data != nullptr) {
            const char* bytes = static_cast<const char*>(data);
            // "abc" with size 0 stores 3 bytes, whereas size 4 also stores the terminator. The
            // size field keeps the number that was passed.
            value.bytes = size == 0 ? std::string(bytes) : std::string(bytes, size);
        }
        key->values[name] = std::move(value);
        // Each successful write is listed, so setting a name twice replaces the value but leaves
        // two entries.
        gate.host().registry().writes_.emplace_back(name);
        return kOk;
    }

    // Defined after the key's operation table, which it needs and which in turn needs setValue.
    static ResultCode VANDREL_CALL openKey(HostRegistry* self, void* context, const Guid* classId,
                                           const Guid* interfaceId, RegistryKey** outKey);
};

static const RegistryKeyOps kRegistryKeyOps = {
    VANDREL_HOST_BASE_SLOTS(RegistryKey), nullptr, nullptr, nullptr, VANDREL_GUARDED(RegistryOps::setValue),
};

ResultCode VANDREL_CALL RegistryOps::openKey(HostRegistry* self, void* context, const Guid* classId,
                                             const Guid* interfaceId, RegistryKey** outKey) {
    Registry& registry = *stateOf<Registry>(self);
    Gate gate(self, "openKey", Failable::Yes, [&] { return args(context, classId, interfaceId); });
    // Counted before the verdict, so refused calls are included.
    ++registry.openKeyCalls_;
    registry.lastContext_ = context;
    if (gate.fails()) return gate.code();
    if (classId == nullptr || interfaceId == nullptr || outKey == nullptr) return kBadArgumentForm;
    // Opening the same pair again yields the same key object with the values already set.
    for (Registry::Key* key : registry.keys_) {
        if (sameGuid(&key->classId, classId) && sameGuid(&key->interfaceId, interfaceId)) {
            *outKey = interfaceOf<RegistryKey>(key->object);
            return kOk;
        }
    }
    auto* key = new Registry::Key{*classId, *interfaceId, nullptr, {}};
    key->object = registry.host_.createObject({"RegistryKey", nullptr, &kRegistryKeyOps, key});
    registry.keys_.push_back(key);
    *outKey = interfaceOf<RegistryKey>(key->object);
    return kOk;
}

static const HostRegistryOps kHostRegistryOps = {
    VANDREL_HOST_BASE_SLOTS(HostRegistry), nullptr, nullptr, nullptr, nullptr,
    VANDREL_GUARDED(RegistryOps::openKey),
};

Registry::Registry(Host& host) : host_(host) {
    object_ = host.createObject({"HostRegistry", nullptr, &kHostRegistryOps, this});
}

Registry::~Registry() {
    for (Key* key : keys_) delete key;
}

// Null means that the key or the name is missing. The result points into the stored key and must
// not outlive the registry.
const RegistryValue* Registry::find(const Guid& classId, const Guid& interfaceId,
                                    std::string_view name) const {
    for (const Key* key : keys_) {
        if (!sameGuid(&key->classId, &classId) || !sameGuid(&key->interfaceId, &interfaceId)) continue;
        auto found = key->values.find(std::string(name));
        return found == key->values.end() ? nullptr : &found->second;
    }
    return nullptr;
}

}  // namespace vandrel::host
