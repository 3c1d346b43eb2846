#include "script/dispatch.h"

#include "script/conventions.h"
#include "urlform/url_encode.h"

namespace vandrel {
namespace {

// Indexed by selector; the order is that of the message table's lines.
const ScriptHandler kHandlers[kSelectorCount] = {
    nullptr,     // 0  netStatus
    nullptr,     // 1  getNetText
    nullptr,     // 2  postNetText
    nullptr,     // 3  gotoNetMovie
    nullptr,     // 4  preloadNetThing
    nullptr,     // 5  netAbort
    nullptr,     // 6  gotoNetPage
    nullptr,     // 7  getLatestNetID
    nullptr,     // 8  netError
    nullptr,     // 9  netDone
    nullptr,     // 10 netTextResult
    nullptr,     // 11 netMime
    nullptr,     // 12 netLastModDate
    nullptr,     // 13 externalEvent
    netPresent,  // 14 netPresent
    nullptr,     // 15 downloadNetThing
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
