/* Every contract header in one C translation unit, as a host written in C
 * includes them. The build compiles it as C99 with -pedantic, so it also
 * proves the headers are C; a check run compiles it in more modes and, for
 * Windows, with the system's COM headers before or after (the macros
 * WINDOWS_HEADERS_FIRST and WINDOWS_HEADERS_AFTER). */
#if defined(WINDOWS_HEADERS_FIRST)
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#endif

#include "vandrel/base.h"
#include "vandrel/com.h"
#include "vandrel/host_services.h"
#include "vandrel/ids.h"
#include "vandrel/module.h"
#include "vandrel/net_services.h"
#include "vandrel/vandrel.h"
#include "vandrel/version.h"

#if defined(WINDOWS_HEADERS_AFTER)
#include <ole2.h>
#include <objbase.h>
#include <windows.h>
#endif

#include "contract_c/layout_facts.h"

#ifdef __cplusplus
using namespace vandrel;
#endif

#define VANDREL_FACT(expression) {#expression, (unsigned long long)(expression)},

size_t vandrelLayoutFactsInC(VandrelLayoutFact* out, size_t capacity) {
    /* Not static: in C the contract's constants are not constant expressions. */
    const VandrelLayoutFact facts[] = {VANDREL_LAYOUT_FACTS(VANDREL_FACT)};
    const size_t count = sizeof facts / sizeof facts[0];
    size_t i;
    for (i = 0; i < count && i < capacity; ++i) out[i] = facts[i];
    return count;
}

/* A host's export lookup: the pointer types take the address a loader
 * returns without a cast of the function's own type. */
static ResultCode VANDREL_CALL unloadAnswer(void) { return kOk; }
static DllCanUnloadNowFn const kUnloadProbe VANDREL_UNUSED = unloadAnswer;
