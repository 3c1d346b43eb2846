// Where Windows is absent, the launch and the wait of launch.h can be taken
// over by a test: the launch to watch what would start without starting it,
// the wait to run the browser's start-up time instantly on a clock of its own.
#pragma once

#include "platform/launch.h"

#if !defined(_WIN32)

namespace vandrel::platform {

struct LaunchStandIn {
    void* context;
    // Null: programs are really started.
    uint32_t (*launch)(void* context, const char* commandLine, uint32_t showCommand, const char* program,
                       const char* url);
    // Null: the wait really waits.
    void (*sleep)(void* context, uint32_t milliseconds);
};

// Installs the stand-in (kept by address until replaced); null restores the real calls.
void installLaunchStandIn(const LaunchStandIn* standIn);

}  // namespace vandrel::platform

#endif
