// Texts kept in host handles: the form in which text outlives a call.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// A new handle of length bytes holding text: at most length - 1 characters,
// the rest zero. A length of 0 means the whole text and its terminator.
// Null for a null text, a missing service or a failed allocation.
HostHandle textToHandle(HostHandles* handles, const char* text, uint32_t length);

// A new handle with every byte of source; null for a null source, a missing
// service or a failed allocation.
HostHandle copyHandle(HostHandles* handles, HostHandle source);

}  // namespace vandrel
