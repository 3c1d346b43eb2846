// BrowserHost: each call passes the gate, then goes on to the embedding
// browser, whose code is the answer.
#include "vandrel_host/streams/browser_host.h"

#include "vandrel_host/core/host.h"

namespace vandrel::host {

namespace {
// A std::string must not be built from a null pointer, so null becomes empty text; the browser
// cannot tell the two apart.
std::string textOf(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

struct BrowserHostOpsImpl {
    // The object's state is the service itself, so each call reads the browser functions as they
    // are set at that moment.
    static EmbeddingBrowser& browserOf(BrowserHost* self) {
        return stateOf<BrowserHostService>(self)->browser_;
    }

    static ResultCode VANDREL_CALL openPage(BrowserHost* self, const char* url, const char* target) {
        Gate gate(self, "openPage", Failable::Yes, [&] { return args(url, target); });
        // A failure at the gate is the answer, and the browser never hears of the call.
        if (gate.fails()) return gate.code();
        const EmbeddingBrowser& browser = browserOf(self);
        // An embedder may leave a function unset: the call then does nothing and still answers
        // kOk.
        return browser.openPage ? browser.openPage(textOf(url), textOf(target)) : kOk;
    }

    static ResultCode VANDREL_CALL setStatusText(BrowserHost* self, const char* text) {
        Gate gate(self, "setStatusText", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        const EmbeddingBrowser& browser = browserOf(self);
        return browser.setStatusText ? browser.setStatusText(textOf(text)) : kOk;
    }

    static ResultCode VANDREL_CALL sendExternalEvent(BrowserHost* self, const char* text) {
        Gate gate(self, "sendExternalEvent", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        const EmbeddingBrowser& browser = browserOf(self);
        return browser.sendExternalEvent ? browser.sendExternalEvent(textOf(text)) : kOk;
    }
};

namespace {
// Slots are filled by position; setStatusText and sendExternalEvent share a signature, so the
// compiler would not catch a swap.
const BrowserHostOps kBrowserHostOps = {
    VANDREL_HOST_BASE_SLOTS(BrowserHost),
    VANDREL_GUARDED(BrowserHostOpsImpl::openPage),
    VANDREL_GUARDED(BrowserHostOpsImpl::setStatusText),
    VANDREL_GUARDED(BrowserHostOpsImpl::sendExternalEvent),
};
}  // namespace

// The object keeps this address as its state, so calls need the service alive and unmoved.
BrowserHostService::BrowserHostService(Host& host)
    : object_(host.createObject({"BrowserHost", &kBrowserHostId, &kBrowserHostOps, this})) {}

}  // namespace vandrel::host
