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
// kOutOfMemory with *out null when the owner's HostMemory has no block.
ResultCode makeInterfaceObject(void* owner, const void* ops, void** out);

// Slots 0 to 2, shared by the operation tables of all three classes.
ResultCode VANDREL_CALL interfaceQueryInterface(InterfaceObject* self, const Guid* iid, void** out);
int32_t VANDREL_CALL interfaceAddRef(InterfaceObject* self);
int32_t VANDREL_CALL interfaceRelease(InterfaceObject* self);

// A class's operation table: filled on first use, under the flag of its own,
// with slots 0 to 2 and the class's operation in slot 3, then shared by every
// interface object of the class.
template <class Ops, class Operation>
const Ops* filledTable(Ops& table, bool& filled, Operation Ops::*slot, Operation operation) {
    if (!filled) {
        table.QueryInterface = interfaceQueryInterface;
        table.AddRef = interfaceAddRef;
        table.Release = interfaceRelease;
        table.*slot = operation;
        filled = true;
    }
    return &table;
}

}  // namespace vandrel
