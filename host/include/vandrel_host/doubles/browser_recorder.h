// The BrowserHost of a host with no browser behind it: it records the pages,
// status texts and events the movie sent and answers as a test set it. The
// preferences service answers it to QueryInterface. A host with a real
// browser behind it (the web host) has each call passed on to the browser as
// well, and the browser's code is then the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"

namespace vandrel::host {

class Host;

// BrowserHost: records what the movie sent and answers each operation with
// the code set for it (0 unless set; a refusal is kBrowserRefusedText or kBrowserRefusedEvent).
// A refused text is recorded all the same: the browser saw the call.
class BrowserRecorder {
public:
    explicit BrowserRecorder(Host& host);
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;

    BrowserHost* service() { return interfaceOf<BrowserHost>(object_); }
    HostObject* object() const { return object_; }

    void answerOpenPage(ResultCode code) { openPageAnswer_ = code; }
    void answerStatusText(ResultCode code) { statusTextAnswer_ = code; }
    void answerExternalEvent(ResultCode code) { externalEventAnswer_ = code; }

    struct OpenedPage {
        std::string url;
        std::string target;
        bool operator==(const OpenedPage&) const = default;
    };
    // The browser behind the recorder: each call that the code set above
    // does not refuse is passed on, and the browser's code is the answer.
    void answerOpenPage(std::function<ResultCode(const OpenedPage&)> browser) {
        answerOpenPage_ = std::move(browser);
    }
    void answerStatusText(std::function<ResultCode(const std::string&)> browser) {
        answerStatusText_ = std::move(browser);
    }
    void answerExternalEvent(std::function<ResultCode(const std::string&)> browser) {
        answerExternalEvent_ = std::move(browser);
    }
    const std::vector<OpenedPage>& openedPages() const { return openedPages_; }
    const std::vector<std::string>& statusTexts() const { return statusTexts_; }
    const std::vector<std::string>& externalEvents() const { return externalEvents_; }
    void clearRecords();

private:
    friend struct BrowserRecorderOpsImpl;
    HostObject* object_;
    ResultCode openPageAnswer_ = kOk;
    ResultCode statusTextAnswer_ = kOk;
    ResultCode externalEventAnswer_ = kOk;
    std::function<ResultCode(const OpenedPage&)> answerOpenPage_;
    std::function<ResultCode(const std::string&)> answerStatusText_;
    std::function<ResultCode(const std::string&)> answerExternalEvent_;
    std::vector<OpenedPage> openedPages_;
    std::vector<std::string> statusTexts_;
    std::vector<std::string> externalEvents_;
};

}  // namespace vandrel::host
