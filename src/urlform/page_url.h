// Page URLs: the click-through prefix of the embedding page, and the URL a
// browser is given for the first argument of a page-opening call.
#pragma once

#include "instance/script_instance.h"
#include "vandrel/vandrel.h"

namespace vandrel {

// The value of the external parameter "qvclickthroughurl" (name in any case;
// the first match wins) in a new HostHeap block; "" when there is none or the
// host cannot tell; null only when the block cannot be had.
char* readClickThroughPrefix(ScriptInstance* instance);

// The arguments a browser's DDE open-URL request takes after the URL.
inline constexpr char kDdeOpenUrlSuffix[] = ",,0xFFFFFFFF,0x1,,,";

// The URL of argument first (1-based), with the click-through prefix in
// front, resolved by the host against the movie when it has no known scheme,
// a local path becoming an escaped "file:///" URL; with ddeSuffix the DDE
// arguments follow. The HostHandles handle is handed out in *out and freed
// by the caller. kMissingFirstArgument without that argument, kNotText when
// it has no text, kOutOfMemory when a block cannot be had, kUrlHandleFailed
// when the handle cannot be made.
ResultCode resolvePageUrl(ScriptInstance* instance, const CallRecord* call, int32_t first, bool ddeSuffix,
                          HostHandle* out);

}  // namespace vandrel
