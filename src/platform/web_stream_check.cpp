#include "platform/stream_check.h"

// The web host's check, imported from the program that opens the module: a
// WebAssembly side module's imports are resolved against the main module's
// exports when it is opened, as a Windows module's import from Tamrel32.dll
// is at load. Called directly, never through a function pointer, so the
// import needs no entry in the table of the host's functions.
extern "C" int32_t VANDREL_CALL hostStreamCheck(vandrel::StreamAccess* reader, int32_t reserved1,
                                                int32_t reserved2, int32_t reserved3, int32_t request,
                                                int32_t* word);

namespace vandrel::platform {
namespace {

HostStreamCheckFn gInstalledCheck = nullptr;

}  // namespace

int32_t hostStreamCheck(StreamAccess* reader, int32_t reserved1, int32_t reserved2, int32_t reserved3,
                        int32_t request, int32_t* word) {
    if (gInstalledCheck != nullptr)
        return gInstalledCheck(reader, reserved1, reserved2, reserved3, request, word);
    return ::hostStreamCheck(reader, reserved1, reserved2, reserved3, request, word);
}

void installHostStreamCheck(HostStreamCheckFn check) { gInstalledCheck = check; }

}  // namespace vandrel::platform
