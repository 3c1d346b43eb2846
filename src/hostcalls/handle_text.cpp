/*
 * Builds new host handles from a C string or from another handle. Each function holds its new
 * handle in a guard until the contents are complete, so an early return frees it and the caller
 * gets either a filled handle or null.
 */
#include "hostcalls/handle_text.h"

#include <cstring>

#include "hostcalls/guards.h"

namespace vandrel {

HostHandle textToHandle(HostHandles* handles, const char* text, uint32_t length) {
    if (handles == nullptr || text == nullptr) return nullptr;
    if (length == 0) {
        size_t textLength = strlen(text);
        // A text whose size does not fit the host's 32-bit sizes cannot be kept.
        if (textLength >= UINT32_MAX) return nullptr;
        length = static_cast<uint32_t>(textLength + 1);
    }
    OwnedHandle handle(handles, handles->ops->newHandle(handles, length));
    if (handle.get() == nullptr) return nullptr;
    {
        // The inner scope ends the lock before take() gives the handle away, so the caller
        // receives it unlocked.
        HandleLock lock(handles, handle.get());
        char* data = lock.get();
        if (data == nullptr) return nullptr;
        // strnlen never reads past the text's end or past length bytes.
        size_t copied = strnlen(text, length - 1);
        // With "abc" and length 8, 3 bytes are copied and 5 zeroed; with length 3, "ab" and one
        // zero.
        memcpy(data, text, copied);
        memset(data + copied, 0, length - copied);
    }
    return handle.take();
}

HostHandle copyHandle(HostHandles* handles, HostHandle source) {
    if (handles == nullptr || source == nullptr) return nullptr;
    uint32_t size = handles->ops->handleSize(handles, source);
    OwnedHandle copy(handles, handles->ops->newHandle(handles, size));
    if (copy.get() == nullptr) return nullptr;
    // An empty source skips the locks, so a null address for it is not mistaken for a failure.
    if (size > 0) {
        HandleLock from(handles, source);
        HandleLock to(handles, copy.get());
        if (from.get() == nullptr || to.get() == nullptr) return nullptr;
        memcpy(to.get(), from.get(), size);
    }
    return copy.take();
}

}  // namespace vandrel
