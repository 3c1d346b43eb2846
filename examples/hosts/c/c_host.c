/* A minimal host in C: the services the module needs to fetch one file with
 * getNetText, and nothing more. It loads the module, lists its classes,
 * registers it, makes a scripting object, fetches the file, prints the text
 * and netError, tears down in order and checks DllCanUnloadNow.
 *
 *   c-host MODULE_LIBRARY FILE
 *
 * Every function the module calls is VANDREL_CALL (__stdcall on 32-bit
 * Windows). On 32-bit Windows each call into the module is also checked for a
 * stack pointer that moved: the sign of a calling convention that does not
 * match. Values are two words: word 0 the type code, word 1 an integer, a
 * symbol number or an index into the text table. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vandrel/vandrel.h"

#ifdef _WIN32
#include <windows.h>
/* The cast lets main keep the library in a void* on both platforms. */
#define OPEN_LIBRARY(path) ((void*)LoadLibraryA(path))
typedef FARPROC ExportAddress;
#define FIND_EXPORT(library, name) GetProcAddress((HMODULE)(library), name)
#define CLOSE_LIBRARY(library) FreeLibrary((HMODULE)(library))
#else
#include <dlfcn.h>
/* RTLD_NOW resolves every symbol at load, so a missing one fails here and not in the middle of a
   call. RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later. */
#define OPEN_LIBRARY(path) dlopen(path, RTLD_NOW | RTLD_LOCAL)
typedef void* ExportAddress;
#define FIND_EXPORT(library, name) dlsym(library, name)
#define CLOSE_LIBRARY(library) dlclose(library)
#endif

/* ---- calls into the module, with the stack check where it means something */

/* The check compares the stack pointer right before and right after the
 * call, so the compiler must pop what it pushed at once: build at -O0 or with
 * -fno-defer-pop. */
#if defined(_WIN32) && defined(__i386__)
static unsigned stackChecks, stackFaults;
#define STACK_POINTER(into) __asm__ volatile("movl %%esp, %0" : "=r"(into) : : "memory")
/* The call is a whole statement, often an assignment to the caller's code variable, which is why
   the macro yields no value. Example: a __stdcall function with three pointer arguments pops 12
   bytes itself; called as cdecl, the caller pops them again and the message reports 12. */
#define INTO_MODULE(what, call)                                                                             \
    do {                                                                                                    \
        uintptr_t before_, after_;                                                                          \
        STACK_POINTER(before_);                                                                             \
        call;                                                                                               \
        STACK_POINTER(after_);                                                                              \
        ++stackChecks;                                                                                      \
        if (before_ != after_) {                                                                            \
            ++stackFaults;                                                                                  \
            fprintf(stderr, "c-host: the stack pointer moved by %d bytes in %s\n", (int)(after_ - before_), \
                    what);                                                                                  \
        }                                                                                                   \
    } while (0)
#else
/* A constant zero, so that main's last test reads the same in builds without the stack check. */
static const unsigned stackFaults = 0;
/* The name is dropped here. The do-while form keeps the macro one statement, as in the checked
   form. */
#define INTO_MODULE(what, call) \
    do {                        \
        call;                   \
    } while (0)
#endif

/* ---- the module's exports ---- */

static DllGetClassFormFn getClassForm;
static DllGetClassInfoFn getClassInfo;
static DllGetInterfaceFn getInterfaceOf;
/* C_HOST_WRONG_CONVENTION builds the host wrong on purpose, calling one
 * export as cdecl: the stack check must catch it. */
#ifdef C_HOST_WRONG_CONVENTION
typedef ResultCode (*GetClassObjectCall)(const Guid*, const Guid*, void**);
#else
/* In the normal build the type is the header's own, with the right calling convention. */
typedef DllGetClassObjectFn GetClassObjectCall;
#endif
static GetClassObjectCall getClassObject;
static DllCanUnloadNowFn canUnloadNow;

/* A null on either side is no match, even against another null. */
static int sameId(const Guid* a, const Guid* b) {
    return a != NULL && b != NULL && memcmp(a, b, sizeof *a) == 0;
}

/* A reference-counted host object: its table first, as every interface. */
typedef struct HostObject {
    /* Must stay first: the module sees only a pointer to a pointer to the table, and the host
       casts that same address back to HostObject. */
    const void* ops;
    /* A plain integer without a lock, so references must be taken and dropped by one thread at a
       time. */
    int32_t refs;
    void (*free)(struct HostObject* self);
} HostObject;

static int32_t VANDREL_CALL objectAddRef(void* self) { return ++((HostObject*)self)->refs; }
/* The new count is kept in a local, because the object may be gone by the time it is returned. */
static int32_t VANDREL_CALL objectRelease(void* self) {
    HostObject* object = (HostObject*)self;
    int32_t refs = --object->refs;
    if (refs == 0) object->free(object);
    return refs;
}
/* The host's objects offer no second interface. The output is cleared, so a caller that ignores
   the code still finds NULL. */
static ResultCode VANDREL_CALL objectQuery(void* self, const Guid* iid, void** out) {
    (void)self;
    (void)iid;
    *out = NULL;
    return kNoSuchInterface;
}
static void freeObject(HostObject* object) { free(object); }
/* Size is that of the whole derived struct, which must begin with a HostObject. calloc leaves the
   rest zeroed: a new Location or Stream has an empty path, a new Reader has no bytes. The single
   reference belongs to the caller. */
static void* newObject(size_t size, const void* ops, void (*release)(HostObject*)) {
    HostObject* object = (HostObject*)calloc(1, size);
    if (object == NULL) return NULL;
    object->ops = ops;
    object->refs = 1;
    /* NULL asks for a plain free, enough for objects that own no other block. */
    object->free = release != NULL ? release : freeObject;
    return object;
}
/* The three base slots, cast to a table's own self type. A cast through
 * void (*)(void) says the change of type is meant: every self is a pointer. */
#define AS(Type, function) ((Type)(void (*)(void))(function))
/* Expands to the first three slots of a table, in the order query, add reference, release. It must
   open each table initializer that uses it. */
#define BASE_SLOTS(Self)                                                    \
    AS(ResultCode(VANDREL_CALL*)(Self*, const Guid*, void**), objectQuery), \
        AS(int32_t(VANDREL_CALL*)(Self*), objectAddRef), AS(int32_t(VANDREL_CALL*)(Self*), objectRelease)

/* ---- memory: HostMemory, HostHeap ---- */

static void* VANDREL_CALL allocBlock(HostMemory* self, uint32_t size) {
    (void)self;
    /* malloc(0) may return NULL, which the caller could not tell from a lack of memory, so an
       empty request gets one byte. */
    return malloc(size == 0 ? 1 : size);
}
static void VANDREL_CALL freeBlock(HostMemory* self, void* block) {
    (void)self;
    free(block);
}
/* One table serves both the memory and the heap object, so a block from either can be freed
   through the other. */
static const HostMemoryOps kMemoryOps = {BASE_SLOTS(HostMemory), allocBlock, freeBlock};
/* A static object must never reach free. The count starts at 1 for the host itself, so matched
   AddRef and Release calls cannot bring it to 0. */
static HostObject memoryObject = {&kMemoryOps, 1, freeObject};
static HostObject heapObject = {&kMemoryOps, 1, freeObject};

/* ---- handles: a size word before the bytes ---- */

typedef struct Handle {
    /* The size asked for, not the size allocated: an empty handle has size 0 and a block of one
       byte. */
    uint32_t size;
    /* A separate block, so that a resize can move the bytes while the handle's own address stays
       valid. */
    char* bytes;
} Handle;

/* Builds the handle in two allocations and gives back the first if the second fails, so NULL
   leaves nothing behind. */
static HostHandle VANDREL_CALL newHandle(HostHandles* self, uint32_t size) {
    Handle* handle = (Handle*)malloc(sizeof *handle);
    (void)self;
    if (handle == NULL) return NULL;
    handle->size = size;
    /* Zeroed, because this function fills both allocation slots of the table; a caller of either
       gets cleared bytes. */
    handle->bytes = (char*)calloc(1, size == 0 ? 1 : size);
    if (handle->bytes == NULL) {
        free(handle);
        return NULL;
    }
    return (HostHandle)handle;
}
static void VANDREL_CALL freeHandle(HostHandles* self, HostHandle handle) {
    (void)self;
    /* Checked first, because the next line reads through the handle. */
    if (handle == NULL) return;
    free(((Handle*)handle)->bytes);
    free(handle);
}
static uint32_t VANDREL_CALL handleSize(HostHandles* self, HostHandle handle) {
    (void)self;
    return ((Handle*)handle)->size;
}
/* Returns 1 on success and 0 on failure. A pointer taken earlier from lockHandle may be stale
   after success, since realloc can move the block. */
static int32_t VANDREL_CALL resizeHandle(HostHandles* self, HostHandle handle, uint32_t size) {
    Handle* h = (Handle*)handle;
    char* bytes = (char*)realloc(h->bytes, size == 0 ? 1 : size);
    (void)self;
    /* When realloc fails, the old block survives, and the handle still describes it because
       neither field has been changed yet. */
    if (bytes == NULL) return 0;
    h->bytes = bytes;
    h->size = size;
    return 1;
}
/* Nothing is counted or pinned: the bytes move only in resizeHandle, so the pointer holds until a
   resize or a free. */
static void* VANDREL_CALL lockHandle(HostHandles* self, HostHandle handle) {
    (void)self;
    return ((Handle*)handle)->bytes;
}
static void VANDREL_CALL unlockHandle(HostHandles* self, HostHandle handle) {
    (void)self;
    (void)handle;
}
static const HostHandlesOps kHandlesOps = {BASE_SLOTS(HostHandles),
                                           newHandle,
                                           newHandle,
                                           freeHandle,
                                           handleSize,
                                           resizeHandle,
                                           lockHandle,
                                           unlockHandle};
static HostObject handlesObject = {&kHandlesOps, 1, freeObject};

/* ---- values: integers, symbols and reference-counted texts ---- */

#define MAX_TEXTS 64
/* Slot 0 is left unused, so the table holds 63 names. */
#define MAX_SYMBOLS 64
/* The index is word 1 of a text value. A slot is free exactly when its text is NULL; refs means
   something only while text is set. */
static struct {
    char* text;
    int32_t refs;
} texts[MAX_TEXTS];
/* Filled from index 1 upward and never emptied before main's end, so the first NULL marks the end
   of the names. */
static char* symbolNames[MAX_SYMBOLS];

static ResultCode VANDREL_CALL printText(HostValues* self, const char* text) {
    (void)self;
    printf("message: %s\n", text);
    return kOk;
}
/* Gives the same name the same number every time: the search stops either at the matching name or
   at the first empty slot, where the name is then copied. The first name ever asked for gets 1,
   the next new one 2. */
static ResultCode VANDREL_CALL symbolFromText(HostValues* self, const char* name, Symbol* out) {
    int i;
    (void)self;
    for (i = 1; i < MAX_SYMBOLS && symbolNames[i] != NULL; ++i)
        if (strcmp(symbolNames[i], name) == 0) break;
    /* Stopping at the limit means that every slot is taken and none matched; this test must come
       before the slot is read below. */
    if (i == MAX_SYMBOLS) return kOutOfMemory;
    if (symbolNames[i] == NULL) {
        symbolNames[i] = (char*)malloc(strlen(name) + 1);
        if (symbolNames[i] == NULL) return kOutOfMemory;
        strcpy(symbolNames[i], name);
    }
    *out = i;
    return kOk;
}
static ResultCode VANDREL_CALL valueType(HostValues* self, const ScriptValue* value, int32_t* out) {
    (void)self;
    *out = (int32_t)value->word[0];
    return kOk;
}
/* Only texts are counted. Integers and symbols live wholly in the two words, so a copy of them
   needs no bookkeeping. */
static ResultCode VANDREL_CALL retainValue(HostValues* self, ScriptValue* value) {
    (void)self;
    if (value->word[0] == (uint32_t)kValueTypeText) ++texts[value->word[1]].refs;
    return kOk;
}
/* Drops one reference to a text and frees the slot with the last one, then clears the caller's
   value. */
static ResultCode VANDREL_CALL releaseValue(HostValues* self, ScriptValue* value) {
    (void)self;
    /* The type test comes first, so word 1 is used as an index, and the count lowered, only for a
       text. */
    if (value->word[0] == (uint32_t)kValueTypeText && --texts[value->word[1]].refs == 0) {
        free(texts[value->word[1]].text);
        /* Marks the slot free for valueFromText; without it the slot would still look taken and
           hold a dangling pointer. */
        texts[value->word[1]].text = NULL;
    }
    /* Clears the index too, so the caller's variable no longer names a slot that another text may
       take over. */
    value->word[0] = value->word[1] = 0;
    return kOk;
}
/* No conversion is tried: a text holding digits is refused like any other type, and the output is
   left untouched. */
static ResultCode VANDREL_CALL integerFromValue(HostValues* self, const ScriptValue* value, int32_t* out) {
    (void)self;
    if (value->word[0] != (uint32_t)kValueTypeInteger) return kBadArgumentForm;
    *out = (int32_t)value->word[1];
    return kOk;
}
static ResultCode VANDREL_CALL symbolFromValue(HostValues* self, const ScriptValue* value, Symbol* out) {
    (void)self;
    if (value->word[0] != (uint32_t)kValueTypeSymbol) return kBadArgumentForm;
    *out = (Symbol)value->word[1];
    return kOk;
}
/* Lends the table's own pointer without adding a reference, so it is good only while the caller's
   value still holds the text. */
static ResultCode VANDREL_CALL lockValueText(HostValues* self, const ScriptValue* value, const char** out) {
    (void)self;
    if (value->word[0] != (uint32_t)kValueTypeText) return kNotText;
    *out = texts[value->word[1]].text;
    return kOk;
}
/* Copies as much as fits and always ends it with a zero when size is at least 1. With size 4, the
   text "hello" becomes "hel". */
static ResultCode VANDREL_CALL copyTextFromValue(HostValues* self, const ScriptValue* value, char* buffer,
                                                 uint32_t size) {
    const char* text = NULL;
    ResultCode code = lockValueText(self, value, &text);
    if (code != kOk) return code;
    /* With no room even for the terminator the buffer is not touched; size - 1 would wrap round to
       a huge count. */
    if (size == 0) return kOk;
    strncpy(buffer, text, size - 1);
    /* strncpy writes no terminator when the text fills the space it was given. */
    buffer[size - 1] = 0;
    return kOk;
}
static ResultCode VANDREL_CALL unlockValueText(HostValues* self, const ScriptValue* value) {
    (void)self;
    (void)value;
    return kOk;
}
static ResultCode VANDREL_CALL valueFromInteger(HostValues* self, int32_t integer, ScriptValue* out) {
    (void)self;
    out->word[0] = (uint32_t)kValueTypeInteger;
    /* The cast keeps the bit pattern, so a negative number survives: -1 is stored as 0xFFFFFFFF
       and integerFromValue casts it back. */
    out->word[1] = (uint32_t)integer;
    return kOk;
}
static ResultCode VANDREL_CALL valueFromSymbol(HostValues* self, Symbol symbol, ScriptValue* out) {
    (void)self;
    out->word[0] = (uint32_t)kValueTypeSymbol;
    out->word[1] = (uint32_t)symbol;
    return kOk;
}
/* Copies the text, so the caller's buffer may go at once. The new value starts with one reference,
   which the caller gives back through releaseValue. */
static ResultCode VANDREL_CALL valueFromText(HostValues* self, const char* text, ScriptValue* out) {
    uint32_t i;
    (void)self;
    /* Takes the lowest free slot, so slots emptied by releaseValue are used again. The limit of 64
       is on texts alive at the same time, not on texts ever made. */
    for (i = 0; i < MAX_TEXTS && texts[i].text != NULL; ++i) {}
    if (i == MAX_TEXTS) return kOutOfMemory;
    texts[i].text = (char*)malloc(strlen(text) + 1);
    if (texts[i].text == NULL) return kOutOfMemory;
    strcpy(texts[i].text, text);
    texts[i].refs = 1;
    out->word[0] = (uint32_t)kValueTypeText;
    out->word[1] = i;
    return kOk;
}
/* Slots are found by position, so the NULL entries hold the places of services this host does not
   provide. Removing one would shift every function after it. */
static const HostValuesOps kValuesOps = {BASE_SLOTS(HostValues),
                                         printText,
                                         NULL,
                                         NULL,
                                         NULL,
                                         NULL,
                                         symbolFromText,
                                         NULL,
                                         valueType,
                                         retainValue,
                                         releaseValue,
                                         integerFromValue,
                                         symbolFromValue,
                                         NULL,
                                         NULL,
                                         copyTextFromValue,
                                         lockValueText,
                                         unlockValueText,
                                         NULL,
                                         NULL,
                                         valueFromInteger,
                                         valueFromSymbol,
                                         NULL,
                                         valueFromText};
static HostObject valuesObject = {&kValuesOps, 1, freeObject};

/* ---- notifications: one idle registration is all this host delivers ---- */

static InterfaceObject* idleClient;
/* Handed back to the client as the last argument of each notification. The host takes no reference
   on it or on the client. */
static InterfaceObject* idleTarget;

/* Remembers a single idle client; a second registration replaces the first. Other notifications
   are accepted but never delivered, so the module sees no failure for them. */
static ResultCode VANDREL_CALL registerClient(HostNotifications* self, InterfaceObject* client,
                                              const Guid* id, void* parameter,
                                              InterfaceObject* scriptObject) {
    (void)self;
    (void)parameter;
    if (sameId(id, &kIdleNotificationId)) {
        idleClient = client;
        idleTarget = scriptObject;
    }
    return kOk;
}
static ResultCode VANDREL_CALL unregisterClient(HostNotifications* self, InterfaceObject* client,
                                                const Guid* id, void* parameter) {
    (void)self;
    (void)parameter;
    /* Comparing the client keeps a late call from an earlier client from removing the one now
       registered. */
    if (sameId(id, &kIdleNotificationId) && client == idleClient) idleClient = idleTarget = NULL;
    return kOk;
}
/* Accepts and drops the notice, since this host has nobody to pass it to. */
static ResultCode VANDREL_CALL sendNotice(HostNotifications* self, const Guid* id, StreamNotice* notice) {
    (void)self;
    (void)id;
    (void)notice;
    return kOk;
}
static const HostNotificationsOps kNotificationsOps = {BASE_SLOTS(HostNotifications), registerClient,
                                                       unregisterClient, sendNotice};
static HostObject notificationsObject = {&kNotificationsOps, 1, freeObject};

/* Does nothing until a client has registered. The client may unregister itself inside the call, as
   neither global is read again afterwards. */
static void idleTick(void) {
    if (idleClient != NULL) {
        const NotifyClientOps* ops = (const NotifyClientOps*)idleClient->ops;
        INTO_MODULE("Notify", ops->Notify(idleClient, &kIdleNotificationId, NULL, idleTarget));
    }
}

/* ---- locations and file streams ---- */

typedef struct Location {
    HostObject base;
    /* The same size as the path in Stream, which is why paths are copied between the two without a
       length check. Change both together. */
    char path[4096];
} Location;

static ResultCode VANDREL_CALL assign(HostLocation* self, const char* text, int32_t mode, int32_t flag,
                                      int32_t zero) {
    Location* location = (Location*)self;
    (void)mode;
    (void)flag;
    (void)zero;
    if (strncmp(text, "file://", 7) == 0) text += 7;
    /* The comparison includes equality to leave room for the terminator: 4095 characters are the
       most that fit. A longer text leaves the old path in place. */
    if (strlen(text) >= sizeof location->path) return kBadArgumentForm;
    strcpy(location->path, text);
    return kOk;
}
static int32_t VANDREL_CALL isFullPath(HostLocation* self) { return ((Location*)self)->path[0] == '/'; }
/* Accepts the path unchanged, because appendName adds the separator itself. */
static ResultCode VANDREL_CALL asFolder(HostLocation* self) {
    (void)self;
    return kOk;
}
static ResultCode VANDREL_CALL appendName(HostLocation* self, const char* name) {
    Location* location = (Location*)self;
    /* The 2 stands for the slash and the terminator. With a path of 4000 characters, a name of 94
       fills the 4096 bytes exactly and one of 95 is refused, before anything is appended. */
    if (strlen(location->path) + strlen(name) + 2 > sizeof location->path) return kBadArgumentForm;
    strcat(location->path, "/");
    strcat(location->path, name);
    return kOk;
}
static int32_t VANDREL_CALL awaitsCacheFile(HostLocation* self) {
    (void)self;
    return 0;
}
/* Counts the characters without the terminator, so a caller that wants one must ask
   copyLocationText for one byte more. */
static ResultCode VANDREL_CALL getTextLength(HostLocation* self, uint32_t* length) {
    *length = (uint32_t)strlen(((Location*)self)->path);
    return kOk;
}
static ResultCode VANDREL_CALL copyLocationText(HostLocation* self, char* buffer, uint32_t length) {
    const char* path = ((Location*)self)->path;
    /* The smaller of the path's length and the room given, so neither the path nor the buffer is
       overrun. */
    size_t n = strlen(path) < length ? strlen(path) : length;
    memcpy(buffer, path, n);
    /* Terminated only when there is room left: a path of 5 characters copied with length 5 gets no
       zero, with length 6 it does. */
    if (n < length) buffer[n] = 0;
    return kOk;
}
static const HostLocationOps kLocationOps = {
    BASE_SLOTS(HostLocation), assign,        isFullPath,      asFolder, appendName,
    awaitsCacheFile,          getTextLength, copyLocationText};

/* A reader holds the whole file, read when the stream opens it. */
typedef struct Reader {
    HostObject base;
    char* bytes;
    uint32_t length;
    /* Never greater than length: readBytes and seekTo both keep it so, and the subtraction in
       readBytes depends on it. */
    uint32_t position;
} Reader;

/* Also used on a reader that was only half built, where bytes may still be NULL; free accepts
   that. */
static void freeReader(HostObject* object) {
    free(((Reader*)object)->bytes);
    free(object);
}
/* The file was already read when the stream made this reader, so all that is left is to refuse
   modes other than reading. */
static ResultCode VANDREL_CALL openReader(StreamAccess* self, int32_t mode, int32_t zero) {
    (void)self;
    (void)zero;
    return mode == kAccessRead ? kOk : kBadArgumentForm;
}
/* Gives what is left when more is asked for: with length 10 and position 8, a request for 5 copies
   2. At the end it still returns kOk, with a count of 0, and the caller must take that as the end. */
static ResultCode VANDREL_CALL readBytes(StreamAccess* self, void* buffer, uint32_t count, uint32_t* done) {
    Reader* reader = (Reader*)self;
    uint32_t left = reader->length - reader->position;
    uint32_t n = count < left ? count : left;
    memcpy(buffer, reader->bytes + reader->position, n);
    reader->position += n;
    *done = n;
    return kOk;
}
/* Reports 0 bytes written along with the error, so the count is defined either way. */
static ResultCode VANDREL_CALL writeBytes(StreamAccess* self, const void* buffer, uint32_t count,
                                          uint32_t* done) {
    (void)self;
    (void)buffer;
    (void)count;
    *done = 0;
    return kBadArgumentForm;
}
static ResultCode VANDREL_CALL seekTo(StreamAccess* self, uint32_t position) {
    Reader* reader = (Reader*)self;
    /* A position equal to the length is allowed; the next read then gives 0 bytes. */
    if (position > reader->length) return kBadArgumentForm;
    reader->position = position;
    return kOk;
}
static ResultCode VANDREL_CALL getLength(StreamAccess* self, uint32_t* bytes) {
    *bytes = ((Reader*)self)->length;
    return kOk;
}
/* Everything has arrived: the whole file counts, read or not. */
static ResultCode VANDREL_CALL getAvailable(StreamAccess* self, uint32_t* bytes) {
    Reader* reader = (Reader*)self;
    *bytes = reader->length;
    return kOk;
}
/* No properties: no MIME type, no date, no cache file. */
static ResultCode VANDREL_CALL getProperties(StreamAccess* self, StreamProperties** out) {
    (void)self;
    *out = NULL;
    return kOk;
}
/* Frees nothing: the bytes stay until the last reference goes and freeReader runs. */
static ResultCode VANDREL_CALL closeReader(StreamAccess* self) {
    (void)self;
    return kOk;
}
static const StreamAccessOps kReaderOps = {BASE_SLOTS(StreamAccess),
                                           openReader,
                                           readBytes,
                                           writeBytes,
                                           seekTo,
                                           getLength,
                                           getAvailable,
                                           getProperties,
                                           closeReader};

/* Holds only a path; the file is not touched until openAccess, so a missing file is noticed there
   and not when the path is set. */
typedef struct Stream {
    HostObject base;
    char path[4096];
} Stream;

static ResultCode VANDREL_CALL setLocation(HostStream* self, HostLocation* location) {
    strcpy(((Stream*)self)->path, ((Location*)location)->path);
    return kOk;
}
static ResultCode VANDREL_CALL setPathText(HostStream* self, const char* text) {
    Stream* stream = (Stream*)self;
    if (strlen(text) >= sizeof stream->path) return kBadArgumentForm;
    strcpy(stream->path, text);
    return kOk;
}
/* Makes a new location on each call, with one reference that the caller must release. It holds a
   copy, so changing it later does not change the stream. */
static ResultCode VANDREL_CALL getStreamLocation(HostStream* self, HostLocation** out) {
    Location* location = (Location*)newObject(sizeof(Location), &kLocationOps, NULL);
    *out = NULL;
    if (location == NULL) return kOutOfMemory;
    strcpy(location->path, ((Stream*)self)->path);
    *out = (HostLocation*)location;
    return kOk;
}
/* Downloads are the only mode this host can serve, in keeping with writeBytes and prepareFile,
   which refuse. */
static ResultCode VANDREL_CALL setStreamMode(HostStream* self, int32_t mode) {
    (void)self;
    return mode == kStreamModeDownload ? kOk : kBadArgumentForm;
}
/* Reads the whole file into a new reader and closes it before returning, so no file stays open
   between calls. The reader comes with one reference for the caller; every failure leaves the
   output NULL. */
static ResultCode VANDREL_CALL openAccess(HostStream* self, uint32_t bufferSize, StreamAccess** out) {
    Reader* reader;
    FILE* file = fopen(((Stream*)self)->path, "rb");
    long length;
    (void)bufferSize;
    *out = NULL;
    /* kOutOfMemory is the module's own out-of-memory code; a missing file gets
       the host's choice of code, here the one for a bad argument. */
    if (file == NULL) return kBadArgumentForm;
    reader = (Reader*)newObject(sizeof(Reader), &kReaderOps, freeReader);
    /* The order matters: the reader is tested first, then the seek to the end, and only then is
       the position taken as the file's length. */
    if (reader == NULL || fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) < 0) {
        fclose(file);
        /* Called directly and not through a release, as nobody else has seen the reader yet. Its
           bytes are still NULL from calloc. */
        if (reader != NULL) freeReader(&reader->base);
        return kOutOfMemory;
    }
    /* The measurement left the position at the end, where the read below would get nothing. */
    rewind(file);
    /* The extra byte makes an empty file ask for 1 byte, so that NULL here can only mean a lack of
       memory. */
    reader->bytes = (char*)malloc((size_t)length + 1);
    reader->length = (uint32_t)length;
    if (reader->bytes == NULL || fread(reader->bytes, 1, (size_t)length, file) != (size_t)length) {
        fclose(file);
        freeReader(&reader->base);
        return kOutOfMemory;
    }
    fclose(file);
    *out = (StreamAccess*)reader;
    return kOk;
}
static ResultCode VANDREL_CALL prepareFile(HostStream* self) {
    (void)self;
    return kBadArgumentForm;
}
static const HostStreamOps kStreamOps = {BASE_SLOTS(HostStream), setLocation, setPathText, getStreamLocation,
                                         setStreamMode,          openAccess,  prepareFile};

/* ---- the registry: the module stores its message table here ---- */

static char* messageTable;

/* Keeps only the text named msgTable and accepts all other values without storing them, so the
   module's registration does not stop on them. */
static ResultCode VANDREL_CALL setValue(RegistryKey* self, int32_t type, const void* data, uint32_t size,
                                        const char* name) {
    (void)self;
    (void)size;
    if (type == kRegistryTypeText && strcmp(name, "msgTable") == 0) {
        /* A repeated registration replaces the table; the first time the pointer is NULL, which
           free accepts. */
        free(messageTable);
        messageTable = (char*)malloc(strlen((const char*)data) + 1);
        if (messageTable == NULL) return kOutOfMemory;
        strcpy(messageTable, (const char*)data);
    }
    return kOk;
}
/* Setting a value is the only key operation provided; the NULL entries keep it in its place. */
static const RegistryKeyOps kKeyOps = {BASE_SLOTS(RegistryKey), NULL, NULL, NULL, setValue};
static HostObject keyObject = {&kKeyOps, 1, freeObject};

static ResultCode VANDREL_CALL openKey(HostRegistry* self, void* context, const Guid* classId,
                                       const Guid* interfaceId, RegistryKey** out) {
    (void)self;
    (void)context;
    (void)classId;
    (void)interfaceId;
    *out = (RegistryKey*)&keyObject;
    return kOk;
}
static const HostRegistryOps kRegistryOps = {BASE_SLOTS(HostRegistry), NULL, NULL, NULL, NULL, openKey};
static HostObject registryObject = {&kRegistryOps, 1, freeObject};

/* A function's selector: its line in the message table after the header. */
static int32_t selectorOf(const char* function) {
    /* Points at the line end before the first function, so the header is skipped. NULL before
       registration, which makes every lookup return -1. */
    const char* line = messageTable != NULL ? strchr(messageTable, '\n') : NULL;
    int32_t selector = 0;
    size_t length = strlen(function);
    /* Each round stands on the line end before a function and counts one selector. With "head\n*
       one x\n* two y", looking for "two" passes "one" at selector 0 and returns 1. */
    for (; line != NULL; line = strchr(line + 1, '\n'), ++selector) {
        const char* name = strchr(line, '*');
        if (name == NULL) break;
        ++name;
        while (*name == ' ') ++name;
        /* The character after the match must end the name; otherwise "net" would be found in
           "netDone". */
        if (strncmp(name, function, length) == 0 && (name[length] == ' ' || name[length] == '*'))
            return selector;
    }
    return -1;
}

/* ---- class instances of the module ---- */

typedef struct Instance {
    /* Counted in a record of the host's own, apart from the block that the module works in. */
    int32_t refs;
    /* The hook reported by DllGetClassForm, kept because it is needed only when the last reference
       goes. */
    DestroyHook destroy;
} Instance;

/* createModuleObject stores the record in hostWord1, so the block alone is enough to find it. The
   module must leave that word as it is. */
static Instance* instanceOf(void* block) { return (Instance*)((InstanceHeader*)block)->hostWord1; }
static int32_t VANDREL_CALL instanceAddRef(void* self) { return ++instanceOf(self)->refs; }
static int32_t VANDREL_CALL instanceRelease(void* self) {
    Instance* instance = instanceOf(self);
    int32_t refs = --instance->refs;
    if (refs == 0) {
        /* The hook runs first, while the block, its header and the record are all still valid;
           both are freed only after it returns. */
        INTO_MODULE("destroy hook", instance->destroy(self));
        free(instance);
        free(self);
    }
    return refs;
}
static const InstanceOps kInstanceOps = {objectQuery, instanceAddRef, instanceRelease};

/* A tentative definition: createModuleObject needs the address here, and the initialized
   definition comes after the functions its table names. */
static HostCallback callbackObject;

/* An instance of a module class, given as an interface object with one
 * reference, the caller's. The host holds the instance while building it. */
static ResultCode createModuleObject(const Guid* classId, const Guid* interfaceId, void** out) {
    uint32_t size = 0;
    InitHook init = NULL;
    DestroyHook destroy = NULL;
    ResultCode code;
    InstanceHeader* header;
    Instance* instance;
    *out = NULL;
    /* The module reports how large an instance it needs and which hooks start and end it; the host
       does the allocating. */
    INTO_MODULE("DllGetClassForm", code = getClassForm(classId, &size, &init, &destroy));
    if (code != kOk) return code;
    /* At least the size of the header, since the host fills all its fields whatever size the
       module reports. The rest starts as zeros. */
    header = (InstanceHeader*)calloc(1, size > sizeof *header ? size : sizeof *header);
    instance = (Instance*)malloc(sizeof *instance);
    /* One test for both allocations; whichever failed is NULL, which free accepts. */
    if (header == NULL || instance == NULL) {
        free(header);
        free(instance);
        return kOutOfMemory;
    }
    /* The host's own reference. It keeps the block alive through the init hook and the interface
       request, even if the module takes and drops references meanwhile. */
    instance->refs = 1;
    instance->destroy = destroy;
    /* The header must be complete before the init hook runs, since the hook is given nothing else
       through which to reach the host. */
    header->ops = &kInstanceOps;
    header->hostWord1 = instance;
    header->callback = &callbackObject;
    header->memory = (HostMemory*)&memoryObject;
    INTO_MODULE("init hook", code = init(header));
    /* An instance that did not start is freed without its destroy hook, which is why this does not
       go through instanceRelease. */
    if (code != kOk) {
        free(instance);
        free(header);
        return code;
    }
    INTO_MODULE("DllGetInterface", code = getInterfaceOf(header, classId, interfaceId, out));
    /* Gives up the host's reference whether or not the interface was made. On success the
       interface's own reference keeps the instance; on failure the count can reach 0 here and the
       destroy hook runs. */
    instanceRelease(header);
    return code;
}

/* ---- HostCallback: the door to every service ---- */

static ResultCode VANDREL_CALL getService(HostCallback* self, const Guid* iid, void** out) {
    HostObject* service = NULL;
    (void)self;
    if (sameId(iid, &kHostHandlesId)) service = &handlesObject;
    if (sameId(iid, &kHostHeapId)) service = &heapObject;
    if (sameId(iid, &kHostValuesId)) service = &valuesObject;
    if (sameId(iid, &kHostNotificationsId)) service = &notificationsObject;
    *out = service;
    if (service == NULL) return kNoSuchInterface;
    /* Counted only after the NULL test, and on behalf of the caller. */
    ++service->refs;
    return kOk;
}
/* Locations and streams are the host's own and ignore the interface ID, as each has just one. The
   notification client is a class of the module, so asking for it leads back into the module while
   its own call is still running. */
static ResultCode VANDREL_CALL createInstance(HostCallback* self, const Guid* classId,
                                              const Guid* interfaceId, void** out) {
    (void)self;
    *out = NULL;
    if (sameId(classId, &kHostLocationClassId)) *out = newObject(sizeof(Location), &kLocationOps, NULL);
    else if (sameId(classId, &kNetStreamClassId)) *out = newObject(sizeof(Stream), &kStreamOps, NULL);
    else if (sameId(classId, &kNotifyClientClassId)) return createModuleObject(classId, interfaceId, out);
    else return kNoSuchClass;
    /* Reached only for the host's own classes, where NULL can mean nothing but a failed
       allocation. */
    return *out != NULL ? kOk : kOutOfMemory;
}
/* The callback is static and is never freed, so both counting slots share this function and report
   a constant 1. */
static int32_t VANDREL_CALL staticRef(HostCallback* self) {
    (void)self;
    return 1;
}
/* There is no per-module state to switch, so the token is a fixed value that scopeOut ignores. */
static ResultCode VANDREL_CALL scopeIn(HostCallback* self, void* module, uintptr_t* token) {
    (void)self;
    (void)module;
    *token = 1;
    return kOk;
}
static ResultCode VANDREL_CALL scopeOut(HostCallback* self, void* module, uintptr_t token) {
    (void)self;
    (void)module;
    (void)token;
    return kOk;
}
static const HostCallbackOps kCallbackOps = {getService, staticRef, staticRef, createInstance,
                                             NULL,       scopeIn,   scopeOut};
static HostCallback callbackObject = {&kCallbackOps};

/* ---- the class list, through an allocator of the host's ---- */

static void* VANDREL_CALL allocateInfo(ClassInfoAllocator* self, uint32_t size) {
    (void)self;
    /* Plain malloc, because listClasses gives the list back with plain free. */
    return malloc(size);
}
static const ClassInfoAllocatorOps kAllocatorOps = {BASE_SLOTS(ClassInfoAllocator), allocateInfo};
static HostObject allocatorObject = {&kAllocatorOps, 1, freeObject};

/* Returns 1 when the list was read and 0 when the module gave none. The module allocates the list
   through the host's allocator, and the host frees it. */
static int listClasses(void) {
    ClassInfoEntry* entries = NULL;
    const ClassInfoEntry* entry;
    ResultCode code;
    INTO_MODULE("DllGetClassInfo", code = getClassInfo((ClassInfoAllocator*)&allocatorObject, &entries));
    if (code != kOk || entries == NULL) return 0;
    /* The list carries no count: an entry whose class ID starts with a zero data1 ends it. */
    for (entry = entries; entry->classId.data1 != 0; ++entry)
        printf("class %08X interface %08X\n", (unsigned)entry->classId.data1,
               (unsigned)entry->interfaceId.data1);
    free(entries);
    return 1;
}

/* ---- script calls ---- */

static ResultCode callScript(InterfaceObject* script, const char* function, int32_t argCount,
                             ScriptValue* args, ScriptValue* result) {
    const ScriptOps* ops = (const ScriptOps*)script->ops;
    CallRecord call;
    ResultCode code;
    int32_t selector = selectorOf(function);
    /* An unknown function, or no message table yet, ends here and leaves the caller's result
       unset. */
    if (selector < 0) return kNoSuchInterface;
    /* Zeroed so that a function that sets no result gives back a value of two zero words, not
       leftovers from the stack. */
    memset(&call, 0, sizeof call);
    call.selector = (uint32_t)selector;
    call.argCount = argCount;
    call.args = args;
    INTO_MODULE(function, code = ops->Call(script, &call));
    *result = call.result;
    return code;
}

/* Returns 1 so that main can report and leave in one statement. Nothing is torn down on this path;
   the process is about to end. */
static int fail(const char* what) {
    fprintf(stderr, "c-host: %s\n", what);
    return 1;
}

/* Usable only inside main: it reads the local variable library and returns from the function on
   failure. The name must be a string literal, since it is joined to the message. */
#define FIND(pointer, name)                                                          \
    do {                                                                             \
        ExportAddress found_ = FIND_EXPORT(library, name);                           \
        if (found_ == NULL) return fail("the library lacks the export " name);       \
        memcpy(&pointer, &found_, sizeof pointer); /* dlsym's object pointer, too */ \
    } while (0)

int main(int argc, char** argv) {
    void* library;
    InterfaceObject* registration = NULL;
    InterfaceObject* script = NULL;
    ScriptValue url, id, done, text, status;
    ResultCode code;
    char urlText[4200];
    int tick, ok;

    if (argc != 3) return fail("usage: c-host MODULE_LIBRARY FILE");
    library = OPEN_LIBRARY(argv[1]);
    if (library == NULL) return fail("cannot load the module library");
    FIND(getClassForm, "DllGetClassForm");
    FIND(getClassInfo, "DllGetClassInfo");
    FIND(getInterfaceOf, "DllGetInterface");
    FIND(getClassObject, "DllGetClassObject");
    FIND(canUnloadNow, "DllCanUnloadNow");
    if (!listClasses()) return fail("DllGetClassInfo failed");

    /* Registration has to come first, as it delivers the message table that callScript needs to
       turn names into selectors. */
    code = createModuleObject(&kRegistrationClassId, &kRegistrationInterfaceId, (void**)&registration);
    if (code != kOk) return fail("no registration object");
    INTO_MODULE("Register", code = ((const RegistrationOps*)registration->ops)
                                       ->Register(registration, (HostRegistry*)&registryObject, NULL));
    /* Released before the result is looked at, so it happens on failure too; code still holds what
       Register returned. */
    INTO_MODULE("Release", ((const RegistrationOps*)registration->ops)->Release(registration));
    if (code != kOk || messageTable == NULL) return fail("registration failed");

    if (createModuleObject(&kScriptClassId, &kScriptInterfaceId, (void**)&script) != kOk)
        return fail("no scripting object");
    snprintf(urlText, sizeof urlText, "file://%s", argv[2]);
    /* The value functions ignore their self argument, so the host can call them with NULL. */
    valueFromText(NULL, urlText, &url);
    code = callScript(script, "getNetText", 1, &url, &id);
    /* Done before the check, so the host's reference to the URL text is dropped whether or not the
       transfer started. */
    releaseValue(NULL, &url);
    if (code != kOk || id.word[0] != (uint32_t)kValueTypeInteger) return fail("getNetText did not start");
    /* Asks first and ticks afterwards, since the transfer moves on only in the idle notification.
       The reader has the whole file at once, so no sleep is needed, and the limit of 100 stops a
       transfer that never ends. */
    for (tick = 0; tick < 100; ++tick) {
        callScript(script, "netDone", 1, &id, &done);
        if (done.word[0] == (uint32_t)kValueTypeInteger && done.word[1] == 1) break;
        idleTick();
    }
    callScript(script, "netTextResult", 1, &id, &text);
    callScript(script, "netError", 1, &id, &status);
    /* Success is the exact text "OK"; the type is tested first because only a text has a slot to
       compare. */
    ok = status.word[0] == (uint32_t)kValueTypeText && strcmp(texts[status.word[1]].text, "OK") == 0;
    printf("netError: \"%s\"\n",
           status.word[0] == (uint32_t)kValueTypeText ? texts[status.word[1]].text : "?");
    if (text.word[0] == (uint32_t)kValueTypeText) printf("text: %s\n", texts[text.word[1]].text);
    /* The results carry references that now belong to the host; the printing above had to come
       first, as this frees the texts. */
    releaseValue(NULL, &text);
    releaseValue(NULL, &status);

    /* The scripting object goes first; its destroy hook gives everything back. */
    INTO_MODULE("Release", ((const ScriptOps*)script->ops)->Release(script));
    /* Must follow the release of the scripting object: the module is expected to answer kOk only
       when nothing of it is in use. */
    INTO_MODULE("DllCanUnloadNow", code = canUnloadNow());
    printf("DllCanUnloadNow: %s\n", code == kOk ? "yes" : "no");
    if (code != kOk) ok = 0;
    {
        /* Not supported by the module: a call with arguments, so a convention
           that does not match shows in the stack check. */
        void* none = NULL;
        INTO_MODULE("DllGetClassObject", code = getClassObject(&kScriptClassId, &kScriptInterfaceId, &none));
        /* A refusal is the right answer here; any other code makes the run fail. */
        if (code != kNoSuchClass) ok = 0;
    }
    free(messageTable);
    /* Unused slots, slot 0 among them, are NULL, which free accepts. */
    for (tick = 0; tick < MAX_SYMBOLS; ++tick) free(symbolNames[tick]);
    /* Last of all, since every function pointer found at the start points into the library and is
       dead after this. */
    CLOSE_LIBRARY(library);
#if defined(_WIN32) && defined(__i386__)
    printf("stack checks: %u calls into the module, %u moved the stack pointer\n", stackChecks, stackFaults);
#endif
    /* A moved stack pointer fails the run even when the transfer itself went well. */
    if (stackFaults != 0) return 1;
    return ok ? 0 : 1;
}
