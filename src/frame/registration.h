// The registration class: Register stores the message table and the
// safe-player flag in the host's registry.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

ResultCode VANDREL_CALL initRegistrationInstance(void* instance);
void VANDREL_CALL destroyRegistrationInstance(void* instance);
ResultCode makeRegistrationInterface(void* owner, void** out);

}  // namespace vandrel
