// What the module shows the host: the instance header the host fills, the
// interface objects of the three classes with their operation tables, the
// class-information record, the call record, and the five exports.
#pragma once

#include "vandrel/base.h"
#include "vandrel/com.h"
#include "vandrel/ids.h"

namespace vandrel {

struct HostCallback;
struct HostMemory;
struct HostRegistry;

// Operations of the host's own table for a class instance (header word 0).
struct InstanceOps {
    VANDREL_COM_BASE(void);
};

// The six words the host writes at the start of every class instance it
// allocates. The module reads only ops, callback and memory; words 1, 4 and 5
// are the host's.
struct InstanceHeader {
    const InstanceOps* ops;  // word 0: QueryInterface/AddRef/Release of the instance
    void* hostWord1;
    HostCallback* callback;  // word 2: the instance's HostCallback
    HostMemory* memory;      // word 3: the instance's HostMemory
    void* hostWord4;
    void* hostWord5;
};

// Hooks that DllGetClassForm hands out. The host calls init once after it
// allocated and filled the header, destroy once when the last reference to
// the instance went away.
using InitHook = ResultCode(VANDREL_CALL*)(void* instance);
using DestroyHook = void(VANDREL_CALL*)(void* instance);

// An interface object of the module: what DllGetInterface hands out. It holds
// one reference on its owner for its existence plus one per reference of its
// own. Allocated from and freed to the owner's HostMemory.
struct InterfaceObject {
    const void* ops;   // the class's operation table (one of the three below)
    void* owner;       // the class instance it belongs to (starts with an InstanceHeader)
    int32_t refCount;  // signed; the object is freed when it reaches 0
};

// The host's record of one script-function call; owned by the host, valid for
// the duration of one Call. The module never writes args; it writes result
// only through HostValues' value-making operations.
struct CallRecord {
    uint32_t hostWords[2];  // the host's; not used by the module
    uint32_t selector;      // the function's position in the message table
    ScriptValue result;     // what the script receives; left as passed in unless a handler sets it
    int32_t argCount;       // number of arguments
    ScriptValue* args;      // argCount values, the first script argument at index 0
};

// Operation tables of the module's three interfaces. Slot 3 is the class's own
// operation; slots 0 to 2 are shared by all three.
struct RegistrationOps {
    VANDREL_COM_BASE(InterfaceObject);
    // Host calls it once to register the module. registry is the host's; the
    // context is passed on to openKey unchanged. 0, or the failing code.
    ResultCode(VANDREL_CALL* Register)(InterfaceObject* self, HostRegistry* registry,
                                       void* registrationContext);
};

struct ScriptOps {
    VANDREL_COM_BASE(InterfaceObject);
    // Host calls it for every script call of the module's functions.
    ResultCode(VANDREL_CALL* Call)(InterfaceObject* self, CallRecord* call);
};

struct NotifyClientOps {
    VANDREL_COM_BASE(InterfaceObject);
    // Host calls it for each notification the client registered for; refCon is
    // the scripting object given at registration; for the stream notification
    // data is a StreamNotice. Always 0.
    ResultCode(VANDREL_CALL* Notify)(InterfaceObject* client, const Guid* notificationId, void* data,
                                     void* refCon);
};

// The allocator DllGetClassInfo is given: slot 3 returns a block of the host's
// of at least the size asked, or null. The block belongs to the host.
struct ClassInfoAllocator;
struct ClassInfoAllocatorOps {
    VANDREL_COM_BASE(ClassInfoAllocator);
    void*(VANDREL_CALL* allocate)(ClassInfoAllocator* self, uint32_t size);
};
struct ClassInfoAllocator {
    const ClassInfoAllocatorOps* ops;
};

// One record of the class-information list, 40 bytes without gaps.
struct ClassInfoEntry {
    Guid classId;
    uint32_t classVersion;  // 0x0A0101C0
    Guid interfaceId;
    uint32_t interfaceTag;  // 1
};

// The version word of every class and interface: module version 10.1.1.
inline constexpr uint32_t kModuleVersionWord = 0x0A0101C0u;

// Exports, as looked up by name in the loaded library.
using DllGetClassFormFn = ResultCode(VANDREL_CALL*)(const Guid* classId, uint32_t* outInstanceSize,
                                                    InitHook* outInitHook, DestroyHook* outDestroyHook);
using DllGetClassInfoFn = ResultCode(VANDREL_CALL*)(ClassInfoAllocator* allocator,
                                                    ClassInfoEntry** outEntries);
using DllGetInterfaceFn = ResultCode(VANDREL_CALL*)(void* ownerInstance, const Guid* classId,
                                                    const Guid* interfaceId, void** outInterface);
using DllGetClassObjectFn = ResultCode(VANDREL_CALL*)(const Guid* classId, const Guid* interfaceId,
                                                      void** outObject);
using DllCanUnloadNowFn = ResultCode(VANDREL_CALL*)();

#if VANDREL_LAYOUT_32
static_assert(sizeof(InstanceHeader) == 24);
static_assert(sizeof(InterfaceObject) == 12);
static_assert(offsetof(InterfaceObject, owner) == 4 && offsetof(InterfaceObject, refCount) == 8);
static_assert(offsetof(CallRecord, selector) == 8);
static_assert(offsetof(CallRecord, result) == 12);
static_assert(offsetof(CallRecord, argCount) == 20);
static_assert(offsetof(CallRecord, args) == 24);
static_assert(sizeof(CallRecord) == 28);
#endif
static_assert(sizeof(ClassInfoEntry) == 40);
static_assert(offsetof(ClassInfoEntry, classVersion) == 16);
static_assert(offsetof(ClassInfoEntry, interfaceId) == 20);
static_assert(offsetof(ClassInfoEntry, interfaceTag) == 36);
static_assert(offsetof(CallRecord, result) == 12, "ScriptValue needs no 8-byte alignment");

}  // namespace vandrel

extern "C" {
// Walks the class table with classId as filter (null matches every class);
// writes the first match's instance size and hooks. 0, or 0x80040005 with the
// outputs untouched.
VANDREL_EXPORT vandrel::ResultCode VANDREL_CALL DllGetClassForm(const vandrel::Guid* classId,
                                                                uint32_t* outInstanceSize,
                                                                vandrel::InitHook* outInitHook,
                                                                vandrel::DestroyHook* outDestroyHook);
// Fills a host block (from allocator) with the class-information list: one
// entry per class and per interface, then a terminator with zero IDs. 0, or
// 0x80040002 with *outEntries null.
VANDREL_EXPORT vandrel::ResultCode VANDREL_CALL DllGetClassInfo(vandrel::ClassInfoAllocator* allocator,
                                                                vandrel::ClassInfoEntry** outEntries);
// Makes an interface object for an instance the host allocated. The caller
// owns the one reference it comes with. 0x80040004 when no matching class has
// that interface.
VANDREL_EXPORT vandrel::ResultCode VANDREL_CALL DllGetInterface(void* ownerInstance,
                                                                const vandrel::Guid* classId,
                                                                const vandrel::Guid* interfaceId,
                                                                void** outInterface);
// Not supported: always 0x80040005.
VANDREL_EXPORT vandrel::ResultCode VANDREL_CALL DllGetClassObject(const vandrel::Guid* classId,
                                                                  const vandrel::Guid* interfaceId,
                                                                  void** outObject);
// 0 when no interface object is live, else 0x80040003.
VANDREL_EXPORT vandrel::ResultCode VANDREL_CALL DllCanUnloadNow();
}
