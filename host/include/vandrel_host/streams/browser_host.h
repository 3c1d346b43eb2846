// BrowserHost as a host offers it: the movie's pages, status texts and
// events go on to the browser that embeds the movie, and the browser's code
// is the answer. A host with no browser behind it (a stand-alone player)
// takes each call and answers 0. The preferences service answers it to
// QueryInterface.
//
//   EmbeddingBrowser page;
//   page.setStatusText = [](const std::string& text) { return showStatus(text); };
//   BrowserHostService browserHost(host);
//   browserHost.passOnTo(page);
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"

namespace vandrel::host {

class Host;

// The browser behind the service, one function a call; an empty one stands
// for a browser that takes the call and answers 0. A null text arrives empty.
struct EmbeddingBrowser {
    std::function<ResultCode(const std::string& url, const std::string& target)> openPage;
    std::function<ResultCode(const std::string& text)> setStatusText;
    std::function<ResultCode(const std::string& text)> sendExternalEvent;
};

class BrowserHostService {
public:
    explicit BrowserHostService(Host& host);
    BrowserHostService(const BrowserHostService&) = delete;
    BrowserHostService& operator=(const BrowserHostService&) = delete;

    BrowserHost* service() { return interfaceOf<BrowserHost>(object_); }
    HostObject* object() const { return object_; }

    // Every later call goes to this browser.
    void passOnTo(EmbeddingBrowser browser) { browser_ = std::move(browser); }
    const EmbeddingBrowser& embeddingBrowser() const { return browser_; }

private:
    friend struct BrowserHostOpsImpl;
    HostObject* object_;
    EmbeddingBrowser browser_;
};

}  // namespace vandrel::host
