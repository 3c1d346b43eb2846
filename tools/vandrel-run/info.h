// --info: what a host learns about the module, printed step by step.
#pragma once

#include <cstdio>
#include <string>

namespace vandrel_run {

// Loads the module at path, lists its classes, registers it, prints the
// stored message table and flag, makes and destroys a scripting object and
// asks DllCanUnloadNow. 0, or 1 after a message on errors naming the step
// that failed.
int runInfo(const std::string& modulePath, std::FILE* out, std::FILE* errors);

}  // namespace vandrel_run
