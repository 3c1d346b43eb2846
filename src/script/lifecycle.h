// The scripting object's init and destroy hooks, given to the host by the
// class table.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// Acquires the general services and an empty operation table. A service the
// host does not give leaves its field null; the hook answers 0 regardless.
ResultCode VANDREL_CALL initScriptInstance(void* instance);

// Gives back everything the instance holds, in a fixed order: the lazily
// obtained objects first, then the records and their table, then the general
// services they were made with.
void VANDREL_CALL destroyScriptInstance(void* instance);

}  // namespace vandrel
