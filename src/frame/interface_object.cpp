#include "frame/interface_object.h"

#include "frame/class_instances.h"

namespace vandrel {
namespace {

int32_t gLiveObjectCount = 0;

InstanceHeader* ownerHeader(InterfaceObject* self) { return headerOf(self->owner); }

void addOwnerRef(InstanceHeader* owner) { owner->ops->AddRef(owner); }
void releaseOwnerRef(InstanceHeader* owner) { owner->ops->Release(owner); }

}  // namespace

int32_t liveObjectCount() { return gLiveObjectCount; }

ResultCode makeInterfaceObject(void* owner, const void* ops, void** out) {
    InstanceHeader* header = headerOf(owner);
    HostMemory* memory = header->memory;
    auto* object = static_cast<InterfaceObject*>(
        memory->ops->allocBlock(memory, static_cast<uint32_t>(sizeof(InterfaceObject))));
    if (object == nullptr) {
        *out = nullptr;
        return kOutOfMemory;
    }
    object->ops = ops;
    object->owner = owner;
    object->refCount = 1;
    // One reference for the object's existence, one for its first reference.
    addOwnerRef(header);
    addOwnerRef(header);
    ++gLiveObjectCount;
    *out = object;
    return kOk;
}

ResultCode VANDREL_CALL interfaceQueryInterface(InterfaceObject* self, const Guid* iid, void** out) {
    InstanceHeader* owner = ownerHeader(self);
    return owner->ops->QueryInterface(owner, iid, out);
}

int32_t VANDREL_CALL interfaceAddRef(InterfaceObject* self) {
    addOwnerRef(ownerHeader(self));
    return ++self->refCount;
}

int32_t VANDREL_CALL interfaceRelease(InterfaceObject* self) {
    // Read everything needed before the owner may end: releasing it can end
    // the instance, whose header holds the memory service.
    InstanceHeader* owner = ownerHeader(self);
    HostMemory* memory = owner->memory;
    const int32_t count = --self->refCount;
    if (count == 0) {
        --gLiveObjectCount;
        releaseOwnerRef(owner);
    }
    releaseOwnerRef(owner);
    // Freed last: the host may deliver a notice inside any of these calls,
    // and until the instance's teardown detaches its client, a notice
    // reaches the instance through this object.
    if (count == 0) memory->ops->freeBlock(memory, self);
    return count;
}

}  // namespace vandrel
