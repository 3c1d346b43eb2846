// The layouts of the two small class instances. The host allocates each with
// the size the class table names and fills the six-word header; the class's
// own words follow it.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

struct RegistrationInstance {
    InstanceHeader header;
    void* unused;  // requested with the instance, never read
};

struct NotifyClientInstance {
    InstanceHeader header;
    // The scripting object's interface object that notifications are passed
    // to. A plain pointer: it holds no reference.
    InterfaceObject* scriptTarget;
};

inline constexpr uint32_t kRegistrationInstanceSize = sizeof(RegistrationInstance);
inline constexpr uint32_t kNotifyClientInstanceSize = sizeof(NotifyClientInstance);

#if VANDREL_LAYOUT_32
static_assert(kRegistrationInstanceSize == 28);
static_assert(kNotifyClientInstanceSize == 28);
#endif

inline InstanceHeader* headerOf(void* instance) { return static_cast<InstanceHeader*>(instance); }

}  // namespace vandrel
