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

// --version --module PATH: the contract this program was built with and the
// version the module at path reports (or why it cannot be loaded).
void printModuleVersion(const std::string& modulePath, std::FILE* out);

}  // namespace vandrel_run
