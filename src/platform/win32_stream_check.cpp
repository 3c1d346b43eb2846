/*
 * Passes the stream check straight to the imported function, handing over the arguments and
 * returning the answer unchanged, with no state kept between calls.
 */
#include "platform/stream_check.h"

// Imported from Tamrel32.dll by ordinal 1333 (see tamrel32.def).
extern "C" int32_t VANDREL_CALL tamrelStreamCheck(vandrel::StreamAccess* reader, int32_t reserved1,
                                                  int32_t reserved2, int32_t reserved3, int32_t request,
                                                  int32_t* word);

namespace vandrel::platform {

int32_t hostStreamCheck(StreamAccess* reader, int32_t reserved1, int32_t reserved2, int32_t reserved3,
                        int32_t request, int32_t* word) {
    return tamrelStreamCheck(reader, reserved1, reserved2, reserved3, request, word);
}

// The pointer is dropped, so hostStreamCheck behaves the same before and after this call.
void installHostStreamCheck(HostStreamCheckFn) {}

}  // namespace vandrel::platform
