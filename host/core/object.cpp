// The shared base operations of host objects, the gate, and the argument
// texts of the call log.
#include <cinttypes>
#include <cstdio>

#include "vandrel_host/core/host.h"
#include "vandrel_host/core/object.h"

namespace vandrel::host {
namespace {

// Gives host entry points their common ground: argument texts for the call log, the shared
// reference-counting operations, and the gate each of these operations opens first. A gate checks
// that the object is alive, enters the call with the probe, and takes over the probe's verdict.
// The operation must then ask the gate before it touches state, because a refused call returns the
// gate's code and changes no count. The reference count and the dead flag live in the object
// itself.
struct NamedId {
    const Guid* id;
    const char* name;
};

const NamedId kKnownIds[] = {
    {&kRegistrationClassId, "RegistrationClass"},
    {&kRegistrationInterfaceId, "RegistrationInterface"},
    {&kScriptClassId, "ScriptClass"},
    {&kScriptInterfaceId, "ScriptInterface"},
    {&kNotifyClientClassId, "NotifyClientClass"},
    {&kNotifyClientInterfaceId, "NotifyClientInterface"},
    {&kClassFactoryInterfaceId, "ClassFactory"},
    {&kHostHandlesId, "HostHandles"},
    {&kHostHeapId, "HostHeap"},
    {&kHostAppInfoId, "HostAppInfo"},
    {&kHostValuesId, "HostValues"},
    {&kHostListsId, "HostLists"},
    {&kHostScriptCallsId, "HostScriptCalls"},
    {&kAuxServiceId, "AuxService"},
    {&kUrlResolverId, "UrlResolver"},
    {&kBrowserHostId, "BrowserHost"},
    {&kMovieNavigatorId, "MovieNavigator"},
    {&kHostNotificationsId, "HostNotifications"},
    {&kHostLocationClassId, "HostLocationClass"},
    {&kHostLocationInterfaceId, "HostLocation"},
    {&kHostStreamInterfaceId, "HostStream"},
    {&kNetStreamClassId, "NetStreamClass"},
    {&kFileStreamClassId, "FileStreamClass"},
    {&kIdleNotificationId, "IdleNotification"},
    {&kMovieLoadedNotificationId, "MovieLoadedNotification"},
    {&kStreamNotificationId, "StreamNotification"},
};

}  // namespace

std::string guidName(const Guid& id) {
    for (const NamedId& known : kKnownIds)
        if (sameGuid(known.id, &id)) return known.name;
    // The braced form takes 38 characters and the terminator, so 40 bytes are enough.
    char text[40];
    std::snprintf(text, sizeof text, "{%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.data1,
                  id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4],
                  id.data4[5], id.data4[6], id.data4[7]);
    return text;
}

std::string argText(std::string_view text) {
    std::string out = "\"";
    // Reading bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8 text
    // passes through unchanged, while a tab becomes \x09.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string argText(const char* text) { return text == nullptr ? "null" : argText(std::string_view(text)); }

std::string argText(const void* pointer) {
    if (pointer == nullptr) return "null";
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(pointer));
    return text;
}

// Handle numbers are spaced 16 apart from the base, so base + 0x30 prints as h3. Null prints as
// null, and a value below the base or off the 16-byte grid is shown as a plain address.
std::string argText(HostHandle handle) {
    if (handle == nullptr) return "null";
    uintptr_t bits = reinterpret_cast<uintptr_t>(handle);
    // The cast selects the pointer overload; without it this function would call itself forever.
    if (bits < kHandleNumberBase || (bits & 0xF) != 0) return argText(static_cast<const void*>(handle));
    return "h" + std::to_string((bits - kHandleNumberBase) >> 4);
}

std::string argText(const ScriptValue* value) {
    if (value == nullptr) return "null";
    if (value->word[0] == 0 && value->word[1] == 0) return "VOID";
    return "v" + std::to_string(value->word[1]);
}

std::string argText(const Guid* id) { return id == nullptr ? "null" : guidName(*id); }

ResultCode objectQueryInterface(HostObject* object, const Guid* iid, void** out) {
    Gate gate(object, "QueryInterface", Failable::Yes, [&] { return args(iid); });
    // The output must be checked and cleared before the verdict is read, so that a refused or
    // unknown query leaves null rather than an old pointer.
    if (out == nullptr) return kBadArgumentForm;
    *out = nullptr;
    if (gate.fails()) return gate.code();
    if (iid != nullptr && object->iid != nullptr && sameGuid(iid, object->iid)) {
        ++object->refs;
        *out = object;
        return kOk;
    }
    if (object->query != nullptr) return object->query(object, iid, out);
    return kNoSuchInterface;
}

int32_t objectAddRef(HostObject* object) {
    Gate gate(object, "AddRef", Failable::No);
    if (!gate.objectAlive()) return 0;
    return ++object->refs;
}

int32_t objectRelease(HostObject* object) {
    Gate gate(object, "Release", Failable::No);
    if (!gate.objectAlive()) return 0;
    // A surplus release is recorded as a violation and leaves the count at zero instead of taking
    // it negative.
    if (object->refs <= 0) {
        object->host->probe().violation(std::string(object->name) + ": Release past zero");
        return 0;
    }
    int32_t left = --object->refs;
    // An object that is not transient stays usable at zero and can be referenced again. A
    // transient one is marked dead before its hook runs, and is retired after it because the hook
    // still receives the object.
    if (left == 0 && object->transient) {
        object->dead = true;
        if (object->lastRelease != nullptr) object->lastRelease(object);
        object->host->retire(object);
    }
    return left;
}

// The gate's own bookkeeping (the log line, the fault decision) allocates. It
// must not make the operation fail or unwind: a gate that cannot keep its
// books lets the call through unlogged and unfailed.
void Gate::passFully(Failable failable, DescribeArguments describe, const void* closure) {
    try {
        open();
        // Arguments are described only while the log is on. Otherwise the call text ends in empty
        // parentheses, a form the probe's loss checks also accept.
        if (describe != nullptr && wantsArguments()) record(describe(closure));
        else record({});
        decide(failable);
    } catch (...) {
        // Even when bookkeeping throws, a dead object stays refused, since open() clears alive_
        // before it builds the violation text.
        fails_ = !alive_;
        code_ = alive_ ? kOk : kHostFailure;
    }
}

// For calls that have no object. The gate keeps the address of fullName, so that string must
// outlive it.
Gate::Gate(Host& host, const std::string& fullName, Failable failable, const std::string& arguments)
    : host_(&host), probe_(&host.probe()), fullName_(&fullName) {
    try {
        record(arguments);
        decide(failable);
    } catch (...) {
        fails_ = false;
        code_ = kOk;
    }
}

std::string Gate::name() const {
    if (object_ == nullptr) return *fullName_;
    return std::string(object_->name) + "." + operation_;
}

void Gate::open() {
    if (object_->dead) {
        alive_ = false;
        probe_->violation(name() + " called on an object whose last reference was released");
    }
}

bool Gate::wantsArguments() const { return probe_->logging(); }

void Gate::record(const std::string& arguments) {
    Probe& probe = *probe_;
    if (probe.enabled()) {
        std::string call = name() + "(" + arguments + ")";
        // Logging comes before the move; the other way round it would log a moved-from string.
        if (probe.logging()) probe.logCall(call);
        probe.enterCallText(std::move(call));
    }
    outer_ = probe.enterCall(this);
}

void Gate::decide(Failable failable) {
    // A dead object is passed as not failable, so no planned fault is spent on it; it fails with
    // kHostFailure anyway. A live object fails only when the probe says so, and then with the
    // probe's code.
    Probe::Decision decision = probe_->pass(*this, failable != Failable::No && alive_);
    position_ = decision.position;
    fails_ = decision.fail || !alive_;
    code_ = decision.fail ? decision.code : (alive_ ? kOk : kHostFailure);
}

void Gate::deliverScheduled() {
    // Deliveries are placed on calls only while some wait, so none is due
    // for a call that passed quietly. One that cannot be made is dropped.
    try {
        probe_->deliverFor(*this);
    } catch (...) {}
}

}  // namespace vandrel::host
