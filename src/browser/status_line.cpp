/*
 * Sends a script's text to the embedding browser and, when there is no browser or it refuses with
 * certain codes, prints it in the message window while authoring. Both script functions run
 * through sendToBrowser, and a BrowserMessage supplies the host call, the refusal codes and the
 * prefix that differ. The browser object is looked up on first need and kept in the instance for
 * later calls.
 */
#include "browser/status_line.h"

#include <cstring>

#include "hostcalls/guards.h"
#include "hostcalls/net_lookup.h"
#include "instance/conventions.h"

namespace vandrel {
namespace {

constexpr uint32_t kRunModeBufferSize = 16;
// One byte of the buffer stays the terminator whatever the host writes.
constexpr uint32_t kRunModeOffered = kRunModeBufferSize - 1;

// What tells the two functions apart.
using SendText = ResultCode(VANDREL_CALL*)(BrowserHost* self, const char* text);
struct BrowserMessage {
    SendText BrowserHostOps::*send;
    // Codes that send the text on to the message window instead of back to the script. Both slots
    // are compared, so a message with a single such code, like kStatusText, repeats it.
    ResultCode fallbackCodes[2];
    const char* windowPrefix;  // printed before the text, or null
};

constexpr BrowserMessage kStatusText = {
    &BrowserHostOps::setStatusText, {kBrowserRefusedText, kBrowserRefusedText}, nullptr};
constexpr BrowserMessage kExternalEvent = {
    &BrowserHostOps::sendExternalEvent, {kBrowserRefusedText, kBrowserRefusedEvent}, "externalEvent: "};

bool fallsBack(const BrowserMessage& message, ResultCode code) {
    return code == message.fallbackCodes[0] || code == message.fallbackCodes[1];
}

// The text goes to the message window in the authoring environment only.
ResultCode showInMessageWindow(ScriptInstance* instance, const BrowserMessage& message, const char* text) {
    bool authoring = false;
    const ResultCode code = isAuthorMode(instance, &authoring);
    // Outside authoring this returns kOk with nothing printed, so a movie played without a browser
    // sees success. A run mode that cannot be read gives its own code.
    if (code != kOk || !authoring) return code;
    HostValues* values = instance->values;
    if (message.windowPrefix != nullptr) values->ops->printToMessageWindow(values, message.windowPrefix);
    values->ops->printToMessageWindow(values, text);
    values->ops->printToMessageWindow(values, "\n");
    return kOk;
}

ResultCode sendToBrowser(InterfaceObject* self, CallRecord* call, const BrowserMessage& message) {
    ScriptInstance* instance = instanceOf(self);
    HostValues* values = instance->values;
    if (values == nullptr) return kServiceMissing;
    ScriptValue argument;
    if (!copyArgument(call, 0, &argument)) return kMissingFirstArgument;
    ValueText text(values, &argument);
    if (!text.locked()) return text.code();

    // A failed lookup leaves the field empty, so a later call tries again.
    if (instance->browserHost == nullptr) findBrowserHost(instance->header.callback, &instance->browserHost);
    BrowserHost* browser = instance->browserHost;
    ResultCode code = kOk;
    if (browser != nullptr) {
        code = (browser->ops->*message.send)(browser, text.text());
        // Any other code, success or failure, is the browser's final answer and skips the message
        // window.
        if (!fallsBack(message, code)) return code;
    }
    return showInMessageWindow(instance, message, text.text());
}

}  // namespace

ResultCode isAuthorMode(ScriptInstance* instance, bool* authoring) {
    *authoring = false;
    Ref<HostAppInfo> appInfo;
    ResultCode code = acquire(instance->header.callback, kHostAppInfoId, appInfo);
    if (code != kOk) return code;
    // A host may report success yet hand out no object, so the guard is tested as well as the
    // code.
    if (!appInfo) return kServiceMissing;
    char runMode[kRunModeBufferSize] = {};
    code = appInfo->ops->getAppInfo(appInfo.get(), kAppInfoRunMode, runMode, kRunModeOffered);
    runMode[kRunModeOffered] = '\0';
    *authoring = code == kOk && std::strcmp(runMode, "Author") == 0;
    return code;
}

ResultCode netStatus(InterfaceObject* self, CallRecord* call) {
    return sendToBrowser(self, call, kStatusText);
}

ResultCode externalEvent(InterfaceObject* self, CallRecord* call) {
    return sendToBrowser(self, call, kExternalEvent);
}

}  // namespace vandrel
