// The host program's optional trace of record states, found among the
// program's own symbols rather than through any interface the host hands out.
#pragma once

#include <cstdint>

namespace vandrel::platform {

// Tells the host program's "vandrelTraceRecordState", when it has one, that a
// record of the scripting object changed from one state to another. It is
// looked up at each call, so a program that offers it sees every change and
// one that does not pays one symbol lookup per change.
void traceRecordState(const void* scriptObject, int32_t netId, int32_t kind, int32_t from, int32_t to);

}  // namespace vandrel::platform
