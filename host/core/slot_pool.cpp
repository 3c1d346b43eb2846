// SlotPool: blocks of places, handed out in address order, and the places
// given back, handed out again first.
#include "vandrel_host/core/slot_pool.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VANDREL_SLOTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANDREL_SLOTS_ASAN 1
#endif
#endif
#ifdef VANDREL_SLOTS_ASAN
#include <sanitizer/asan_interface.h>
// A place given back is unaddressable until it is taken again, so a use of
// a freed object is caught as it would be on the general heap.
#define VANDREL_SLOTS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VANDREL_SLOTS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VANDREL_SLOTS_POISON(address, size) ((void)(address), (void)(size))
#define VANDREL_SLOTS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace vandrel::host {
namespace {

size_t roundedUp(size_t bytes, size_t alignment) { return (bytes + alignment - 1) / alignment * alignment; }

}  // namespace

// Every place can hold the link of the freed list.
SlotPool::SlotPool(size_t slotBytes, size_t alignment)
    : slotBytes_(roundedUp(slotBytes < sizeof(void*) ? sizeof(void*) : slotBytes,
                           alignment < alignof(void*) ? alignof(void*) : alignment)),
      alignment_(alignment < alignof(void*) ? alignof(void*) : alignment) {}

// The pools of classes are never destroyed; one made for its own use is,
// once nothing lives in it any more.
SlotPool::~SlotPool() {
    for (std::byte* block : blocks_) {
        VANDREL_SLOTS_UNPOISON(block, slotBytes_ * kSlotsPerBlock);
        ::operator delete(block, std::align_val_t(alignment_));
    }
}

void* SlotPool::take() {
    std::lock_guard lock(mutex_);
    if (freed_ != nullptr) {
        void* place = freed_;
        VANDREL_SLOTS_UNPOISON(place, slotBytes_);
        std::memcpy(&freed_, place, sizeof freed_);
        ++live_;
        return place;
    }
    if (next_ == end_) {
        // Blocks are kept for the life of the program, as places in them are.
        blocks_.reserve(blocks_.size() + 1);
        auto* block =
            static_cast<std::byte*>(::operator new(slotBytes_* kSlotsPerBlock, std::align_val_t(alignment_)));
        blocks_.push_back(block);
        next_ = block;
        end_ = block + slotBytes_ * kSlotsPerBlock;
    }
    void* place = next_;
    next_ += slotBytes_;
    ++live_;
    return place;
}

void SlotPool::give(void* place) noexcept {
    if (place == nullptr) return;
    std::lock_guard lock(mutex_);
    std::memcpy(place, &freed_, sizeof freed_);
    VANDREL_SLOTS_POISON(place, slotBytes_);
    freed_ = place;
    --live_;
}

size_t SlotPool::liveCount() {
    std::lock_guard lock(mutex_);
    return live_;
}

}  // namespace vandrel::host
