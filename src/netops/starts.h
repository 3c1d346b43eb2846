// Starting transfers: the script's arguments become a host stream, or for a
// movie a pending load, recorded in the operation table; one poll pass then
// runs, so a transfer the host completes at once is done when the script
// gets its ID.
#pragma once

#include "netops/operation.h"

namespace vandrel {

// Modes of startTransfer, one per starting function.
inline constexpr int32_t kModeGetText = 1;
inline constexpr int32_t kModePostText = 2;
inline constexpr int32_t kModePreload = 3;
inline constexpr int32_t kModeMovie = 4;
inline constexpr int32_t kModeDownload = 6;

// Every start leaves a record, also one that fails; the failures found
// before the mode's work (and a few of it) are also returned, and the script
// then gets no ID. 0 otherwise.
ResultCode startTransfer(InterfaceObject* self, CallRecord* call, int32_t mode);

// Makes a Text record; postData, postMimeType and charSet may be null.
void startTextStream(InterfaceObject* self, const char* url, const char* postData, const char* postMimeType,
                     const char* charSet);

// Makes a Download record when destination is given, else a Preload record.
// streamMode is 3 for preloads and 1 for downloads.
ResultCode startFileStream(InterfaceObject* self, int32_t streamMode, const char* url,
                           const char* destination);

// Runs a recycling pass, then makes a host stream of the location with its
// reader opened, a post body handed over as properties first. On failure
// both outputs are null. A host that reports success without a stream gives
// 0 and null outputs.
//
// streamMode is 3 for preloads and 1 for downloads and texts; postData and
// its postMimeType are null but for a post.
struct StreamRequest {
    int32_t streamMode;
    const char* postData = nullptr;
    const char* postMimeType = nullptr;
};
ResultCode openStream(InterfaceObject* self, HostLocation* location, const StreamRequest& request,
                      HostStream** outStream, StreamAccess** outReader);

// postNetText's part of a start: its failures go into a Post record.
void startPost(InterfaceObject* self, CallRecord* call, const char* url);

// The URL before its first "#" in *outBase, and the text after it, when not
// empty, in *outDestination (else null). Both are new handles or null.
void splitMovieUrl(InterfaceObject* self, const char* url, HostHandle* outBase, HostHandle* outDestination);

// 0 when the call may go on; kSafePlayerRefused when the player's "safePlayer"
// property is set; the host's code when the property cannot be read.
ResultCode safePlayerGate(InterfaceObject* self);

// The script functions that start transfers (selectors 1 to 4 and 15): the
// new ID is the result.
ResultCode getNetText(InterfaceObject* self, CallRecord* call);
ResultCode postNetText(InterfaceObject* self, CallRecord* call);
ResultCode gotoNetMovie(InterfaceObject* self, CallRecord* call);
ResultCode preloadNetThing(InterfaceObject* self, CallRecord* call);
ResultCode downloadNetThing(InterfaceObject* self, CallRecord* call);

}  // namespace vandrel
