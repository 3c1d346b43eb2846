// A run of call-script lines: read, checked, then run against the module.
#pragma once

#include "options.h"

namespace vandrel_run {

// The script file, the -e lines, standard input, or the prompt, as the
// options say. 0; 1 after a message naming the place of a syntax error, an
// unknown function, a failed wait or a host that cannot be set up.
int runScript(Options options);

// Asks the run to stop as an interrupt does: its transfers are aborted and
// the host torn down (the playground's Stop, which has no signals).
void interruptRun();

}  // namespace vandrel_run
