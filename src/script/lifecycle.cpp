/*
 * Fills a script instance with host services and starting values, and later gives back what it
 * came to hold. Init fetches the services first, because the operation table is allocated through
 * one of them. Destroy works towards the services: the notification client, the prefix block and
 * the records go while the interfaces that free them are still held. Service fields are null when
 * not obtained or already released, and the steps that need one test for that.
 */
#include "script/lifecycle.h"

#include "hostcalls/guards.h"
#include "netops/notifications.h"
#include "netops/operation_table.h"
#include "instance/script_instance.h"

namespace vandrel {
namespace {

template <class T>
void acquireService(HostCallback* callback, const Guid& iid, T*& field) {
    void* service = nullptr;
    // The pointer is used only when the query answers kOk, so whatever a failed query left in
    // service never reaches the field.
    const bool obtained = callback != nullptr && getInterface(callback, iid, &service) == kOk;
    field = obtained ? static_cast<T*>(service) : nullptr;
}

template <class T>
void releaseField(T*& field) {
    releaseRef(field);
    field = nullptr;
}

void acquireGeneralServices(ScriptInstance* instance) {
    HostCallback* callback = instance->header.callback;
    acquireService(callback, kHostHandlesId, instance->handles);
    acquireService(callback, kHostHeapId, instance->heap);
    acquireService(callback, kHostAppInfoId, instance->appInfo);
    acquireService(callback, kHostValuesId, instance->values);
    acquireService(callback, kHostListsId, instance->lists);
    acquireService(callback, kHostScriptCallsId, instance->scriptCalls);
    acquireService(callback, kAuxServiceId, instance->auxService);
}

void unregisterNotifications(ScriptInstance* instance) {
    Ref<HostNotifications> notifications;
    // When the host does not give this service, nothing is unregistered, and releaseNotifyClient
    // still goes on to drop its reference.
    if (acquire(instance->header.callback, kHostNotificationsId, notifications) != kOk) return;
    InterfaceObject* client = instance->notifyClient;
    notifications->ops->unregisterClient(notifications.get(), client, &kIdleNotificationId,
                                         &instance->idleNotifyParam);
    notifications->ops->unregisterClient(notifications.get(), client, &kMovieLoadedNotificationId, nullptr);
    notifications->ops->unregisterClient(notifications.get(), client, &kStreamNotificationId, nullptr);
}

// The client is one of the module's own interface objects, released through
// its table like any other COM-layout object.
void releaseNotifyClient(ScriptInstance* instance) {
    if (instance->notifyClient == nullptr) return;
    // Detaching and unregistering both use the client pointer, so the reference is dropped only
    // after them.
    detachNotifyClient(instance->notifyClient);
    unregisterNotifications(instance);
    releaseRef(reinterpret_cast<ComObject*>(instance->notifyClient));
    instance->notifyClient = nullptr;
}

void freeClickThroughPrefix(ScriptInstance* instance) {
    if (instance->clickThroughPrefix == nullptr || instance->heap == nullptr) return;
    instance->heap->ops->freeBlock(instance->heap, instance->clickThroughPrefix);
    instance->clickThroughPrefix = nullptr;
}

// Every record is released, whatever its state, before the table goes.
void freeOperationTable(ScriptInstance* instance) {
    if (instance->opTable != nullptr && instance->handles != nullptr) {
        for (int32_t index = 0; index < instance->opCount; ++index) releaseRecord(instance, index);
        instance->handles->ops->freeHandle(instance->handles, instance->opTable);
    }
    // Reset even when nothing was freed: no table, 0 records and a free head of -1 describe an
    // empty table, as in init.
    instance->opTable = nullptr;
    instance->opCount = 0;
    instance->freeHead = -1;
}

void releaseGeneralServices(ScriptInstance* instance) {
    releaseField(instance->handles);
    releaseField(instance->heap);
    releaseField(instance->appInfo);
    releaseField(instance->values);
    releaseField(instance->lists);
    releaseField(instance->scriptCalls);
    releaseField(instance->auxService);
}

}  // namespace

ResultCode VANDREL_CALL initScriptInstance(void* raw) {
    auto* instance = static_cast<ScriptInstance*>(raw);
    instance->tableLocks = 0;
    acquireGeneralServices(instance);

    instance->opTable = nullptr;
    // Without the handle service opTable stays null, which freeOperationTable takes as nothing to
    // free.
    if (instance->handles != nullptr)
        instance->opTable = instance->handles->ops->newHandle(instance->handles, 0);

    instance->freeHead = -1;
    instance->nextNetId = 1;
    instance->opCount = 0;
    instance->idleNotifyParam = 60;
    // Destroy visits these fields even if nothing ever filled them; null makes releaseNotifyClient
    // and freeClickThroughPrefix return at once.
    instance->notifyClient = nullptr;
    instance->browserHost = nullptr;
    instance->movieNavigator = nullptr;
    instance->clickThroughPrefix = nullptr;
    return kOk;
}

void VANDREL_CALL destroyScriptInstance(void* raw) {
    auto* instance = static_cast<ScriptInstance*>(raw);
    releaseField(instance->browserHost);
    releaseNotifyClient(instance);
    forgetStreamNaming(instance);
    releaseField(instance->movieNavigator);
    freeClickThroughPrefix(instance);
    // This must precede releaseGeneralServices: once handles is null, the loop over the records
    // and the freeing of the table would both be skipped.
    freeOperationTable(instance);
    releaseGeneralServices(instance);
}

}  // namespace vandrel
