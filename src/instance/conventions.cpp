/*
 * Shared helpers for script functions: one picks the transfer ID a query means, one turns a
 * transfer's state and error into a script value, and one answers a constant. All go through the
 * instance's values service and cope with its absence.
 */
#include "instance/conventions.h"

#include "hostcalls/guards.h"

namespace vandrel {
namespace {

constexpr uint32_t kModuleCodeHighWord = 0x8004u;

// The cast to unsigned keeps the shift from extending the sign, so 0x80040005 gives 0x8004.
bool isModuleCode(ResultCode error) { return (static_cast<uint32_t>(error) >> 16) == kModuleCodeHighWord; }

int32_t lowWord(ResultCode error) { return static_cast<int32_t>(static_cast<uint32_t>(error) & 0xFFFFu); }

}  // namespace

int32_t netIdArgument(InterfaceObject* self, const CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    // With nextNetId at 8 and no usable argument the result is 7.
    int32_t netId = latestNetId(instance);
    ScriptValue argument;
    if (instance->values != nullptr && copyArgument(call, 0, &argument)) {
        // A first argument that is not an integer leaves the latest ID: the
        // host leaves the output untouched then, so its code is not needed.
        instance->values->ops->integerFromValue(instance->values, &argument, &netId);
    }
    return netId;
}

void scriptErrorValue(InterfaceObject* self, OpState state, ResultCode error, ScriptValue* out) {
    HostValues* values = instanceOf(self)->values;
    if (values == nullptr) return;
    // A running transfer that already has another error falls through and shows that error. For
    // example, 0x80040005 becomes 5.
    if ((state == OpState::InProgress && error == kOk) || error == kNoDataYet) {
        values->ops->valueFromText(values, "", out);
    } else if (error == kOk) {
        values->ops->valueFromText(values, "OK", out);
    } else if (isModuleCode(error)) {
        values->ops->valueFromInteger(values, lowWord(error), out);
    } else {
        values->ops->valueFromInteger(values, error, out);
    }
}

ResultCode netPresent(InterfaceObject* self, CallRecord* call) {
    HostValues* values = instanceOf(self)->values;
    if (values == nullptr) return kServiceMissing;
    values->ops->valueFromInteger(values, 1, &call->result);
    return kOk;
}

}  // namespace vandrel
