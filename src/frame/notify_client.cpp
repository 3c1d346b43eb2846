/*
 * Forwards each notification from the host to the transfer code, together with the address of the
 * instance's scriptTarget. That field starts null at init, and because its address is passed, not
 * its value, handleNotification sees what it holds at the time of the call.
 */
#include "frame/notify_client.h"

#include "frame/class_instances.h"
#include "frame/interface_object.h"
#include "netops/notifications.h"

namespace vandrel {
namespace {

// The transfer code does the work; the client only lends it its word.
ResultCode VANDREL_CALL notify(InterfaceObject* client, const Guid* notificationId, void* data,
                               void* refCon) {
    auto* instance = static_cast<NotifyClientInstance*>(client->owner);
    return handleNotification(&instance->scriptTarget, notificationId, data, refCon);
}

NotifyClientOps gNotifyClientOps;
bool gNotifyClientOpsFilled = false;

}  // namespace

ResultCode VANDREL_CALL initNotifyClientInstance(void* instance) {
    // This must run before the first notification, since notify passes the field on without
    // looking at it.
    static_cast<NotifyClientInstance*>(instance)->scriptTarget = nullptr;
    return kOk;
}

void VANDREL_CALL destroyNotifyClientInstance(void* /*instance*/) {}

ResultCode makeNotifyClientInterface(void* owner, void** out) {
    const NotifyClientOps* ops =
        filledTable(gNotifyClientOps, gNotifyClientOpsFilled, &NotifyClientOps::Notify, notify);
    return makeInterfaceObject(owner, ops, out);
}

}  // namespace vandrel
