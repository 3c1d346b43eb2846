// The lean set leaves out the COM headers, whose DllGetClassObject and
// DllCanUnloadNow have other types than the module's exports of those names.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/state_trace.h"
#include "vandrel/vandrel.h"

namespace vandrel::platform {

// The program's own exports: GetModuleHandle(nullptr) is the .exe.
void traceRecordState(const void* scriptObject, int32_t netId, int32_t kind, int32_t from, int32_t to) {
    auto trace = reinterpret_cast<RecordStateTraceFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "vandrelTraceRecordState")));
    if (trace != nullptr) trace(scriptObject, netId, kind, from, to);
}

}  // namespace vandrel::platform
