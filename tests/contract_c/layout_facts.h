/* The sizes, offsets, slot numbers and constants of the contract that a C and
 * a C++ translation unit must agree on, as one list that each language
 * evaluates on its own. */
#ifndef VANDREL_TEST_LAYOUT_FACTS_H
#define VANDREL_TEST_LAYOUT_FACTS_H

#include <stddef.h>

/* X is a macro the including file supplies; it is applied to each expression in turn. With
   VANDREL_FACT, X(sizeof(Guid)) becomes {"sizeof(Guid)", (unsigned long long)(sizeof(Guid))},
   followed by a comma, so the whole list forms an array initializer. Each entry must therefore
   compile in both languages and convert to an integer. Both sides expand this one list, so index i
   means the same fact in each. The result codes pass through uint32_t first: widened directly, a
   negative 32-bit code such as 0x80040002 would turn into 0xFFFFFFFF80040002. */
#define VANDREL_LAYOUT_FACTS(X)                    \
    X(sizeof(Guid))                                \
    X(sizeof(ScriptValue))                         \
    X(sizeof(ResultCode))                          \
    X(sizeof(HostHandle))                          \
    X(sizeof(InstanceHeader))                      \
    X(offsetof(InstanceHeader, callback))          \
    X(offsetof(InstanceHeader, memory))            \
    X(sizeof(InterfaceObject))                     \
    X(offsetof(InterfaceObject, owner))            \
    X(offsetof(InterfaceObject, refCount))         \
    X(sizeof(CallRecord))                          \
    X(offsetof(CallRecord, selector))              \
    X(offsetof(CallRecord, result))                \
    X(offsetof(CallRecord, argCount))              \
    X(offsetof(CallRecord, args))                  \
    X(sizeof(ClassInfoEntry))                      \
    X(offsetof(ClassInfoEntry, interfaceId))       \
    X(offsetof(ClassInfoEntry, interfaceTag))      \
    X(sizeof(StreamNotice))                        \
    X(offsetof(StreamNotice, subtype))             \
    X(offsetof(StreamNotice, code))                \
    X(offsetof(StreamNotice, netId))               \
    X(sizeof(StreamStatus))                        \
    X(offsetof(StreamStatus, state))               \
    X(offsetof(StreamStatus, bytesSoFar))          \
    X(offsetof(StreamStatus, bytesTotal))          \
    X(offsetof(StreamStatus, error))               \
    X(sizeof(HostCallbackOps))                     \
    X(sizeof(HostMemoryOps))                       \
    X(sizeof(HostHandlesOps))                      \
    X(sizeof(HostValuesOps))                       \
    X(sizeof(HostListsOps))                        \
    X(sizeof(HostScriptCallsOps))                  \
    X(sizeof(HostPlayerOps))                       \
    X(sizeof(HostAppInfoOps))                      \
    X(sizeof(HostRegistryOps))                     \
    X(sizeof(RegistryKeyOps))                      \
    X(sizeof(UrlResolverOps))                      \
    X(sizeof(NetPreferencesOps))                   \
    X(sizeof(NetCacheOps))                         \
    X(sizeof(BrowserHostOps))                      \
    X(sizeof(MovieNavigatorOps))                   \
    X(sizeof(HostNotificationsOps))                \
    X(sizeof(HostLocationOps))                     \
    X(sizeof(HostStreamOps))                       \
    X(sizeof(StreamAccessOps))                     \
    X(sizeof(StreamPropertiesOps))                 \
    X(sizeof(RegistrationOps))                     \
    X(sizeof(ScriptOps))                           \
    X(sizeof(NotifyClientOps))                     \
    X(sizeof(ClassInfoAllocatorOps))               \
    X(VANDREL_SLOT(HostValuesOps, valueFromText))  \
    X(VANDREL_SLOT(StreamAccessOps, getAvailable)) \
    X((uint32_t)kOutOfMemory)                      \
    X((uint32_t)kNoDataYet)                        \
    X((uint32_t)kStreamEndedShort)                 \
    X((uint32_t)kNoDestination)                    \
    X(kModuleVersionWord)                          \
    X(kScriptClassId.data1)                        \
    X(kStreamNotificationId.data4[7])              \
    X(kValueTypePropertyList)                      \
    X(kStreamPreFetched)                           \
    X(kRecordKindAnnounced)                        \
    X(kRecordFree)                                 \
    X(kNetPreferencesProperty)                     \
    X(sizeof(kKeyCacheFile[0]))                    \
    X(VANDREL_VERSION_WORD)

/* One fact: its text as written above and its value in the language that
 * evaluated it. */
typedef struct VandrelLayoutFact {
    /* Points to the string literal made from the expression, which lives as long as the program,
       so it stays valid after the array local to vandrelLayoutFactsInC is gone. Compare it as
       text, never by address, since each translation unit has its own literals. Tests also look
       facts up by this text, so respelling an entry breaks them. */
    const char* what;
    /* One unsigned type holds every kind of fact, so the two languages' values can be compared
       directly. A negative code shows up as its 32-bit pattern: kNoDestination, which is -50, is
       stored as 4294967246. */
    unsigned long long value;
} VandrelLayoutFact;

#ifdef __cplusplus
extern "C" {
#endif
/* Writes up to capacity facts as the C compiler sees them; answers how many
 * there are. */
size_t vandrelLayoutFactsInC(VandrelLayoutFact* out, size_t capacity);
#ifdef __cplusplus
}
#endif

#endif
