// What every script function shares: how a transfer is named by its ID, how
// a transfer's error is shown to a script, and netPresent.
#pragma once

#include "instance/op_state.h"
#include "instance/script_instance.h"

namespace vandrel {

// What a handler answers when a service it needs was not given to the
// scripting object at init.
inline constexpr ResultCode kServiceMissing = kNoSuchInterface;

// The ID a query refers to: its first argument read as an integer, else the
// latest ID handed out (latestNetId). Further arguments are ignored.
int32_t netIdArgument(InterfaceObject* self, const CallRecord* call);

// Writes the script-visible form of a transfer's error into *out: "" while it
// runs without error and for "no data yet", "OK" for no error, the low word
// of a module or host code (0x8004xxxx), otherwise the code itself as a
// signed integer. Nothing is written when the scripting object has no values
// service.
void scriptErrorValue(InterfaceObject* self, OpState state, ResultCode error, ScriptValue* out);

// netPresent: the integer 1, whatever the arguments.
ResultCode netPresent(InterfaceObject* self, CallRecord* call);

}  // namespace vandrel
