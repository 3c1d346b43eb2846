// An HTTP server on 127.0.0.1 serving the files of one folder: nginx when it
// is installed, else a small server thread of this program. Either way the
// server is this program's own and ends with the object.
#pragma once

#include <memory>
#include <string>

namespace vandrel::bench {

class LoopbackServer {
public:
    virtual ~LoopbackServer() = default;
    // Null, with the reason in *error, when no server could be started.
    static std::unique_ptr<LoopbackServer> start(const std::string& folder, std::string* error);

    virtual const char* kind() const = 0;
    int port() const { return port_; }
    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

protected:
    int port_ = 0;
};

}  // namespace vandrel::bench
