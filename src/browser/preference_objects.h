// The host objects behind the browser functions, fetched per use into guards.
#pragma once

#include "hostcalls/guards.h"
#include "instance/script_instance.h"

namespace vandrel {

// The host's NetPreferences; the lookup's code on failure, the guard empty.
ResultCode fetchNetPreferences(ScriptInstance* instance, Ref<NetPreferences>& preferences);

// The cache the preferences hand out; the preferences are given back at once.
// The code of whichever step failed, the guard empty.
ResultCode fetchCacheOf(NetPreferences* preferences, Ref<NetCache>& cache);

// The argument at index as a symbol; false when it is missing or not a symbol.
bool symbolArgument(HostValues* values, const CallRecord* call, int32_t index, Symbol* out);

}  // namespace vandrel
