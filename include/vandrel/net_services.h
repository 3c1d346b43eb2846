// The host's network services: preferences, cache, the embedding browser, the
// movie navigator, notifications, locations and streams. The host implements
// every table below and the module calls its slots with VANDREL_CALL, on the
// host's thread, from inside a script call or a notification of a scripting
// object. Slots follow the three base operations in the order listed.
// Operations return a ResultCode, 0 for success, unless a result is named.
// Every slot here is a host call and may deliver notifications before it
// returns (marked "Notices may arrive"; see com.h).
#ifndef VANDREL_NET_SERVICES_H
#define VANDREL_NET_SERVICES_H

#include "vandrel/base.h"
#include "vandrel/com.h"
#include "vandrel/host_services.h"
#include "vandrel/ids.h"
#include "vandrel/module.h"

VANDREL_BEGIN_DECLS

typedef struct NetCache NetCache;
typedef struct HostLocation HostLocation;
typedef struct StreamAccess StreamAccess;
typedef struct StreamProperties StreamProperties;
typedef struct StreamStatus StreamStatus;
typedef struct StreamNotice StreamNotice;

// Proxy protocol numbers.
VANDREL_CONSTANT(int32_t, kProxyFtp, 1);
VANDREL_CONSTANT(int32_t, kProxyHttp, 2);

// Reached through the player property 838; fetched per use, released by the caller.
typedef struct NetPreferences NetPreferences;
typedef struct NetPreferencesOps {
    VANDREL_COM_BASE(NetPreferences);
    // 3: nonzero when the host plays inside a web browser. Notices may arrive.
    uint8_t(VANDREL_CALL* isInBrowser)(NetPreferences* self);
    // 4: the browser path into the caller's buffer (may be null with size 0)
    //    and the enabled flag into *enabled (may be null). Notices may arrive.
    ResultCode(VANDREL_CALL* getBrowser)(NetPreferences* self, char* buffer, uint32_t size, int32_t* enabled);
    // 5: sets the browser path (the host keeps a copy) and the enabled flag
    //    (0 or 1). Notices may arrive.
    ResultCode(VANDREL_CALL* setBrowser)(NetPreferences* self, const char* path, int32_t enabled);
    // 6: the proxy server text of a protocol (kProxyFtp, kProxyHttp) into the
    //    caller's 64-byte buffer, its port into *port. Notices may arrive.
    ResultCode(VANDREL_CALL* getProxy)(NetPreferences* self, int32_t protocol, char* buffer, int32_t* port);
    // 7: sets a protocol's proxy server (the host keeps a copy) and port.
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* setProxy)(NetPreferences* self, int32_t protocol, const char* server,
                                       int32_t port);
    // 8: turns a protocol's proxy off. Notices may arrive.
    ResultCode(VANDREL_CALL* clearProxy)(NetPreferences* self, int32_t protocol);
    // 9: the cache object in *out, released by the caller. Notices may arrive.
    ResultCode(VANDREL_CALL* getCache)(NetPreferences* self, NetCache** out);
    // 10: passes *value to the stream-status reporting setting and writes back
    //     what the host then holds. Notices may arrive.
    ResultCode(VANDREL_CALL* setStatusReporting)(NetPreferences* self, int32_t* value);
    // 11: ends the host's own transfers of that URL (netAbort). Their ended
    //     notices may arrive inside the call.
    ResultCode(VANDREL_CALL* abortUrl)(NetPreferences* self, const char* url);
    // 12: fills *out for a URL the host is transferring: a fresh url handle
    //     (freed by the caller) and an error value (released by the caller).
    //     Notices may arrive.
    ResultCode(VANDREL_CALL* getUrlStatus)(NetPreferences* self, const char* url, StreamStatus* out);
} NetPreferencesOps;
struct NetPreferences {
    const NetPreferencesOps* ops;
};

// Document verification modes.
VANDREL_CONSTANT(int32_t, kVerifyOnce, 0);
VANDREL_CONSTANT(int32_t, kVerifyAlways, 1);

// The host's cache, reached through NetPreferences.getCache for one script
// call (clearCache, cacheSize, cacheDocVerify) and released before it returns.
typedef struct NetCacheOps {
    VANDREL_COM_BASE(NetCache);
    // 3: empties the cache (clearCache). Notices may arrive.
    ResultCode(VANDREL_CALL* emptyCache)(NetCache* self);
    // 4: sets the cache's size limit in bytes (cacheSize with an argument).
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* setCacheSize)(NetCache* self, int32_t bytes);
    // 5: the cache's size limit in bytes into *bytes. Notices may arrive.
    ResultCode(VANDREL_CALL* getCacheSize)(NetCache* self, int32_t* bytes);
    // 6: sets how often a cached document is checked: kVerifyOnce or
    //    kVerifyAlways. Notices may arrive.
    ResultCode(VANDREL_CALL* setVerifyMode)(NetCache* self, int32_t mode);
    // 7: the verification mode into *mode; a value other than kVerifyOnce or
    //    kVerifyAlways makes cacheDocVerify answer kBadVerifyMode. Notices may
    //    arrive.
    ResultCode(VANDREL_CALL* getVerifyMode)(NetCache* self, int32_t* mode);
} NetCacheOps;
struct NetCache {
    const NetCacheOps* ops;
};

// The browser that embeds the movie: only a host playing inside a browser
// answers QueryInterface on NetPreferences with it. The module obtains it
// once per scripting object, on first use, and releases it when the object
// is destroyed. A refusal answers kBrowserRefusedText or kBrowserRefusedEvent.
// The texts are the module's, valid only for the call.
typedef struct BrowserHost BrowserHost;
typedef struct BrowserHostOps {
    VANDREL_COM_BASE(BrowserHost);
    // 3: opens the page of url in the window named target ("_self", "_new" or
    //    a window name) for gotoNetPage. Notices may arrive.
    ResultCode(VANDREL_CALL* openPage)(BrowserHost* self, const char* url, const char* target);
    // 4: puts the text on the browser's status line (netStatus). Notices may
    //    arrive.
    ResultCode(VANDREL_CALL* setStatusText)(BrowserHost* self, const char* text);
    // 5: hands the text to the page around the movie (externalEvent). Notices
    //    may arrive.
    ResultCode(VANDREL_CALL* sendExternalEvent)(BrowserHost* self, const char* text);
} BrowserHostOps;
struct BrowserHost {
    const BrowserHostOps* ops;
};

// Loads movies into a player.
typedef struct MovieNavigator MovieNavigator;
typedef struct MovieNavigatorOps {
    VANDREL_COM_BASE(MovieNavigator);
    // 3: starts or continues a load of gotoNetMovie, called on each poll pass
    //    until it ends; a nonzero code, or *done nonzero, ends it. destination
    //    is the place in the movie or null; loadMode is always 1. navState is
    //    the navigator's word, kept by the caller between calls. Notices may
    //    arrive.
    ResultCode(VANDREL_CALL* loadMovie)(MovieNavigator* self, HostPlayer* player, const char* url,
                                        const char* destination, int32_t loadMode, uint32_t* navState,
                                        uint8_t* done);
    // 4: hands a load back once it has ended or its record is stopped, with
    //    navState passed in and written back. Notices may arrive.
    ResultCode(VANDREL_CALL* endLoad)(MovieNavigator* self, HostPlayer* player, uint32_t* navState);
} MovieNavigatorOps;
struct MovieNavigator {
    const MovieNavigatorOps* ops;
};

// Registers notification clients and delivers notices to them.
typedef struct HostNotifications HostNotifications;
typedef struct HostNotificationsOps {
    VANDREL_COM_BASE(HostNotifications);
    // 3: the client's Notify is called for each such notification with
    //    parameter-matching registration; scriptObject comes back as refCon.
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* registerClient)(HostNotifications* self, InterfaceObject* client,
                                             const Guid* notificationId, void* parameter,
                                             InterfaceObject* scriptObject);
    // 4: ends a registration made with the same client, ID and parameter;
    //    from then on the client gets no notice of it (the destroy hook calls
    //    it before the object goes). Notices may arrive for other ones.
    ResultCode(VANDREL_CALL* unregisterClient)(HostNotifications* self, InterfaceObject* client,
                                               const Guid* notificationId, void* parameter);
    // 5: delivers the notice to every client registered for that ID, the
    //    caller's own clients included, before it returns (the module sends
    //    kNoticeIntroduction with it). The notice stays the caller's.
    ResultCode(VANDREL_CALL* sendNotice)(HostNotifications* self, const Guid* notificationId,
                                         StreamNotice* notice);
} HostNotificationsOps;
struct HostNotifications {
    const HostNotificationsOps* ops;
};

// Location modes of assign.
VANDREL_CONSTANT(int32_t, kLocationModeNet, 4);
VANDREL_CONSTANT(int32_t, kLocationModeAny, -1);

// A location the module made with createInstance of kHostLocationClassId (or
// got from HostStream.getLocation); its holder releases it.
typedef struct HostLocationOps {
    VANDREL_COM_BASE(HostLocation);
    // 3: sets the location from a URL or path text (the host keeps a copy),
    //    with a location mode above and the flag of the URL's scheme class;
    //    reserved is always 0. Notices may arrive.
    ResultCode(VANDREL_CALL* assign)(HostLocation* self, const char* text, int32_t mode, int32_t flag,
                                     int32_t reserved);
    // 4: nonzero: the location is usable as it is. Notices may arrive.
    int32_t(VANDREL_CALL* isFullPath)(HostLocation* self);
    // 5: takes the location as a folder, so that appendName names an entry
    //    in it. Notices may arrive.
    ResultCode(VANDREL_CALL* asFolder)(HostLocation* self);
    // 6: appends a name to the folder. Notices may arrive.
    ResultCode(VANDREL_CALL* appendName)(HostLocation* self, const char* name);
    // 7: nonzero: a transfer of this location is finished only with a cache
    //    file. Notices may arrive.
    int32_t(VANDREL_CALL* awaitsCacheFile)(HostLocation* self);
    // 8: the length of the location's text, without its NUL. Notices may
    //    arrive.
    ResultCode(VANDREL_CALL* getTextLength)(HostLocation* self, uint32_t* length);
    // 9: copies the text into the caller's buffer, at most length bytes.
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* copyText)(HostLocation* self, char* buffer, uint32_t length);
} HostLocationOps;
struct HostLocation {
    const HostLocationOps* ops;
};

// Stream modes of setStreamMode.
VANDREL_CONSTANT(int32_t, kStreamModeDownload, 1);
VANDREL_CONSTANT(int32_t, kStreamModePreload, 3);

// A stream the module made with createInstance of kNetStreamClassId (a URL)
// or kFileStreamClassId (a local file, the destination of a download). A
// transfer's record holds it until the record is freed; the host's own
// streams reach the module only through a new-stream notice.
typedef struct HostStream HostStream;
typedef struct HostStreamOps {
    VANDREL_COM_BASE(HostStream);
    // 3: names what the stream transfers, before openAccess; the caller
    //    keeps its own reference to the location. Notices may arrive.
    ResultCode(VANDREL_CALL* setLocation)(HostStream* self, HostLocation* location);
    // 4: names the file of a file stream by its path text (the host keeps a
    //    copy), before openAccess. Notices may arrive.
    ResultCode(VANDREL_CALL* setPathText)(HostStream* self, const char* text);
    // 5: the stream's location in *out, released by the caller. Notices may
    //    arrive.
    ResultCode(VANDREL_CALL* getLocation)(HostStream* self, HostLocation** out);
    // 6: how the stream is kept: kStreamModePreload (into the cache only) or
    //    kStreamModeDownload, before openAccess. Notices may arrive.
    ResultCode(VANDREL_CALL* setStreamMode)(HostStream* self, int32_t mode);
    // 7: the stream's reader (or writer) in *out, released by the caller.
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* openAccess)(HostStream* self, uint32_t bufferSize, StreamAccess** out);
    // 8: makes the stream's file ready for writing. Notices may arrive.
    ResultCode(VANDREL_CALL* prepareFile)(HostStream* self);
} HostStreamOps;
struct HostStream {
    const HostStreamOps* ops;
};

// Access modes of StreamAccess::open.
VANDREL_CONSTANT(int32_t, kAccessRead, 0);
VANDREL_CONSTANT(int32_t, kAccessWrite, 2);

// A stream's reader or writer from HostStream.openAccess, held by the
// transfer's record. Reads never block: they return what has arrived.
typedef struct StreamAccessOps {
    VANDREL_COM_BASE(StreamAccess);
    // 3: starts the transfer: kAccessRead, or kAccessWrite for a download's
    //    file; reserved is always 0. A post's properties are set before it.
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* open)(StreamAccess* self, int32_t mode, int32_t reserved);
    // 4: reads up to count bytes into the caller's buffer, *done the number
    //    read. Notices may arrive.
    ResultCode(VANDREL_CALL* read)(StreamAccess* self, void* buffer, uint32_t count, uint32_t* done);
    // 5: writes count bytes of the caller's buffer, *done the number written.
    //    Notices may arrive.
    ResultCode(VANDREL_CALL* write)(StreamAccess* self, const void* buffer, uint32_t count, uint32_t* done);
    // 6: the next read starts at that byte position (a download's copy
    //    seeks to 0 first). Notices may arrive.
    ResultCode(VANDREL_CALL* seek)(StreamAccess* self, uint32_t position);
    // 7: the total length, once known. Notices may arrive.
    ResultCode(VANDREL_CALL* getLength)(StreamAccess* self, uint32_t* bytes);
    // 8: the bytes that have arrived; kNoDataYet before the first. Notices
    //    may arrive (getStreamStatus asks it).
    ResultCode(VANDREL_CALL* getAvailable)(StreamAccess* self, uint32_t* bytes);
    // 9: the stream's properties in *out, released by the caller. Notices may
    //    arrive.
    ResultCode(VANDREL_CALL* getProperties)(StreamAccess* self, StreamProperties** out);
    // 10: ends the transfer on this side: a reader at its end, a writer once
    //     every byte is written (the file then stands). The caller still
    //     releases the object. Notices may arrive.
    ResultCode(VANDREL_CALL* close)(StreamAccess* self);
} StreamAccessOps;
struct StreamAccess {
    const StreamAccessOps* ops;
};

// Property types.
VANDREL_CONSTANT(int32_t, kPropertyText, 9);  // NUL-terminated; size counts the NUL
VANDREL_CONSTANT(int32_t, kPropertyFourCharCode, 3);
VANDREL_CONSTANT(int32_t, kPropertyDate, 5);  // signed 32-bit C time value, read with size 8

// Property keys.
VANDREL_TEXT_CONSTANT(kKeyPostString, "VexKey_HTTPPostString");
VANDREL_TEXT_CONSTANT(kKeyPostMimeType, "VexKey_HTTPPostMimeType");
VANDREL_TEXT_CONSTANT(kKeyFileType, "VexKey_FileType");
VANDREL_TEXT_CONSTANT(kKeyFileModifyDate, "VexKey_FileModifyDate");
VANDREL_TEXT_CONSTANT(kKeyCacheFile, "VexKey_NetStreamCacheFile");
VANDREL_TEXT_CONSTANT(kKeyLastModified, "last-modified");

typedef struct StreamPropertiesOps {
    VANDREL_COM_BASE(StreamProperties);
    // 3: the property of that key and type into the caller's buffer of size
    //    bytes; kPropertyAbsent, kPropertyOtherType, or kCacheFileUnavailable
    //    while the cache file is not there yet. Notices may arrive.
    ResultCode(VANDREL_CALL* getProperty)(StreamProperties* self, int32_t type, void* buffer, uint32_t size,
                                          const char* key);
    // 4: sets a property (the post body and its MIME type), before the
    //    reader's open; the host keeps a copy. Notices may arrive.
    ResultCode(VANDREL_CALL* setProperty)(StreamProperties* self, int32_t type, const void* data,
                                          uint32_t size, const char* key);
} StreamPropertiesOps;
struct StreamProperties {
    const StreamPropertiesOps* ops;
};

// Subtypes of a StreamNotice.
VANDREL_CONSTANT(int32_t, kNoticeNewStream, 0);
VANDREL_CONSTANT(int32_t, kNoticeStreamEnded, 1);
VANDREL_CONSTANT(int32_t, kNoticeStreamEndedOther, 2);
VANDREL_CONSTANT(int32_t, kNoticeIntroduction, 3);

// The record of the stream notification, written by both sides.
struct StreamNotice {
    // subtype 0: the host's stream object (answers callHandler like
    // HostScriptCalls); subtype 3: the scripting object's interface object.
    void* stream;
    int32_t subtype;
    int32_t code;   // subtypes 1 and 2: the stream's result code
    int32_t netId;  // subtype 0: written by the module; 1 and 2: the ended stream's ID
};

// Stream states of StreamStatus.
VANDREL_CONSTANT(int32_t, kStreamConnecting, 1);
VANDREL_CONSTANT(int32_t, kStreamStarted, 2);
VANDREL_CONSTANT(int32_t, kStreamInProgress, 3);
VANDREL_CONSTANT(int32_t, kStreamComplete, 4);
VANDREL_CONSTANT(int32_t, kStreamError, 5);
VANDREL_CONSTANT(int32_t, kStreamPreFetched, 6);

// The status of one transfer; all zero before it is filled.
struct StreamStatus {
    HostHandle url;  // the URL text, or null; freed by the module after use
    int32_t state;   // a stream state above; any other value is "NoInformation"
    int32_t bytesSoFar;
    int32_t bytesTotal;
    ScriptValue error;  // all zero when not set; released by the module after use
};

// hostStreamCheck, the host's own function (not a table slot): the module
// calls it, with VANDREL_CALL like every other operation, to ask whether a
// finished transfer may be handed over, during a poll pass: with the reader,
// the three reserved words 0, request 1 and the address of a nonzero word.
// Zero holds the transfer back; nonzero lets it go on, and a word the host
// cleared to zero marks it failed. Notices may arrive. On Windows the host
// provides it as ordinal 1333 of Tamrel32.dll, __stdcall: a cdecl one would
// leave 24 bytes on the stack at every call. Elsewhere the host exports the C
// symbol "hostStreamCheck" from its executable.
typedef int32_t(VANDREL_CALL* HostStreamCheckFn)(StreamAccess* reader, int32_t reserved1, int32_t reserved2,
                                                 int32_t reserved3, int32_t request, int32_t* word);

// A debugging hook a host program may offer under the name
// "vandrelTraceRecordState" among its own symbols (on Windows, an export of
// the program's .exe): the module calls it each time one of a scripting
// object's transfer records changes state, with that object, the record's ID
// and kind (kRecordKind...), and the states before and after (kRecordInProgress,
// kRecordDone, kRecordFree). It runs with the object's operation table
// locked: it must not call into the module or the host's services, so no
// notice arrives inside it.
// Kinds of a transfer record: the function that started it.
VANDREL_CONSTANT(int32_t, kRecordKindNone, 0);       // a free record
VANDREL_CONSTANT(int32_t, kRecordKindText, 1);       // getNetText
VANDREL_CONSTANT(int32_t, kRecordKindPost, 2);       // a postNetText that failed before its stream existed
VANDREL_CONSTANT(int32_t, kRecordKindPreload, 3);    // preloadNetThing
VANDREL_CONSTANT(int32_t, kRecordKindMovie, 4);      // gotoNetMovie
VANDREL_CONSTANT(int32_t, kRecordKindDownload, 6);   // downloadNetThing
VANDREL_CONSTANT(int32_t, kRecordKindAnnounced, 7);  // a stream the host runs itself and announced

// States of a transfer record.
VANDREL_CONSTANT(int32_t, kRecordInProgress, 1);
VANDREL_CONSTANT(int32_t, kRecordDone, 2);
VANDREL_CONSTANT(int32_t, kRecordFree, 3);

typedef void(VANDREL_CALL* RecordStateTraceFn)(const void* scriptObject, int32_t netId, int32_t kind,
                                               int32_t from, int32_t to);

#if VANDREL_LAYOUT_32
VANDREL_STATIC_ASSERT(sizeof(StreamNotice) == 16);
VANDREL_STATIC_ASSERT(offsetof(StreamNotice, subtype) == 4);
VANDREL_STATIC_ASSERT(offsetof(StreamNotice, netId) == 12);
VANDREL_STATIC_ASSERT(sizeof(StreamStatus) == 24);
VANDREL_STATIC_ASSERT(offsetof(StreamStatus, state) == 4);
VANDREL_STATIC_ASSERT(offsetof(StreamStatus, bytesSoFar) == 8);
VANDREL_STATIC_ASSERT(offsetof(StreamStatus, bytesTotal) == 12);
VANDREL_STATIC_ASSERT(offsetof(StreamStatus, error) == 16);
#else
VANDREL_STATIC_ASSERT(sizeof(StreamNotice) == 24);
VANDREL_STATIC_ASSERT(offsetof(StreamNotice, subtype) == 8);
VANDREL_STATIC_ASSERT(offsetof(StreamNotice, netId) == 16);
VANDREL_STATIC_ASSERT(sizeof(StreamStatus) == 32);
VANDREL_STATIC_ASSERT(offsetof(StreamStatus, state) == 8);
VANDREL_STATIC_ASSERT(offsetof(StreamStatus, bytesSoFar) == 12);
VANDREL_STATIC_ASSERT(offsetof(StreamStatus, bytesTotal) == 16);
VANDREL_STATIC_ASSERT(offsetof(StreamStatus, error) == 20);
#endif

VANDREL_STATIC_ASSERT(VANDREL_SLOT(NetPreferencesOps, getUrlStatus) == 12);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(NetCacheOps, getVerifyMode) == 7);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(BrowserHostOps, sendExternalEvent) == 5);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(MovieNavigatorOps, endLoad) == 4);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostNotificationsOps, sendNotice) == 5);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostLocationOps, copyText) == 9);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(HostStreamOps, prepareFile) == 8);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(StreamAccessOps, close) == 10);
VANDREL_STATIC_ASSERT(VANDREL_SLOT(StreamPropertiesOps, setProperty) == 4);

VANDREL_END_DECLS

#endif /* VANDREL_NET_SERVICES_H */
