// Plain blocks (HostMemory, HostHeap, the class-information allocator) and
// relocatable handles (HostHandles). Every block and handle is tracked, so the
// audit finds what was not given back and a block freed twice or through
// another service is reported at once.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"
#include "vandrel_host/core/probe.h"

namespace vandrel::host {

class Host;

// Every block of every block service, so that a block freed through the
// wrong service is recognised.
class BlockRegistry {
public:
    struct Block {
        const char* service;
        uint32_t size;
        bool live;  // false once freed: a second free of the address is recognised
    };
    void* allocate(const char* service, uint32_t size, bool poisonFill);
    // Frees the block; reports a free of an unknown block, a second free and a
    // free through another service (the block is then freed all the same).
    void free(Probe& probe, const char* service, void* block, const char* operation);
    const Block* find(const void* block) const;
    size_t liveBlocks(const char* service) const;
    void auditInto(std::vector<std::string>& leaks) const;
    ~BlockRegistry();

private:
    // Every address handed out, live or freed since.
    std::map<const void*, Block> blocks_;
};

// One block service: the HostMemory of class instances, or HostHeap.
class MemoryService {
public:
    MemoryService(Host& host, const char* name, const Guid* iid);
    MemoryService(const MemoryService&) = delete;
    MemoryService& operator=(const MemoryService&) = delete;

    HostMemory* service() { return interfaceOf<HostMemory>(object_); }
    const char* name() const { return name_; }
    size_t liveBlocks() const;
    // Host-side allocation and release through this service.
    void* allocate(uint32_t size);
    void free(void* block);

private:
    friend struct MemoryOps;
    Host& host_;
    const char* name_;
    HostObject* object_;
};

// Relocatable handles. A HostHandle is a number, never an address, so a
// freed handle is recognised. In moving mode every resizeHandle moves the
// contents and poisons the old block (0xDB, and under AddressSanitizer the
// old block is marked unaddressable), so a stale address is caught.
class HandleTable {
public:
    explicit HandleTable(Host& host);
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;
    ~HandleTable();

    HostHandles* service() { return interfaceOf<HostHandles>(object_); }
    void setMoving(bool on) { moving_ = on; }
    bool moving() const { return moving_; }

    // Host-side: a handle holding these bytes (as a host gives the module one
    // to free, e.g. a status URL), its contents, its release.
    HostHandle create(std::string_view bytes);
    std::string bytes(HostHandle handle) const;  // "" for an unknown handle
    std::string text(HostHandle handle) const;   // the bytes up to the first NUL
    uint32_t size(HostHandle handle) const;
    bool isLive(HostHandle handle) const;
    int32_t lockCount(HostHandle handle) const;
    size_t liveCount() const { return liveCount_; }
    // The numbers handed out so far, live or freed (for memory checks).
    size_t numbersInUse() const { return entries_.size() - 1; }
    void free(HostHandle handle);
    // Moved-from blocks whose poison was overwritten: a write through a stale address.
    std::vector<std::string> staleWrites() const;

    void auditInto(std::vector<std::string>& leaks) const;

private:
    // A handle's bytes live in a block of malloc's, so that a handle that
    // grows is extended where it lies when it can be (realloc), not copied.
    struct Block {
        uint8_t* bytes = nullptr;  // owned; at least one byte
        size_t size = 0;           // the block's bytes, at least the handle's size
    };
    struct Entry {
        Block block;  // bytes null once freed
        uint32_t size = 0;
        int32_t locks = 0;
        uint8_t* data() const { return block.bytes; }
    };
    friend struct HandleOps;
    // Inline: every handle operation begins with this lookup.
    static uint32_t idOf(HostHandle handle) {
        const uintptr_t bits = reinterpret_cast<uintptr_t>(handle);
        if (bits < kHandleNumberBase || (bits & 0xF) != 0) return 0;
        return static_cast<uint32_t>((bits - kHandleNumberBase) >> 4);
    }
    static HostHandle handleOf(uint32_t id);
    Entry* find(HostHandle handle) {
        const uint32_t id = idOf(handle);
        if (id == 0 || id >= entries_.size() || entries_[id].data() == nullptr) return nullptr;
        return &entries_[id];
    }
    const Entry* find(HostHandle handle) const { return const_cast<HandleTable*>(this)->find(handle); }
    bool wasFreed(uint32_t id) const {
        return id != 0 && id < entries_.size() && entries_[id].data() == nullptr;
    }
    HostHandle add(uint32_t size, bool cleared);
    bool resize(Entry& entry, uint32_t newSize);
    static size_t grownRoom(size_t current, size_t wanted);
    void retire(Block block);

    Host& host_;
    HostObject* object_;
    bool moving_ = false;
    // By number, from 1: a freed handle keeps its entry (without a block)
    // and is recognised until its number is given out again, after
    // kFreedHandlesKept later frees; the lookup of every handle operation is
    // one index.
    static constexpr size_t kFreedHandlesKept = 4096;
    std::vector<Entry> entries_ = std::vector<Entry>(1);
    std::deque<uint32_t> freedIds_;  // oldest first
    size_t liveCount_ = 0;
    std::vector<Block> graveyard_;  // poisoned moved-from blocks
};

}  // namespace vandrel::host
