// Where vandrel-run finds the module when no path is given.
#pragma once

#include <string>

namespace vandrel_run {

// The module built or installed beside this program: ../lib/libvandrel.so
// from the folder of the running executable, or the install's library
// folder, made absolute where it exists.
std::string defaultModulePath();

}  // namespace vandrel_run
