#include "platform/module_handle.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vandrel {
namespace {
void* gModuleHandle = nullptr;
}  // namespace

void* moduleHandle() { return gModuleHandle; }

#if defined(_WIN32)
namespace {
void recordModuleHandle(HINSTANCE instance) { gModuleHandle = instance; }
}  // namespace
}  // namespace vandrel

// Every entry notification records the handle and succeeds; nothing is torn
// down at unload.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    vandrel::recordModuleHandle(instance);
    return TRUE;
}
#else
namespace {
// The counterpart of a Windows module's instance handle is the base address
// the library was mapped at, which is what dladdr reports for any of its own
// symbols.
__attribute__((constructor)) void recordModuleHandle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&recordModuleHandle), &info) != 0) gModuleHandle = info.dli_fbase;
}
}  // namespace
}  // namespace vandrel
#endif
