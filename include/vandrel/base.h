// The ground types every module and host file shares: calling convention,
// IDs, result codes, script values and handles.
#pragma once

#include <cstddef>
#include <cstdint>

// Every export and every interface operation uses this convention. GCC ignores
// stdcall on x86_64 and warns, so it is set only for 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define VANDREL_CALL __stdcall
#else
#define VANDREL_CALL
#endif

// The module's exports are the only symbols it makes visible. On Windows the
// .def file names them, so no attribute is needed there.
#if defined(VANDREL_BUILDING_MODULE) && !defined(_WIN32)
#define VANDREL_EXPORT __attribute__((visibility("default")))
#else
#define VANDREL_EXPORT
#endif

// True on targets whose pointers are 32 bits: there every shared record has
// its documented byte layout, frozen below each record by static_assert.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define VANDREL_LAYOUT_32 1
#else
#define VANDREL_LAYOUT_32 0
#endif

namespace vandrel {

// A 16-byte ID in the standard GUID byte layout: the first group little-endian
// 32-bit, the next two little-endian 16-bit, the last eight bytes in order.
// Two IDs are equal when all 16 bytes are equal.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// Byte comparison, as the host compares IDs; a null ID equals nothing.
inline bool sameGuid(const Guid* a, const Guid* b) {
    if (a == nullptr || b == nullptr) return false;
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    for (int i = 0; i < 16; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

inline bool isZeroGuid(const Guid& g) {
    const auto* x = reinterpret_cast<const uint8_t*>(&g);
    for (int i = 0; i < 16; ++i)
        if (x[i] != 0) return false;
    return true;
}

// The 32-bit result of every operation: 0 for success. Codes of the host's
// services pass through the module unchanged.
using ResultCode = int32_t;

constexpr ResultCode resultFromBits(uint32_t bits) { return static_cast<ResultCode>(bits); }

inline constexpr ResultCode kOk = 0;
// An argument has a form the operation does not take; starting the browser failed.
inline constexpr ResultCode kBadArgumentForm = resultFromBits(0x80040001u);
// A host allocation (block, handle, table growth) failed.
inline constexpr ResultCode kOutOfMemory = resultFromBits(0x80040002u);
// DllCanUnloadNow: interface objects are still live.
inline constexpr ResultCode kObjectsStillLive = resultFromBits(0x80040003u);
// DllGetInterface: no interface with that ID in the matching classes.
inline constexpr ResultCode kNoSuchInterface = resultFromBits(0x80040004u);
// DllGetClassForm, DllGetClassObject: no such class, or not supported.
inline constexpr ResultCode kNoSuchClass = resultFromBits(0x80040005u);
// hostStreamCheck failed without a status word.
inline constexpr ResultCode kStreamCheckFailed = resultFromBits(0x80040006u);
// The player is a safe player: the download or the setting is refused.
inline constexpr ResultCode kSafePlayerRefused = resultFromBits(0x80040015u);
// A stream property is absent.
inline constexpr ResultCode kPropertyAbsent = resultFromBits(0x8004002Au);
// A stream property has another type.
inline constexpr ResultCode kPropertyOtherType = resultFromBits(0x8004002Bu);
// BrowserHost refused an external event.
inline constexpr ResultCode kBrowserRefusedEvent = resultFromBits(0x800407D0u);
// The host's network preferences object is not available.
inline constexpr ResultCode kNoNetPreferences = resultFromBits(0x800407D1u);
// The cache reports a verification mode other than once or always.
inline constexpr ResultCode kBadVerifyMode = resultFromBits(0x800407D2u);
// Making the URL handle failed.
inline constexpr ResultCode kUrlHandleFailed = resultFromBits(0x800407D7u);
// The argument is neither an integer ID nor a text.
inline constexpr ResultCode kNotIdOrText = resultFromBits(0x800407D8u);
// An argument is not one of the symbols the function takes.
inline constexpr ResultCode kNotExpectedSymbol = resultFromBits(0x800407DAu);
// A value is not text.
inline constexpr ResultCode kNotText = resultFromBits(0x800407DCu);
// The first argument is missing (tellStreamStatus: more than one argument).
inline constexpr ResultCode kMissingFirstArgument = resultFromBits(0x800407E1u);
// The second argument is missing.
inline constexpr ResultCode kMissingSecondArgument = resultFromBits(0x800407E2u);
// Wrong number of arguments.
inline constexpr ResultCode kWrongArgumentCount = resultFromBits(0x800407E5u);
// Registering for host notifications failed, so no transfer can be followed.
inline constexpr ResultCode kNotificationsUnavailable = resultFromBits(0x80040BC8u);
// A transfer has no reader.
inline constexpr ResultCode kNoReader = resultFromBits(0x80041039u);
// Data can be posted only to an http or https URL.
inline constexpr ResultCode kPostNeedsHttp = resultFromBits(0x8004103Fu);
// BrowserHost refused the text.
inline constexpr ResultCode kBrowserRefusedText = resultFromBits(0x80041090u);
// A stream's cache file is not available.
inline constexpr ResultCode kCacheFileUnavailable = resultFromBits(0x800412D3u);
// The stream has no data yet; not an error.
inline constexpr ResultCode kNoDataYet = resultFromBits(0x800412E0u);
// Stored as the error of a stopped host-tracked transfer.
inline constexpr ResultCode kTransferStopped = -1;
// Stored as the error of a download that has no destination.
inline constexpr ResultCode kNoDestination = -50;

// The host's 8-byte script value, opaque to the module: only HostValues reads,
// makes and releases one. Two 32-bit words, so it has alignment 4 and sits at
// offset 12 of a record on every ABI without a packing pragma.
struct ScriptValue {
    uint32_t word[2];
};
static_assert(sizeof(ScriptValue) == 8 && alignof(ScriptValue) == 4);

// Script symbols are 32-bit numbers chosen by the host.
using Symbol = int32_t;

// A relocatable block of host memory (HostHandles). Opaque and pointer-sized.
struct HostHandleTag;
using HostHandle = HostHandleTag*;

}  // namespace vandrel
