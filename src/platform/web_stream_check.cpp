#include "platform/stream_check.h"

// The web host's check, imported from the program that opens the module: a
// WebAssembly side module's imports are resolved against the main module's
// exports when it is opened, as a Windows module's import from Tamrel32.dll
// is at load. Called directly, never through a function pointer, so the
// import needs no entry in the table of the host's functions.
extern "C" int32_t VANDREL_CALL hostStreamCheck(vandrel::StreamAccess* reader, int32_t a, int32_t b,
                                                int32_t c, int32_t one, int32_t* word);

namespace vandrel::platform {
namespace {

HostStreamCheckFn gInstalledCheck = nullptr;

}  // namespace

int32_t hostStreamCheck(StreamAccess* reader, int32_t a, int32_t b, int32_t c, int32_t one, int32_t* word) {
    if (gInstalledCheck != nullptr) return gInstalledCheck(reader, a, b, c, one, word);
    return ::hostStreamCheck(reader, a, b, c, one, word);
}

void installHostStreamCheck(HostStreamCheckFn check) { gInstalledCheck = check; }

}  // namespace vandrel::platform
