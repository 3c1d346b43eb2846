// What the value store shares with the HostValues and HostLists services
// over it: their tables, which the store's objects answer with.
#pragma once

#include "vandrel_host/core/host.h"
#include "vandrel_host/core/values.h"

namespace vandrel::host {

inline bool isVoid(const ScriptValue& value) { return value.word[0] == 0 && value.word[1] == 0; }

inline ValueStore& storeOf(HostObject* object) { return *static_cast<ValueStore*>(object->state); }

extern const HostValuesOps kHostValuesOps;
extern const HostListsOps kHostListsOps;

}  // namespace vandrel::host
