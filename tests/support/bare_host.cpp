/*
 * Implements a host in plain C++ for tests: tables of free functions stand in for the services a
 * module calls, and all of them work on the one live host through a global pointer. The
 * constructor sets that pointer and hooks the tables up, so a BareHost must exist before the
 * module calls a service and must outlive what the module holds. A test makes a scripting object
 * through the module's exports, calls it with values built here, and delivers notices to the
 * clients it registered. Along the way the services count blocks, handles, texts, objects and
 * references, and leftovers() turns whatever is not back at zero into readable lines.
 */
#include "support/bare_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vandrel::bare {
namespace {

constexpr ResultCode kFailed = static_cast<ResultCode>(0x80004005u);
constexpr ResultCode kNoInterface = static_cast<ResultCode>(0x80004002u);
constexpr ResultCode kClassNotRegistered = static_cast<ResultCode>(0x80040154u);
// makeValue writes these kinds into word 0 and the readers compare against them. A zeroed
// ScriptValue has kind 0, which matches none of them, so releasing it does nothing.
constexpr int32_t kKindInteger = 1;
constexpr int32_t kKindSymbol = 2;
constexpr int32_t kKindText = 3;

// One host at a time: every service reaches it through this.
BareHost* gHost = nullptr;
// One count shared by all the services, so leftovers() can tell that references are missing but
// not which service they belong to.
int32_t gServiceReferences = 0;

// Compares the bytes of the two IDs; a null pointer matches nothing, so callers may pass IDs on
// unchecked.
bool same(const Guid* a, const Guid& b) { return a != nullptr && std::memcmp(a, &b, sizeof b) == 0; }

// ---- the services' three base slots: the services live as long as the host.

template <class T>
ResultCode VANDREL_CALL serviceQuery(T*, const Guid*, void** out) {
    if (out != nullptr) *out = nullptr;
    return kNoInterface;
}
template <class T>
int32_t VANDREL_CALL serviceAddRef(T*) {
    // Returns the total over all services, so the number says nothing about this one service.
    // Nothing is deleted when it reaches zero, since the services are members of the host.
    return ++gServiceReferences;
}
template <class T>
int32_t VANDREL_CALL serviceRelease(T*) {
    return --gServiceReferences;
}

// ---- HostMemory: blocks of the C heap, counted.

void* VANDREL_CALL allocBlock(HostMemory*, uint32_t size) {
    ++gHost->liveBlocks;
    // A request for 0 bytes still gets one byte, so that it has an address of its own to free and
    // the count balances. The block comes zeroed.
    return std::calloc(1, size != 0 ? size : 1);
}
void VANDREL_CALL freeBlock(HostMemory*, void* block) {
    // Null was never counted as a block, so it must return before the count goes down.
    if (block == nullptr) return;
    --gHost->liveBlocks;
    std::free(block);
}
const HostMemoryOps kMemoryOps = {serviceQuery<HostMemory>, serviceAddRef<HostMemory>,
                                  serviceRelease<HostMemory>, allocBlock, freeBlock};

// ---- HostHandles: every resize moves the block, so no stale address works.

struct Handle {
    // Only this block moves. The Handle around it stays where it is, which keeps a HostHandle
    // valid across resizes while addresses from lockHandle go stale.
    char* bytes = nullptr;
    uint32_t size = 0;
};
Handle* handleOf(HostHandle handle) { return reinterpret_cast<Handle*>(handle); }

HostHandle VANDREL_CALL newHandle(HostHandles*, uint32_t size) {
    // The contents are left as malloc gives them; newClearedHandle is the one that zeroes them.
    // The size kept is the one asked for, so a handle of 0 bytes reports 0 although one byte is
    // allocated.
    auto* handle = new Handle{static_cast<char*>(std::malloc(size != 0 ? size : 1)), size};
    ++gHost->liveHandles;
    return reinterpret_cast<HostHandle>(handle);
}
HostHandle VANDREL_CALL newClearedHandle(HostHandles* self, uint32_t size) {
    HostHandle handle = newHandle(self, size);
    std::memset(handleOf(handle)->bytes, 0, size);
    return handle;
}
void VANDREL_CALL freeHandle(HostHandles*, HostHandle handle) {
    if (handle == nullptr) return;
    --gHost->liveHandles;
    std::free(handleOf(handle)->bytes);
    delete handleOf(handle);
}
uint32_t VANDREL_CALL handleSize(HostHandles*, HostHandle handle) { return handleOf(handle)->size; }
int32_t VANDREL_CALL resizeHandle(HostHandles*, HostHandle raw, uint32_t size) {
    Handle* handle = handleOf(raw);
    // The new block is allocated while the old one is still held, so the two addresses must
    // differ. A realloc could grow in place and let a stale address go on working.
    char* moved = static_cast<char*>(std::malloc(size != 0 ? size : 1));
    // Copies what fits in both sizes: growing from 4 to 10 keeps 4 bytes and leaves the other 6
    // unset, shrinking from 10 to 4 keeps the first 4.
    std::memcpy(moved, handle->bytes, std::min(size, handle->size));
    std::free(handle->bytes);
    handle->bytes = moved;
    handle->size = size;
    return 1;
}
// Locking neither pins nor counts: the address holds until the next resize or free, and
// unlockHandle has nothing to undo.
void* VANDREL_CALL lockHandle(HostHandles*, HostHandle handle) { return handleOf(handle)->bytes; }
void VANDREL_CALL unlockHandle(HostHandles*, HostHandle) {}
const HostHandlesOps kHandlesOps = {serviceQuery<HostHandles>,
                                    serviceAddRef<HostHandles>,
                                    serviceRelease<HostHandles>,
                                    newHandle,
                                    newClearedHandle,
                                    freeHandle,
                                    handleSize,
                                    resizeHandle,
                                    lockHandle,
                                    unlockHandle};

// ---- HostValues: word 0 the kind, word 1 the integer, symbol or text number.

ScriptValue makeValue(int32_t kind, uint32_t word) {
    ScriptValue value{};
    value.word[0] = static_cast<uint32_t>(kind);
    value.word[1] = word;
    return value;
}
// Gives null for a null value, for another kind, and for a text whose last reference is gone. The
// pointer stays good while other texts come and go, because a std::map does not move its entries;
// it ends when its own entry is erased.
BareHost::TextValue* textOf(const ScriptValue* value) {
    if (value == nullptr || value->word[0] != kKindText) return nullptr;
    auto found = gHost->texts.find(value->word[1]);
    return found != gHost->texts.end() ? &found->second : nullptr;
}
ScriptValue newText(const char* text) {
    // Numbers only go up and are not handed out again after an erase, so a value kept too long
    // finds no text instead of somebody else's.
    const uint32_t number = gHost->nextText++;
    // The text starts with one reference, which belongs to whoever receives the value.
    gHost->texts[number] = BareHost::TextValue{text};
    return makeValue(kKindText, number);
}

ResultCode VANDREL_CALL printToMessageWindow(HostValues*, const char*) { return 0; }
ResultCode VANDREL_CALL symbolFromText(HostValues*, const char* name, Symbol* out) {
    // The size is taken before the insertion, so the first name gets 1 and the second 2. A name
    // seen before keeps its number, because try_emplace leaves an existing entry alone.
    auto found = gHost->symbols.try_emplace(name, static_cast<Symbol>(gHost->symbols.size() + 1)).first;
    *out = found->second;
    return 0;
}
ResultCode VANDREL_CALL valueType(HostValues*, const ScriptValue* value, int32_t* out) {
    *out = static_cast<int32_t>(value->word[0]);
    return 0;
}
ResultCode VANDREL_CALL retainValue(HostValues*, ScriptValue* value) {
    // Only texts are counted; integers and symbols live wholly in their words and need no release.
    if (BareHost::TextValue* text = textOf(value)) ++text->references;
    return 0;
}
ResultCode VANDREL_CALL releaseValue(HostValues*, ScriptValue* value) {
    BareHost::TextValue* text = textOf(value);
    // The last release erases the text, and with it the address that lockValueText gave out. The
    // value itself is not cleared, but its number finds nothing from then on.
    if (text != nullptr && --text->references == 0) gHost->texts.erase(value->word[1]);
    return 0;
}
ResultCode VANDREL_CALL integerFromValue(HostValues*, const ScriptValue* value, int32_t* out) {
    // There is no conversion between kinds: a text "5" fails here, and out is left untouched.
    if (value->word[0] != kKindInteger) return kFailed;
    *out = static_cast<int32_t>(value->word[1]);
    return 0;
}
ResultCode VANDREL_CALL symbolFromValue(HostValues*, const ScriptValue* value, Symbol* out) {
    if (value->word[0] != kKindSymbol) return kFailed;
    *out = static_cast<Symbol>(value->word[1]);
    return 0;
}
ResultCode VANDREL_CALL copyTextFromValue(HostValues*, const ScriptValue* value, char* buffer,
                                          uint32_t size) {
    const BareHost::TextValue* text = textOf(value);
    if (text == nullptr) return kNotText;
    // With no room even for the terminator the buffer is not touched. The check also keeps size -
    // 1 below from wrapping round.
    if (size == 0) return 0;
    // A long text is cut and still terminated, with success as the result: "hello" into 4 bytes
    // gives "hel" and a zero.
    const size_t length = std::min<size_t>(text->text.size(), size - 1);
    std::memcpy(buffer, text->text.data(), length);
    buffer[length] = 0;
    return 0;
}
ResultCode VANDREL_CALL lockValueText(HostValues*, const ScriptValue* value, const char** out) {
    const BareHost::TextValue* text = textOf(value);
    if (text == nullptr) return kNotText;
    *out = text->text.c_str();
    // No reference is taken for the lock, so the caller must keep its own on the value for as long
    // as it uses the address.
    return 0;
}
ResultCode VANDREL_CALL unlockValueText(HostValues*, const ScriptValue*) { return 0; }
ResultCode VANDREL_CALL valueFromInteger(HostValues*, int32_t integer, ScriptValue* out) {
    *out = makeValue(kKindInteger, static_cast<uint32_t>(integer));
    return 0;
}
ResultCode VANDREL_CALL valueFromSymbol(HostValues*, Symbol symbol, ScriptValue* out) {
    *out = makeValue(kKindSymbol, static_cast<uint32_t>(symbol));
    return 0;
}
ResultCode VANDREL_CALL valueFromText(HostValues*, const char* text, ScriptValue* out) {
    *out = newText(text);
    return 0;
}
HostValuesOps valuesOps() {
    // Zeroed first and then filled by name, so the order of the slots does not matter here and a
    // slot not named stays null.
    HostValuesOps ops{};
    ops.QueryInterface = serviceQuery<HostValues>;
    ops.AddRef = serviceAddRef<HostValues>;
    ops.Release = serviceRelease<HostValues>;
    ops.printToMessageWindow = printToMessageWindow;
    ops.symbolFromText = symbolFromText;
    ops.valueType = valueType;
    ops.retainValue = retainValue;
    ops.releaseValue = releaseValue;
    ops.integerFromValue = integerFromValue;
    ops.symbolFromValue = symbolFromValue;
    ops.copyTextFromValue = copyTextFromValue;
    ops.lockValueText = lockValueText;
    ops.unlockValueText = unlockValueText;
    ops.valueFromInteger = valueFromInteger;
    ops.valueFromSymbol = valueFromSymbol;
    ops.valueFromText = valueFromText;
    return ops;
}
const HostValuesOps kValuesOps = valuesOps();

// ---- HostNotifications: every notice to every client registered for it.

ResultCode VANDREL_CALL registerClient(HostNotifications*, InterfaceObject* client, const Guid* id,
                                       void* parameter, InterfaceObject* scriptObject) {
    // Nothing looks for duplicates: a client that registers twice is notified twice and must
    // unregister twice. The pointers are stored without taking a reference.
    gHost->registrations.push_back({client, *id, parameter, scriptObject});
    return 0;
}
ResultCode VANDREL_CALL unregisterClient(HostNotifications*, InterfaceObject* client, const Guid* id,
                                         void* parameter) {
    auto& list = gHost->registrations;
    for (auto at = list.begin(); at != list.end(); ++at) {
        // Client, ID and parameter must all match what was registered, and only the first match
        // goes. With no match the caller gets a failure and the list stays as it was.
        if (at->client != client || !same(id, at->notificationId) || at->parameter != parameter) continue;
        list.erase(at);
        return 0;
    }
    return kFailed;
}
void deliver(const Guid& id, void* data, bool useParameter) {
    // Works on a copy, because Notify may register or unregister clients and so change the list
    // under the loop. A client added meanwhile waits for the next notice.
    std::vector<BareHost::Registration> now = gHost->registrations;
    if (gHost->latestFirst) std::reverse(now.begin(), now.end());
    for (const BareHost::Registration& r : now) {
        if (std::memcmp(&r.notificationId, &id, sizeof id) != 0) continue;
        const auto* ops = static_cast<const NotifyClientOps*>(r.client->ops);
        // Either each client gets back the parameter it registered with, as for idle, or all get
        // the same data pointer, as for stream notices.
        ops->Notify(r.client, &id, useParameter ? r.parameter : data, r.scriptObject);
    }
}
ResultCode VANDREL_CALL sendNotice(HostNotifications*, const Guid* id, StreamNotice* notice) {
    deliver(*id, notice, false);
    return 0;
}
const HostNotificationsOps kNotificationsOps = {serviceQuery<HostNotifications>,
                                                serviceAddRef<HostNotifications>,
                                                serviceRelease<HostNotifications>,
                                                registerClient,
                                                unregisterClient,
                                                sendNotice};

// ---- Host objects with a reference count: locations, net streams, readers
// and their properties.

template <class Self, class Ops, class Data>
struct Object {
    // Must stay the first member: the object's address is handed out as the interface's address,
    // and the casts back to the whole object rely on it.
    const Ops* ops;
    int32_t references;
    Data data;
};

template <class Self>
ResultCode VANDREL_CALL objectQuery(Self*, const Guid*, void** out) {
    if (out != nullptr) *out = nullptr;
    return kNoInterface;
}
template <class Self, class Whole>
int32_t VANDREL_CALL objectAddRef(Self* self) {
    // Self is the interface the module sees and Whole the object behind it. The cast holds only
    // for pointers that makeObject produced for this same Whole.
    return ++reinterpret_cast<Whole*>(self)->references;
}
template <class Self, class Whole>
int32_t VANDREL_CALL objectRelease(Self* self) {
    auto* whole = reinterpret_cast<Whole*>(self);
    const int32_t left = --whole->references;
    if (left == 0) {
        // Counted down here and up in makeObject, so an object the module forgets to release shows
        // in leftovers().
        --gHost->liveObjects;
        delete whole;
    }
    return left;
}
template <class Whole, class Ops, class Data>
Whole* makeObject(const Ops* ops, Data data) {
    ++gHost->liveObjects;
    // The one reference it starts with belongs to the caller, who must release it.
    return new Whole{ops, 1, std::move(data)};
}

// Locations hold their text.
struct LocationData {
    std::string text;
};
using Location = Object<HostLocation, HostLocationOps, LocationData>;
// Works only on locations made by newLocation. setLocation also comes through here, so a stream
// must be given one of the host's own.
LocationData& locationOf(HostLocation* self) { return reinterpret_cast<Location*>(self)->data; }

ResultCode VANDREL_CALL assign(HostLocation* self, const char* text, int32_t, int32_t, int32_t) {
    locationOf(self).text = text;
    return 0;
}
// Tests the first character only: "/a" is a full path, while "a/b" and an empty text are not.
int32_t VANDREL_CALL isFullPath(HostLocation* self) { return locationOf(self).text.rfind('/', 0) == 0; }
ResultCode VANDREL_CALL asFolder(HostLocation*) { return 0; }
ResultCode VANDREL_CALL appendName(HostLocation* self, const char* name) {
    // The slash is added whatever the text ends in: "/x" and "a" give "/x/a", and an empty
    // location gives "/a".
    locationOf(self).text += std::string("/") + name;
    return 0;
}
int32_t VANDREL_CALL awaitsCacheFile(HostLocation*) { return 0; }
ResultCode VANDREL_CALL getTextLength(HostLocation* self, uint32_t* length) {
    *length = static_cast<uint32_t>(locationOf(self).text.size() + 1);
    return 0;
}
ResultCode VANDREL_CALL copyText(HostLocation* self, char* buffer, uint32_t length) {
    // Unlike copyTextFromValue, a buffer of length 0 is a failure here. A short buffer still gets
    // a cut, terminated text and success.
    if (length == 0) return kFailed;
    const std::string& text = locationOf(self).text;
    const size_t count = std::min<size_t>(text.size(), length - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = 0;
    return 0;
}
const HostLocationOps kLocationOps = {objectQuery<HostLocation>,
                                      objectAddRef<HostLocation, Location>,
                                      objectRelease<HostLocation, Location>,
                                      assign,
                                      isFullPath,
                                      asFolder,
                                      appendName,
                                      awaitsCacheFile,
                                      getTextLength,
                                      copyText};

HostLocation* newLocation(std::string text) {
    return reinterpret_cast<HostLocation*>(
        makeObject<Location>(&kLocationOps, LocationData{std::move(text)}));
}

// Properties: none is ever there.
struct NoData {};
using Properties = Object<StreamProperties, StreamPropertiesOps, NoData>;
ResultCode VANDREL_CALL getProperty(StreamProperties*, int32_t, void*, uint32_t, const char*) {
    return kPropertyAbsent;
}
ResultCode VANDREL_CALL setProperty(StreamProperties*, int32_t, const void*, uint32_t, const char*) {
    return 0;
}
const StreamPropertiesOps kPropertiesOps = {
    objectQuery<StreamProperties>, objectAddRef<StreamProperties, Properties>,
    objectRelease<StreamProperties, Properties>, getProperty, setProperty};

// Readers serve what the test offers for their URL.
struct ReaderData {
    std::string url;
    uint32_t position = 0;
};
using Reader = Object<StreamAccess, StreamAccessOps, ReaderData>;
ReaderData& readerOf(StreamAccess* self) { return reinterpret_cast<Reader*>(self)->data; }
// Looked up by URL on each call, so what the test serves between two reads is seen by a reader
// already open. A URL the test never offered gets an empty entry, with no bytes and length 0.
const Served& servedTo(StreamAccess* self) { return gHost->served_[readerOf(self).url]; }

ResultCode VANDREL_CALL open(StreamAccess*, int32_t, int32_t) { return 0; }
ResultCode VANDREL_CALL read(StreamAccess* self, void* buffer, uint32_t count, uint32_t* done) {
    const std::string& bytes = servedTo(self).bytes;
    uint32_t& position = readerOf(self).position;
    // A position at or past the end leaves 0, so the subtraction cannot wrap. With 10 bytes
    // arrived and the position at 8, a read of 5 gives 2 and the next gives 0, still with code 0.
    const uint32_t left = position < bytes.size() ? static_cast<uint32_t>(bytes.size()) - position : 0;
    *done = std::min(count, left);
    std::memcpy(buffer, bytes.data() + position, *done);
    position += *done;
    return 0;
}
ResultCode VANDREL_CALL write(StreamAccess*, const void*, uint32_t, uint32_t* done) {
    *done = 0;
    return kFailed;
}
ResultCode VANDREL_CALL seek(StreamAccess* self, uint32_t position) {
    // Takes the position as given, even beyond the bytes that have arrived; read then gives
    // nothing until enough have come.
    readerOf(self).position = position;
    return 0;
}
ResultCode VANDREL_CALL getLength(StreamAccess* self, uint32_t* bytes) {
    *bytes = servedTo(self).length;
    return 0;
}
ResultCode VANDREL_CALL getAvailable(StreamAccess* self, uint32_t* bytes) {
    *bytes = static_cast<uint32_t>(servedTo(self).bytes.size());
    // Counts from the start of the data, not from the reader's position, so it does not shrink as
    // the module reads. Only a stream with no bytes at all answers kNoDataYet.
    return *bytes == 0 ? kNoDataYet : 0;
}
ResultCode VANDREL_CALL getProperties(StreamAccess*, StreamProperties** out) {
    *out = reinterpret_cast<StreamProperties*>(makeObject<Properties>(&kPropertiesOps, NoData{}));
    return 0;
}
ResultCode VANDREL_CALL close(StreamAccess*) { return 0; }
const StreamAccessOps kReaderOps = {objectQuery<StreamAccess>,
                                    objectAddRef<StreamAccess, Reader>,
                                    objectRelease<StreamAccess, Reader>,
                                    open,
                                    read,
                                    write,
                                    seek,
                                    getLength,
                                    getAvailable,
                                    getProperties,
                                    close};

// Net streams: a location to open, then one reader.
struct StreamData {
    std::string url;
};
using Stream = Object<HostStream, HostStreamOps, StreamData>;
StreamData& streamOf(HostStream* self) { return reinterpret_cast<Stream*>(self)->data; }

ResultCode VANDREL_CALL setLocation(HostStream* self, HostLocation* location) {
    // Copies the text, so the location may be changed or released afterwards without touching the
    // stream.
    streamOf(self).url = locationOf(location).text;
    return 0;
}
ResultCode VANDREL_CALL setPathText(HostStream* self, const char* text) {
    streamOf(self).url = text;
    return 0;
}
ResultCode VANDREL_CALL getLocation(HostStream* self, HostLocation** out) {
    *out = newLocation(streamOf(self).url);
    return 0;
}
ResultCode VANDREL_CALL setStreamMode(HostStream*, int32_t) { return 0; }
ResultCode VANDREL_CALL openAccess(HostStream* self, uint32_t, StreamAccess** out) {
    *out = reinterpret_cast<StreamAccess*>(makeObject<Reader>(&kReaderOps, ReaderData{streamOf(self).url}));
    return 0;
}
// Fails for every stream, so a module must get the bytes through openAccess.
ResultCode VANDREL_CALL prepareFile(HostStream*) { return kFailed; }
const HostStreamOps kStreamOps = {objectQuery<HostStream>,
                                  objectAddRef<HostStream, Stream>,
                                  objectRelease<HostStream, Stream>,
                                  setLocation,
                                  setPathText,
                                  getLocation,
                                  setStreamMode,
                                  openAccess,
                                  prepareFile};

// ---- class instances of the module: the host's table in header word 0.

struct InstanceRecord {
    // Kept outside the instance, whose memory beyond the header belongs to the module's class.
    int32_t references = 1;
    DestroyHook destroy = nullptr;
};
InstanceRecord* recordOf(void* instance) {
    // The record is reached through hostWord1, which createModuleInstance sets; the module must
    // leave that word alone.
    return static_cast<InstanceRecord*>(static_cast<InstanceHeader*>(instance)->hostWord1);
}
ResultCode VANDREL_CALL instanceQuery(void*, const Guid*, void** out) {
    if (out != nullptr) *out = nullptr;
    return kNoInterface;
}
int32_t VANDREL_CALL instanceAddRef(void* instance) { return ++recordOf(instance)->references; }
int32_t VANDREL_CALL instanceRelease(void* instance) {
    InstanceRecord* record = recordOf(instance);
    const int32_t left = --record->references;
    if (left == 0) {
        // The hook runs while the instance and its record still exist, since it works on that
        // memory and may call services through the header. Freeing comes only after it.
        if (record->destroy != nullptr) record->destroy(instance);
        delete record;
        std::free(instance);
        --gHost->liveObjects;
    }
    return left;
}
const InstanceOps kInstanceOps = {instanceQuery, instanceAddRef, instanceRelease};

// ---- HostCallback: the general services by ID, and instances by class.

ResultCode VANDREL_CALL callbackQuery(HostCallback*, const Guid* iid, void** out) {
    *out = nullptr;
    // The services are members of the host, so the pointers handed out are good only while the
    // host lives.
    if (same(iid, kHostHandlesId)) *out = &gHost->handles;
    if (same(iid, kHostHeapId)) *out = &gHost->memory;
    if (same(iid, kHostValuesId)) *out = &gHost->values;
    if (same(iid, kHostNotificationsId)) *out = &gHost->notifications;
    if (*out == nullptr) return kNoInterface;
    // A successful query counts as one reference, which the caller gives back through the
    // service's Release.
    ++gServiceReferences;
    return 0;
}
ResultCode VANDREL_CALL createInstance(HostCallback*, const Guid* classId, const Guid* interfaceId,
                                       void** out) {
    return gHost->createInstance(classId, interfaceId, out);
}
ResultCode VANDREL_CALL enterResourceScope(HostCallback*, void*, uintptr_t* token) {
    *token = 1;
    return 0;
}
ResultCode VANDREL_CALL leaveResourceScope(HostCallback*, void*, uintptr_t) { return 0; }
HostCallbackOps callbackOps() {
    HostCallbackOps ops{};
    ops.QueryInterface = callbackQuery;
    ops.AddRef = serviceAddRef<HostCallback>;
    ops.Release = serviceRelease<HostCallback>;
    ops.createInstance = createInstance;
    ops.enterResourceScope = enterResourceScope;
    ops.leaveResourceScope = leaveResourceScope;
    return ops;
}
const HostCallbackOps kCallbackOps = callbackOps();

}  // namespace

BareHost::BareHost() {
    gHost = this;
    // Starts from zero so that references an earlier host's test left behind are not reported
    // against this one.
    gServiceReferences = 0;
    callback.ops = &kCallbackOps;
    memory.ops = &kMemoryOps;
    handles.ops = &kHandlesOps;
    values.ops = &kValuesOps;
    notifications.ops = &kNotificationsOps;
}

// The services go through this pointer, so scripting objects must be released before the host
// goes.
BareHost::~BareHost() { gHost = nullptr; }

ResultCode BareHost::createModuleInstance(const Guid* classId, const Guid* interfaceId, void** out) {
    uint32_t size = 0;
    InitHook init = nullptr;
    DestroyHook destroy = nullptr;
    ResultCode code = DllGetClassForm(classId, &size, &init, &destroy);
    // Nothing has been allocated or counted yet, so a refused class leaves nothing to undo.
    if (code != 0) return code;
    // At least the size of the header, whatever the class asks for, because the host writes its
    // own words there. The rest reaches the init hook zeroed.
    void* block = std::calloc(1, std::max<size_t>(size, sizeof(InstanceHeader)));
    auto* header = static_cast<InstanceHeader*>(block);
    header->ops = &kInstanceOps;
    // The count of 1 is the host's own hold, dropped at the end of this method.
    header->hostWord1 = new InstanceRecord{1, destroy};
    header->callback = &callback;
    header->memory = &memory;
    ++liveObjects;
    // The host holds the instance while it is built.
    code = init != nullptr ? init(block) : 0;
    // A DllGetInterface that succeeds must have added a reference for the caller, or the release
    // below would destroy the instance just handed out.
    if (code == 0) code = DllGetInterface(block, classId, interfaceId, out);
    // Runs on success and failure alike. If init or DllGetInterface failed and no other reference
    // was taken, this ends the instance: the destroy hook runs, even after a failed init, and the
    // memory is freed.
    instanceRelease(block);
    return code;
}

ResultCode BareHost::createInstance(const Guid* classId, const Guid* interfaceId, void** out) {
    *out = nullptr;
    // The host's own two classes are tried first, and for them the interface ID is not looked at;
    // any other class is asked of the module itself.
    if (same(classId, kHostLocationClassId)) {
        *out = newLocation("");
        return 0;
    }
    if (same(classId, kNetStreamClassId)) {
        auto* stream = reinterpret_cast<HostStream*>(makeObject<Stream>(&kStreamOps, StreamData{}));
        // Recorded without a reference, so that the list does not keep the stream alive. An entry
        // may be used only while the module still holds that stream.
        openedStreams_.push_back(stream);
        *out = stream;
        return 0;
    }
    const ResultCode code = createModuleInstance(classId, interfaceId, out);
    // Turns the module's answer for an unknown class into the host's own code; other failures pass
    // through unchanged.
    return code == kNoSuchClass ? kClassNotRegistered : code;
}

InterfaceObject* BareHost::createScriptObject() {
    void* made = nullptr;
    if (createModuleInstance(&kScriptClassId, &kScriptInterfaceId, &made) != 0) return nullptr;
    return static_cast<InterfaceObject*>(made);
}

void BareHost::release(InterfaceObject* object) {
    if (object != nullptr) static_cast<const ScriptOps*>(object->ops)->Release(object);
}

BareHost::Result BareHost::call(InterfaceObject* object, uint32_t selector,
                                const std::vector<std::string>& texts, const std::vector<int32_t>& integers) {
    std::vector<ScriptValue> arguments;
    // Texts come before integers whatever the selector expects: texts {"a"} and integers {5} make
    // argument 0 the text and argument 1 the number.
    for (const std::string& text : texts) arguments.push_back(newText(text.c_str()));
    for (int32_t integer : integers)
        arguments.push_back(makeValue(kKindInteger, static_cast<uint32_t>(integer)));
    CallRecord record{};
    record.selector = selector;
    record.argCount = static_cast<int32_t>(arguments.size());
    // Taken once the vector is complete, since a later push_back could move the values away from
    // this address.
    record.args = arguments.empty() ? nullptr : arguments.data();
    Result result;
    result.code = static_cast<const ScriptOps*>(object->ops)->Call(object, &record);
    // The text is copied out here because the release below may erase it. A result that is neither
    // text nor integer leaves isText false and integer 0, so it looks like the integer 0.
    if (const TextValue* text = textOf(&record.result)) {
        result.isText = true;
        result.text = text->text;
    } else if (record.result.word[0] == kKindInteger) {
        result.integer = static_cast<int32_t>(record.result.word[1]);
    }
    releaseValue(&values, &record.result);
    // Drops only the reference each text began with. A module that keeps an argument beyond the
    // call must have retained it, and then it shows in leftovers() until released.
    for (ScriptValue& argument : arguments) releaseValue(&values, &argument);
    return result;
}

void BareHost::sendStreamNotice(StreamNotice* notice) { deliver(kStreamNotificationId, notice, false); }

// Passes no data: each client gets the parameter from its own registration, which lets it tell
// which of its objects the call is for.
void BareHost::idle() { deliver(kIdleNotificationId, nullptr, true); }

std::vector<std::string> BareHost::leftovers() const {
    std::vector<std::string> found;
    // The counts are signed and tested against zero, so one release too many is reported as well,
    // as "-1 block(s)".
    if (liveBlocks != 0) found.push_back(std::to_string(liveBlocks) + " block(s)");
    if (liveHandles != 0) found.push_back(std::to_string(liveHandles) + " handle(s)");
    // Symbols are not reported, as they have no release and stay for the life of the host.
    if (!texts.empty()) found.push_back(std::to_string(texts.size()) + " text value(s)");
    if (liveObjects != 0) found.push_back(std::to_string(liveObjects) + " object(s)");
    if (gServiceReferences != 0)
        found.push_back(std::to_string(gServiceReferences) + " service reference(s)");
    if (!registrations.empty()) found.push_back(std::to_string(registrations.size()) + " registration(s)");
    return found;
}

}  // namespace vandrel::bare
