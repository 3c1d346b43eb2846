// The notification client class: the object the scripting object registers
// with the host's notifications service.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

ResultCode VANDREL_CALL initNotifyClientInstance(void* instance);
void VANDREL_CALL destroyNotifyClientInstance(void* instance);
ResultCode makeNotifyClientInterface(void* owner, void** out);

}  // namespace vandrel
