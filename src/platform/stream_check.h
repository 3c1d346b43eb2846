// The host's check of a finished transfer, a function of its interface
// library rather than of any interface the host hands out.
#pragma once

#include "vandrel/net_services.h"

namespace vandrel::platform {

// Asks the host whether the reader's transfer may be handed over: called with
// (reader, 0, 0, 0, 1, word). Zero holds the transfer back; nonzero lets it
// go on, and a word cleared to zero marks it failed. On Windows this is the
// function Tamrel32.dll exports as ordinal 1333; on WebAssembly the function
// "hostStreamCheck" the web host exports, imported when the module is opened.
// Elsewhere there is no such library: the host's C symbol "hostStreamCheck"
// is looked up in the running process at each call, or the function installed
// below is used. A host with neither has no check, which answers as a check
// that lets every transfer go on and leaves the word alone.
int32_t hostStreamCheck(StreamAccess* reader, int32_t reserved1, int32_t reserved2, int32_t reserved3,
                        int32_t request, int32_t* word);

// Lets a host or a test put its check in place of the lookup; null goes back
// to the lookup (or the import). Has no effect on Windows, where the import
// is fixed.
void installHostStreamCheck(HostStreamCheckFn check);

}  // namespace vandrel::platform
