// Blocks (HostMemory, HostHeap) and relocatable handles (HostHandles).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vandrel_host/core/host.h"
#include "vandrel_host/core/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANDREL_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANDREL_HOST_ASAN 1
#endif
#endif
#ifdef VANDREL_HOST_ASAN
#include <sanitizer/asan_interface.h>
#define VANDREL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VANDREL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VANDREL_POISON(address, size) ((void)(address), (void)(size))
#define VANDREL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace vandrel::host {
namespace {

constexpr uint8_t kFreshByte = 0xCD;  // contents a caller must not rely on
constexpr uint8_t kFreedByte = 0xDD;  // a freed block
constexpr uint8_t kMovedByte = 0xDB;  // the old block of a moved handle
constexpr size_t kGraveyardSize = 256;

std::string bytesText(uint32_t size) { return std::to_string(size) + " byte" + (size == 1 ? "" : "s"); }

}  // namespace

// ---- BlockRegistry ----

// A freed block keeps its place in the registry, marked freed: malloc hands
// the same addresses out again and again, so a block made and freed per
// call costs no node of the registry's own.
void* BlockRegistry::allocate(const char* service, uint32_t size, bool poisonFill) {
    void* block = std::malloc(std::max<uint32_t>(size, 1));
    if (block == nullptr) return nullptr;
    if (poisonFill) std::memset(block, kFreshByte, size);
    try {
        blocks_[block] = {service, size, true};
    } catch (...) {
        std::free(block);  // not yet anyone's: an untracked block would leak
        throw;
    }
    return block;
}

void BlockRegistry::free(Probe& probe, const char* service, void* block, const char* operation) {
    if (block == nullptr) return;
    auto found = blocks_.find(block);
    if (found == blocks_.end() || !found->second.live) {
        if (found != blocks_.end())
            probe.violation(std::string(operation) + ": block " + argText(block) + " freed twice");
        else
            probe.violation(std::string(operation) + ": " + argText(block) + " is not a block of " + service);
        return;
    }
    Block& entry = found->second;
    if (std::strcmp(entry.service, service) != 0)
        probe.violation(std::string(operation) + ": block " + argText(block) + " of " +
                        bytesText(entry.size) + " from " + entry.service + " freed through " + service);
    std::memset(block, kFreedByte, entry.size);
    // Noted before the free: the address is not to be used once the block is gone.
    entry.live = false;
    std::free(block);
}

const BlockRegistry::Block* BlockRegistry::find(const void* block) const {
    auto found = blocks_.find(block);
    return found == blocks_.end() || !found->second.live ? nullptr : &found->second;
}

size_t BlockRegistry::liveBlocks(const char* service) const {
    size_t count = 0;
    for (const auto& [address, block] : blocks_)
        if (block.live && std::strcmp(block.service, service) == 0) ++count;
    return count;
}

void BlockRegistry::auditInto(std::vector<std::string>& leaks) const {
    for (const auto& [address, block] : blocks_)
        if (block.live)
            leaks.push_back(std::string(block.service) + ": block " + argText(address) + " of " +
                            bytesText(block.size) + " not freed");
}

BlockRegistry::~BlockRegistry() {
    for (const auto& [address, block] : blocks_)
        if (block.live) std::free(const_cast<void*>(address));
}

// ---- MemoryService: HostMemory and HostHeap ----

struct MemoryOps {
    static MemoryService& service(HostMemory* self) { return *stateOf<MemoryService>(self); }

    static void* VANDREL_CALL allocBlock(HostMemory* self, uint32_t size) {
        Gate gate(self, "allocBlock", Failable::Yes, [&] { return args(size); });
        if (gate.fails()) return nullptr;
        return service(self).allocate(size);
    }

    static void VANDREL_CALL freeBlock(HostMemory* self, void* block) {
        Gate gate(self, "freeBlock", Failable::No, [&] { return args(block); });
        MemoryService& memory = service(self);
        memory.host_.blocks().free(memory.host_.probe(), memory.name_, block, "freeBlock");
    }
};

static const HostMemoryOps kHostMemoryOps = {
    VANDREL_HOST_BASE_SLOTS(HostMemory),
    VANDREL_GUARDED(MemoryOps::allocBlock),
    VANDREL_GUARDED(MemoryOps::freeBlock),
};

MemoryService::MemoryService(Host& host, const char* name, const Guid* iid) : host_(host), name_(name) {
    object_ = host.createObject({name, iid, &kHostMemoryOps, this});
}

size_t MemoryService::liveBlocks() const { return host_.blocks().liveBlocks(name_); }

void* MemoryService::allocate(uint32_t size) {
    return host_.blocks().allocate(name_, size, host_.probe().enabled());
}

void MemoryService::free(void* block) { host_.blocks().free(host_.probe(), name_, block, name_); }

// ---- HandleTable ----

HostHandle HandleTable::handleOf(uint32_t id) {
    return reinterpret_cast<HostHandle>(kHandleNumberBase + (static_cast<uintptr_t>(id) << 4));
}

HostHandle HandleTable::add(uint32_t size, bool cleared) {
    const size_t bytes = std::max<uint32_t>(size, 1);
    Block block{static_cast<uint8_t*>(std::malloc(bytes)), bytes};
    if (block.bytes == nullptr) return nullptr;
    std::memset(block.bytes, cleared || !moving_ ? 0 : kFreshByte, bytes);
    // A freed number is given out again once kFreedHandlesKept others were
    // freed after it; until then a use of it is recognised as a stale one.
    if (freedIds_.size() > kFreedHandlesKept) {
        const uint32_t id = freedIds_.front();
        freedIds_.pop_front();
        entries_[id] = Entry{block, size};
        ++liveCount_;
        return handleOf(id);
    }
    const auto id = static_cast<uint32_t>(entries_.size());
    try {
        entries_.push_back(Entry{block, size});
    } catch (...) {
        std::free(block.bytes);  // not in the table: nobody else would free it
        throw;
    }
    ++liveCount_;
    return handleOf(id);
}

void HandleTable::retire(Block block) {
    std::memset(block.bytes, kMovedByte, block.size);
    VANDREL_POISON(block.bytes, block.size);
    try {
        graveyard_.push_back(block);
    } catch (...) {
        // No room to keep it poisoned for a while: it goes at once.
        VANDREL_UNPOISON(block.bytes, block.size);
        std::free(block.bytes);
        return;
    }
    if (graveyard_.size() > kGraveyardSize) {
        const Block oldest = graveyard_.front();
        VANDREL_UNPOISON(oldest.bytes, oldest.size);
        std::free(oldest.bytes);
        graveyard_.erase(graveyard_.begin());
    }
}

// The block a handle that grows past its block gets. A text that arrives
// piece by piece grows its handle at every turn: a large block grows by
// half again at least, so that it is moved (when realloc cannot extend it
// where it lies) only a few times, not at every turn.
size_t HandleTable::grownRoom(size_t current, size_t wanted) {
    constexpr size_t kGrowsAhead = 256 * 1024;
    if (wanted <= current || wanted < kGrowsAhead) return wanted;
    return std::max(wanted, current + current / 2);
}

bool HandleTable::resize(Entry& entry, uint32_t newSize) {
    uint32_t keep = std::min(entry.size, newSize);
    size_t bytes = std::max<uint32_t>(newSize, 1);
    if (moving_) {
        Block moved{static_cast<uint8_t*>(std::malloc(bytes)), bytes};
        if (moved.bytes == nullptr) return false;
        std::memset(moved.bytes, kFreshByte, bytes);
        std::memcpy(moved.bytes, entry.data(), keep);
        retire(entry.block);
        entry.block = moved;
    } else if (bytes > entry.block.size || bytes < entry.block.size / 2) {
        // The bytes past the old size are left as they come: what a caller
        // may read there is its own fault, which the moving mode shows.
        const size_t room = grownRoom(entry.block.size, bytes);
        auto* grown = static_cast<uint8_t*>(std::realloc(entry.data(), room));
        if (grown == nullptr) return false;
        entry.block = Block{grown, room};
    }
    entry.size = newSize;
    return true;
}

std::vector<std::string> HandleTable::staleWrites() const {
    std::vector<std::string> found;
    for (const Block& block : graveyard_) {
        VANDREL_UNPOISON(block.bytes, block.size);
        bool intact =
            std::all_of(block.bytes, block.bytes + block.size, [](uint8_t b) { return b == kMovedByte; });
        VANDREL_POISON(block.bytes, block.size);
        if (!intact)
            found.push_back("HostHandles: a write through a stale address into the old block " +
                            argText(static_cast<const void*>(block.bytes)) + " of a moved handle");
    }
    return found;
}

HostHandle HandleTable::create(std::string_view bytes) {
    HostHandle handle = add(static_cast<uint32_t>(bytes.size()), true);
    if (handle != nullptr) std::memcpy(find(handle)->data(), bytes.data(), bytes.size());
    return handle;
}

std::string HandleTable::bytes(HostHandle handle) const {
    const Entry* entry = find(handle);
    if (entry == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(entry->data()), entry->size);
}

std::string HandleTable::text(HostHandle handle) const {
    std::string all = bytes(handle);
    return all.substr(0, all.find('\0'));
}

uint32_t HandleTable::size(HostHandle handle) const {
    const Entry* entry = find(handle);
    return entry ? entry->size : 0;
}

bool HandleTable::isLive(HostHandle handle) const { return find(handle) != nullptr; }

int32_t HandleTable::lockCount(HostHandle handle) const {
    const Entry* entry = find(handle);
    return entry ? entry->locks : 0;
}

void HandleTable::free(HostHandle handle) {
    Entry* entry = find(handle);
    if (entry == nullptr) return;
    std::free(entry->data());
    *entry = Entry{};
    --liveCount_;
    try {
        freedIds_.push_back(idOf(handle));
    } catch (...) {
        // Without room to note it the number is simply never given out again.
    }
}

void HandleTable::auditInto(std::vector<std::string>& leaks) const {
    for (uint32_t id = 1; id < entries_.size(); ++id) {
        const Entry& entry = entries_[id];
        if (entry.data() == nullptr) continue;
        std::string name = "HostHandles: handle " + argText(handleOf(id));
        leaks.push_back(name + " of " + bytesText(entry.size) + " not freed");
        if (entry.locks > 0)
            leaks.push_back(name + " locked " + std::to_string(entry.locks) +
                            " time(s) without unlockHandle");
    }
}

HandleTable::~HandleTable() {
    for (Entry& entry : entries_) std::free(entry.data());
    for (const Block& block : graveyard_) {
        VANDREL_UNPOISON(block.bytes, block.size);
        std::free(block.bytes);
    }
}

struct HandleOps {
    static HandleTable& table(HostHandles* self) { return *stateOf<HandleTable>(self); }

    // The entry of a handle passed to an operation; an unknown one is reported.
    static HandleTable::Entry* checked(HostHandles* self, HostHandle handle, const char* operation) {
        HandleTable& handles = table(self);
        HandleTable::Entry* entry = handles.find(handle);
        if (entry == nullptr) reportUnknown(handles, handle, operation);
        return entry;
    }
    static void reportUnknown(HandleTable& handles, HostHandle handle, const char* operation) {
        uint32_t id = HandleTable::idOf(handle);
        if (handles.wasFreed(id))
            handles.host_.probe().violation(std::string(operation) + ": handle " + argText(handle) +
                                            " was already freed");
        else
            handles.host_.probe().violation(std::string(operation) + ": " +
                                            argText(static_cast<void*>(handle)) + " is not a handle");
    }

    static HostHandle VANDREL_CALL newHandle(HostHandles* self, uint32_t size) {
        Gate gate(self, "newHandle", Failable::Yes, [&] { return args(size); });
        if (gate.fails()) return nullptr;
        return table(self).add(size, false);
    }

    static HostHandle VANDREL_CALL newClearedHandle(HostHandles* self, uint32_t size) {
        Gate gate(self, "newClearedHandle", Failable::Yes, [&] { return args(size); });
        if (gate.fails()) return nullptr;
        return table(self).add(size, true);
    }

    static void VANDREL_CALL freeHandle(HostHandles* self, HostHandle handle) {
        Gate gate(self, "freeHandle", Failable::No, [&] { return args(handle); });
        if (handle == nullptr) return;
        HandleTable& handles = table(self);
        uint32_t id = HandleTable::idOf(handle);
        if (handles.wasFreed(id)) {
            handles.host_.probe().violation("freeHandle: handle " + argText(handle) + " freed twice");
            return;
        }
        HandleTable::Entry* entry = checked(self, handle, "freeHandle");
        if (entry == nullptr) return;
        if (entry->locks > 0)
            handles.host_.probe().violation("freeHandle: handle " + argText(handle) + " freed while locked");
        handles.free(handle);
    }

    static uint32_t VANDREL_CALL handleSize(HostHandles* self, HostHandle handle) {
        // A handle whose size the host cannot tell answers 0.
        Gate gate(self, "handleSize", Failable::AsLock, [&] { return args(handle); });
        if (gate.fails()) return 0;
        HandleTable::Entry* entry = checked(self, handle, "handleSize");
        return entry ? entry->size : 0;
    }

    static int32_t VANDREL_CALL resizeHandle(HostHandles* self, HostHandle handle, uint32_t newSize) {
        Gate gate(self, "resizeHandle", Failable::Yes, [&] { return args(handle, newSize); });
        if (gate.fails()) return 0;
        HandleTable::Entry* entry = checked(self, handle, "resizeHandle");
        if (entry == nullptr) return 0;
        if (entry->locks > 0)
            table(self).host_.probe().violation("resizeHandle: handle " + argText(handle) +
                                                " resized while locked");
        return table(self).resize(*entry, newSize) ? 1 : 0;
    }

    static void* VANDREL_CALL lockHandle(HostHandles* self, HostHandle handle) {
        // The contract lets a lock give no address. The lock is taken all
        // the same, as a lock of a handle whose contents are gone is: every
        // lockHandle is ended by one unlockHandle, whatever it answered.
        Gate gate(self, "lockHandle", Failable::AsLock, [&] { return args(handle); });
        HandleTable::Entry* entry = checked(self, handle, "lockHandle");
        if (entry == nullptr) return nullptr;
        ++entry->locks;
        return gate.fails() ? nullptr : entry->data();
    }

    static void VANDREL_CALL unlockHandle(HostHandles* self, HostHandle handle) {
        Gate gate(self, "unlockHandle", Failable::No, [&] { return args(handle); });
        HandleTable::Entry* entry = checked(self, handle, "unlockHandle");
        if (entry == nullptr) return;
        if (entry->locks == 0) {
            table(self).host_.probe().violation("unlockHandle: handle " + argText(handle) +
                                                " was not locked");
            return;
        }
        --entry->locks;
    }
};

static const HostHandlesOps kHostHandlesOps = {
    VANDREL_HOST_BASE_SLOTS(HostHandles),         VANDREL_GUARDED(HandleOps::newHandle),
    VANDREL_GUARDED(HandleOps::newClearedHandle), VANDREL_GUARDED(HandleOps::freeHandle),
    VANDREL_GUARDED_ZERO(HandleOps::handleSize),  VANDREL_GUARDED_ZERO(HandleOps::resizeHandle),
    VANDREL_GUARDED(HandleOps::lockHandle),       VANDREL_GUARDED(HandleOps::unlockHandle),
};

HandleTable::HandleTable(Host& host) : host_(host) {
    object_ = host.createObject({"HostHandles", &kHostHandlesId, &kHostHandlesOps, this});
}

}  // namespace vandrel::host
