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

// Indexed by selector: each function's handler carries the function's name,
// so the contract's list, which orders the message table, orders this too.
#define VANDREL_HANDLER(name, Name, line) name,
const ScriptHandler kHandlers[kSelectorCount] = {VANDREL_SCRIPT_FUNCTIONS(VANDREL_HANDLER)};
#undef VANDREL_HANDLER

}  // namespace

ResultCode VANDREL_CALL dispatchCall(InterfaceObject* self, CallRecord* call) {
    if (call->selector >= kSelectorCount) return kOk;
    const ScriptHandler handler = kHandlers[call->selector];
    if (handler == nullptr) return kOk;
    return handler(self, call);
}

}  // namespace vandrel
