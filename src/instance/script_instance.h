// The state of one scripting object. Every subsystem reads it; none owns it:
// the life cycle lives in script/lifecycle.cpp.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

struct ScriptInstance {
    InstanceHeader header;  // the host's six words; callback and memory are used

    // General services, acquired at init in this order; null when absent.
    HostHandles* handles;
    HostHeap* heap;
    HostAppInfo* appInfo;  // only held; readers fetch a fresh reference
    HostValues* values;
    HostLists* lists;  // only held; list work fetches a fresh reference
    HostScriptCalls* scriptCalls;
    ComObject* auxService;  // only held

    // Looked up on first need, held until teardown.
    BrowserHost* browserHost;
    MovieNavigator* movieNavigator;
    InterfaceObject* notifyClient;

    int32_t idleNotifyParam;   // 60; its address is the idle registration's parameter
    int32_t nextNetId;         // where the next ID is sought; see latestNetId
    int32_t opCount;           // records in opTable
    int32_t freeHead;          // first free record, -1 when none
    HostHandle opTable;        // the operation table, or null
    char* clickThroughPrefix;  // HostHeap block, null until first needed
    // Locks of opTable the module holds. A host may deliver a notice inside
    // lockHandle itself; the table must then not be resized under the lock.
    int32_t tableLocks;
};

// The instance size the host is asked for: 92 bytes on 32-bit targets, the
// widened layout elsewhere.
inline constexpr uint32_t kScriptInstanceSize =
    VANDREL_LAYOUT_32 ? 92u : static_cast<uint32_t>((sizeof(ScriptInstance) + 7) & ~size_t{7});

#if VANDREL_LAYOUT_32
static_assert(sizeof(ScriptInstance) <= 92);
static_assert(offsetof(ScriptInstance, handles) == 24);
#endif

// The ID handed out last, 0 before the first. nextNetId is always the word
// after it: past the largest ID it holds the bits of INT32_MAX + 1, which
// tells the next record to seek from 1 again.
inline int32_t latestNetId(const ScriptInstance* instance) {
    return static_cast<int32_t>(static_cast<uint32_t>(instance->nextNetId) - 1u);
}

// Every handler reaches its state as the owner of the interface object it was
// called on.
inline ScriptInstance* instanceOf(InterfaceObject* self) { return static_cast<ScriptInstance*>(self->owner); }

}  // namespace vandrel
