// The status of one transfer as a script sees it (getStreamStatus, selector
// 22), and the host's stream-status reporting setting (tellStreamStatus,
// selector 21).
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// The property list [#URL, #state, #bytesSoFar, #bytesTotal, #error] of the
// transfer named by the argument: a netId of this scripting object's table
// (the latest when there is no argument), or a URL that the host's
// NetPreferences answers for its own streams.
ResultCode getStreamStatus(InterfaceObject* self, CallRecord* call);

// Passes the argument (2 when there is none) to the host's setStatusReporting
// and answers the integer the host left in it.
ResultCode tellStreamStatus(InterfaceObject* self, CallRecord* call);

// Fills status from the record carrying netId; a netId of no record leaves
// it untouched. The url handle and the error value it puts there are the
// caller's to give back.
void statusFromRecord(InterfaceObject* self, int32_t netId, StreamStatus* status);

// Builds the five-property list of status into *out. Every property is
// attempted; the code is that of the first that could not be added, or 0.
// status keeps its own url handle and error value.
ResultCode statusToPropertyList(InterfaceObject* self, const StreamStatus* status, ScriptValue* out);

}  // namespace vandrel
