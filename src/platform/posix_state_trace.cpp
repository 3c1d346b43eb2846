/*
 * Passes a state change to the host program's trace function, looked up by name among the
 * process's global symbols; without one, nothing happens.
 */
#include <dlfcn.h>

#include "platform/state_trace.h"
#include "vandrel/vandrel.h"

namespace vandrel::platform {

void traceRecordState(const void* scriptObject, int32_t netId, int32_t kind, int32_t from, int32_t to) {
    auto trace = reinterpret_cast<RecordStateTraceFn>(dlsym(RTLD_DEFAULT, "vandrelTraceRecordState"));
    if (trace != nullptr) trace(scriptObject, netId, kind, from, to);
}

}  // namespace vandrel::platform
