// The five exports the host finds by name.
#include <cstring>

#include "frame/class_table.h"
#include "frame/interface_object.h"
#include "vandrel/vandrel.h"

using namespace vandrel;

namespace {

// A step's way of ending the walk once it found what it was looking for.
constexpr ResultCode kWalkStop = 1;

// Carries DllGetClassForm's three out pointers through the walk's untyped context.
struct ClassForm {
    uint32_t* instanceSize;
    InitHook* init;
    DestroyHook* destroy;
};

// Fills the caller's three outputs from the first class visited, then stops the walk; the stop
// code is how DllGetClassForm learns that a class matched.
ResultCode writeClassForm(const Guid*, uint32_t, uint32_t instanceSize, InitHook init, DestroyHook destroy,
                          void* context) {
    auto* form = static_cast<ClassForm*>(context);
    *form->instanceSize = instanceSize;
    *form->init = init;
    *form->destroy = destroy;
    return kWalkStop;
}

// Must add one for each entry writeClassEntry writes, as countInterface must for
// writeInterfaceEntry; the buffer is sized from this count.
ResultCode countClass(const Guid*, uint32_t, uint32_t, InitHook, DestroyHook, void* context) {
    ++*static_cast<uint32_t*>(context);
    return kOk;
}

ResultCode countInterface(const Guid*, uint32_t, const Guid*, uint32_t, InterfaceFactory, void* context) {
    ++*static_cast<uint32_t*>(context);
    return kOk;
}

ResultCode writeClassEntry(const Guid* classId, uint32_t version, uint32_t, InitHook, DestroyHook,
                           void* context) {
    // context is the address of the caller's cursor, and next is a reference to it. Advancing it
    // here moves the position that the following step and finally writeTerminator use.
    ClassInfoEntry*& next = *static_cast<ClassInfoEntry**>(context);
    next->classId = *classId;
    next->classVersion = version;
    next->interfaceId = kClassFactoryInterfaceId;
    next->interfaceTag = 1;
    ++next;
    return kOk;
}

ResultCode writeInterfaceEntry(const Guid* classId, uint32_t version, const Guid* interfaceId,
                               uint32_t interfaceTag, InterfaceFactory, void* context) {
    ClassInfoEntry*& next = *static_cast<ClassInfoEntry**>(context);
    next->classId = *classId;
    next->classVersion = version;
    next->interfaceId = *interfaceId;
    next->interfaceTag = interfaceTag;
    ++next;
    return kOk;
}

// Only the IDs of the terminator are written; its other words stay as the
// host's allocator left them.
void writeTerminator(ClassInfoEntry* entry) {
    std::memset(&entry->classId, 0, sizeof entry->classId);
    std::memset(&entry->interfaceId, 0, sizeof entry->interfaceId);
}

struct InterfaceSearch {
    const Guid* interfaceId;
    InterfaceFactory factory;
};

// A different interface returns kOk so that the walk goes on; a match stores the factory and stops
// it. The factory is not called here, only after the walk has ended.
ResultCode findInterface(const Guid*, uint32_t, const Guid* interfaceId, uint32_t, InterfaceFactory factory,
                         void* context) {
    auto* search = static_cast<InterfaceSearch*>(context);
    if (!sameGuid(interfaceId, search->interfaceId)) return kOk;
    search->factory = factory;
    return kWalkStop;
}

}  // namespace

// When no class matches, the three outputs are left unwritten and kNoSuchClass is returned.
extern "C" VANDREL_EXPORT ResultCode VANDREL_CALL DllGetClassForm(const Guid* classId,
                                                                  uint32_t* outInstanceSize,
                                                                  InitHook* outInitHook,
                                                                  DestroyHook* outDestroyHook) {
    ClassForm form{outInstanceSize, outInitHook, outDestroyHook};
    return walkClassTable(classId, writeClassForm, nullptr, &form) == kWalkStop ? kOk : kNoSuchClass;
}

// Walks the table twice, first to count and then to write. Three classes with a class entry and an
// interface entry each give 6, and the terminator makes 7 entries to allocate. The entries
// alternate: a class's factory entry, then its interface entry.
extern "C" VANDREL_EXPORT ResultCode VANDREL_CALL DllGetClassInfo(ClassInfoAllocator* allocator,
                                                                  ClassInfoEntry** outEntries) {
    uint32_t count = 0;
    walkClassTable(nullptr, countClass, countInterface, &count);

    const uint32_t size = (count + 1) * static_cast<uint32_t>(sizeof(ClassInfoEntry));
    auto* entries = static_cast<ClassInfoEntry*>(allocator->ops->allocate(allocator, size));
    *outEntries = entries;
    // *outEntries is already set at this point, so the host sees null when the allocation fails.
    if (entries == nullptr) return kOutOfMemory;

    ClassInfoEntry* next = entries;
    walkClassTable(nullptr, writeClassEntry, writeInterfaceEntry, &next);
    writeTerminator(next);
    return kOk;
}

extern "C" VANDREL_EXPORT ResultCode VANDREL_CALL DllGetInterface(void* ownerInstance, const Guid* classId,
                                                                  const Guid* interfaceId,
                                                                  void** outInterface) {
    InterfaceSearch search{interfaceId, nullptr};
    // Only a stopped walk has filled in search.factory; after any other result it is still null
    // and must not be called.
    if (walkClassTable(classId, nullptr, findInterface, &search) != kWalkStop) return kNoSuchInterface;
    return search.factory(ownerInstance, outInterface);
}

// Refuses every request and leaves the out pointer unwritten; class data is given through
// DllGetClassForm and interfaces through DllGetInterface.
extern "C" VANDREL_EXPORT ResultCode VANDREL_CALL DllGetClassObject(const Guid*, const Guid*, void**) {
    return kNoSuchClass;
}

// The count goes up in makeInterfaceObject and down when interfaceRelease drops the last
// reference, so one interface object still held is enough to keep the module loaded.
extern "C" VANDREL_EXPORT ResultCode VANDREL_CALL DllCanUnloadNow() {
    return liveObjectCount() == 0 ? kOk : kObjectsStillLive;
}
