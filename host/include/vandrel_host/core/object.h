// How a host object is built, so that every service (those of this library
// and those other host files add) looks the same to the module and to the
// probe:
//
//   struct: HostObject, whose first member is the interface's table pointer,
//           so a HostObject's address is its interface's address;
//   table:  a static const table struct of the contract, in slot order, whose
//           slots 0 to 2 are VANDREL_HOST_BASE_SLOTS(Interface);
//   state:  reached through stateOf<State>(self) (the impl_from_ of this host);
//   gate:   every operation starts with a Gate, which logs the call, may fail
//           it, and delivers scheduled notifications before it returns.
//
//   struct MyState { ... };
//   static ResultCode VANDREL_CALL setStatusText(BrowserHost* self, const char* text) {
//       Gate gate(self, "setStatusText", Failable::Yes, [&] { return args(text); });
//       if (gate.fails()) return gate.code();
//       stateOf<MyState>(self)->status = text;
//       return kOk;
//   }
//   static const BrowserHostOps kBrowserHostOps = {VANDREL_HOST_BASE_SLOTS(BrowserHost),
//                                                  openPage, setStatusText, sendExternalEvent};
//   HostObject* object = host.createObject({"BrowserHost", &kBrowserHostId, &kBrowserHostOps, &state});
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/probe.h"

namespace vandrel::host {

class Host;
class Probe;
struct HostObject;

// Answers an interface ID the object's own iid does not cover (for example a
// NetPreferences object answering BrowserHost). Returns 0 with a new reference
// in *out, or a code with *out null.
using QueryHook = ResultCode (*)(HostObject* object, const Guid* iid, void** out);
// Runs when a transient object's last reference goes; frees the object's state.
using LastReleaseHook = void (*)(HostObject* object);

struct HostObject {
    const void* ops;  // the interface's table: first, so the object is its interface
    // What every call through the object reads comes first, together.
    Host* host;
    Probe* probe;                 // the host's, which every call through the object passes
    void* state;                  // the object's own state, see stateOf
    int32_t refs;                 // references held outside the host (given to the module or a test)
    bool transient;               // made per use: dead once refs fall back to 0
    bool dead;                    // a transient object whose last reference went
    const char* name;             // the service name used in logs and the audit ("HostValues")
    const Guid* iid;              // the ID QueryInterface answers with the object itself; may be null
    QueryHook query;              // may be null
    LastReleaseHook lastRelease;  // may be null
};
static_assert(std::is_standard_layout_v<HostObject>);

// What createObject needs. The name is copied; ops and state must outlive the object.
struct ObjectDescription {
    const char* name;
    const Guid* iid = nullptr;
    const void* ops = nullptr;
    void* state = nullptr;
    QueryHook query = nullptr;
    LastReleaseHook lastRelease = nullptr;
    // A per-use object (a stream, a location): it is handed out with one
    // reference and becomes dead when that count reaches 0 again; a call
    // through a dead object is reported.
    bool transient = false;
    // The object travels as a 32-bit integer (the NetPreferences object of
    // player property 838): place it below 4 GB.
    bool lowAddress = false;
};

template <class Interface>
inline HostObject* objectOf(Interface* self) {
    return reinterpret_cast<HostObject*>(self);
}
template <class Interface>
inline Interface* interfaceOf(HostObject* object) {
    return reinterpret_cast<Interface*>(object);
}
template <class State, class Interface>
inline State* stateOf(Interface* self) {
    return static_cast<State*>(objectOf(self)->state);
}

// Slots 0 to 2 shared by every host object: QueryInterface answers the
// object's iid with itself, else its QueryHook; AddRef and Release count the
// object's outside references and report a release past zero.
ResultCode objectQueryInterface(HostObject* object, const Guid* iid, void** out);
int32_t objectAddRef(HostObject* object);
int32_t objectRelease(HostObject* object);

template <class Interface>
ResultCode VANDREL_CALL baseQueryInterface(Interface* self, const Guid* iid, void** out) {
    return objectQueryInterface(objectOf(self), iid, out);
}
template <class Interface>
int32_t VANDREL_CALL baseAddRef(Interface* self) {
    return objectAddRef(objectOf(self));
}
template <class Interface>
int32_t VANDREL_CALL baseRelease(Interface* self) {
    return objectRelease(objectOf(self));
}

// Host operations are called from C frames (the module's, libcurl's), so no
// exception may leave one. VANDREL_GUARDED(fn) is fn with every exception
// turned into the failure natural to the operation, the one a fault plan
// injects: null for a pointer, nothing for void, 0 for a count or flag, and
// for a code kOutOfMemory after a failed allocation,
// kHostFailure after anything else. VANDREL_GUARDED_ZERO(fn) answers 0 for an
// int32_t result that is not a code (resizeHandle, isFullPath, listCount).
template <class Result, bool ZeroFails>
Result naturalFailure(bool outOfMemory) noexcept {
    if constexpr (std::is_void_v<Result>) return;
    else if constexpr (std::is_pointer_v<Result>) return nullptr;
    else if constexpr (std::is_same_v<Result, ResultCode> && !ZeroFails)
        return outOfMemory ? kOutOfMemory : resultFromBits(0x80004005u);
    else return Result{};
}

template <auto Fn, bool ZeroFails, class Result, class... Args>
Result VANDREL_CALL guardedCall(Args... args) noexcept {
    try {
        return Fn(args...);
    } catch (const std::bad_alloc&) {
        return naturalFailure<Result, ZeroFails>(true);
    } catch (...) {
        return naturalFailure<Result, ZeroFails>(false);
    }
}

template <auto Fn, bool ZeroFails, class Result, class... Args>
constexpr auto guardedOf(Result(VANDREL_CALL*)(Args...)) {
    return &guardedCall<Fn, ZeroFails, Result, Args...>;
}
#define VANDREL_GUARDED(fn) ::vandrel::host::guardedOf<fn, false>(fn)
#define VANDREL_GUARDED_ZERO(fn) ::vandrel::host::guardedOf<fn, true>(fn)

#define VANDREL_HOST_BASE_SLOTS(Interface)                            \
    VANDREL_GUARDED(::vandrel::host::baseQueryInterface<Interface>),  \
        VANDREL_GUARDED_ZERO(::vandrel::host::baseAddRef<Interface>), \
        VANDREL_GUARDED_ZERO(::vandrel::host::baseRelease<Interface>)

// Argument texts for the call log: texts quoted and escaped, pointers in hex,
// handles as h<number>, values as v<number>, IDs by name where known.
std::string argText(const char* text);
std::string argText(std::string_view text);
std::string argText(const void* pointer);
std::string argText(HostHandle handle);
std::string argText(const ScriptValue* value);
std::string argText(const Guid* id);
template <class T>
requires std::is_integral_v<T> std::string argText(T number) {
    if constexpr (std::is_same_v<T, bool>) return number ? "true" : "false";
    else if constexpr (std::is_signed_v<T>) return std::to_string(static_cast<long long>(number));
    else return std::to_string(static_cast<unsigned long long>(number));
}
inline std::string argText(const std::string& text) { return argText(std::string_view(text)); }
inline std::string argText(char* text) { return argText(static_cast<const char*>(text)); }
inline std::string argText(void* pointer) { return argText(static_cast<const void*>(pointer)); }
inline std::string argText(ScriptValue* value) { return argText(static_cast<const ScriptValue*>(value)); }
inline std::string argText(Guid* id) { return argText(static_cast<const Guid*>(id)); }
// Any other pointer (an interface, a record) prints as an address.
template <class T>
std::string argText(T* pointer) {
    return argText(static_cast<const void*>(pointer));
}

// HostHandles are numbers, not addresses: handle n is kHandleNumberBase + 16 n.
inline constexpr uintptr_t kHandleNumberBase = 0x48000000u;

// The comma-separated argument list of one call.
template <class... A>
std::string args(const A&... pieces) {
    std::string out;
    ((out += (out.empty() ? "" : ", "), out += argText(pieces)), ...);
    return out;
}

// The name of a known ID ("IdleNotification", "HostValues"), or its {...} form.
std::string guidName(const Guid& id);

// Whether a fault plan may fail the call. AsLock is Yes for a lock or size
// query of a handle (HostHandles.lockHandle, handleSize): faults placed by
// position meet it only while Probe::setPositionalLockFaults is on.
enum class Failable { No, Yes, AsLock };

// The one gate of every host operation. Construct it first in the operation;
// if fails() the operation returns its natural failure at once (null for an
// allocation, 0 for resizeHandle, code() otherwise). Its destructor delivers
// the notifications scheduled for this call, so they arrive after the work
// and before the operation returns, as a host may deliver them.
class Gate {
public:
    Gate(HostObject* object, const char* operation, Failable failable)
        : host_(object->host),
          probe_(object->probe),
          object_(object),
          operation_(operation),
          lockOrSize_(failable == Failable::AsLock) {
        if (!passQuietly(failable)) passFully(failable);
    }
    template <class Interface, class Describe>
    Gate(Interface* self, const char* operation, Failable failable, Describe&& describeArgs)
        : Gate(objectOf(self), operation, failable, std::forward<Describe>(describeArgs), 0) {}
    template <class Interface>
    requires(!std::is_same_v<Interface, HostObject>)
        Gate(Interface* self, const char* operation, Failable failable)
        : Gate(objectOf(self), operation, failable) {}
    // For operations that belong to no HostObject (a class instance's own
    // table): the full name is given, e.g. "ScriptClass instance.AddRef". The
    // gate keeps only its address, so the name must outlive the gate.
    Gate(Host& host, const std::string& fullName, Failable failable, const std::string& arguments = {});
    Gate(Host& host, std::string&& fullName, Failable failable, const std::string& arguments = {}) = delete;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() {
        if (!quiet_) deliverScheduled();
        leave();
    }

    // True when the operation must return at once, doing nothing: a fault
    // plan failed the call (code() is the planned code), or the object is a
    // dead transient one (code() is kHostFailure). The one check every
    // operation makes: if (gate.fails()) return gate.code();
    bool fails() const { return fails_; }
    ResultCode code() const { return code_; }
    Host& host() const { return *host_; }
    // False when the object was a dead transient object: the call is reported,
    // and fails() is true.
    bool objectAlive() const { return alive_; }
    // "HostHandles.lockHandle": made only when something reads it (the log, a
    // fault rule, a violation), so a call through an idle probe builds no text.
    std::string name() const;
    // Of this call among all gated calls, from 1.
    int64_t position() const { return position_; }
    // HostHandles.lockHandle or handleSize (see Probe::setPositionalLockFaults).
    bool isLockOrSize() const { return lockOrSize_; }

private:
    template <class Describe>
    Gate(HostObject* object, const char* operation, Failable failable, Describe&& describeArgs, int)
        : host_(object->host),
          probe_(object->probe),
          object_(object),
          operation_(operation),
          lockOrSize_(failable == Failable::AsLock) {
        using Closure = std::remove_reference_t<Describe>;
        if (!passQuietly(failable))
            passFully(
                failable, [](const void* closure) { return (*static_cast<const Closure*>(closure))(); },
                &describeArgs);
    }
    // The whole pass of a call through a probe that is off and has nothing
    // to deliver, to a live object: it is counted and nothing else. False
    // when the call needs the full pass. Inline, with the end of the call
    // below: an idle host's main loop makes these calls by the thousand.
    bool passQuietly(Failable failable);
    void leave();
    // The full pass, out of line: logged, perhaps failed or delivered to.
    // describe, when given, makes the argument text from the closure, only
    // if the log wants it.
    using DescribeArguments = std::string (*)(const void* closure);
    void passFully(Failable failable, DescribeArguments describe = nullptr, const void* closure = nullptr);
    void open();
    bool wantsArguments() const;
    void record(const std::string& arguments);
    void decide(Failable failable);
    // Runs the notifications scheduled for this call.
    void deliverScheduled();

    Host* host_;
    Probe* probe_;
    HostObject* object_ = nullptr;
    const char* operation_ = nullptr;
    const std::string* fullName_ = nullptr;  // for calls that belong to no HostObject
    const Gate* outer_ = nullptr;
    int64_t position_ = 0;
    bool fails_ = false;
    bool alive_ = true;
    bool quiet_ = false;  // passed quietly: nothing can be delivered for it
    bool lockOrSize_ = false;
    ResultCode code_ = kOk;
};

inline bool Gate::passQuietly(Failable failable) {
    if (!probe_->quiet() || object_->dead) return false;
    outer_ = probe_->enterCall(this);
    position_ = probe_->countQuietly(failable != Failable::No, lockOrSize_);
    quiet_ = true;
    return true;
}

inline void Gate::leave() { probe_->leaveCall(outer_); }

}  // namespace vandrel::host
