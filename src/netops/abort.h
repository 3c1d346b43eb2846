// netAbort (selector 5): a transfer of this scripting object stopped and its
// record given up, or the host asked to end its own transfers of a URL.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// One text argument is a URL for the host's abortUrl; the module's own
// records are not looked at. Any other call names a record by netId (the
// latest when there is none, or when the first argument is not an integer)
// and always answers 0. It never sets the result.
ResultCode netAbort(InterfaceObject* self, CallRecord* call);

// Asks the host stream of an Announced record to stop, with the handler call
// "Stop", unless the host has ended it already. The record is then Done with
// error -1 and no longer names the stream, which stays the host's.
void stopAnnounced(InterfaceObject* self, int32_t index);

}  // namespace vandrel
