#include "frame/script_class.h"

#include "frame/interface_object.h"
#include "script/dispatch.h"

namespace vandrel {
namespace {

ScriptOps gScriptOps;
bool gScriptOpsFilled = false;

const ScriptOps* scriptOps() {
    if (!gScriptOpsFilled) {
        fillBaseSlots(gScriptOps);
        gScriptOps.Call = dispatchCall;
        gScriptOpsFilled = true;
    }
    return &gScriptOps;
}

}  // namespace

ResultCode makeScriptInterface(void* owner, void** out) {
    return makeInterfaceObject(owner, scriptOps(), out);
}

}  // namespace vandrel
