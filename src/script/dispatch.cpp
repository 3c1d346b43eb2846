#include "script/dispatch.h"

#include "browser/page_open.h"
#include "browser/settings.h"
#include "browser/status_line.h"
#include "netops/abort.h"
#include "netops/queries.h"
#include "netops/starts.h"
#include "netops/status.h"
#include "instance/conventions.h"
#include "urlform/url_encode.h"

namespace vandrel {
namespace {

// Indexed by selector; the order is that of the message table's lines.
const ScriptHandler kHandlers[kSelectorCount] = {
    netStatus,         // 0  netStatus
    getNetText,        // 1  getNetText
    postNetText,       // 2  postNetText
    gotoNetMovie,      // 3  gotoNetMovie
    preloadNetThing,   // 4  preloadNetThing
    netAbort,          // 5  netAbort
    gotoNetPage,       // 6  gotoNetPage
    getLatestNetID,    // 7  getLatestNetID
    netError,          // 8  netError
    netDone,           // 9  netDone
    netTextResult,     // 10 netTextResult
    netMime,           // 11 netMime
    netLastModDate,    // 12 netLastModDate
    externalEvent,     // 13 externalEvent
    netPresent,        // 14 netPresent
    downloadNetThing,  // 15 downloadNetThing
    clearCache,        // 16 clearCache
    cacheSize,         // 17 cacheSize
    cacheDocVerify,    // 18 cacheDocVerify
    proxyServer,       // 19 proxyServer
    browserName,       // 20 browserName
    tellStreamStatus,  // 21 tellStreamStatus
    getStreamStatus,   // 22 getStreamStatus
    urlEncode,         // 23 urlEncode
};

}  // namespace

ResultCode VANDREL_CALL dispatchCall(InterfaceObject* self, CallRecord* call) {
    if (call->selector >= kSelectorCount) return kOk;
    const ScriptHandler handler = kHandlers[call->selector];
    if (handler == nullptr) return kOk;
    return handler(self, call);
}

}  // namespace vandrel
