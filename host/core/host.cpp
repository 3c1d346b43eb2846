// The host: its callback (getInterface, createInstance, resource scopes),
// the tables of services and classes others register into, and the audit.
#include "vandrel_host/core/host.h"

#include <cstdio>

#include <cstring>
#include <stdexcept>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace vandrel::host {
namespace {

// Objects that travel as 32-bit integers live in pages below 4 GB.
class LowArena {
public:
    // Where pointers are 32 bits wide every address already fits, so the ordinary heap serves.
    // Otherwise one arena is shared by all hosts in the process, and its chunks are not unmapped
    // when a host goes.
    static void* allocate(size_t size) {
        if (sizeof(void*) == 4) return ::operator new(size);
        static LowArena arena;
        return arena.take(size);
    }

private:
    void* take(size_t size) {
        // Rounds up to a multiple of 16, so 40 becomes 48. As chunks start on a page boundary,
        // each address handed out is 16-byte aligned.
        size = (size + 15) & ~size_t{15};
        if (used_ + size > kChunk || chunk_ == nullptr) {
            // The unused tail of the previous chunk is given up. If mapping throws, chunk_ and
            // used_ are still unchanged. A request must fit in one chunk.
            chunk_ = mapLow();
            used_ = 0;
        }
        void* at = chunk_ + used_;
        used_ += size;
        return at;
    }
    static char* mapLow() {
#if defined(_WIN32)
        throw std::runtime_error("no low-address objects on 64-bit Windows");
#else
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        flags |= MAP_32BIT;
        void* hint = nullptr;
#else
        // Only a hint: the kernel may place the mapping elsewhere, which is why the address is
        // checked after mmap.
        void* hint = reinterpret_cast<void*>(uintptr_t{0x10000000});
#endif
        void* chunk = mmap(hint, kChunk, PROT_READ | PROT_WRITE, flags, -1, 0);
        // Tests the end of the chunk, not its start, so that every object inside has a 32-bit
        // address. A chunk at 0xFFFF0000 would end at 0x100000000 and is refused.
        if (chunk == MAP_FAILED || reinterpret_cast<uintptr_t>(chunk) + kChunk > 0xFFFFFFFFu)
            throw std::runtime_error("cannot map memory below 4 GB for host objects");
        return static_cast<char*>(chunk);
#endif
    }
    static constexpr size_t kChunk = 64 * 1024;
    char* chunk_ = nullptr;
    size_t used_ = 0;
};

// The service the scripting object only holds: the three base operations.
struct AuxServiceOps {
    VANDREL_COM_BASE(ComObject);
};
const AuxServiceOps kAuxServiceOps = {
    VANDREL_HOST_BASE_SLOTS(ComObject),
};

}  // namespace

// The functions behind the callback's table. Each opens its Gate before looking at its arguments,
// so calls with bad arguments pass through it too, and each finds its Host through the object
// behind self.
struct CallbackOps {
    static Host& hostOf(HostCallback* self) { return *objectOf(self)->host; }

    static ResultCode VANDREL_CALL getInterface(HostCallback* self, const Guid* iid, void** out) {
        Gate gate(self, "getInterface", Failable::Yes, [&] { return args(iid); });
        if (out == nullptr) return kBadArgumentForm;
        *out = nullptr;
        // Checked after the out pointer is cleared, so a call the gate fails still leaves the
        // caller a null pointer.
        if (gate.fails()) return gate.code();
        // A null iid is answered like an unknown one, with kNoSuchInterface.
        HostObject* service = iid ? hostOf(self).findService(*iid) : nullptr;
        if (service == nullptr) return kNoSuchInterface;
        // findService adds no reference, so the one the caller must release is counted here; the
        // audit lists it if it stays.
        ++service->refs;
        *out = service;
        return kOk;
    }

    static ResultCode VANDREL_CALL createInstance(HostCallback* self, const Guid* classId, const Guid* iid,
                                                  void** out) {
        Gate gate(self, "createInstance", Failable::Yes, [&] { return args(classId, iid); });
        if (out == nullptr) return kBadArgumentForm;
        *out = nullptr;
        if (gate.fails()) return gate.code();
        // Both pointers are dereferenced in the next call, which takes references.
        if (classId == nullptr || iid == nullptr) return kBadArgumentForm;
        return hostOf(self).createInstance(*classId, *iid, out);
    }

    static ResultCode VANDREL_CALL enterResourceScope(HostCallback* self, void* moduleHandle,
                                                      uintptr_t* outToken) {
        Gate gate(self, "enterResourceScope", Failable::Yes, [&] { return args(moduleHandle); });
        // A failed entry opens no scope and leaves outToken unwritten, so there is nothing for the
        // caller to leave.
        if (gate.fails()) return gate.code();
        if (outToken == nullptr) return kBadArgumentForm;
        Host& host = hostOf(self);
        // The counter only moves forward, so a token already left does not match a scope entered
        // later.
        uintptr_t token = host.nextScope_++;
        host.scopes_.push_back(token);
        *outToken = token;
        return kOk;
    }

    static ResultCode VANDREL_CALL leaveResourceScope(HostCallback* self, void* moduleHandle,
                                                      uintptr_t token) {
        // Results are not looked at: a failure is reported, the scope left.
        Gate gate(self, "leaveResourceScope", Failable::Yes, [&] { return args(moduleHandle, token); });
        Host& host = hostOf(self);
        if (host.scopes_.empty()) {
            host.probe().violation("leaveResourceScope(" + std::to_string(token) +
                                   ") without enterResourceScope");
            return kBadArgumentForm;
        }
        // Scopes must be left innermost first. With 1, 2 and 3 open, leaving 1 is a violation
        // naming 3; 1 is still removed, so the audit does not list it again, and 2 and 3 stay
        // open. An unknown token removes nothing.
        if (host.scopes_.back() != token) {
            host.probe().violation("leaveResourceScope(" + std::to_string(token) + ") while scope " +
                                   std::to_string(host.scopes_.back()) + " is the innermost");
            std::erase(host.scopes_, token);
            return kBadArgumentForm;
        }
        host.scopes_.pop_back();
        return gate.fails() ? gate.code() : kOk;
    }
};

// Entries are matched by position, so their order must follow HostCallbackOps. The null entry
// keeps its place in the table and has no function to call.
static const HostCallbackOps kHostCallbackOps = {
    VANDREL_GUARDED(CallbackOps::getInterface),
    VANDREL_GUARDED(baseAddRef<HostCallback>),
    VANDREL_GUARDED(baseRelease<HostCallback>),
    VANDREL_GUARDED(CallbackOps::createInstance),
    nullptr,
    VANDREL_GUARDED(CallbackOps::enterResourceScope),
    VANDREL_GUARDED(CallbackOps::leaveResourceScope),
};

// Builds the parts first and registers their services afterwards, since each registered pointer
// comes from a finished part. The probe is set up before the first object, which keeps a pointer
// to it.
Host::Host(HostOptions options) : options_(options) {
    probe_.enable(options.probe);
    callbackObject_ = createObject({"HostCallback", nullptr, &kHostCallbackOps, nullptr});
    values_ = std::make_unique<ValueStore>(*this);
    handles_ = std::make_unique<HandleTable>(*this);
    handles_->setMoving(options.movingHandles);
    // Built with a null id and not registered below, so unlike the heap it cannot be reached
    // through getInterface.
    memory_ = std::make_unique<MemoryService>(*this, "HostMemory", nullptr);
    heap_ = std::make_unique<MemoryService>(*this, "HostHeap", &kHostHeapId);
    scripts_ = std::make_unique<ScriptCalls>(*this);
    player_ = std::make_unique<Player>(*this);
    appInfo_ = std::make_unique<AppInfo>(*this);
    registry_ = std::make_unique<Registry>(*this);
    notifications_ = std::make_unique<Notifications>(*this);
    auxObject_ = createObject({"AuxService", &kAuxServiceId, &kAuxServiceOps, nullptr});

    registerService(kHostHandlesId, objectOf(handles_->service()));
    registerService(kHostHeapId, objectOf(heap_->service()));
    registerService(kHostAppInfoId, objectOf(appInfo_->service()));
    registerService(kHostValuesId, objectOf(values_->valuesService()));
    registerService(kHostListsId, objectOf(values_->listsService()));
    registerService(kHostScriptCallsId, objectOf(scripts_->service()));
    registerService(kAuxServiceId, auxObject_);
    registerService(kHostNotificationsId, objectOf(notifications_->service()));
}

Host::~Host() {
    // Teardown gives back what the host still holds; no fault or delivery may interfere.
    probe_.clearDeliveries();
    probe_.clearFaults();
    probe_.enable(false);
    // Scripting objects are released while the module is still there. The library goes last,
    // because the module was made from its exports.
    releaseScriptObjects();
    notifications_->dropAll();
    module_.reset();
    library_.reset();
}

void Host::releaseScriptObjects() {
    // Swapping empties liveScripts_ first, so a change to that list during a reset cannot disturb
    // this loop.
    std::vector<ScriptObject*> live;
    live.swap(liveScripts_);
    for (size_t i = 0; i < live.size(); ++i) {
        probe_.note("scripting object " + std::to_string(i + 1) + " of " + std::to_string(live.size()) +
                    " still live: released by the host's teardown");
        live[i]->reset();
        // The object may outlive the host in its owner's hands, so it must not keep a pointer
        // back.
        live[i]->host_ = nullptr;
    }
}

// Makes the record behind every interface the host hands out. A transient object starts with one
// reference, held by its creator; the others start at zero, so the audit stays silent about a
// service nobody took.
HostObject* Host::createObject(const ObjectDescription& description) {
    // The object keeps only a pointer to its name, so the text is stored in names_, once for equal
    // names.
    const char* name = names_.emplace(description.name ? description.name : "HostObject").first->c_str();
    HostObject fresh{description.ops,        this,  &probe_, description.state, description.transient ? 1 : 0,
                     description.transient,  false, name,    description.iid,   description.query,
                     description.lastRelease};
    if (description.lowAddress) {
        auto* object = new (LowArena::allocate(sizeof(HostObject))) HostObject(fresh);
        lowObjects_.push_back(object);
        return object;
    }
    // A retired place is taken once enough others died after it; one that
    // came back to life meanwhile (a reused properties object) is skipped.
    while (retired_.size() > kRetiredObjectsKept) {
        // The front is the place retired longest ago. The latest kRetiredObjectsKept stay as they
        // are, so a late call through an old pointer still meets an object marked dead.
        HostObject* place = retired_.front();
        retired_.pop_front();
        if (!place->dead) continue;
        *place = fresh;
        return place;
    }
    // Callers and the service table keep this address, so objects_ must be a container that does
    // not move its elements as it grows.
    objects_.push_back(fresh);
    return &objects_.back();
}

// Runs in releases and destructors, so it never throws: a place that cannot
// be noted is only never used again.
void Host::retire(HostObject* object) noexcept {
    // Long-lived objects such as services are not queued, so their places are not given to
    // anything else.
    if (!object->transient || !object->dead) return;
    try {
        retired_.push_back(object);
    } catch (...) {}
}

// A second registration under the same id replaces the first in place. The table holds plain
// pointers and counts no reference, so the object must stay valid until it is replaced or removed.
void Host::registerService(const Guid& iid, HostObject* object) {
    for (auto& [id, service] : services_) {
        if (sameGuid(&id, &iid)) {
            service = object;
            return;
        }
    }
    services_.emplace_back(iid, object);
}

void Host::removeService(const Guid& iid) {
    std::erase_if(services_, [&](const auto& entry) { return sameGuid(&entry.first, &iid); });
}

HostObject* Host::findService(const Guid& iid) const {
    for (const auto& [id, service] : services_)
        if (sameGuid(&id, &iid)) return service;
    return nullptr;
}

void Host::registerClass(const Guid& classId, ClassFactory factory) {
    // Keeps one factory per class id; the lookup would otherwise stop at the older one.
    removeClass(classId);
    classes_.emplace_back(classId, std::move(factory));
}

void Host::removeClass(const Guid& classId) {
    std::erase_if(classes_, [&](const auto& entry) { return sameGuid(&entry.first, &classId); });
}

// Registered factories are asked before the loaded module, so a class registered here overrides
// the module's own. *out is null unless a factory or the module sets it.
ResultCode Host::createInstance(const Guid& classId, const Guid& interfaceId, void** out) {
    if (out == nullptr) return kBadArgumentForm;
    *out = nullptr;
    for (auto& [id, factory] : classes_) {
        if (!sameGuid(&id, &classId)) continue;
        // Registering can reallocate classes_ and destroy the function being run, so a copy is
        // called and the loop is not resumed afterwards.
        ClassFactory make = factory;  // a factory may register classes while it runs
        return make(*this, interfaceId, out);
    }
    if (module_ && module_->hasClass(classId)) return module_->createInstance(classId, interfaceId, out);
    reportMissingClass(classId);
    return kNoSuchClass;
}

void Host::reportMissingClass(const Guid& classId) {
    const bool streamClass = sameGuid(&classId, &kNetStreamClassId) ||
                             sameGuid(&classId, &kFileStreamClassId) ||
                             sameGuid(&classId, &kHostLocationClassId);
    // Only the three stream classes get the message, and once per host, however many transfers
    // fail. For other ids the caller just receives kNoSuchClass.
    if (!streamClass || toldMissingStreams_) return;
    toldMissingStreams_ = true;
    const std::string message = "vandrel host: this bare vandrel::host::Host has no " + guidName(classId) +
                                ": it has no stream classes, so every transfer fails with 0x80040005. "
                                "vandrel::host::RealHost::create (vandrel_host/curl/real_host.h) has them, "
                                "or give the host your own with registerClass.";
    probe_.note(message);
    if (options_.reportMissingClasses) std::fprintf(stderr, "%s\n", message.c_str());
}

Module& Host::attachModule(const ModuleExports& exports) {
    // The new module is built before the old one is destroyed. The returned reference is good
    // until the next attach or load.
    module_ = std::make_unique<Module>(*this, exports);
    return *module_;
}

Module* Host::loadModule(const std::string& path, std::string* error) {
    std::unique_ptr<ModuleLibrary> library = ModuleLibrary::open(path, error);
    // The new library is opened before anything is given up, so a failed load leaves the current
    // module in use.
    if (!library) return nullptr;
    // The old module must be gone before the assignment below drops the library it came from.
    module_.reset();
    library_ = std::move(library);
    return &attachModule(library_->exports());
}

// Gathers what is still held at this moment and changes none of the host's own tables. A service
// someone took and kept is a leak like any other object, so call it once everything should have
// been given back.
AuditReport Host::audit() const {
    AuditReport report;
    auto objectLeaks = [&](const HostObject& object) {
        if (object.refs > 0 && !object.dead)
            report.leaks.push_back(std::string(object.name) + ": " + std::to_string(object.refs) +
                                   " reference(s) not released");
    };
    for (const HostObject& object : objects_) objectLeaks(object);
    for (const HostObject* object : lowObjects_) objectLeaks(*object);
    blocks_.auditInto(report.leaks);
    handles_->auditInto(report.leaks);
    values_->auditInto(report.leaks);
    for (uintptr_t token : scopes_)
        report.leaks.push_back("resource scope " + std::to_string(token) + " entered and not left");
    notifications_->auditInto(report.leaks);
    if (module_) module_->auditInto(report.leaks);
    report.violations = probe_.violations();
    report.unmatched = probe_.unmatched();
    // Appended after the probe's violations are assigned above; the other way round, that
    // assignment would wipe them out.
    for (std::string& stale : handles_->staleWrites()) report.violations.push_back(std::move(stale));
    return report;
}

}  // namespace vandrel::host
