#include "platform/state_trace.h"
#include "vandrel/vandrel.h"

// A weak import: resolved against the program when the module is opened as a
// side module, null in a program that has no such function (and in one the
// module is linked into without dynamic linking, where dlsym cannot run).
extern "C" void VANDREL_CALL vandrelTraceRecordState(const void* scriptObject, int32_t netId, int32_t kind,
                                                     int32_t from, int32_t to) __attribute__((weak));

namespace vandrel::platform {

void traceRecordState(const void* scriptObject, int32_t netId, int32_t kind, int32_t from, int32_t to) {
    if (&vandrelTraceRecordState != nullptr) vandrelTraceRecordState(scriptObject, netId, kind, from, to);
}

}  // namespace vandrel::platform
