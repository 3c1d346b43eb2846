// Temporary texts of this folder: HostHeap blocks of exactly the size their
// text needs, freed by whoever receives them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vandrel/vandrel.h"

namespace vandrel {

// The host takes 32-bit sizes: a size computed from counts that does not fit
// is an allocation failure, never a shorter block.
inline bool fitsHostSize(uint64_t size) { return size <= UINT32_MAX; }

// A new block holding a copy of text and its terminator; null when the block
// cannot be had.
char* copyTextBlock(HostHeap* heap, const char* text);

// A new block holding first followed directly by second; null when it cannot
// be had.
char* joinTextBlock(HostHeap* heap, const char* first, const char* second);

// Frees a block of heap and forgets it; null is ignored.
inline void freeTextBlock(HostHeap* heap, char*& block) {
    if (block != nullptr && heap != nullptr) heap->ops->freeBlock(heap, block);
    block = nullptr;
}

// A HostHeap block owned until it is taken; freed through the same service.
class HeapText {
public:
    explicit HeapText(HostHeap* heap, char* block = nullptr) : heap_(heap), block_(block) {}
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    ~HeapText() { freeTextBlock(heap_, block_); }

    char* get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    // Where a function that hands out a block writes it.
    char** out() { return &block_; }
    char* take() {
        char* block = block_;
        block_ = nullptr;
        return block;
    }

private:
    HostHeap* heap_;
    char* block_;
};

}  // namespace vandrel
