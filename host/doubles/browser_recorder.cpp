// BrowserHost: the browser that embeds the movie, as the host passes the
// movie's pages and texts on to it. It records what it was given and answers
// as configured; a host inside a real browser (the web host) passes each call
// on to it as well, and its answer then stands.
#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/browser_recorder.h"

namespace vandrel::host {

struct BrowserRecorderOpsImpl {
    static BrowserRecorder* serviceOf(BrowserHost* self) { return stateOf<BrowserRecorder>(self); }

    static ResultCode VANDREL_CALL openPage(BrowserHost* self, const char* url, const char* target) {
        Gate gate(self, "openPage", Failable::Yes, [&] { return args(url, target); });
        if (gate.fails()) return gate.code();
        BrowserRecorder* service = serviceOf(self);
        service->openedPages_.push_back({url != nullptr ? url : "", target != nullptr ? target : ""});
        if (service->answerOpenPage_ && service->openPageAnswer_ == kOk)
            return service->answerOpenPage_(service->openedPages_.back());
        return service->openPageAnswer_;
    }

    static ResultCode VANDREL_CALL setStatusText(BrowserHost* self, const char* text) {
        Gate gate(self, "setStatusText", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        BrowserRecorder* service = serviceOf(self);
        service->statusTexts_.push_back(text != nullptr ? text : "");
        if (service->answerStatusText_ && service->statusTextAnswer_ == kOk)
            return service->answerStatusText_(service->statusTexts_.back());
        return service->statusTextAnswer_;
    }

    static ResultCode VANDREL_CALL sendExternalEvent(BrowserHost* self, const char* text) {
        Gate gate(self, "sendExternalEvent", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        BrowserRecorder* service = serviceOf(self);
        service->externalEvents_.push_back(text != nullptr ? text : "");
        if (service->answerExternalEvent_ && service->externalEventAnswer_ == kOk)
            return service->answerExternalEvent_(service->externalEvents_.back());
        return service->externalEventAnswer_;
    }
};

namespace {
const BrowserHostOps kBrowserHostOps = {
    VANDREL_HOST_BASE_SLOTS(BrowserHost),
    VANDREL_GUARDED(BrowserRecorderOpsImpl::openPage),
    VANDREL_GUARDED(BrowserRecorderOpsImpl::setStatusText),
    VANDREL_GUARDED(BrowserRecorderOpsImpl::sendExternalEvent),
};
}  // namespace

BrowserRecorder::BrowserRecorder(Host& host)
    : object_(host.createObject({"BrowserHost", &kBrowserHostId, &kBrowserHostOps, this})) {}

void BrowserRecorder::clearRecords() {
    openedPages_.clear();
    statusTexts_.clear();
    externalEvents_.clear();
}

}  // namespace vandrel::host
