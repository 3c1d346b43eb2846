// A run of call-script lines: read, checked, then run against the module.
#pragma once

#include "options.h"

namespace vandrel_run {

// The script file, the -e lines, standard input, or the prompt, as the
// options say. 0; 1 after a message naming the place of a syntax error, an
// unknown function, a failed wait or a host that cannot be set up.
int runScript(Options options);

}  // namespace vandrel_run
