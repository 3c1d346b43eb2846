// The module's own instance handle, recorded when the library is loaded. It
// names the module to the host where the host opens the module's resources.
#pragma once

namespace vandrel {

void* moduleHandle();

}  // namespace vandrel
