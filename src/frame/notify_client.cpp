#include "frame/notify_client.h"

#include "frame/class_instances.h"
#include "frame/interface_object.h"

namespace vandrel {
namespace {

// Notifications are handed to the transfer code once it exists; until then
// the client takes every notification and does nothing with it.
ResultCode VANDREL_CALL notify(InterfaceObject* /*client*/, const Guid* /*notificationId*/,
                               void* /*data*/, void* /*refCon*/) {
    return kOk;
}

NotifyClientOps gNotifyClientOps;
bool gNotifyClientOpsFilled = false;

const NotifyClientOps* notifyClientOps() {
    if (!gNotifyClientOpsFilled) {
        fillBaseSlots(gNotifyClientOps);
        gNotifyClientOps.Notify = notify;
        gNotifyClientOpsFilled = true;
    }
    return &gNotifyClientOps;
}

}  // namespace

ResultCode VANDREL_CALL initNotifyClientInstance(void* instance) {
    static_cast<NotifyClientInstance*>(instance)->scriptTarget = nullptr;
    return kOk;
}

void VANDREL_CALL destroyNotifyClientInstance(void* /*instance*/) {}

ResultCode makeNotifyClientInterface(void* owner, void** out) {
    return makeInterfaceObject(owner, notifyClientOps(), out);
}

}  // namespace vandrel
