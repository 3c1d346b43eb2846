// The general host services the module calls. The host implements every
// table below and the module calls its slots, always with VANDREL_CALL
// (__stdcall on 32-bit Windows), on the host's thread, whenever a scripting
// object or the registration needs the service. Every operation passes the
// interface itself first. A ResultCode of 0 means success unless a slot says
// otherwise. Every reference obtained from getInterface, createInstance or
// getPlayer is given back with Release by whoever obtained it.
//
// "Notices may arrive" on a slot: the host may deliver its notifications
// before the slot returns (see com.h). Every slot of these tables is a host
// call and carries the mark; the three base slots may deliver too.
#ifndef VANDREL_HOST_SERVICES_H
#define VANDREL_HOST_SERVICES_H

#include "vandrel/base.h"
#include "vandrel/com.h"
#include "vandrel/ids.h"

VANDREL_BEGIN_DECLS

typedef struct HostPlayer HostPlayer;
typedef struct RegistryKey RegistryKey;

// Header word 2 of every class instance: the door to every other service.
typedef struct HostCallback HostCallback;
typedef struct HostCallbackOps {
    // Slot 0 doubles as getInterface: 0 and a new reference in *out, or a code
    // (the module then treats the service as absent or returns the code).
    // Notices may arrive.
    VANDREL_COM_BASE(HostCallback);
    // 3: a new instance of a host class, or of the module's NotifyClientClass
    //    (built through the module's exports), given as interface iid; the
    //    caller releases it. Notices may arrive.
    ResultCode(VANDREL_CALL* createInstance)(HostCallback* self, const Guid* classId, const Guid* interfaceId,
                                             void** out);
    ReservedSlot reserved4;
    // 5/6: bracket work that uses the module's own resources (the browser
    //    launch). The module passes its moduleHandle; results are not looked at.
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* enterResourceScope)(HostCallback* self, void* moduleHandle, uintptr_t* outToken);
    ResultCode(VANDREL_CALL* leaveResourceScope)(HostCallback* self, void* moduleHandle, uintptr_t token);
} HostCallbackOps;
struct HostCallback {
    const HostCallbackOps* ops;
};

// Plain memory blocks: header word 3 (HostMemory) and the HostHeap service.
// A block is freed through the service that allocated it.
typedef struct HostMemory HostMemory;
typedef struct HostMemoryOps {
    VANDREL_COM_BASE(HostMemory);
    // 3: a block of size bytes, or null on failure. Owned by the caller until
    //    freeBlock. Notices may arrive.
    void*(VANDREL_CALL* allocBlock)(HostMemory* self, uint32_t size);
    // 4: gives a block back; null is ignored. Notices may arrive.
    void(VANDREL_CALL* freeBlock)(HostMemory* self, void* block);
} HostMemoryOps;
struct HostMemory {
    const HostMemoryOps* ops;
};
// HostHeap has the same two operations; it is a distinct service.
typedef HostMemory HostHeap;

// Relocatable handles: the operation table and every text that outlives a call.
typedef struct HostHandles HostHandles;
typedef struct HostHandlesOps {
    VANDREL_COM_BASE(HostHandles);
    // 3: a handle of size bytes (0 allowed), contents undefined; null on
    //    failure. Owned by the caller until freeHandle. Notices may arrive.
    HostHandle(VANDREL_CALL* newHandle)(HostHandles* self, uint32_t size);
    // 4: a handle of size zero bytes; null on failure. Notices may arrive.
    HostHandle(VANDREL_CALL* newClearedHandle)(HostHandles* self, uint32_t size);
    // 5: gives the handle back; null is ignored. Notices may arrive.
    void(VANDREL_CALL* freeHandle)(HostHandles* self, HostHandle handle);
    // 6: the handle's size in bytes. Notices may arrive.
    uint32_t(VANDREL_CALL* handleSize)(HostHandles* self, HostHandle handle);
    // 7: nonzero on success, 0 on failure; contents up to the smaller size
    //    survive. The block may move: no address into it survives the call.
    //    Notices may arrive.
    int32_t(VANDREL_CALL* resizeHandle)(HostHandles* self, HostHandle handle, uint32_t newSize);
    // 8: the address of the contents, valid until unlockHandle (may be null;
    //    the lock still counts). Notices may arrive.
    void*(VANDREL_CALL* lockHandle)(HostHandles* self, HostHandle handle);
    // 9: ends one lockHandle. Notices may arrive.
    void(VANDREL_CALL* unlockHandle)(HostHandles* self, HostHandle handle);
} HostHandlesOps;
struct HostHandles {
    const HostHandlesOps* ops;
};

// Value type codes answered by valueType.
VANDREL_CONSTANT(int32_t, kValueTypeInteger, 1);
VANDREL_CONSTANT(int32_t, kValueTypeSymbol, 2);
VANDREL_CONSTANT(int32_t, kValueTypeText, 3);
VANDREL_CONSTANT(int32_t, kValueTypeList, 7);
VANDREL_CONSTANT(int32_t, kValueTypePropertyList, 10);

// Script values. Values travel as addresses of 8-byte ScriptValues.
typedef struct HostValues HostValues;
typedef struct HostValuesOps {
    VANDREL_COM_BASE(HostValues);
    // 3: appends the text to the host's message window; result not looked at.
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* printToMessageWindow)(HostValues* self, const char* text);
    ReservedSlot reserved4, reserved5, reserved6, reserved7;
    // 8: the symbol of that name. Notices may arrive.
    ResultCode(VANDREL_CALL* symbolFromText)(HostValues* self, const char* name, Symbol* out);
    ReservedSlot reserved9;
    // 10: the value's type code (kValueTypeText, kValueTypeList, ...).
    //     Notices may arrive.
    ResultCode(VANDREL_CALL* valueType)(HostValues* self, const ScriptValue* value, int32_t* outType);
    // 11: adds a reference, so a copied value can be released separately.
    //     Notices may arrive.
    ResultCode(VANDREL_CALL* retainValue)(HostValues* self, ScriptValue* value);
    // 12: gives back a value the caller made or received. Notices may arrive.
    ResultCode(VANDREL_CALL* releaseValue)(HostValues* self, ScriptValue* value);
    // 13: nonzero when the value is not an integer; *out is then untouched.
    //     Notices may arrive.
    ResultCode(VANDREL_CALL* integerFromValue)(HostValues* self, const ScriptValue* value, int32_t* out);
    // 14: nonzero when the value is not a symbol; *out is then untouched.
    //     Notices may arrive.
    ResultCode(VANDREL_CALL* symbolFromValue)(HostValues* self, const ScriptValue* value, Symbol* out);
    ReservedSlot reserved15, reserved16;
    // 17: a NUL-terminated copy of the text that fits size bytes, into the
    //     caller's buffer. Notices may arrive.
    ResultCode(VANDREL_CALL* copyTextFromValue)(HostValues* self, const ScriptValue* value, char* buffer,
                                                uint32_t size);
    // 18: NUL-terminated text, the value's, valid until unlockValueText;
    //     kNotText when the value is not text (*out then untouched).
    //     Notices may arrive.
    ResultCode(VANDREL_CALL* lockValueText)(HostValues* self, const ScriptValue* value, const char** outText);
    // 19: ends one lockValueText. Notices may arrive.
    ResultCode(VANDREL_CALL* unlockValueText)(HostValues* self, const ScriptValue* value);
    ReservedSlot reserved20, reserved21;
    // 22: writes an integer value into *out (usually the call's result, which
    //     the host then owns). Notices may arrive.
    ResultCode(VANDREL_CALL* valueFromInteger)(HostValues* self, int32_t integer, ScriptValue* out);
    // 23: writes a symbol value, as valueFromInteger. Notices may arrive.
    ResultCode(VANDREL_CALL* valueFromSymbol)(HostValues* self, Symbol symbol, ScriptValue* out);
    ReservedSlot reserved24;
    // 25: writes a text value holding a copy of the text, as valueFromInteger.
    //     Notices may arrive.
    ResultCode(VANDREL_CALL* valueFromText)(HostValues* self, const char* text, ScriptValue* out);
} HostValuesOps;
struct HostValues {
    const HostValuesOps* ops;
};

// Lists and property lists. Positions count from 1.
typedef struct HostLists HostLists;
typedef struct HostListsOps {
    VANDREL_COM_BASE(HostLists);
    ReservedSlot reserved3, reserved4;
    // 5: the number of entries itself, not a code. Notices may arrive.
    int32_t(VANDREL_CALL* listCount)(HostLists* self, const ScriptValue* list);
    // 6: a new reference to the value at that position, in *out, released by
    //    the caller. Notices may arrive.
    ResultCode(VANDREL_CALL* listValueAt)(HostLists* self, const ScriptValue* list, int32_t position,
                                          ScriptValue* out);
    ReservedSlot reserved7;
    // 8: an empty property list in *out, owned by the caller. Notices may arrive.
    ResultCode(VANDREL_CALL* newPropertyList)(HostLists* self, ScriptValue* out);
    // 9: appends the pair; the list takes its own references. Notices may arrive.
    ResultCode(VANDREL_CALL* addProperty)(HostLists* self, ScriptValue* propertyList,
                                          const ScriptValue* property, const ScriptValue* value);
    ReservedSlot reserved10, reserved11;
    // 12: a new reference to the property (name) at that position, in *out,
    //     released by the caller. Notices may arrive.
    ResultCode(VANDREL_CALL* listPropertyAt)(HostLists* self, const ScriptValue* list, int32_t position,
                                             ScriptValue* out);
} HostListsOps;
struct HostLists {
    const HostListsOps* ops;
};

// Script handlers, the player and URL resolution. A stream the host announces
// answers callHandler through this same table.
typedef struct HostScriptCalls HostScriptCalls;
typedef struct HostScriptCallsOps {
    VANDREL_COM_BASE(HostScriptCalls);
    ReservedSlot reserved3, reserved4;
    // 5: runs the global handler of that name with argCount arguments (args
    //    null when none); its return value goes to *out, owned by the caller.
    //    The handler runs script: notices may arrive.
    ResultCode(VANDREL_CALL* callHandler)(HostScriptCalls* self, Symbol handler, int32_t argCount,
                                          const ScriptValue* args, ScriptValue* out);
    // 6: the host's player object, released by the caller. Notices may arrive.
    ResultCode(VANDREL_CALL* getPlayer)(HostScriptCalls* self, HostPlayer** out);
    ReservedSlot reserved7, reserved8;
    // 9: 0 when buffer holds the URL resolved to a complete URL or local path,
    //    NUL-terminated within size. Notices may arrive.
    ResultCode(VANDREL_CALL* resolveUrlInScript)(HostScriptCalls* self, const char* url, char* buffer,
                                                 uint32_t size);
} HostScriptCallsOps;
struct HostScriptCalls {
    const HostScriptCallsOps* ops;
};

// The symbol number of the player property that holds the NetPreferences
// reference as an integer.
VANDREL_CONSTANT(Symbol, kNetPreferencesProperty, 838);

typedef struct HostPlayerOps {
    VANDREL_COM_BASE(HostPlayer);
    // 3: the player's property value in *out, owned by the caller. Notices may
    //    arrive.
    ResultCode(VANDREL_CALL* getPlayerProperty)(HostPlayer* self, Symbol property, ScriptValue* out);
} HostPlayerOps;
struct HostPlayer {
    const HostPlayerOps* ops;
};

// Application information items.
VANDREL_CONSTANT(int32_t, kAppInfoRunMode, 1);  // "Author" in the authoring environment
VANDREL_CONSTANT(int32_t, kAppInfoFolder, 4);   // a folder path for relative downloads
VANDREL_CONSTANT(int32_t, kAppInfoProductName, 5);
VANDREL_CONSTANT(int32_t, kAppInfoProductVersion, 6);

typedef struct HostAppInfo HostAppInfo;
typedef struct HostAppInfoOps {
    VANDREL_COM_BASE(HostAppInfo);
    // 3: the item as NUL-terminated text within size bytes, into the
    //    caller's buffer. Notices may arrive.
    ResultCode(VANDREL_CALL* getAppInfo)(HostAppInfo* self, int32_t item, char* buffer, uint32_t size);
} HostAppInfoOps;
struct HostAppInfo {
    const HostAppInfoOps* ops;
};

// Registry value type codes.
VANDREL_CONSTANT(int32_t, kRegistryTypeFlag, 6);  // one byte
VANDREL_CONSTANT(int32_t, kRegistryTypeText, 9);  // NUL-terminated text, size 0

// Passed by the host as the first argument of Register.
typedef struct HostRegistry HostRegistry;
typedef struct HostRegistryOps {
    VANDREL_COM_BASE(HostRegistry);
    ReservedSlot reserved3, reserved4, reserved5, reserved6;
    // 7: called inside Register: 0 and the key of that class and interface
    //    in *outKey. The key stays the registry's: the caller does not
    //    release it. Notices may arrive.
    ResultCode(VANDREL_CALL* openKey)(HostRegistry* self, void* registrationContext, const Guid* classId,
                                      const Guid* interfaceId, RegistryKey** outKey);
} HostRegistryOps;
struct HostRegistry {
    const HostRegistryOps* ops;
};

typedef struct RegistryKeyOps {
    VANDREL_COM_BASE(RegistryKey);
    ReservedSlot reserved3, reserved4, reserved5;
    // 6: called inside Register: stores a copy of the value under name; size
    //    0 for NUL-terminated text. 0 on success. Notices may arrive.
    ResultCode(VANDREL_CALL* setValue)(RegistryKey* self, int32_t typeCode, const void* data, uint32_t size,
                                       const char* name);
} RegistryKeyOps;
struct RegistryKey {
    const RegistryKeyOps* ops;
};

// Resolves a URL the way the host's movie sees it; obtained per use.
typedef struct UrlResolver UrlResolver;
typedef struct UrlResolverOps {
    VANDREL_COM_BASE(UrlResolver);
    ReservedSlot reserved3, reserved4, reserved5, reserved6, reserved7;
    // 8: mode 1; 0 when buffer holds the complete URL or local path,
    //    NUL-terminated within size (4096). Notices may arrive.
    ResultCode(VANDREL_CALL* resolveUrl)(UrlResolver* self, int32_t mode, const char* url, char* buffer,
                                         uint32_t size);
} UrlResolverOps;
struct UrlResolver {
    const UrlResolverOps* ops;
};

// Slot positions, checked so that a reserved entry is never lost.
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostCallbackOps, createInstance) == 3);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostCallbackOps, leaveResourceScope) == 6);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostHandlesOps, unlockHandle) == 9);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostValuesOps, symbolFromText) == 8);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostValuesOps, valueType) == 10);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostValuesOps, copyTextFromValue) == 17);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostValuesOps, unlockValueText) == 19);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostValuesOps, valueFromInteger) == 22);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostValuesOps, valueFromText) == 25);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostListsOps, listCount) == 5);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostListsOps, newPropertyList) == 8);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostListsOps, listPropertyAt) == 12);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostScriptCallsOps, callHandler) == 5);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostScriptCallsOps, resolveUrlInScript) == 9);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostRegistryOps, openKey) == 7);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(RegistryKeyOps, setValue) == 6);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(UrlResolverOps, resolveUrl) == 8);

VANDREL_END_DECLS

#ifdef __cplusplus
namespace vandrel {

// getInterface is slot 0 of HostCallback.
inline ResultCode getInterface(HostCallback* callback, const Guid& iid, void** out) {
    return callback->ops->QueryInterface(callback, &iid, out);
}

}  // namespace vandrel
#endif

#endif /* VANDREL_HOST_SERVICES_H */
