/*
 * Builds new HostHeap texts by measuring both parts, allocating once and copying; a plain copy is
 * a join with an empty second part.
 */
#include "urlform/text_block.h"

#include <cstring>

namespace vandrel {

char* copyTextBlock(HostHeap* heap, const char* text) { return joinTextBlock(heap, text, ""); }

char* joinTextBlock(HostHeap* heap, const char* first, const char* second) {
    if (heap == nullptr) return nullptr;
    size_t firstLength = strlen(first);
    size_t secondLength = strlen(second);
    // Added in 64 bits so that the sum cannot wrap before the check below.
    uint64_t size = uint64_t{firstLength} + secondLength + 1;
    if (!fitsHostSize(size)) return nullptr;
    auto* block = static_cast<char*>(heap->ops->allocBlock(heap, static_cast<uint32_t>(size)));
    if (block == nullptr) return nullptr;
    memcpy(block, first, firstLength);
    // The extra byte is the terminator of second, which ends the joined text.
    memcpy(block + firstLength, second, secondLength + 1);
    return block;
}

}  // namespace vandrel
