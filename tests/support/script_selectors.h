// The 24 script functions' selectors under short names (kGetNetText), for
// tests that call them: made from the contract's one list, so they cannot
// drift from the message table the module registers.
#pragma once

#include <cstdint>

#include "vandrel/functions.h"

namespace vandrel::selectors {

#define VANDREL_TEST_SELECTOR(name, Name, line) inline constexpr uint32_t k##Name = kSelector##Name;
VANDREL_SCRIPT_FUNCTIONS(VANDREL_TEST_SELECTOR)
#undef VANDREL_TEST_SELECTOR

}  // namespace vandrel::selectors
