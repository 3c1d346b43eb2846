// The dispatcher: one Call per script function, routed by its selector, the
// function's position in the message table.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// A script function. It reaches its ScriptInstance as self's owner, reads
// its arguments from the call and writes call->result through HostValues.
using ScriptHandler = ResultCode (*)(InterfaceObject* self, CallRecord* call);

inline constexpr uint32_t kSelectorCount = kScriptFunctionCount;

// Slot 3 of the scripting interface. A selector beyond the table answers 0
// and leaves the result as the host passed it; so does a function that has
// no handler.
ResultCode VANDREL_CALL dispatchCall(InterfaceObject* self, CallRecord* call);

}  // namespace vandrel
