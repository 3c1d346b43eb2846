// The recorder stands in front of the embedding browser: it keeps what each
// call carried and answers the code the test set, or the browser's.
#include "vandrel_host/doubles/browser_recorder.h"

namespace vandrel::host {

BrowserRecorder::BrowserRecorder(BrowserHostService& browserHost)
    : browserHost_(browserHost), behind_(browserHost.embeddingBrowser()) {
    browserHost_.passOnTo({
        .openPage =
            [this](const std::string& url, const std::string& target) {
                openedPages_.push_back({url, target});
                if (openPageAnswer_ != kOk || !behind_.openPage) return openPageAnswer_;
                return behind_.openPage(url, target);
            },
        .setStatusText =
            [this](const std::string& text) {
                statusTexts_.push_back(text);
                if (statusTextAnswer_ != kOk || !behind_.setStatusText) return statusTextAnswer_;
                return behind_.setStatusText(text);
            },
        .sendExternalEvent =
            [this](const std::string& text) {
                externalEvents_.push_back(text);
                if (externalEventAnswer_ != kOk || !behind_.sendExternalEvent) return externalEventAnswer_;
                return behind_.sendExternalEvent(text);
            },
    });
}

// The service must not call into a recorder that is gone.
BrowserRecorder::~BrowserRecorder() { browserHost_.passOnTo(std::move(behind_)); }

void BrowserRecorder::clearRecords() {
    openedPages_.clear();
    statusTexts_.clear();
    externalEvents_.clear();
}

}  // namespace vandrel::host
