// hostStreamCheck, the one function of the host's interface library: it
// asks the transfer behind a reader of this host.
#include "vandrel_host/core/host.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

// Implemented beside the readers; null for a reader of another kind.
Transfer* transferBehind(StreamAccess* reader);

}  // namespace vandrel::host

extern "C" int32_t VANDREL_CALL hostStreamCheck(vandrel::StreamAccess* reader, int32_t a, int32_t b,
                                                int32_t c, int32_t one, int32_t* word) {
    using namespace vandrel::host;
    // Called from the module: nothing may unwind out of it. A check that
    // cannot be made holds nothing back.
    try {
        vandrel::host::Transfer* transfer = transferBehind(reader);
        if (transfer == nullptr || word == nullptr) return 1;
        Gate gate(reader, "hostStreamCheck", Failable::No, [&] { return args(a, b, c, one, *word); });
        return transfer->check(word);
    } catch (...) {
        return 1;
    }
}
