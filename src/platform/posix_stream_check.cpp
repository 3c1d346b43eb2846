/*
 * Puts the question of a finished transfer to the installed check if there is one, otherwise to a
 * symbol looked up afresh at each call.
 */
#include "platform/stream_check.h"

#include <dlfcn.h>

namespace vandrel::platform {
namespace {

HostStreamCheckFn gInstalledCheck = nullptr;

HostStreamCheckFn findCheck() {
    if (gInstalledCheck != nullptr) return gInstalledCheck;
    return reinterpret_cast<HostStreamCheckFn>(dlsym(RTLD_DEFAULT, "hostStreamCheck"));
}

}  // namespace

int32_t hostStreamCheck(StreamAccess* reader, int32_t a, int32_t b, int32_t c, int32_t one, int32_t* word) {
    HostStreamCheckFn check = findCheck();
    // With no check, 1 lets the transfer go on and word is untouched.
    if (check == nullptr) return 1;
    return check(reader, a, b, c, one, word);
}

void installHostStreamCheck(HostStreamCheckFn check) { gInstalledCheck = check; }

}  // namespace vandrel::platform
