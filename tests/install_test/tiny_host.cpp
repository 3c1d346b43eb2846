// Loads the installed module by its path and asks it for a class it does not
// have: the answer proves the export is there and speaks the contract.
#include <dlfcn.h>

#include <cstdio>

// Made by the build (CMakeLists.txt) in its own folder: no file of the tree.
#include <installed_headers.h>
#include "vandrel/vandrel.h"

int main() {
    void* module = dlopen(TINY_HOST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "tiny_host: cannot load %s: %s\n", TINY_HOST_MODULE, dlerror());
        return 1;
    }
    auto getClassObject = reinterpret_cast<vandrel::DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        std::fprintf(stderr, "tiny_host: %s has no DllGetClassObject\n", TINY_HOST_MODULE);
        return 1;
    }
    const vandrel::Guid unknownClass{0x01234567, 0x89ab, 0xcdef, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* object = &module;
    const vandrel::ResultCode answer = getClassObject(&unknownClass, &unknownClass, &object);
    const auto bits = static_cast<unsigned>(answer);
    std::printf("tiny_host: DllGetClassObject answered 0x%08x\n", bits);
    dlclose(module);
    return bits == 0x80040005u ? 0 : 1;
}
