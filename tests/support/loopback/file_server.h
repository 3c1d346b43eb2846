// An HTTP server serving the files of <folder>/www: nginx when it is
// installed, else a small server thread of this program. Either way the
// server is this program's own and ends with the object.
#pragma once

#include <memory>
#include <string>

namespace vandrel::loopback {

class FileServer {
public:
    virtual ~FileServer() = default;
    // Null, with the reason in *error, when no server could be started.
    static std::unique_ptr<FileServer> start(const std::string& folder, std::string* error);

    virtual const char* kind() const = 0;
    virtual int port() const = 0;
    std::string url(const std::string& name) const;
};

}  // namespace vandrel::loopback
