// A module library that says it still has live objects after every release:
// the module built beside it does the work, and DllCanUnloadNow always
// answers kObjectsStillLive, as a module that leaked an interface would.
// The export that VANDREL_HELD_FAILS names (DllGetClassInfo or
// DllGetClassForm) fails as well, as a module short of memory would.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "vandrel/vandrel.h"

namespace {

void* builtModule() {
    static void* library = dlopen(VANDREL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <class Function>
Function exported(const char* name) {
    void* library = builtModule();
    return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

bool failing(const char* name) {
    const char* chosen = std::getenv("VANDREL_HELD_FAILS");
    return chosen != nullptr && std::strcmp(chosen, name) == 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) vandrel::ResultCode DllGetClassForm(
    const vandrel::Guid* classId, uint32_t* outInstanceSize, vandrel::InitHook* outInitHook,
    vandrel::DestroyHook* outDestroyHook) {
    if (failing("DllGetClassForm")) return vandrel::kOutOfMemory;
    auto forward = exported<vandrel::DllGetClassFormFn>("DllGetClassForm");
    return forward != nullptr ? forward(classId, outInstanceSize, outInitHook, outDestroyHook)
                              : vandrel::kNoSuchClass;
}

__attribute__((visibility("default"))) vandrel::ResultCode DllGetClassInfo(
    vandrel::ClassInfoAllocator* allocator, vandrel::ClassInfoEntry** outEntries) {
    if (failing("DllGetClassInfo")) {
        *outEntries = nullptr;
        return vandrel::kOutOfMemory;
    }
    auto forward = exported<vandrel::DllGetClassInfoFn>("DllGetClassInfo");
    return forward != nullptr ? forward(allocator, outEntries) : vandrel::kOutOfMemory;
}

__attribute__((visibility("default"))) vandrel::ResultCode DllGetInterface(void* ownerInstance,
                                                                           const vandrel::Guid* classId,
                                                                           const vandrel::Guid* interfaceId,
                                                                           void** outInterface) {
    auto forward = exported<vandrel::DllGetInterfaceFn>("DllGetInterface");
    return forward != nullptr ? forward(ownerInstance, classId, interfaceId, outInterface)
                              : vandrel::kNoSuchInterface;
}

__attribute__((visibility("default"))) vandrel::ResultCode DllGetClassObject(const vandrel::Guid*,
                                                                             const vandrel::Guid*, void**) {
    return vandrel::kNoSuchClass;
}

__attribute__((visibility("default"))) vandrel::ResultCode DllCanUnloadNow() {
    return vandrel::kObjectsStillLive;
}
}
