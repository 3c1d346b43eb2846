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
    // Read everything needed before the object may be freed: releasing the
    // owner can end the instance, and the object's memory is the owner's.
    InstanceHeader* owner = ownerHeader(self);
    const int32_t count = --self->refCount;
    if (count == 0) {
        owner->memory->ops->freeBlock(owner->memory, self);
        --gLiveObjectCount;
        releaseOwnerRef(owner);
    }
    releaseOwnerRef(owner);
    return count;
}

}  // namespace vandrel
