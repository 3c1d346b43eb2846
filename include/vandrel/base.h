/* The ground types every module and host file shares: calling convention,
 * IDs, result codes, script values and handles.
 *
 * Every contract header is C (C99 and later) first: the declarations below
 * are the same bytes for a host written in C and one written in C++. In C the
 * names are global; in C++ they live in namespace vandrel, and a few C++
 * conveniences (ID comparison, reference helpers) are added behind
 * __cplusplus. */
#ifndef VANDREL_BASE_H
#define VANDREL_BASE_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#endif

/* Every export, every interface operation and every hook, on both sides of the
 * contract, uses this convention: __stdcall on 32-bit Windows (callee pops the
 * arguments), the platform's default everywhere else. GCC ignores stdcall on
 * x86_64 and warns, so it is set only for 32-bit Windows. */
#if defined(_WIN32) && !defined(_WIN64)
#define VANDREL_CALL __stdcall
#else
#define VANDREL_CALL
#endif

/* The module's exports are the only symbols it makes visible. On Windows the
 * .def file names them, so no attribute is needed there. */
#if defined(VANDREL_BUILDING_MODULE) && !defined(_WIN32)
#define VANDREL_EXPORT __attribute__((visibility("default")))
#else
#define VANDREL_EXPORT
#endif

/* The C names are global; C++ sees the same declarations in namespace vandrel. */
#ifdef __cplusplus
#define VANDREL_BEGIN_DECLS namespace vandrel {
#define VANDREL_END_DECLS }
#else
#define VANDREL_BEGIN_DECLS
#define VANDREL_END_DECLS
#endif

/* A named constant of the contract. In C a static const (not an integer
 * constant expression, so not usable as a case label); in C++ constexpr. */
#if defined(__GNUC__) || defined(__clang__)
#define VANDREL_UNUSED __attribute__((unused))
#else
#define VANDREL_UNUSED
#endif
#if defined(__cplusplus) && __cplusplus >= 201703L
#define VANDREL_CONSTANT(type, name, ...) inline constexpr type name = __VA_ARGS__
#elif defined(__cplusplus)
#define VANDREL_CONSTANT(type, name, ...) constexpr type name = __VA_ARGS__
#else
#define VANDREL_CONSTANT(type, name, ...) static const type name VANDREL_UNUSED = __VA_ARGS__
#endif

/* A NUL-terminated text of the contract (a stream property key). */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define VANDREL_TEXT_CONSTANT(name, text) inline constexpr const char* name = text
#elif defined(__cplusplus)
#define VANDREL_TEXT_CONSTANT(name, text) constexpr const char* name = text
#else
#define VANDREL_TEXT_CONSTANT(name, text) static const char name[] VANDREL_UNUSED = text
#endif

/* Compile-time checks of the frozen layouts, in every language mode: C++11
 * static_assert, C11 _Static_assert, and in C99 an array whose size turns
 * negative when the condition fails (the same extern declaration may repeat). */
#if defined(__cplusplus)
#define VANDREL_STATIC_ASSERT(condition) static_assert(condition, #condition)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VANDREL_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#else
#define VANDREL_STATIC_ASSERT(condition) extern char vandrel_layout_check[(condition) ? 1 : -1]
#endif

/* True on targets whose pointers are 32 bits (ILP32: i386 Linux, 32-bit
 * Windows): there every shared record has its documented byte layout. On
 * 64-bit targets (LP64 Linux, LLP64 Windows) pointer and handle fields widen
 * to 8 bytes and nothing else moves; the contract uses no long, so LP64 and
 * LLP64 agree. Both layouts are frozen below each record. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define VANDREL_LAYOUT_32 1
#else
#define VANDREL_LAYOUT_32 0
#endif
VANDREL_STATIC_ASSERT(sizeof(void*) == (VANDREL_LAYOUT_32 ? 4 : 8));

VANDREL_BEGIN_DECLS

/* A 16-byte ID in the standard GUID byte layout: the first group little-endian
 * 32-bit, the next two little-endian 16-bit, the last eight bytes in order.
 * Two IDs are equal when all 16 bytes are equal. */
typedef struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} Guid;
VANDREL_STATIC_ASSERT(sizeof(Guid) == 16);

/* The 32-bit result of every operation: 0 for success. Codes of the host's
 * services pass through the module unchanged. */
typedef int32_t ResultCode;

/* The host's 8-byte script value, opaque to the module: only HostValues reads,
 * makes and releases one. Two 32-bit words, so it has alignment 4 and sits at
 * offset 12 of a record on every ABI without a packing pragma. */
typedef struct ScriptValue {
    uint32_t word[2];
} ScriptValue;
VANDREL_STATIC_ASSERT(sizeof(ScriptValue) == 8);

/* Script symbols are 32-bit numbers chosen by the host. */
typedef int32_t Symbol;

/* A relocatable block of host memory (HostHandles). Opaque and pointer-sized. */
typedef struct HostHandleTag* HostHandle;

/* A conversion the contract's own macros make: static_cast in C++, so that a
 * host built with -Wold-style-cast sees no warning from the headers. */
#if defined(__cplusplus)
#define VANDREL_CAST(type, value) static_cast<type>(value)
#else
#define VANDREL_CAST(type, value) ((type)(value))
#endif

/* The result codes. 0x8004xxxx codes are written as their bit patterns. */
#define VANDREL_RESULT(bits) VANDREL_CAST(ResultCode, VANDREL_CAST(int32_t, VANDREL_CAST(uint32_t, bits)))
VANDREL_CONSTANT(ResultCode, kOk, 0);
/* An argument has a form the operation does not take; starting the browser failed. */
VANDREL_CONSTANT(ResultCode, kBadArgumentForm, VANDREL_RESULT(0x80040001u));
/* A host allocation (block, handle, table growth) failed. */
VANDREL_CONSTANT(ResultCode, kOutOfMemory, VANDREL_RESULT(0x80040002u));
/* DllCanUnloadNow: interface objects are still live. */
VANDREL_CONSTANT(ResultCode, kObjectsStillLive, VANDREL_RESULT(0x80040003u));
/* DllGetInterface: no interface with that ID in the matching classes. */
VANDREL_CONSTANT(ResultCode, kNoSuchInterface, VANDREL_RESULT(0x80040004u));
/* DllGetClassForm, DllGetClassObject: no such class, or not supported. */
VANDREL_CONSTANT(ResultCode, kNoSuchClass, VANDREL_RESULT(0x80040005u));
/* hostStreamCheck failed without a status word. */
VANDREL_CONSTANT(ResultCode, kStreamCheckFailed, VANDREL_RESULT(0x80040006u));
/* The player is a safe player: the download or the setting is refused. */
VANDREL_CONSTANT(ResultCode, kSafePlayerRefused, VANDREL_RESULT(0x80040015u));
/* A stream property is absent. */
VANDREL_CONSTANT(ResultCode, kPropertyAbsent, VANDREL_RESULT(0x8004002Au));
/* A stream property has another type. */
VANDREL_CONSTANT(ResultCode, kPropertyOtherType, VANDREL_RESULT(0x8004002Bu));
/* BrowserHost refused an external event. */
VANDREL_CONSTANT(ResultCode, kBrowserRefusedEvent, VANDREL_RESULT(0x800407D0u));
/* The host's network preferences object is not available. */
VANDREL_CONSTANT(ResultCode, kNoNetPreferences, VANDREL_RESULT(0x800407D1u));
/* The cache reports a verification mode other than once or always. */
VANDREL_CONSTANT(ResultCode, kBadVerifyMode, VANDREL_RESULT(0x800407D2u));
/* Making the URL handle failed. */
VANDREL_CONSTANT(ResultCode, kUrlHandleFailed, VANDREL_RESULT(0x800407D7u));
/* The argument is neither an integer ID nor a text. */
VANDREL_CONSTANT(ResultCode, kNotIdOrText, VANDREL_RESULT(0x800407D8u));
/* An argument is not one of the symbols the function takes. */
VANDREL_CONSTANT(ResultCode, kNotExpectedSymbol, VANDREL_RESULT(0x800407DAu));
/* A value is not text. */
VANDREL_CONSTANT(ResultCode, kNotText, VANDREL_RESULT(0x800407DCu));
/* The first argument is missing (tellStreamStatus: more than one argument). */
VANDREL_CONSTANT(ResultCode, kMissingFirstArgument, VANDREL_RESULT(0x800407E1u));
/* The second argument is missing. */
VANDREL_CONSTANT(ResultCode, kMissingSecondArgument, VANDREL_RESULT(0x800407E2u));
/* Wrong number of arguments. */
VANDREL_CONSTANT(ResultCode, kWrongArgumentCount, VANDREL_RESULT(0x800407E5u));
/* Registering for host notifications failed, so no transfer can be followed. */
VANDREL_CONSTANT(ResultCode, kNotificationsUnavailable, VANDREL_RESULT(0x80040BC8u));
/* A transfer has no reader. */
VANDREL_CONSTANT(ResultCode, kNoReader, VANDREL_RESULT(0x80041039u));
/* Data can be posted only to an http or https URL. */
VANDREL_CONSTANT(ResultCode, kPostNeedsHttp, VANDREL_RESULT(0x8004103Fu));
/* A download's stream ran dry before its length: fewer bytes came than it
 * announced. */
VANDREL_CONSTANT(ResultCode, kStreamEndedShort, VANDREL_RESULT(0x80041040u));
/* BrowserHost refused the text. */
VANDREL_CONSTANT(ResultCode, kBrowserRefusedText, VANDREL_RESULT(0x80041090u));
/* A stream's cache file is not available. */
VANDREL_CONSTANT(ResultCode, kCacheFileUnavailable, VANDREL_RESULT(0x800412D3u));
/* The stream has no data yet; not an error. */
VANDREL_CONSTANT(ResultCode, kNoDataYet, VANDREL_RESULT(0x800412E0u));
/* Stored as the error of a stopped host-tracked transfer. */
VANDREL_CONSTANT(ResultCode, kTransferStopped, -1);
/* Stored as the error of a download that has no destination. */
VANDREL_CONSTANT(ResultCode, kNoDestination, -50);

VANDREL_END_DECLS

#ifdef __cplusplus
namespace vandrel {

static_assert(alignof(ScriptValue) == 4, "ScriptValue has the alignment of its words");

constexpr ResultCode resultFromBits(uint32_t bits) { return static_cast<ResultCode>(bits); }

// Byte comparison, as the host compares IDs; a null ID equals nothing.
inline bool sameGuid(const Guid* a, const Guid* b) {
    if (a == nullptr || b == nullptr) return false;
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (int i = 0; i < 16; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

inline bool isZeroGuid(const Guid& g) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(&g);
    for (int i = 0; i < 16; ++i)
        if (x[i] != 0) return false;
    return true;
}

}  // namespace vandrel
#endif

#endif /* VANDREL_BASE_H */
