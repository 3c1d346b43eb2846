// The fixed table of the module's three classes and the walk over it that
// every class export is built on.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// Makes the class's interface object for an instance the host allocated.
using InterfaceFactory = ResultCode (*)(void* owner, void** out);

// Steps of a walk. A nonzero result ends the walk and becomes its result.
using ClassStep = ResultCode (*)(const Guid* classId, uint32_t version, uint32_t instanceSize, InitHook init,
                                 DestroyHook destroy, void* context);
using InterfaceStep = ResultCode (*)(const Guid* classId, uint32_t version, const Guid* interfaceId,
                                     uint32_t interfaceTag, InterfaceFactory factory, void* context);

// Visits every class whose ID equals classFilter (null: every class) in table
// order: first its class step, then its interface step, either of which may
// be null. 0 when the walk ran to the end. Allocates nothing.
ResultCode walkClassTable(const Guid* classFilter, ClassStep classStep, InterfaceStep interfaceStep,
                          void* context);

}  // namespace vandrel
