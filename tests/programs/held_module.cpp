// A module library that says it still has live objects after every release:
// the module built beside it does the work, and DllCanUnloadNow always
// answers kObjectsStillLive, as a module that leaked an interface would.
#include <dlfcn.h>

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

}  // namespace

extern "C" {

__attribute__((visibility("default"))) vandrel::ResultCode DllGetClassForm(
    const vandrel::Guid* classId, uint32_t* outInstanceSize, vandrel::InitHook* outInitHook,
    vandrel::DestroyHook* outDestroyHook) {
    auto forward = exported<vandrel::DllGetClassFormFn>("DllGetClassForm");
    return forward != nullptr ? forward(classId, outInstanceSize, outInitHook, outDestroyHook)
                              : vandrel::kNoSuchClass;
}

__attribute__((visibility("default"))) vandrel::ResultCode DllGetClassInfo(
    vandrel::ClassInfoAllocator* allocator, vandrel::ClassInfoEntry** outEntries) {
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
