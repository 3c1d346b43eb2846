// Values written in the call-script syntax, so that what print shows of a
// list or property list can be pasted back into a script. The spelling is
// the reference host's literal(), the one the guide writes.
#pragma once

#include <string>

#include "vandrel_host/core/datum.h"

namespace vandrel_run {

// 12, "a\r\n", #name, [1, "a"], [#name: 1, "b": 2], [:], VOID.
std::string literalOf(const vandrel::host::Datum& value);

// What print writes: a text's bytes as they are, anything else as a literal.
std::string printedForm(const vandrel::host::Datum& value);

}  // namespace vandrel_run
