/*
 * Opens a shared library by path and looks up the exports a host calls, keeping them in one table.
 * The handle is closed with the object, so the pointers in the table must not be used after it is
 * gone.
 */
#include "module_library.h"

#include <dlfcn.h>

namespace vandrel_run {

ModuleLibrary::~ModuleLibrary() {
    if (library_ != nullptr) dlclose(library_);
}

bool ModuleLibrary::findExport(const char* name, void** slot) {
    *slot = dlsym(library_, name);
    if (*slot != nullptr) return true;
    error_ = path_ + " is not a vandrel module: it does not export " + name;
    return false;
}

bool ModuleLibrary::load(const std::string& path) {
    path_ = path;
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* reason = dlerror();
        error_ = std::string("cannot load the module library: ") + (reason ? reason : path.c_str());
        return false;
    }
    // The && chain stops at the first export that is missing, so error_ names that one.
    return findExport("DllGetClassForm", reinterpret_cast<void**>(&exports_.getClassForm)) &&
           findExport("DllGetClassInfo", reinterpret_cast<void**>(&exports_.getClassInfo)) &&
           findExport("DllGetInterface", reinterpret_cast<void**>(&exports_.getInterface)) &&
           findExport("DllGetClassObject", reinterpret_cast<void**>(&exports_.getClassObject)) &&
           findExport("DllCanUnloadNow", reinterpret_cast<void**>(&exports_.canUnloadNow));
}

}  // namespace vandrel_run
