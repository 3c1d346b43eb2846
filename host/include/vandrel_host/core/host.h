// The reference host's bare core: every general host service, the host's side
// of the class protocol, the probe and the audit, in one object. It has no
// stream classes of its own (every transfer fails with kNoSuchClass until some
// are registered): vandrel::host::RealHost (vandrel_host/curl/real_host.h)
// adds files and the network; tests add scripted ones.
//
//   Host host({.probe = true, .movingHandles = true});
//   host.attachModule(exports);                // or host.loadModule(path)
//   host.module()->registerModule();
//   auto script = host.module()->createScriptObject();
//   CallResult r = script->call(14);           // netPresent
//   script.reset();
//   EXPECT_TRUE(host.audit().clean()) << host.audit().report();
//
// Other host files add services: createObject(...) makes a host object,
// registerService(iid, object) lets getInterface answer it, registerClass
// lets createInstance build a host class.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/datum.h"
#include "vandrel_host/core/memory.h"
#include "vandrel_host/core/module.h"
#include "vandrel_host/core/object.h"
#include "vandrel_host/core/probe.h"
#include "vandrel_host/core/services.h"
#include "vandrel_host/core/values.h"

namespace vandrel::host {

struct HostOptions {
    bool probe = false;          // turn the probe on from the start
    bool movingHandles = false;  // every resizeHandle moves the block
    // Say on standard error, once, that a stream class was asked for and this
    // host has none (a bare Host; RealHost registers them).
    bool reportMissingClasses = true;
};

// Builds a host class instance for createInstance: 0 with a new reference
// in *out given as interfaceId, or a code with *out null.
using ClassFactory = std::function<ResultCode(Host& host, const Guid& interfaceId, void** out)>;

class Host {
public:
    explicit Host(HostOptions options = {});
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host();

    Probe& probe() { return probe_; }
    const Probe& probe() const { return probe_; }
    ValueStore& values() { return *values_; }
    HandleTable& handles() { return *handles_; }
    MemoryService& memory() { return *memory_; }  // header word 3 of every instance
    MemoryService& heap() { return *heap_; }      // the HostHeap service
    BlockRegistry& blocks() { return blocks_; }
    ScriptCalls& scripts() { return *scripts_; }
    Player& player() { return *player_; }
    AppInfo& appInfo() { return *appInfo_; }
    Registry& registry() { return *registry_; }
    Notifications& notifications() { return *notifications_; }

    // Header word 2 of every instance.
    HostCallback* callback() { return interfaceOf<HostCallback>(callbackObject_); }

    // Host objects live as long as the host; the place of a transient one
    // whose last reference went is used again, but only after
    // kRetiredObjectsKept later ones died: until then a call through it is
    // still recognised as a call on a dead object.
    HostObject* createObject(const ObjectDescription& description);
    // A transient object's last reference went (objectRelease calls it).
    void retire(HostObject* object) noexcept;
    static constexpr size_t kRetiredObjectsKept = 4096;
    // The places host objects take, dead or alive (for memory checks).
    size_t objectPlaces() const { return objects_.size() + lowObjects_.size(); }
    // getInterface answers iid with object (a new reference each time).
    // Registered by default: HostHandles, HostHeap, HostAppInfo, HostValues,
    // HostLists, HostScriptCalls, the auxiliary service, HostNotifications.
    void registerService(const Guid& iid, HostObject* object);
    void removeService(const Guid& iid);
    HostObject* findService(const Guid& iid) const;
    template <class Interface>
    Interface* service(const Guid& iid) const {
        return interfaceOf<Interface>(findService(iid));
    }
    // createInstance answers host classes from here, then the module's classes.
    void registerClass(const Guid& classId, ClassFactory factory);
    void removeClass(const Guid& classId);
    ResultCode createInstance(const Guid& classId, const Guid& interfaceId, void** out);

    // The module. attachModule replaces any module before it.
    Module& attachModule(const ModuleExports& exports);
    // Null, with the reason in *error, when the library cannot be used.
    Module* loadModule(const std::string& path, std::string* error);
    Module* module() { return module_.get(); }

    // Values for tests: each holder keeps one reference and releases it.
    Value integer(int32_t number) { return values_->hold(Datum(number)); }
    Value text(std::string_view text) { return values_->hold(Datum(std::string(text))); }
    Value symbol(std::string_view name) { return values_->hold(host::symbol(std::string(name))); }
    Value list(DatumList items) { return values_->hold(Datum(std::move(items))); }
    Value propertyList(DatumPropertyList pairs) { return values_->hold(Datum(std::move(pairs))); }
    Value make(const Datum& datum) { return values_->hold(datum); }
    Datum read(const ScriptValue& value) const { return values_->read(value); }

    // The main loop's idle tick: delivers IdleNotification.
    void idle() { notifications_->idle(); }

    // Resource scopes opened by enterResourceScope and not yet left.
    size_t openScopes() const { return scopes_.size(); }

    // Everything not given back, and everything given back wrongly.
    AuditReport audit() const;

    // Releases every scripting object still live, each noted by the probe
    // ("scripting object N ... released by the host's teardown"); the
    // objects' later calls answer kScriptObjectGone. The host's destructor
    // does it first, so a host may go before its scripting objects.
    void releaseScriptObjects();

private:
    void reportMissingClass(const Guid& classId);
    bool toldMissingStreams_ = false;
    friend struct CallbackOps;
    friend class ScriptObject;
    std::vector<ScriptObject*> liveScripts_;
    HostOptions options_;
    Probe probe_;
    BlockRegistry blocks_;
    std::deque<HostObject> objects_;
    std::deque<HostObject*> retired_;           // dead transient objects, oldest first
    std::set<std::string, std::less<>> names_;  // every object name, once
    std::vector<HostObject*> lowObjects_;
    std::vector<std::pair<Guid, HostObject*>> services_;
    std::vector<std::pair<Guid, ClassFactory>> classes_;
    HostObject* callbackObject_ = nullptr;
    HostObject* auxObject_ = nullptr;
    std::unique_ptr<ValueStore> values_;
    std::unique_ptr<HandleTable> handles_;
    std::unique_ptr<MemoryService> memory_;
    std::unique_ptr<MemoryService> heap_;
    std::unique_ptr<ScriptCalls> scripts_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<AppInfo> appInfo_;
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<Notifications> notifications_;
    std::unique_ptr<ModuleLibrary> library_;
    std::unique_ptr<Module> module_;
    std::vector<uintptr_t> scopes_;
    uintptr_t nextScope_ = 1;
};

}  // namespace vandrel::host
