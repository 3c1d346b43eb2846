#include "frame/script_class.h"

#include "frame/interface_object.h"
#include "script/dispatch.h"

namespace vandrel {
namespace {

constexpr ScriptOps kScriptOps = {interfaceQueryInterface, interfaceAddRef, interfaceRelease, dispatchCall};

}  // namespace

ResultCode makeScriptInterface(void* owner, void** out) {
    return makeInterfaceObject(owner, &kScriptOps, out);
}

}  // namespace vandrel
