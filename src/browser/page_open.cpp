#include "browser/page_open.h"

#include <cstring>

#include "browser/browser_program.h"
#include "browser/dde_session.h"
#include "browser/preference_objects.h"
#include "hostcalls/net_lookup.h"
#include "platform/module_handle.h"
#include "platform/launch.h"
#include "instance/conventions.h"
#include "urlform/page_url.h"

namespace vandrel {
namespace {

constexpr char kOpenUrlTopic[] = "WWW_OpenUrl";
constexpr char kActivateTopic[] = "WWW_Activate";
constexpr char kActivateAfterOpen[] = "0xFFFFFFFF,0";
constexpr char kActivateNewWindow[] = "0xFFFFFFFF,0x0";
constexpr char kDefaultTarget[] = "_self";
constexpr char kNewWindowTarget[] = "_new";

// The open request states no data length; the new window's request states 0.
constexpr uint32_t kOpenRequestDataLength = 0xFFFFFFFFu;
constexpr uint32_t kNewWindowRequestDataLength = 0;

// A newly started browser is given up to 50 waits of 200 ms to answer.
constexpr int kNewBrowserAttempts = 50;
constexpr uint32_t kNewBrowserWaitMs = 200;

constexpr int32_t kUrlArgument = 1;

// The text of an argument that may be missing, locked while the guard lives.
class ArgumentText {
public:
    ArgumentText(HostValues* values, const CallRecord* call, int32_t index) : values_(values) {
        if (copyArgument(call, index, &value_))
            locked_ = values->ops->lockValueText(values, &value_, &text_) == kOk;
    }
    ArgumentText(const ArgumentText&) = delete;
    ArgumentText& operator=(const ArgumentText&) = delete;
    ~ArgumentText() { unlock(); }

    // Null when missing or not text.
    const char* text() const { return locked_ ? text_ : nullptr; }
    void unlock() {
        if (locked_) values_->ops->unlockValueText(values_, &value_);
        locked_ = false;
    }

private:
    HostValues* values_;
    ScriptValue value_{};
    const char* text_ = nullptr;
    bool locked_ = false;
};

// The work that touches the module's own resources is bracketed for the
// host. A scope the host did not open is not left: there is no token to give.
class ResourceScope {
public:
    explicit ResourceScope(HostCallback* callback) : callback_(callback) {
        entered_ = callback_ != nullptr &&
                   callback_->ops->enterResourceScope(callback_, moduleHandle(), &token_) == kOk;
    }
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;
    ~ResourceScope() {
        if (entered_) callback_->ops->leaveResourceScope(callback_, moduleHandle(), token_);
    }

private:
    HostCallback* callback_;
    uintptr_t token_ = 0;
    bool entered_ = false;
};

bool isInBrowser(ScriptInstance* instance, bool* inBrowser) {
    Ref<NetPreferences> preferences;
    if (fetchNetPreferences(instance, preferences) != kOk) return false;
    *inBrowser = preferences->ops->isInBrowser(preferences.get()) != 0;
    return true;
}

// The browser path when the browser may be started; false when it may not
// (no settings, not enabled, or no path).
enum class BrowserSetting { Usable, NotAllowed, Unreadable };

BrowserSetting readUsableBrowser(ScriptInstance* instance, char (&path)[kBrowserPathSize]) {
    Ref<NetPreferences> preferences;
    if (fetchNetPreferences(instance, preferences) != kOk) return BrowserSetting::Unreadable;
    int32_t enabled = 0;
    const ResultCode code = preferences->ops->getBrowser(preferences.get(), path, kBrowserPathSize, &enabled);
    path[kBrowserPathSize - 1] = '\0';
    if (code != kOk) return BrowserSetting::Unreadable;
    return enabled != 0 && path[0] != '\0' ? BrowserSetting::Usable : BrowserSetting::NotAllowed;
}

ResultCode openInEmbeddingBrowser(ScriptInstance* instance, const CallRecord* call, bool* handedOver) {
    // A failed lookup leaves the field empty, so a later call tries again.
    if (instance->browserHost == nullptr) findBrowserHost(instance->header.callback, &instance->browserHost);
    BrowserHost* browser = instance->browserHost;
    if (browser == nullptr) return kOk;

    HostHandle resolved = nullptr;
    const ResultCode code = resolvePageUrl(instance, call, kUrlArgument, false, &resolved);
    if (code != kOk) return code;
    OwnedHandle url(instance->handles, resolved);

    ArgumentText target(instance->values, call, 1);
    const char* targetText = target.text();
    if (targetText == nullptr || targetText[0] == '\0') targetText = kDefaultTarget;

    ResultCode opened = kBadArgumentForm;
    {
        HandleLock urlText(instance->handles, url.get());
        if (urlText.get() != nullptr) opened = browser->ops->openPage(browser, urlText.get(), targetText);
    }
    url.reset();
    target.unlock();
    *handedOver = opened == kOk;
    return kOk;
}

// Starts the browser with the page URL, locked while the browser is given
// it: 0, the URL's failure, or kBadArgumentForm when the browser did not start.
ResultCode launchWithPageUrl(ScriptInstance* instance, const CallRecord* call, const char* browserPath) {
    HostHandle resolved = nullptr;
    const ResultCode code = resolvePageUrl(instance, call, kUrlArgument, false, &resolved);
    if (code != kOk) return code;
    OwnedHandle url(instance->handles, resolved);
    HandleLock urlText(instance->handles, url.get());
    if (urlText.get() == nullptr) return kBadArgumentForm;
    return launchBrowser(browserPath, urlText.get()) != 0 ? kOk : kBadArgumentForm;
}

// The open request's item: the page URL with the DDE arguments after it.
bool makeOpenItem(ScriptInstance* instance, const CallRecord* call, DdeSession& dde) {
    HostHandle resolved = nullptr;
    if (resolvePageUrl(instance, call, kUrlArgument, true, &resolved) != kOk) return false;
    OwnedHandle url(instance->handles, resolved);
    {
        HandleLock urlText(instance->handles, url.get());
        if (urlText.get() == nullptr) return false;
        dde.setText(DdeText::Item, urlText.get());
    }
    url.reset();
    return dde.text(DdeText::Item) != nullptr;
}

// Asks the browser's DDE server to open the page and, once it did, to come
// to the front. True when the page was opened.
bool openOverDde(ScriptInstance* instance, const CallRecord* call, const char* browserPath) {
    DdeSession dde(kDdeOpenCommands);
    if (!dde.started()) return false;
    char service[kBrowserPathSize];
    ddeServiceName(browserPath, service);
    const bool haveTopic = dde.setText(DdeText::Topic, kOpenUrlTopic);
    const bool haveService = dde.setText(DdeText::Service, service);
    if (!haveTopic || !haveService) return false;
    if (!dde.connect(dde.text(DdeText::Service), dde.text(DdeText::Topic))) return false;
    if (!makeOpenItem(instance, call, dde)) return false;
    if (!dde.request(dde.text(DdeText::Item), kOpenRequestDataLength)) return false;

    // Opened. Bringing the window forward is a courtesy: its failures change nothing.
    if (!dde.setText(DdeText::Topic, kActivateTopic)) return true;
    if (!dde.connect(dde.text(DdeText::Service), dde.text(DdeText::Topic))) return true;
    dde.bringPartnerToFront();
    if (!dde.setText(DdeText::Item, kActivateAfterOpen)) return true;
    dde.request(dde.text(DdeText::Item), kOpenRequestDataLength);
    return true;
}

// Waits for the first DDE server of any service and topic to answer, and
// brings it to the front: the browser just started, as nothing tells which.
void bringNewBrowserToFront() {
    DdeSession dde(kDdeNewWindowCommands);
    if (!dde.started()) return;
    bool connected = false;
    for (int attempt = 0; attempt < kNewBrowserAttempts && !connected; ++attempt) {
        platform::sleepMilliseconds(kNewBrowserWaitMs);
        connected = dde.connect(nullptr, nullptr);
    }
    if (!connected) return;
    dde.bringPartnerToFront();
    if (dde.setText(DdeText::Item, kActivateNewWindow))
        dde.request(dde.text(DdeText::Item), kNewWindowRequestDataLength);
    dde.disconnect();
}

ResultCode openStandAlone(InterfaceObject* self, ScriptInstance* instance, CallRecord* call,
                          bool* handedOver) {
    bool newWindow = false;
    {
        ArgumentText target(instance->values, call, 1);
        newWindow = target.text() != nullptr && std::strcmp(target.text(), kNewWindowTarget) == 0;
    }
    char browserPath[kBrowserPathSize] = {};
    // A browser the user did not allow, or none at all, opens nothing, and
    // that is no failure. Settings the host could not give are one: nothing
    // was handed over, and the script must not be told it was.
    const BrowserSetting setting = readUsableBrowser(instance, browserPath);
    if (setting != BrowserSetting::Usable) {
        *handedOver = setting == BrowserSetting::NotAllowed;
        return kOk;
    }
    const ResultCode code =
        newWindow ? openPageInNewWindow(self, call, browserPath) : openPageByDde(self, call, browserPath);
    *handedOver = code == kOk;
    return kOk;
}

}  // namespace

ResultCode gotoNetPage(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    if (instance->values == nullptr || instance->handles == nullptr) return kServiceMissing;
    bool handedOver = false;
    ResultCode code = kOk;
    bool inBrowser = false;
    if (isInBrowser(instance, &inBrowser)) {
        code = inBrowser ? openInEmbeddingBrowser(instance, call, &handedOver)
                         : openStandAlone(self, instance, call, &handedOver);
    }
    // Written once its value is known: a 0 written first and overwritten by
    // the 1 would be a value made and never given back.
    instance->values->ops->valueFromInteger(instance->values, handedOver ? 1 : 0, &call->result);
    return code;
}

ResultCode openPageByDde(InterfaceObject* self, CallRecord* call, const char* browserPath) {
    ScriptInstance* instance = instanceOf(self);
    bool opened = false;
    {
        ResourceScope scope(instance->header.callback);
        opened = openOverDde(instance, call, browserPath);
    }
    if (opened) return kOk;

    // No browser answered: start one with the bare URL.
    return launchWithPageUrl(instance, call, browserPath);
}

ResultCode openPageInNewWindow(InterfaceObject* self, CallRecord* call, const char* browserPath) {
    ScriptInstance* instance = instanceOf(self);
    const ResultCode code = launchWithPageUrl(instance, call, browserPath);
    if (code != kOk) return code;
    ResourceScope scope(instance->header.callback);
    bringNewBrowserToFront();
    return kOk;
}

}  // namespace vandrel
