// The scripting class's interface: Call on the dispatcher.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

ResultCode makeScriptInterface(void* owner, void** out);

}  // namespace vandrel
