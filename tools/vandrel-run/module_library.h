// The module library as a host sees it: a file loaded by path, and the five
// exports found in it by name.
#pragma once

#include <string>

#include "vandrel_host/core/module.h"

namespace vandrel_run {

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ~ModuleLibrary();

    // Loads the library and finds every export. False with error() naming
    // the file and what is wrong with it: not loadable, or which export it lacks.
    bool load(const std::string& path);

    const vandrel::host::ModuleExports& exports() const { return exports_; }
    const std::string& error() const { return error_; }

private:
    bool findExport(const char* name, void** slot);

    void* library_ = nullptr;
    std::string path_;
    std::string error_;
    vandrel::host::ModuleExports exports_;
};

}  // namespace vandrel_run
