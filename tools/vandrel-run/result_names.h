// Result codes as a person reads them: the name of a code the contract
// defines, or its hexadecimal form.
#pragma once

#include <string>

#include "vandrel/base.h"

namespace vandrel_run {

// "MissingFirstArgument" for 0x800407E1, "NetHostNotFound" for a code of the
// host's network; empty for a code without a name.
std::string resultName(vandrel::ResultCode code);

// "MissingFirstArgument (0x800407E1)", or "0x80049999" for a code without a name.
std::string describeResult(vandrel::ResultCode code);

}  // namespace vandrel_run
