// The five exports of the module linked into the test program (vandrel_module).
#pragma once

#include "vandrel/vandrel.h"
#include "vandrel_host/core/module.h"

namespace vandrel::host {

inline ModuleExports linkedModuleExports() {
    return ModuleExports{&DllGetClassForm, &DllGetClassInfo, &DllGetInterface, &DllGetClassObject,
                         &DllCanUnloadNow};
}

}  // namespace vandrel::host
