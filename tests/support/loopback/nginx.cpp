/*
 * Prepares a folder tree, a configuration and, if asked, certificates, then runs nginx on them as
 * a child process. The constructor's order matters: the folders come first, then the certificate
 * and tlsPort_, then the configuration that depends on both, and the process last. A tlsPort_ of 0
 * means http only, and both configuration and secureUrl go by it.
 */
#include "loopback/nginx.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "loopback/ports.h"

namespace vandrel::loopback {
namespace fs = std::filesystem;
namespace {

// A folder under the given one that a server running as another user reads.
fs::path readableFolder(const fs::path& folder, const char* name) {
    // The mode given at creation is cut down by the umask, so chmod sets 0755 explicitly; other
    // users can then enter and list the folder.
    fs::create_directories(folder / name);
    chmod((folder / name).c_str(), 0755);
    return folder / name;
}

// A private authority (ca.pem, the only certificate a client can trust the
// server by) and a certificate for 127.0.0.1 it signed (cert.pem, key.pem);
// false when they could not be made.
bool makeCertificate(const fs::path& folder) {
    const std::string in = folder.string() + "/";
    const std::string newKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const std::string commands = "cd '" + in + "' && /usr/bin/openssl req -x509 " + newKey +
                                 "-days 2 -subj /CN=vandrel-test-authority -keyout ca-key.pem -out ca.pem && "
                                 "/usr/bin/openssl req " +
                                 newKey + "-subj /CN=127.0.0.1 -keyout key.pem -out cert.csr && " +
                                 "printf 'subjectAltName=IP:127.0.0.1\\n' > cert.ext && "
                                 "/usr/bin/openssl x509 -req -in cert.csr -CA ca.pem -CAkey ca-key.pem "
                                 "-CAcreateserial -days 2 -extfile cert.ext -out cert.pem";
    // The parentheses make the redirection cover every command in the chain, not just the last.
    return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

bool haveNginx() { return access(kNginx, X_OK) == 0; }

bool haveOpenssl() { return access("/usr/bin/openssl", X_OK) == 0; }

Nginx::Nginx(const fs::path& folder, Https https)
    : root_(readableFolder(folder, "www")), prefix_(readableFolder(folder, "nginx")) {
    const int port = freePort();
    // When openssl is absent or a step fails, tlsPort_ stays 0 and certificate_ stays empty, and
    // the server still starts with plain http.
    if (https == Https::WhenOpensslCan && haveOpenssl() && makeCertificate(prefix_)) {
        tlsPort_ = freePort();
        certificate_ = prefix_ / "ca.pem";
    }
    const fs::path config = prefix_ / "nginx.conf";
    std::ofstream(config, std::ios::trunc) << configuration(port);
    // The -e option names the same log as the configuration does, so errors met before nginx has
    // read its configuration land there too. Only the http port is handed to ServerProcess; the
    // https port is checked in secureUrl.
    server_ =
        std::make_unique<ServerProcess>(std::vector<std::string>{kNginx, "-p", prefix_.string(), "-c",
                                                                 config.string(), "-e", errorLog().string()},
                                        port);
}

// In the foreground and in one process, so the process started is the one
// that serves.
std::string Nginx::configuration(int port) const {
    // getpwuid returns null when the user ID has no passwd entry, as can happen in a container;
    // the name then falls back to root.
    const passwd* user = getpwuid(geteuid());
    std::ostringstream config;
    config << "daemon off;\nmaster_process off;\n"
           << "user " << (user != nullptr ? user->pw_name : "root") << ";\n"
           << "pid " << (prefix_ / "nginx.pid").string() << ";\n"
           << "error_log " << errorLog().string() << " warn;\n"
           << "events { worker_connections 64; }\n"
           << "http {\n"
           << "  access_log off;\n"
           << "  sendfile on;\n"
           << "  tcp_nopush on;\n"
           << "  types { text/plain txt; text/html html; application/octet-stream bin; "
              "application/x-director dir; }\n"
           << "  default_type application/octet-stream;\n"
           << "  server {\n"
           << "    listen 127.0.0.1:" << port << ";\n"
           << "    root " << root_.string() << ";\n"
           << "    location = /moved { return 302 /text.txt; }\n"
           << "    location = /loop { return 302 /loop; }\n"
           << "    location = /to-file { return 302 file:///etc/hostname; }\n"
           << "  }\n";
    // The https server shares the www folder but has none of the redirects: /moved, /loop and
    // /to-file exist over http only.
    if (tlsPort_ != 0)
        config << "  server {\n"
               << "    listen 127.0.0.1:" << tlsPort_ << " ssl;\n"
               << "    ssl_certificate " << (prefix_ / "cert.pem").string() << ";\n"
               << "    ssl_certificate_key " << (prefix_ / "key.pem").string() << ";\n"
               << "    root " << root_.string() << ";\n"
               << "  }\n";
    config << "}\n";
    return config.str();
}

std::string Nginx::url(const std::string& path) const { return httpOrigin(port()) + path; }

std::string Nginx::secureUrl(const std::string& path) const {
    // Tries a real connection on each call, since ready() is asked of a process that was given the
    // http port alone. The result is also empty when nothing accepts at the https port.
    if (tlsPort_ == 0 || !portAnswers(tlsPort_)) return {};
    return "https://127.0.0.1:" + std::to_string(tlsPort_) + path;
}

}  // namespace vandrel::loopback
