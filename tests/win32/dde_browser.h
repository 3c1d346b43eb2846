// A browser that answers DDE, played by a thread of the test program through
// the system's DDEML: it serves one service name with the topics
// "WWW_OpenUrl" and "WWW_Activate" (and to a connect that names neither
// service nor topic offers the second), and records every connect and request.
// A DDE server needs windows: under Wine, the prefix needs a graphics driver
// (the "null" one does, without a display).
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vandrel::win32test {

struct DdeConnect {
    std::string topic;     // "*" for a connect that names no service or topic
    bool hadContext;       // the client passed a conversation context
    uint32_t contextSize;  // its fields, when it did
    int32_t codePage;
};

struct DdeRequest {
    std::string topic;
    std::string item;
    uint32_t format;
};

class DdeBrowser {
public:
    // Starts serving; started() tells whether the service was registered.
    explicit DdeBrowser(std::string service);
    DdeBrowser(const DdeBrowser&) = delete;
    DdeBrowser& operator=(const DdeBrowser&) = delete;
    ~DdeBrowser();

    bool started() const { return started_; }
    // Stops the server thread; the records may be read afterwards.
    void stop();

    const std::vector<DdeConnect>& connects() const { return connects_; }
    const std::vector<DdeRequest>& requests() const { return requests_; }

private:
    void serve();

    std::string service_;
    std::thread thread_;
    uint32_t threadId_ = 0;
    bool started_ = false;
    std::vector<DdeConnect> connects_;
    std::vector<DdeRequest> requests_;
};

}  // namespace vandrel::win32test
