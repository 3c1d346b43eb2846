// The scenarios the fault sweep plays, each a script of calls on a World.
#pragma once

#include <span>

#include "fault_sweep/stage.h"

namespace vandrel::sweep {

struct Scenario {
    const char* name;
    void (*play)(Play& play);
};

std::span<const Scenario> scenarios();

}  // namespace vandrel::sweep
