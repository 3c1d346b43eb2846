#include "script/dispatch.h"

#include "netops/queries.h"
#include "netops/starts.h"
#include "script/conventions.h"
#include "urlform/url_encode.h"

namespace vandrel {
namespace {

// Indexed by selector; the order is that of the message table's lines.
const ScriptHandler kHandlers[kSelectorCount] = {
    nullptr,     // 0  netStatus
    getNetText,       // 1  getNetText
    postNetText,      // 2  postNetText
    gotoNetMovie,     // 3  gotoNetMovie
    preloadNetThing,  // 4  preloadNetThing
    nullptr,     // 5  netAbort
    nullptr,     // 6  gotoNetPage
    getLatestNetID,   // 7  getLatestNetID
    netError,         // 8  netError
    netDone,          // 9  netDone
    netTextResult,    // 10 netTextResult
    netMime,          // 11 netMime
    netLastModDate,   // 12 netLastModDate
    nullptr,     // 13 externalEvent
    netPresent,  // 14 netPresent
    downloadNetThing, // 15 downloadNetThing
    nullptr,     // 16 clearCache
    nullptr,     // 17 cacheSize
    nullptr,     // 18 cacheDocVerify
    nullptr,     // 19 proxyServer
    nullptr,     // 20 browserName
    nullptr,     // 21 tellStreamStatus
    nullptr,     // 22 getStreamStatus
    urlEncode,   // 23 urlEncode
};

}  // namespace

ResultCode VANDREL_CALL dispatchCall(InterfaceObject* self, CallRecord* call) {
    if (call->selector >= kSelectorCount) return kOk;
    const ScriptHandler handler = kHandlers[call->selector];
    if (handler == nullptr) return kOk;
    return handler(self, call);
}

}  // namespace vandrel
