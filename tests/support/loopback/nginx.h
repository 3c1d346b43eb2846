// nginx from Debian serving <folder>/www on 127.0.0.1, its configuration and
// logs in <folder>/nginx, with a redirect (/moved to /text.txt), a redirect
// loop (/loop) and a redirect into a local file (/to-file); on request also
// over https, with a certificate from a private authority (certificate() is
// the authority's).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "loopback/server_process.h"

namespace vandrel::loopback {

inline constexpr const char* kNginx = "/usr/sbin/nginx";

bool haveNginx();
bool haveOpenssl();

class Nginx {
public:
    enum class Https { No, WhenOpensslCan };
    // The folder must be readable by others: nginx may run as another user.
    explicit Nginx(const std::filesystem::path& folder, Https https = Https::No);

    bool ready() const { return server_->ready(); }
    int port() const { return server_->port(); }
    pid_t pid() const { return server_->pid(); }
    std::string url(const std::string& path) const;
    // The https form of url; empty without a certificate.
    std::string secureUrl(const std::string& path) const;
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& certificate() const { return certificate_; }
    std::filesystem::path errorLog() const { return prefix_ / "error.log"; }

private:
    std::string configuration(int port) const;

    std::filesystem::path root_;
    std::filesystem::path prefix_;
    int tlsPort_ = 0;
    std::filesystem::path certificate_;
    std::unique_ptr<ServerProcess> server_;
};

}  // namespace vandrel::loopback
