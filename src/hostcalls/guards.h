// Small guards that give back host references, blocks, handles, locks and
// values exactly once on every path. None allocates.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// One COM reference, released when the guard ends unless taken.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : object_(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For getInterface-style calls; the guard must be empty.
    void** out() { return reinterpret_cast<void**>(&object_); }
    T** typedOut() { return &object_; }
    T* take() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset() { releaseRef(take()); }

private:
    T* object_ = nullptr;
};

// Fetches a service from the callback; null guard when the host has none.
template <class T>
inline ResultCode acquire(HostCallback* callback, const Guid& iid, Ref<T>& into) {
    if (callback == nullptr) return kNoSuchInterface;
    void* raw = nullptr;
    ResultCode code = getInterface(callback, iid, &raw);
    if (code != kOk) return code;
    into.reset();
    *into.typedOut() = static_cast<T*>(raw);
    return kOk;
}

// Makes an instance of one of the host's classes into an empty guard;
// kNoSuchInterface when the host answers success without an object.
template <class T>
inline ResultCode createHostObject(HostCallback* callback, const Guid& classId, const Guid& iid,
                                   Ref<T>& into) {
    const ResultCode code = callback->ops->createInstance(callback, &classId, &iid, into.out());
    if (code == kOk && !into) return kNoSuchInterface;
    return code;
}

// A block of HostMemory or HostHeap, freed through the same service.
class Block {
public:
    Block(HostMemory* service, uint32_t size)
        : service_(service), data_(service ? service->ops->allocBlock(service, size) : nullptr) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { reset(); }

    char* get() const { return static_cast<char*>(data_); }
    explicit operator bool() const { return data_ != nullptr; }
    void* take() {
        void* data = data_;
        data_ = nullptr;
        return data;
    }
    void reset() {
        if (data_ != nullptr) service_->ops->freeBlock(service_, take());
    }

private:
    HostMemory* service_;
    void* data_;
};

// A handle owned until it is taken.
class OwnedHandle {
public:
    OwnedHandle(HostHandles* handles, HostHandle handle) : handles_(handles), handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }
    HostHandle get() const { return handle_; }
    HostHandle take() {
        HostHandle handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset() {
        if (handle_ != nullptr) handles_->ops->freeHandle(handles_, take());
    }

private:
    HostHandles* handles_;
    HostHandle handle_;
};

// The contents of a handle, locked for the guard's life. No other host call
// should run while it is held if the address must stay valid.
class HandleLock {
public:
    HandleLock(HostHandles* handles, HostHandle handle)
        : handles_(handles),
          handle_(handle),
          data_(handle ? handles->ops->lockHandle(handles, handle) : nullptr) {}
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;
    ~HandleLock() {
        if (handle_ != nullptr) handles_->ops->unlockHandle(handles_, handle_);
    }
    char* get() const { return static_cast<char*>(data_); }

private:
    HostHandles* handles_;
    HostHandle handle_;
    void* data_;
};

// A script value's text, locked for the guard's life.
class ValueText {
public:
    ValueText(HostValues* values, const ScriptValue* value) : values_(values), value_(value) {
        code_ = values->ops->lockValueText(values, value, &text_);
        if (code_ != kOk) text_ = nullptr;
    }
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;
    ~ValueText() { unlock(); }

    ResultCode code() const { return code_; }
    bool locked() const { return code_ == kOk; }
    const char* text() const { return text_; }
    void unlock() {
        if (code_ == kOk) values_->ops->unlockValueText(values_, value_);
        code_ = kNotText;
        text_ = nullptr;
    }

private:
    HostValues* values_;
    const ScriptValue* value_;
    const char* text_ = nullptr;
    ResultCode code_;
};

// A script value the module made or received, released when the guard ends.
class OwnedValue {
public:
    explicit OwnedValue(HostValues* values) : values_(values) {}
    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
    ~OwnedValue() { reset(); }

    // Where a host call writes the value; call adopt() once it succeeded.
    ScriptValue* slot() { return &value_; }
    void adopt() { held_ = true; }
    bool held() const { return held_; }
    const ScriptValue* get() const { return &value_; }
    ScriptValue* mutableGet() { return &value_; }
    void reset() {
        if (held_) values_->ops->releaseValue(values_, &value_);
        held_ = false;
    }

private:
    HostValues* values_;
    ScriptValue value_{};
    bool held_ = false;
};

// Reads argument i (0-based) of a call into storage of its own, as the
// argument array is never passed to the host directly. False when missing.
inline bool copyArgument(const CallRecord* call, int32_t index, ScriptValue* out) {
    if (index < 0 || call->argCount <= index || call->args == nullptr) return false;
    *out = call->args[index];
    return true;
}

}  // namespace vandrel
