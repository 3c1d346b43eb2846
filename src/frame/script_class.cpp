/*
 * Puts dispatchCall into the operation table shared by the class's interface objects, and makes
 * such an object for a given owner.
 */
#include "frame/script_class.h"

#include "frame/interface_object.h"
#include "script/dispatch.h"

namespace vandrel {
namespace {

ScriptOps gScriptOps;
bool gScriptOpsFilled = false;

}  // namespace

ResultCode makeScriptInterface(void* owner, void** out) {
    const ScriptOps* ops = filledTable(gScriptOps, gScriptOpsFilled, &ScriptOps::Call, dispatchCall);
    return makeInterfaceObject(owner, ops, out);
}

}  // namespace vandrel
