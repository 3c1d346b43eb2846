// Where a transfer record is in its life. The operation table keeps it; the
// result conventions read it to tell a running transfer from a finished one.
#pragma once

#include "vandrel/net_services.h"

namespace vandrel {

// The numbers are the contract's: the state trace hands them to the host.
enum class OpState : int32_t {
    InProgress = kRecordInProgress,
    Done = kRecordDone,
    Free = kRecordFree,
};

}  // namespace vandrel
