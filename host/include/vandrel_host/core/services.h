// The host's scripting services (HostScriptCalls, HostPlayer, HostAppInfo),
// its registry (HostRegistry, RegistryKey), its notifications
// (HostNotifications) and its resource scopes. Each class owns its host
// object(s) and gives tests the knobs to set what the module will read and
// the records of what the module wrote.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/datum.h"
#include "vandrel_host/core/object.h"

namespace vandrel::host {

class Host;

// A global script handler: its arguments, and where its return value goes
// (owned by the caller; never null here). 0, or a code.
using GlobalHandler =
    std::function<ResultCode(Host& host, std::span<const ScriptValue> args, ScriptValue* out)>;
// Resolves a URL as the movie sees it: 0 with the resolved text, or a code.
using UrlResolution = std::function<ResultCode(std::string_view url, std::string& resolved)>;

// HostScriptCalls: global handlers by name, the external parameters of the
// embedding page, the player and URL resolution.
class ScriptCalls {
public:
    explicit ScriptCalls(Host& host);
    ScriptCalls(const ScriptCalls&) = delete;
    ScriptCalls& operator=(const ScriptCalls&) = delete;

    HostScriptCalls* service() { return interfaceOf<HostScriptCalls>(object_); }

    // Built in: "string", "externalParamCount", "externalParamName",
    // "externalParamValue". A handler set under one of those names replaces it.
    void setHandler(std::string_view name, GlobalHandler handler);
    void removeHandler(std::string_view name);
    // The embedding page's parameters, in order (names and values).
    void setExternalParams(std::vector<std::pair<std::string, std::string>> params);
    const std::vector<std::pair<std::string, std::string>>& externalParams() const { return params_; }
    // resolveUrlInScript's resolution; by default a URL resolves to itself.
    void setUrlResolution(UrlResolution resolution);
    ResultCode resolveUrl(std::string_view url, std::string& resolved) const;

    // Runs a handler by symbol, as callHandler does (also for objects that
    // answer callHandler the same way, such as announced streams). out may be
    // null: the return value is then released.
    ResultCode runHandler(Symbol handler, int32_t argCount, const ScriptValue* args, ScriptValue* out);
    // The handlers run so far by name, in order (built-in ones included).
    const std::vector<std::string>& handlerCalls() const { return handlerCalls_; }

private:
    friend struct ScriptCallOps;
    Host& host_;
    HostObject* object_;
    std::map<std::string, GlobalHandler> handlers_;  // by lower-cased name
    std::vector<std::pair<std::string, std::string>> params_;
    UrlResolution resolution_;
    std::vector<std::string> handlerCalls_;
};

// HostPlayer: properties by symbol. Defaults: "safePlayer" 0, "instance" 1;
// 838 answers the registered NetPreferences object as an integer (with a new
// reference the reader releases), or 0 when none is registered.
class Player {
public:
    explicit Player(Host& host);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    HostPlayer* service() { return interfaceOf<HostPlayer>(object_); }
    void setProperty(std::string_view name, Datum value);
    void setProperty(Symbol property, Datum value);
    void removeProperty(std::string_view name);
    // The object must lie below 4 GB (ObjectDescription::lowAddress): it travels as
    // a 32-bit integer. Null: none.
    void setNetPreferences(NetPreferences* preferences);
    NetPreferences* netPreferences() const { return netPreferences_; }

private:
    friend struct PlayerOps;
    Host& host_;
    HostObject* object_;
    std::map<Symbol, Datum> properties_;
    NetPreferences* netPreferences_ = nullptr;
};

// HostAppInfo items. Defaults: 1 "Player", 4 the working folder,
// 5 "Vandrel Reference Host", 6 "1.0". An item not set answers kBadArgumentForm.
class AppInfo {
public:
    explicit AppInfo(Host& host);
    HostAppInfo* service() { return interfaceOf<HostAppInfo>(object_); }
    void set(int32_t item, std::string text) { items_[item] = std::move(text); }
    void remove(int32_t item) { items_.erase(item); }
    std::optional<std::string> get(int32_t item) const;

private:
    friend struct AppInfoOps;
    HostObject* object_;
    std::map<int32_t, std::string> items_;
};

// What RegistryKey.setValue stored: the type code, the bytes (a text of size
// 0 is measured up to its NUL, which is not stored) and the size argument as passed.
struct RegistryValue {
    int32_t type;
    std::string bytes;
    uint32_t sizeArgument;
};

// HostRegistry and its keys, one key per (class, interface) pair. Keys stay
// the registry's: the module does not release them.
class Registry {
public:
    explicit Registry(Host& host);
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    ~Registry();

    HostRegistry* service() { return interfaceOf<HostRegistry>(object_); }
    const RegistryValue* find(const Guid& classId, const Guid& interfaceId, std::string_view name) const;
    int openKeyCalls() const { return openKeyCalls_; }
    void* lastContext() const { return lastContext_; }
    // Every setValue, in order: the value's name.
    const std::vector<std::string>& writes() const { return writes_; }

private:
    struct Key {
        Guid classId;
        Guid interfaceId;
        HostObject* object;
        std::map<std::string, RegistryValue> values;
    };
    friend struct RegistryOps;
    Host& host_;
    HostObject* object_;
    std::vector<Key*> keys_;
    int openKeyCalls_ = 0;
    void* lastContext_ = nullptr;
    std::vector<std::string> writes_;
};

// One registration of a notification client.
struct Registration {
    InterfaceObject* client;
    Guid notificationId;
    void* parameter;
    InterfaceObject* scriptObject;
};

// HostNotifications. A registration holds a reference on its client until it
// is unregistered. Deliveries go to clients in registration order; a client
// unregistered during a delivery gets nothing more.
class Notifications {
public:
    explicit Notifications(Host& host);
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;
    ~Notifications();

    HostNotifications* service() { return interfaceOf<HostNotifications>(object_); }
    const std::vector<Registration>& registrations() const { return registrations_; }
    int registrationsFor(const Guid& notificationId) const;

    // Calls Notify(client, id, data, scriptObject) for every registration of the ID.
    void deliver(const Guid& notificationId, void* data);
    // IdleNotification; each client gets its registration's parameter as data.
    void idle();
    void movieLoaded();
    void streamNotice(StreamNotice& notice);
    // The latest deliveries (kDeliveriesKept at most), in order, while the
    // probe is on: "IdleNotification -> 0x..." lines.
    static constexpr size_t kDeliveriesKept = 1000;
    const std::deque<std::string>& delivered() const { return delivered_; }
    // Releases every registration's client reference (host shutdown).
    void dropAll();

    void auditInto(std::vector<std::string>& leaks) const;

private:
    friend struct NotificationOps;
    void deliverEach(const Guid& notificationId, void* data, bool parameterAsData);
    void noteDelivery(const Guid& notificationId, InterfaceObject* client) noexcept;
    Host& host_;
    HostObject* object_;
    std::vector<Registration> registrations_;
    std::vector<uint64_t> serials_;  // parallel to registrations_
    uint64_t nextSerial_ = 1;
    std::deque<std::string> delivered_;
};

}  // namespace vandrel::host
