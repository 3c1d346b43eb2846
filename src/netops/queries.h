// The six script functions that report on transfers by netId (selectors 7
// to 12). Each answers 0; what it has to say is the script's result.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

ResultCode getLatestNetID(InterfaceObject* self, CallRecord* call);
ResultCode netError(InterfaceObject* self, CallRecord* call);
ResultCode netDone(InterfaceObject* self, CallRecord* call);
ResultCode netTextResult(InterfaceObject* self, CallRecord* call);
ResultCode netMime(InterfaceObject* self, CallRecord* call);
ResultCode netLastModDate(InterfaceObject* self, CallRecord* call);

// The common part of the last three: which is 0 for the text (which also
// makes a Done record free at the next recycling pass), 1 for the MIME type,
// 2 for the modification date, the last two captured first when still empty.
ResultCode textQuery(InterfaceObject* self, CallRecord* call, int32_t which);

}  // namespace vandrel
