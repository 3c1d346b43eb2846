/*
 * Starts a transfer for a script call and answers with its netId. The script functions go through
 * answerStart, which notes the next ID, has startTransfer check the call and run the mode, and
 * then looks for the record the start marked. A text or file start makes a location, opens a
 * stream on it and records the stream and reader together with any error, so a failure to open
 * reaches the script through the record and not as the call's code. The poll pass that closes a
 * successful start gives the new record its first turn of work.
 */
#include "netops/starts.h"

#include <cstring>

#include "hostcalls/handle_text.h"
#include "hostcalls/net_lookup.h"
#include "netops/notifications.h"
#include "netops/operation_table.h"
#include "netops/poll.h"
#include "urlform/form.h"
#include "urlform/scheme.h"

namespace vandrel {
namespace {

constexpr const char* kFormMimeType = "application/x-www-form-urlencoded";

// The texts readFormArguments hands out, freed when the start ends.
class FormTexts {
public:
    explicit FormTexts(HostHeap* heap) : heap_(heap) {}
    // A copy would free the same texts a second time.
    FormTexts(const FormTexts&) = delete;
    FormTexts& operator=(const FormTexts&) = delete;
    ~FormTexts() { releaseFormArguments(heap_, arguments); }

    FormArguments arguments;

private:
    HostHeap* heap_;
};

// The failed start is kept as a record of its own, so its error can still be asked for later. The
// caller's error comes back even when that record could not be made.
ResultCode recordFailure(InterfaceObject* self, OpKind kind, ResultCode error) {
    NewRecord fields;
    fields.kind = kind;
    fields.error = error;
    createRecord(self, fields);
    return error;
}

// A location for the URL the start was given.
ResultCode makeLocation(InterfaceObject* self, Ref<HostLocation>& location) {
    return createHostObject(instanceOf(self)->header.callback, kHostLocationClassId, kHostLocationInterfaceId,
                            location);
}

// The mode and flag of HostLocation.assign by the URL's scheme class.
void locationParameters(int32_t schemeClassOfUrl, int32_t* mode, int32_t* flag) {
    // The range test relies on the order of the scheme constants. kSchemeFtp gives the net mode
    // with flag 1, kSchemeOther the net mode with flag 0, and a class outside the range the any
    // mode with flag 1.
    const bool network = schemeClassOfUrl >= kSchemeOther && schemeClassOfUrl <= kSchemeFtp;
    *mode = network ? kLocationModeNet : kLocationModeAny;
    *flag = schemeClassOfUrl == kSchemeOther ? 0 : 1;
}

// What a start learned from the location and the stream it opened.
struct OpenedStream {
    // Both pointers are plain counted references that nothing releases by itself: they pass to the
    // record, or recordStream gives them back.
    HostStream* stream = nullptr;
    StreamAccess* reader = nullptr;
    bool awaitsCacheFile = false;
    ResultCode error = kOk;
};

void openAt(InterfaceObject* self, HostLocation* location, const char* url, const StreamRequest& request,
            OpenedStream* opened) {
    int32_t mode = 0;
    int32_t flag = 0;
    locationParameters(schemeClass(url), &mode, &flag);
    opened->error = location->ops->assign(location, url, mode, flag, 0);
    // Stream and reader are still null here, and the caller goes on to record the error with them.
    if (opened->error != kOk) return;
    opened->awaitsCacheFile = location->ops->awaitsCacheFile(location) != 0;
    opened->error = openStream(self, location, request, &opened->stream, &opened->reader);
}

// Records the transfer; a record that cannot be made gives the stream back.
void recordStream(InterfaceObject* self, NewRecord& fields, OpenedStream& opened, Ref<HostLocation>& location,
                  ResultCode* recorded) {
    fields.stream = opened.stream;
    fields.reader = opened.reader;
    fields.error = opened.error;
    fields.awaitsCacheFile = opened.awaitsCacheFile;
    *recorded = createRecord(self, fields);
    location.reset();
    // Only a record that was made holds the two references, so without one they must be released
    // here or they would leak.
    if (*recorded != kOk) {
        releaseRef(opened.stream);
        releaseRef(opened.reader);
    }
}

ResultCode handPostBody(StreamAccess* reader, const char* postData, const char* postMimeType) {
    Ref<StreamProperties> properties;
    ResultCode code = reader->ops->getProperties(reader, properties.typedOut());
    if (code != kOk) return code;
    if (!properties) return kNoSuchInterface;
    // The size counts the closing zero: "a=1" is handed over as 4 bytes.
    const auto size = [](const char* text) { return static_cast<uint32_t>(strlen(text) + 1); };
    code = properties->ops->setProperty(properties.get(), kPropertyText, postData, size(postData),
                                        kKeyPostString);
    if (code == kOk && postMimeType != nullptr)
        code = properties->ops->setProperty(properties.get(), kPropertyText, postMimeType, size(postMimeType),
                                            kKeyPostMimeType);
    return code;
}

// mode 1: the URL, with the form as its query when there is one.
ResultCode startGetText(InterfaceObject* self, CallRecord* call, const char* url) {
    ScriptInstance* instance = instanceOf(self);
    FormTexts form(instance->heap);
    if (call->argCount >= 2) {
        const ResultCode code = readFormArguments(instance, call, 2, true, Escaping::None, &form.arguments);
        if (code != kOk) return code;
    }
    const char* formText = form.arguments.formText;
    if (formText == nullptr) {
        // The MIME type has no effect on this path, since openStream hands it over only together
        // with post data.
        startTextStream(self, url, nullptr, form.arguments.postMimeType, form.arguments.charSet);
        return kOk;
    }
    const size_t urlLength = strlen(url);
    const size_t formLength = strlen(formText);
    // The 2 extra bytes are the '?' and the closing zero. A URL of 10 characters and a form of 3
    // need 15 bytes: '?' at 10, the form at 11 to 13, the zero at 14.
    const size_t size = urlLength + formLength + 2;
    // The block takes a 32-bit size; a larger sum would be cut by the cast and the copies below
    // would run past the end.
    if (size > UINT32_MAX) return kOutOfMemory;
    Block joined(instance->heap, static_cast<uint32_t>(size));
    if (!joined) return kOutOfMemory;
    memcpy(joined.get(), url, urlLength);
    joined.get()[urlLength] = '?';
    memcpy(joined.get() + urlLength + 1, formText, formLength + 1);
    startTextStream(self, joined.get(), nullptr, form.arguments.postMimeType, form.arguments.charSet);
    return kOk;
}

// mode 4: a pending movie load; the navigator is asked by the poll passes.
ResultCode startMovie(InterfaceObject* self, const char* url) {
    ScriptInstance* instance = instanceOf(self);
    // The navigator is fetched once and then kept by the instance for later movie starts.
    if (instance->movieNavigator == nullptr) {
        Ref<MovieNavigator> navigator;
        const ResultCode code = acquire(instance->header.callback, kMovieNavigatorId, navigator);
        if (code != kOk) return code;
        instance->movieNavigator = navigator.take();
    }
    movieLoaded(self);
    HostHandle base = nullptr;
    HostHandle destination = nullptr;
    splitMovieUrl(self, url, &base, &destination);
    OwnedHandle ownedBase(instance->handles, base);
    OwnedHandle ownedDestination(instance->handles, destination);
    NewRecord fields;
    fields.kind = OpKind::Movie;
    fields.movieUrl = base;
    {
        HandleLock destinationText(instance->handles, destination);
        // The target points into the locked handle, so the record has to be made before this block
        // ends.
        fields.target = destinationText.get();
        // A record that was made owns the base handle from here on; without one it is freed on
        // return. The destination handle is freed on return in both cases.
        if (createRecord(self, fields) == kOk) ownedBase.take();
    }
    return kOk;
}

// mode 6: the destination is the second argument's text.
ResultCode startDownload(InterfaceObject* self, CallRecord* call, const char* url) {
    // The second argument is known to exist, because downloadNetThing checks the count before it
    // starts the transfer.
    ScriptValue argument{};
    copyArgument(call, 1, &argument);
    ValueText destination(instanceOf(self)->values, &argument);
    if (!destination.locked()) return destination.code();
    startFileStream(self, kStreamModeDownload, url, destination.text());
    return kOk;
}

// A code other than kOk means that the mode has made no record, and startTransfer then makes the
// failed one. A mode that records its own failures, as startPost does, must come back as kOk, or
// the same start would be recorded twice.
ResultCode runMode(InterfaceObject* self, CallRecord* call, int32_t mode, const char* url) {
    switch (mode) {
        case kModeGetText:
            return startGetText(self, call, url);
        case kModePostText:
            startPost(self, call, url);
            return kOk;
        case kModePreload:
            startFileStream(self, kStreamModePreload, url, nullptr);
            return kOk;
        case kModeMovie:
            return startMovie(self, url);
        case kModeDownload:
            return startDownload(self, call, url);
        default:
            return kOk;
    }
}

// Whether the ID was handed out while nextNetId went from firstId to
// nextId. IDs are handed out in the order of their 32-bit words, wrapping
// round, so the distances are taken in that order.
bool givenSince(int32_t netId, int32_t firstId, int32_t nextId) {
    // Unsigned subtraction keeps the test right across the wrap. With firstId 2147483647 and
    // nextId -2147483646, three IDs were given out; -2147483648 lies at distance 1, which is below
    // 3, so it counts. When firstId equals nextId, no ID does.
    const uint32_t first = static_cast<uint32_t>(firstId);
    return static_cast<uint32_t>(netId) - first < static_cast<uint32_t>(nextId) - first;
}

// The ID the start's own record got, its mark taken off; 0 when no record
// the start made carries the mark (a failed start may have left one).
// Notices handled inside the start may have recorded announced streams
// after it, so the latest ID is not always the start's.
int32_t takeIdOfStart(InterfaceObject* self, int32_t firstId) {
    ScriptInstance* instance = instanceOf(self);
    TableRef table(instance);
    for (int32_t index = 0; index < table.count(); ++index) {
        NetOperation* record = table.at(index);
        // A mark left on an older record by a failed start falls outside the ID range, so it is
        // not taken for this start's.
        if (record->startMark == 0 || !givenSince(record->netId, firstId, instance->nextNetId)) continue;
        record->startMark = 0;
        return record->netId;
    }
    return 0;
}

ResultCode answerStart(InterfaceObject* self, CallRecord* call, int32_t mode) {
    ScriptInstance* instance = instanceOf(self);
    // This has to be read before the start, since it is the lower end of the range of IDs given
    // out during it.
    const int32_t firstId = instance->nextNetId;
    const ResultCode code = startTransfer(self, call, mode);
    if (code != kOk) return code;
    // A table that could not grow left the start without a record: the
    // latest ID belongs to another transfer (or to none), so the script
    // must not receive it as this one's.
    const int32_t id = instance->nextNetId == firstId ? 0 : takeIdOfStart(self, firstId);
    if (id == 0) return kOutOfMemory;
    if (instance->values != nullptr)
        instance->values->ops->valueFromInteger(instance->values, id, &call->result);
    return kOk;
}

}  // namespace

ResultCode startTransfer(InterfaceObject* self, CallRecord* call, int32_t mode) {
    ScriptInstance* instance = instanceOf(self);
    // The mode number is used directly as the kind of a failed record, so the values of OpKind
    // have to stay in step with the modes.
    const auto kind = static_cast<OpKind>(mode);
    if (call->argCount < 1) return recordFailure(self, kind, kMissingFirstArgument);
    if (instance->notifyClient == nullptr) registerNotifications(self);
    // Whether the registration worked is judged by the field it should have filled.
    if (instance->notifyClient == nullptr) return recordFailure(self, kind, kNotificationsUnavailable);
    if (instance->browserHost == nullptr) findBrowserHost(instance->header.callback, &instance->browserHost);

    if (instance->values == nullptr) return recordFailure(self, kind, kNotText);
    ScriptValue urlArgument{};
    copyArgument(call, 0, &urlArgument);
    // This value has to live until runMode returns, because the modes work directly on its text.
    ValueText url(instance->values, &urlArgument);
    if (!url.locked()) return recordFailure(self, kind, kNotText);

    const ResultCode code = runMode(self, call, mode, url.text());
    if (code != kOk) return recordFailure(self, kind, code);
    pollOperations(self, false);
    return kOk;
}

// Gives no code back: whatever goes wrong before the record is made becomes that record's error. A
// null postData makes it a plain read.
void startTextStream(InterfaceObject* self, const char* url, const char* postData, const char* postMimeType,
                     const char* charSet) {
    Ref<HostLocation> location;
    OpenedStream opened;
    opened.error = makeLocation(self, location);
    if (opened.error == kOk) {
        // Post data for a URL of another scheme is refused before a stream is opened, yet the
        // refusal still gets its record.
        if (postData != nullptr && schemeClass(url) != kSchemeHttp) opened.error = kPostNeedsHttp;
        else openAt(self, location.get(), url, {kStreamModeDownload, postData, postMimeType}, &opened);
    }
    NewRecord fields;
    // A post is recorded as Text too, because its reply is collected in the same way as that of a
    // plain read.
    fields.kind = OpKind::Text;
    fields.charSet = charSet;
    ResultCode recorded = kOk;
    recordStream(self, fields, opened, location, &recorded);
}

ResultCode startFileStream(InterfaceObject* self, int32_t streamMode, const char* url,
                           const char* destination) {
    Ref<HostLocation> location;
    OpenedStream opened;
    opened.error = makeLocation(self, location);
    if (opened.error == kOk) openAt(self, location.get(), url, {streamMode}, &opened);
    NewRecord fields;
    // The destination alone decides the kind, not the stream mode, so a null destination is
    // recorded as a Preload.
    fields.kind = destination != nullptr ? OpKind::Download : OpKind::Preload;
    fields.target = destination;
    ResultCode recorded = kOk;
    recordStream(self, fields, opened, location, &recorded);
    return recorded;
}

// The out pointers stay null until every step has succeeded. Until then the local references own
// the stream and reader and give them back on an early return; at the end take() passes both to
// the caller.
ResultCode openStream(InterfaceObject* self, HostLocation* location, const StreamRequest& request,
                      HostStream** outStream, StreamAccess** outReader) {
    const int32_t streamMode = request.streamMode;
    *outStream = nullptr;
    *outReader = nullptr;
    recycleDone(self);
    HostCallback* callback = instanceOf(self)->header.callback;
    Ref<HostStream> stream;
    ResultCode code =
        callback->ops->createInstance(callback, &kNetStreamClassId, &kHostStreamInterfaceId, stream.out());
    if (code != kOk || !stream) return code;
    Ref<StreamAccess> reader;  // given back before the stream on failure
    code = stream->ops->setLocation(stream.get(), location);
    // Download is the mode that is not set explicitly; text starts ask for it as well, so they
    // also skip this call.
    if (code == kOk && streamMode != kStreamModeDownload)
        code = stream->ops->setStreamMode(stream.get(), streamMode);
    if (code == kOk) code = stream->ops->openAccess(stream.get(), 0, reader.typedOut());
    if (code != kOk || !reader) return code;
    // The body needs the reader that openAccess gave and has to be in place before that reader is
    // opened, so this step cannot move.
    if (request.postData != nullptr)
        code = handPostBody(reader.get(), request.postData, request.postMimeType);
    if (code == kOk) code = reader->ops->open(reader.get(), kAccessRead, 0);
    if (code != kOk) return code;
    *outStream = stream.take();
    *outReader = reader.take();
    return kOk;
}

// Records its own failures and returns nothing. A post with a missing argument or an unreadable
// form therefore still counts as started, and the script gets an ID under which it can ask for the
// error.
void startPost(InterfaceObject* self, CallRecord* call, const char* url) {
    if (call->argCount < 2) {
        recordFailure(self, OpKind::Post, kMissingSecondArgument);
        return;
    }
    ScriptInstance* instance = instanceOf(self);
    FormTexts form(instance->heap);
    const ResultCode code = readFormArguments(instance, call, 2, false, Escaping::None, &form.arguments);
    if (code != kOk) {
        recordFailure(self, OpKind::Post, code);
        return;
    }
    // A form that was encoded here overrides the MIME type the script named.
    const char* mimeType = form.arguments.formIsEncoded ? kFormMimeType : form.arguments.postMimeType;
    startTextStream(self, url, form.arguments.formText, mimeType, form.arguments.charSet);
}

void splitMovieUrl(InterfaceObject* self, const char* url, HostHandle* outBase, HostHandle* outDestination) {
    HostHandles* handles = instanceOf(self)->handles;
    *outDestination = nullptr;
    // The first '#' divides the URL: "a#b#c" gives the destination "b#c". With nothing after the
    // mark, as in "film#", the destination stays null. The caller owns both handles.
    const char* mark = strchr(url, '#');
    if (mark == nullptr) {
        *outBase = textToHandle(handles, url, 0);
        return;
    }
    *outBase = textToHandle(handles, url, static_cast<uint32_t>(mark - url) + 1);
    if (mark[1] != 0) *outDestination = textToHandle(handles, mark + 1, 0);
}

// Gives kOk only when the property was read and is 0. A failure on the way comes back as its own
// code, which stops the download just as a refusal does.
ResultCode safePlayerGate(InterfaceObject* self) {
    ScriptInstance* instance = instanceOf(self);
    Ref<HostPlayer> player;
    const ResultCode fetched = fetchPlayer(instance->header.callback, player.typedOut());
    if (fetched != kOk) return fetched;
    // A host that answers without a player cannot say the player is not safe.
    if (!player || instance->values == nullptr) return kSafePlayerRefused;
    HostValues* values = instance->values;
    Symbol symbol = 0;
    ResultCode code = values->ops->symbolFromText(values, "safePlayer", &symbol);
    if (code != kOk) return code;
    OwnedValue property(values);
    code = player->ops->getPlayerProperty(player.get(), symbol, property.slot());
    if (code != kOk) return code;
    // The value is adopted only after the call succeeded, so a failed call leaves nothing to be
    // released.
    property.adopt();
    int32_t safe = 0;
    code = values->ops->integerFromValue(values, property.get(), &safe);
    if (code != kOk) return code;
    return safe != 0 ? kSafePlayerRefused : kOk;
}

ResultCode getNetText(InterfaceObject* self, CallRecord* call) {
    return answerStart(self, call, kModeGetText);
}

ResultCode postNetText(InterfaceObject* self, CallRecord* call) {
    return answerStart(self, call, kModePostText);
}

ResultCode gotoNetMovie(InterfaceObject* self, CallRecord* call) {
    return answerStart(self, call, kModeMovie);
}

ResultCode preloadNetThing(InterfaceObject* self, CallRecord* call) {
    return answerStart(self, call, kModePreload);
}

// The gate comes before the argument check, so a refused player hears of the refusal first. Both
// return before the start, so neither leaves a record or uses up an ID.
ResultCode downloadNetThing(InterfaceObject* self, CallRecord* call) {
    const ResultCode gate = safePlayerGate(self);
    if (gate != kOk) return gate;
    if (call->argCount < 2) return kMissingSecondArgument;
    return answerStart(self, call, kModeDownload);
}

}  // namespace vandrel
