// What the module shows the host: the instance header the host fills, the
// interface objects of the three classes with their operation tables, the
// class-information record, the call record, and the five exports.
//
// Who calls what, and how: every function here is VANDREL_CALL (__stdcall on
// 32-bit Windows). The module implements the exports, the hooks and the three
// operation tables of its interface objects; the host calls them. The host
// implements InstanceOps and the ClassInfoAllocator; the module calls them.
#ifndef VANDREL_MODULE_H
#define VANDREL_MODULE_H

#include "vandrel/base.h"
#include "vandrel/com.h"
#include "vandrel/host_services.h"
#include "vandrel/ids.h"
#include "vandrel/version.h"

VANDREL_BEGIN_DECLS

// The host's own table for a class instance (header word 0). Implemented by
// the host; the module may call its three slots.
typedef struct InstanceOps {
    VANDREL_COM_BASE(void);
} InstanceOps;

// The six words the host writes at the start of every class instance it
// allocates. The module reads only ops, callback and memory; words 1, 4 and 5
// are the host's.
typedef struct InstanceHeader {
    const InstanceOps* ops;  // word 0: QueryInterface/AddRef/Release of the instance
    void* hostWord1;
    HostCallback* callback;  // word 2: the instance's HostCallback
    HostMemory* memory;      // word 3: the instance's HostMemory
    void* hostWord4;
    void* hostWord5;
} InstanceHeader;

// Hooks that DllGetClassForm hands out, implemented by the module, called by
// the host with VANDREL_CALL. The host calls init once after it allocated and
// filled the header, destroy once when the last reference to the instance
// went away.
typedef ResultCode(VANDREL_CALL* InitHook)(void* instance);
typedef void(VANDREL_CALL* DestroyHook)(void* instance);

// An interface object of the module: what DllGetInterface hands out. It holds
// one reference on its owner for its existence plus one per reference of its
// own. Allocated from and freed to the owner's HostMemory.
typedef struct InterfaceObject {
    const void* ops;   // the class's operation table (one of the three below)
    void* owner;       // the class instance it belongs to (starts with an InstanceHeader)
    int32_t refCount;  // signed; the object is freed when it reaches 0
} InterfaceObject;

// The host's record of one script-function call; owned by the host, valid for
// the duration of one Call. The module never writes args; it writes result
// only through HostValues' value-making operations.
typedef struct CallRecord {
    uint32_t hostWords[2];  // the host's; not used by the module
    uint32_t selector;      // the function's position in the message table
    ScriptValue result;     // what the script receives; left as passed in unless a handler sets it
    int32_t argCount;       // number of arguments
    ScriptValue* args;      // argCount values, the first script argument at index 0
} CallRecord;

// Operation tables of the module's three interfaces, implemented by the
// module and called by the host. Slot 3 is the class's own operation; slots 0
// to 2 are shared by all three.
typedef struct RegistrationOps {
    VANDREL_COM_BASE(InterfaceObject);
    // 3: the host calls it once to register the module. registry is the
    //    host's; the context is passed on to openKey unchanged. 0, or the
    //    failing code. Notices reach the module inside it only through the
    //    host slots it calls.
    ResultCode(VANDREL_CALL* Register)(InterfaceObject* self, HostRegistry* registry,
                                       void* registrationContext);
} RegistrationOps;

typedef struct ScriptOps {
    VANDREL_COM_BASE(InterfaceObject);
    // 3: the host calls it for every script call of the module's functions,
    //    call->selector naming the function (functions.h). Notices may arrive
    //    inside it, through the host slots it calls; the module handles them
    //    at once.
    ResultCode(VANDREL_CALL* Call)(InterfaceObject* self, CallRecord* call);
} ScriptOps;

typedef struct NotifyClientOps {
    VANDREL_COM_BASE(InterfaceObject);
    // 3: the host calls it for each notification the client registered for;
    //    refCon is the scripting object given at registration; for the stream
    //    notification data is a StreamNotice, which stays the host's. Always
    //    0. The host delivers no other notice inside it: one that falls due
    //    in a host slot the module calls from here waits until Notify returns.
    ResultCode(VANDREL_CALL* Notify)(InterfaceObject* client, const Guid* notificationId, void* data,
                                     void* refCon);
} NotifyClientOps;

// The allocator DllGetClassInfo is given, implemented by the host: slot 3
// returns a block of the host's of at least the size asked, or null. The
// block belongs to the host.
typedef struct ClassInfoAllocator ClassInfoAllocator;
typedef struct ClassInfoAllocatorOps {
    VANDREL_COM_BASE(ClassInfoAllocator);
    // 3: the module calls it once per DllGetClassInfo.
    void*(VANDREL_CALL* allocate)(ClassInfoAllocator* self, uint32_t size);
} ClassInfoAllocatorOps;
struct ClassInfoAllocator {
    const ClassInfoAllocatorOps* ops;
};

// One record of the class-information list, 40 bytes without gaps.
typedef struct ClassInfoEntry {
    Guid classId;
    uint32_t classVersion;  // 0x0A0101C0
    Guid interfaceId;
    uint32_t interfaceTag;  // 1
} ClassInfoEntry;

// The version word of every class and interface: module version 10.1.1.
VANDREL_CONSTANT(uint32_t, kModuleVersionWord, VANDREL_VERSION_WORD);
VANDREL_STATIC_ASSERT(VANDREL_VERSION_WORD == 0x0A0101C0u);

// The five exports, as a host finds them by name in the loaded library
// (dlsym, GetProcAddress) and calls them: through these pointer types. The
// functions themselves are declared below only where the module is built,
// since Windows declares DllGetClassObject and DllCanUnloadNow with its own
// types and a host's translation unit may include both.
//
// DllGetClassForm: walks the class table with classId as filter (null matches
// every class); writes the first match's instance size and hooks. 0, or
// kNoSuchClass with the outputs untouched.
typedef ResultCode(VANDREL_CALL* DllGetClassFormFn)(const Guid* classId, uint32_t* outInstanceSize,
                                                    InitHook* outInitHook, DestroyHook* outDestroyHook);
// DllGetClassInfo: fills a host block (from allocator) with the
// class-information list: one entry per class and per interface, then a
// terminator with zero IDs. 0, or kOutOfMemory with *outEntries null.
typedef ResultCode(VANDREL_CALL* DllGetClassInfoFn)(ClassInfoAllocator* allocator,
                                                    ClassInfoEntry** outEntries);
// DllGetInterface: makes an interface object for an instance the host
// allocated. The caller owns the one reference it comes with. kNoSuchInterface
// when no matching class has that interface.
typedef ResultCode(VANDREL_CALL* DllGetInterfaceFn)(void* ownerInstance, const Guid* classId,
                                                    const Guid* interfaceId, void** outInterface);
// DllGetClassObject: not supported, always kNoSuchClass.
typedef ResultCode(VANDREL_CALL* DllGetClassObjectFn)(const Guid* classId, const Guid* interfaceId,
                                                      void** outObject);
// DllCanUnloadNow: 0 when no interface object is live, else kObjectsStillLive.
typedef ResultCode(VANDREL_CALL* DllCanUnloadNowFn)(void);

#if VANDREL_LAYOUT_32
VANDREL_STATIC_ASSERT(sizeof(InstanceHeader) == 24);
VANDREL_STATIC_ASSERT(sizeof(InterfaceObject) == 12);
VANDREL_STATIC_ASSERT(offsetof(InterfaceObject, owner) == 4);
VANDREL_STATIC_ASSERT(offsetof(InterfaceObject, refCount) == 8);
VANDREL_STATIC_ASSERT(offsetof(CallRecord, args) == 24);
VANDREL_STATIC_ASSERT(sizeof(CallRecord) == 28);
#else
VANDREL_STATIC_ASSERT(sizeof(InstanceHeader) == 48);
VANDREL_STATIC_ASSERT(offsetof(InstanceHeader, callback) == 16);
VANDREL_STATIC_ASSERT(offsetof(InstanceHeader, memory) == 24);
VANDREL_STATIC_ASSERT(sizeof(InterfaceObject) == 24);
VANDREL_STATIC_ASSERT(offsetof(InterfaceObject, owner) == 8);
VANDREL_STATIC_ASSERT(offsetof(InterfaceObject, refCount) == 16);
VANDREL_STATIC_ASSERT(offsetof(CallRecord, args) == 24);
VANDREL_STATIC_ASSERT(sizeof(CallRecord) == 32);
#endif
// The same on every ABI: ScriptValue needs no 8-byte alignment.
VANDREL_STATIC_ASSERT(offsetof(CallRecord, selector) == 8);
VANDREL_STATIC_ASSERT(offsetof(CallRecord, result) == 12);
VANDREL_STATIC_ASSERT(offsetof(CallRecord, argCount) == 20);
VANDREL_STATIC_ASSERT(sizeof(ClassInfoEntry) == 40);
VANDREL_STATIC_ASSERT(offsetof(ClassInfoEntry, classVersion) == 16);
VANDREL_STATIC_ASSERT(offsetof(ClassInfoEntry, interfaceId) == 20);
VANDREL_STATIC_ASSERT(offsetof(ClassInfoEntry, interfaceTag) == 36);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(RegistrationOps, Register) == 3);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(ScriptOps, Call) == 3);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(NotifyClientOps, Notify) == 3);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(ClassInfoAllocatorOps, allocate) == 3);

VANDREL_END_DECLS

// The exports' own declarations, for the module's sources (and programs that
// link the module statically, as its tests do). A host loads the library and
// uses the pointer types above.
#ifdef VANDREL_BUILDING_MODULE
#ifdef __cplusplus
#define VANDREL_NS vandrel::
extern "C" {
#else
#define VANDREL_NS
#endif
VANDREL_EXPORT VANDREL_NS ResultCode VANDREL_CALL DllGetClassForm(const VANDREL_NS Guid* classId,
                                                                  uint32_t* outInstanceSize,
                                                                  VANDREL_NS InitHook* outInitHook,
                                                                  VANDREL_NS DestroyHook* outDestroyHook);
VANDREL_EXPORT VANDREL_NS ResultCode VANDREL_CALL DllGetClassInfo(VANDREL_NS ClassInfoAllocator* allocator,
                                                                  VANDREL_NS ClassInfoEntry** outEntries);
VANDREL_EXPORT VANDREL_NS ResultCode VANDREL_CALL DllGetInterface(void* ownerInstance,
                                                                  const VANDREL_NS Guid* classId,
                                                                  const VANDREL_NS Guid* interfaceId,
                                                                  void** outInterface);
VANDREL_EXPORT VANDREL_NS ResultCode VANDREL_CALL DllGetClassObject(const VANDREL_NS Guid* classId,
                                                                    const VANDREL_NS Guid* interfaceId,
                                                                    void** outObject);
VANDREL_EXPORT VANDREL_NS ResultCode VANDREL_CALL DllCanUnloadNow(void);
#ifdef __cplusplus
}
#endif
#undef VANDREL_NS
#endif

#endif /* VANDREL_MODULE_H */
