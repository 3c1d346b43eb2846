// The module's interface objects: one per DllGetInterface call, each holding
// references on the class instance that owns it.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// Interface objects made and not yet finally released. DllCanUnloadNow
// answers from it.
int32_t liveObjectCount();

// Makes an interface object with the given operation table for owner: the
// object starts with one reference and takes two on the owner. 0, or
// 0x80040002 with *out null when the owner's HostMemory has no block.
ResultCode makeInterfaceObject(void* owner, const void* ops, void** out);

// Slots 0 to 2, shared by the operation tables of all three classes. Each
// table is constant data in slot order, complete before any host call can
// reach it.
ResultCode VANDREL_CALL interfaceQueryInterface(InterfaceObject* self, const Guid* iid, void** out);
int32_t VANDREL_CALL interfaceAddRef(InterfaceObject* self);
int32_t VANDREL_CALL interfaceRelease(InterfaceObject* self);

}  // namespace vandrel
