/* Every contract header, and the macros a host uses from them, with nothing
 * else: compile_modes.sh compiles this with the warnings a host's own build
 * often turns on (-Wold-style-cast, -Wconversion, -Wsign-conversion,
 * -Wshadow, -Wcast-qual), which the headers must not set off. */
#include "vandrel/vandrel.h"

#if defined(__cplusplus)
using vandrel::kOutOfMemory;
using vandrel::ResultCode;
#endif

static const uint32_t kHostWarningsVersionWord VANDREL_UNUSED = VANDREL_VERSION_WORD;
static const ResultCode kHostWarningsResult VANDREL_UNUSED = kOutOfMemory;
