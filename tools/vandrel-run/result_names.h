// Result codes as a person reads them: the name of a code the contract
// defines, or its hexadecimal form.
#pragma once

#include <string>

#include "vandrel/base.h"

namespace vandrel_run {

// "MissingFirstArgument" for 0x800407E1, "NetHostNotFound" for a code of the
// host's network; empty for a code without a name.
std::string resultName(vandrel::ResultCode code);

// "the first argument is missing", "HTTP status 404"; "no error" for 0;
// empty for a code without a name.
std::string resultDescription(vandrel::ResultCode code);

// The code netError shows as an integer: 8596 (the low word of a code whose
// high word is 0x8004) is 0x80042254; any other integer is the code's bits.
vandrel::ResultCode codeOfNetError(int32_t shown);

// "MissingFirstArgument (0x800407E1)", or "0x80049999" for a code without a name.
std::string describeResult(vandrel::ResultCode code);

}  // namespace vandrel_run
