/*
 * Forwards the stream check to the installed function if there is one, else to a symbol found in
 * the running process, and keeps no looked-up address between calls.
 */
#include "platform/stream_check.h"

#include <dlfcn.h>

namespace vandrel::platform {
namespace {

HostStreamCheckFn gInstalledCheck = nullptr;

HostStreamCheckFn findCheck() {
    if (gInstalledCheck != nullptr) return gInstalledCheck;
    // RTLD_DEFAULT searches the global symbol scope, so a function in the executable is found only
    // if its dynamic symbol table lists it.
    return reinterpret_cast<HostStreamCheckFn>(dlsym(RTLD_DEFAULT, "hostStreamCheck"));
}

}  // namespace

int32_t hostStreamCheck(StreamAccess* reader, int32_t reserved1, int32_t reserved2, int32_t reserved3,
                        int32_t request, int32_t* word) {
    HostStreamCheckFn check = findCheck();
    if (check == nullptr) return 1;
    return check(reader, reserved1, reserved2, reserved3, request, word);
}

void installHostStreamCheck(HostStreamCheckFn check) { gInstalledCheck = check; }

}  // namespace vandrel::platform
