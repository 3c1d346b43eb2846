/*
 * Forwards the stream check, arguments and result unchanged, to the imported library function; the
 * import is fixed at link time, so the install hook ignores its argument.
 */
#include "platform/stream_check.h"

// Imported from Tamrel32.dll by ordinal 1333 (see tamrel32.def).
extern "C" int32_t VANDREL_CALL tamrelStreamCheck(vandrel::StreamAccess* reader, int32_t a, int32_t b,
                                                  int32_t c, int32_t one, int32_t* word);

namespace vandrel::platform {

int32_t hostStreamCheck(StreamAccess* reader, int32_t a, int32_t b, int32_t c, int32_t one, int32_t* word) {
    return tamrelStreamCheck(reader, a, b, c, one, word);
}

void installHostStreamCheck(HostStreamCheckFn) {}

}  // namespace vandrel::platform
