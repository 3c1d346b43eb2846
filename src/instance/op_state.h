// Where a transfer record is in its life. The operation table keeps it; the
// result conventions read it to tell a running transfer from a finished one.
#pragma once

#include <cstdint>

namespace vandrel {

enum class OpState : int32_t {
    InProgress = 1,
    Done = 2,
    Free = 3,
};

}  // namespace vandrel
