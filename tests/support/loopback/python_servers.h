// Servers written in Python: an echo server on Python's http.server and
// Debian's pyftpdlib (python3-pyftpdlib) serving a folder read-only to
// anonymous users.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "loopback/server_process.h"

namespace vandrel::loopback {

// The interpreter's full path; empty when there is none.
std::string python();
bool havePyftpdlib();

// Echoes posts ("type <Content-Type> body <body>"), answers a proxy request
// with its absolute URL ("proxied <URL>"), trickles 100 bytes every 50 ms
// from /slow (100000 announced), sends /unsized in two parts 500 ms apart
// without a length, sends /endless without a length until the client goes
// (1 GB at most), and never answers /hang. Every request line goes to the
// log. Its script and log are kept in folder.
class EchoServer {
public:
    explicit EchoServer(const std::filesystem::path& folder);

    bool ready() const { return server_->ready(); }
    int port() const { return server_->port(); }
    pid_t pid() const { return server_->pid(); }
    std::string url(const std::string& path) const;
    const std::filesystem::path& logFile() const { return log_; }

private:
    std::filesystem::path log_;
    std::unique_ptr<ServerProcess> server_;
};

class FtpServer {
public:
    explicit FtpServer(const std::filesystem::path& root);

    bool ready() const { return server_->ready(); }
    int port() const { return server_->port(); }
    pid_t pid() const { return server_->pid(); }
    std::string url(const std::string& path) const;

private:
    std::unique_ptr<ServerProcess> server_;
};

}  // namespace vandrel::loopback
