// A test double: it stands between a BrowserHostService and the browser
// behind it (if any), records the pages, status texts and events the movie
// sent and answers as a test set it; tools use it to show what a movie sent.
//
//   BrowserRecorder browser(preferences.browser());
//   browser.answerStatusText(kBrowserRefusedText);
//   ... script calls ...
//   EXPECT_EQ(browser.statusTexts(), (std::vector<std::string>{"ABC"}));
#pragma once

#include <string>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/streams/browser_host.h"

namespace vandrel::host {

// Answers each call with the code set for it (0 unless set; a refusal is
// kBrowserRefusedText or kBrowserRefusedEvent). A refused text is recorded all the same: the
// browser saw the call. A call its code does not refuse goes on to the
// browser that was behind the service, whose code is then the answer. While
// it lives, the service passes every call to it; then to that browser again.
class BrowserRecorder {
public:
    explicit BrowserRecorder(BrowserHostService& browserHost);
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;
    ~BrowserRecorder();

    BrowserHost* service() { return browserHost_.service(); }

    void answerOpenPage(ResultCode code) { openPageAnswer_ = code; }
    void answerStatusText(ResultCode code) { statusTextAnswer_ = code; }
    void answerExternalEvent(ResultCode code) { externalEventAnswer_ = code; }

    struct OpenedPage {
        std::string url;
        std::string target;
        bool operator==(const OpenedPage&) const = default;
    };
    const std::vector<OpenedPage>& openedPages() const { return openedPages_; }
    const std::vector<std::string>& statusTexts() const { return statusTexts_; }
    const std::vector<std::string>& externalEvents() const { return externalEvents_; }
    void clearRecords();

private:
    BrowserHostService& browserHost_;
    EmbeddingBrowser behind_;
    ResultCode openPageAnswer_ = kOk;
    ResultCode statusTextAnswer_ = kOk;
    ResultCode externalEventAnswer_ = kOk;
    std::vector<OpenedPage> openedPages_;
    std::vector<std::string> statusTexts_;
    std::vector<std::string> externalEvents_;
};

}  // namespace vandrel::host
