// Objects of one class placed side by side, in the order they are made.
//
// The idle tick asks every waiting transfer for its counts, in the order the
// transfers were started; each answer follows a reader's state to its
// transfer. Made one by one by the general allocator, these objects lie
// wherever it had room among everything else a start allocates, and each
// of them costs the tick a cache miss once there are more transfers than
// the cache holds. From a pool they lie one after another, so a tick walks
// memory in order and the processor fetches ahead of it.
//
// A class takes its places from the pool by deriving from PooledInOrder.
// A freed place is used again by the next object made, so the pool holds
// at most as many places as were ever live at once.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace vandrel::host {

class SlotPool {
public:
    // Places of slotBytes each, aligned to alignment (a power of two).
    SlotPool(size_t slotBytes, size_t alignment);
    // Gives its blocks back: nothing may live in it any more.
    ~SlotPool();
    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;

    // Throws std::bad_alloc when no block can be had.
    void* take();
    void give(void* place) noexcept;

    size_t slotBytes() const { return slotBytes_; }
    // Places taken and not given back.
    size_t liveCount();

private:
    // A block holds this many places; the first is made when the first is taken.
    static constexpr size_t kSlotsPerBlock = 1024;

    std::mutex mutex_;
    size_t slotBytes_;
    size_t alignment_;
    std::vector<std::byte*> blocks_;
    void* freed_ = nullptr;  // the places given back, linked through their first word
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    size_t live_ = 0;
};

// The pool of one class. It is never destroyed: an object may outlive
// every static of the program (a host torn down at exit).
template <class T>
SlotPool& slotPoolOf() {
    static SlotPool& pool = *new SlotPool(sizeof(T), alignof(T));
    return pool;
}

template <class T>
struct PooledInOrder {
    static void* operator new(size_t size) {
        // A class derived from T has a size of its own: it is not pooled.
        if (size != sizeof(T)) return ::operator new(size);
        return slotPoolOf<T>().take();
    }
    static void operator delete(void* place, size_t size) noexcept {
        if (size != sizeof(T)) return ::operator delete(place);
        slotPoolOf<T>().give(place);
    }
};

}  // namespace vandrel::host
