// What the tests of the libcurl backend share: temporary folders, real
// servers started on 127.0.0.1 (nginx from Debian, Python's http.server with
// a small handler), and the module in a RealHost whose folders are temporary.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/stream_check.h"
#include "support/host_harness.h"
#include "support/linked_module.h"
#include "support/temp_folder.h"
#include "vandrel_host/real/net_errors.h"
#include "vandrel_host/curl/real_host.h"

namespace vandrel::curl_test {

using host::CallResult;
using host::Datum;
using host::DatumList;
using host::DatumPropertyList;
namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A temporary folder the servers can read: they may run as another user.
class ServedFolder : public TempFolder {
public:
    ServedFolder() : TempFolder("vandrel-curl") { chmod(path().c_str(), 0755); }
    fs::path folder(const std::string& name) const {
        fs::create_directories(path() / name);
        chmod((path() / name).c_str(), 0755);
        return path() / name;
    }
};

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
inline int freePort() {
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(socketFd);
    return port;
}

inline bool portAnswers(int port) {
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool answered = connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(socketFd);
    return answered;
}

// A server program run in the foreground by the test and ended with it.
class ServerProcess {
public:
    ServerProcess(std::vector<std::string> command, int port) : port_(port) {
        pid_ = fork();
        if (pid_ == 0) {
            // The servers' chatter stays out of the test's output.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& piece : command) argv.push_back(piece.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (portAnswers(port_)) {
                ready_ = true;
                break;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ServerProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

inline constexpr const char* kNginx = "/usr/sbin/nginx";

inline bool haveNginx() { return access(kNginx, X_OK) == 0; }

inline bool haveOpenssl() { return access("/usr/bin/openssl", X_OK) == 0; }

// A private authority (ca.pem, the only certificate a client can trust the
// server by) and a certificate for 127.0.0.1 it signed (cert.pem, key.pem);
// false when they could not be made.
inline bool makeCertificate(const fs::path& folder) {
    const std::string in = folder.string() + "/";
    const std::string newKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const std::string commands = "cd '" + in + "' && /usr/bin/openssl req -x509 " + newKey +
                                 "-days 2 -subj /CN=vandrel-test-authority -keyout ca-key.pem -out ca.pem && "
                                 "/usr/bin/openssl req " +
                                 newKey + "-subj /CN=127.0.0.1 -keyout key.pem -out cert.csr && " +
                                 "printf 'subjectAltName=IP:127.0.0.1\\n' > cert.ext && "
                                 "/usr/bin/openssl x509 -req -in cert.csr -CA ca.pem -CAkey ca-key.pem "
                                 "-CAcreateserial -days 2 -extfile cert.ext -out cert.pem";
    return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}

// nginx serving <folder>/www, with a redirect (/moved to /text.txt) and a
// redirect loop (/loop), a redirect into a local file (/to-file); with openssl also over https, with a
// certificate from a private authority (certificate() is the authority's).
class Nginx {
public:
    explicit Nginx(const ServedFolder& folder) : root_(folder.folder("www")) {
        const fs::path prefix = folder.folder("nginx");
        const int port = freePort();
        if (haveOpenssl() && makeCertificate(prefix)) {
            tlsPort_ = freePort();
            certificate_ = prefix / "ca.pem";
        }
        const passwd* user = getpwuid(geteuid());
        std::ostringstream config;
        config << "daemon off;\nmaster_process off;\n"
               << "user " << (user != nullptr ? user->pw_name : "root") << ";\n"
               << "pid " << (prefix / "nginx.pid").string() << ";\n"
               << "error_log " << (prefix / "error.log").string() << " warn;\n"
               << "events { worker_connections 64; }\n"
               << "http {\n"
               << "  access_log off;\n"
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
        if (tlsPort_ != 0)
            config << "  server {\n"
                   << "    listen 127.0.0.1:" << tlsPort_ << " ssl;\n"
                   << "    ssl_certificate " << (prefix / "cert.pem").string() << ";\n"
                   << "    ssl_certificate_key " << (prefix / "key.pem").string() << ";\n"
                   << "    root " << root_.string() << ";\n"
                   << "  }\n";
        config << "}\n";
        writeFile(prefix / "nginx.conf", config.str());
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{kNginx, "-p", prefix.string(), "-c", (prefix / "nginx.conf").string(),
                                     "-e", (prefix / "error.log").string()},
            port);
    }
    bool ready() const { return server_->ready(); }
    std::string url(const std::string& path) const { return server_->url(path); }
    const fs::path& root() const { return root_; }
    // The https form of url; empty without a certificate.
    std::string secureUrl(const std::string& path) const {
        if (tlsPort_ == 0 || !portAnswers(tlsPort_)) return {};
        return "https://127.0.0.1:" + std::to_string(tlsPort_) + path;
    }
    const fs::path& certificate() const { return certificate_; }

private:
    fs::path root_;
    int tlsPort_ = 0;
    fs::path certificate_;
    std::unique_ptr<ServerProcess> server_;
};

// Python's standard HTTP server with a handler that echoes posts ("type
// <Content-Type> body <body>"), answers a proxy request with its absolute URL
// ("proxied <URL>"), trickles 100 bytes every 50 ms from /slow (100000
// announced), sends /unsized in two parts 500 ms apart without a length,
// sends /endless without a length until the client goes (1 GB at most), and
// never answers /hang. Every request line goes to the log.
inline constexpr const char* kEchoServer = R"PY(
import sys, time, http.server
log = open(sys.argv[2], "a", buffering=1)
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def reply(self, data):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        log.write(self.requestline + "\n")
        if self.path.startswith("http:") or self.path.startswith("ftp:"):
            return self.reply(b"proxied " + self.path.encode())
        if self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b"x" * 100)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            return
        if self.path == "/unsized":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"part one ")
            self.wfile.flush()
            time.sleep(0.5)
            self.wfile.write(b"part two")
            self.close_connection = True
            return
        if self.path == "/endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            try:
                for _ in range(65536):
                    self.wfile.write(b"y" * 16384)
            except OSError:
                pass
            self.close_connection = True
            return
        if self.path == "/hang":
            time.sleep(20)
            return
        self.reply(b"path " + self.path.encode())
    def do_POST(self):
        log.write(self.requestline + "\n")
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        kind = self.headers.get("Content-Type", "(none)")
        self.reply(b"type " + kind.encode() + b" body " + body)
http.server.ThreadingHTTPServer.daemon_threads = True
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
)PY";

inline std::string python() {
    for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

class EchoServer {
public:
    explicit EchoServer(const ServedFolder& folder) : log_(folder / "echo.log") {
        const fs::path script = folder / "echo_server.py";
        writeFile(script, kEchoServer);
        const int port = freePort();
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{python(), script.string(), std::to_string(port), log_.string()}, port);
    }
    bool ready() const { return server_->ready(); }
    int port() const { return server_->port(); }
    std::string url(const std::string& path) const { return server_->url(path); }
    std::string log() const { return readFile(log_); }

private:
    fs::path log_;
    std::unique_ptr<ServerProcess> server_;
};

// Debian's pyftpdlib (python3-pyftpdlib) serving a folder read-only to
// anonymous users.
inline bool havePyftpdlib() {
    const std::string interpreter = python();
    if (interpreter.empty()) return false;
    return std::system((interpreter + " -c 'import pyftpdlib' >/dev/null 2>&1").c_str()) == 0;
}

class FtpServer {
public:
    explicit FtpServer(const fs::path& root) {
        const int port = freePort();
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{python(), "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                                     std::to_string(port), "-d", root.string()},
            port);
    }
    bool ready() const { return server_->ready(); }
    std::string url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(server_->port()) + path;
    }

private:
    std::unique_ptr<ServerProcess> server_;
};

// The module in a RealHost with the probe on and temporary folders.
class CurlWorld {
public:
    explicit CurlWorld(host::CurlOptions curl = {}, bool movingHandles = true) {
        platform::installHostStreamCheck(&hostStreamCheck);
        host::RealHostOptions options;
        options.host = host::HostOptions{.probe = true, .movingHandles = movingHandles};
        options.host.probe = true;
        options.configFolder = (folders / "config").string();
        options.cacheFolder = (folders / "cache").string();
        options.curl = std::move(curl);
        options.movieArrivals = [this](const host::MovieArrival& arrival) { arrivals.push_back(arrival); };
        std::string error;
        real = host::RealHost::create(std::move(options), &error);
        EXPECT_TRUE(real) << error;
        if (!real) return;
        host().probe().setLogging(false);
        host().attachModule(host::linkedModuleExports());
        host().module()->registerModule();
        script = host().module()->createScriptObject();
    }
    ~CurlWorld() { finish(); }

    host::Host& host() { return real->host(); }

    CallResult call(std::string_view function, const DatumList& arguments = {}) {
        if (!script) return CallResult{kNoSuchClass, {}, false};
        return script->call(function, arguments);
    }
    // The ID a start handed out; -1 when it handed out none.
    int32_t start(std::string_view function, const DatumList& arguments) {
        CallResult r = call(function, arguments);
        if (r.code != kOk || !r.result.isInteger()) return -1;
        return r.result.integer();
    }
    Datum query(std::string_view function, int32_t netId) { return call(function, {netId}).result; }
    bool done(int32_t netId) {
        Datum d = query("netDone", netId);
        return d.isInteger() && d.integer() == 1;
    }
    // Idle ticks, sleeping between them while nothing happens, until netDone
    // answers 1 (true) or the time is up (false).
    bool runUntilDone(int32_t netId, int seconds = 60) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            real->idle();
            if (done(netId)) return true;
            real->waitForActivity(20);
        }
        return false;
    }
    void idleFor(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            real->idle();
            real->waitForActivity(10);
        }
    }
    std::string text(int32_t netId) {
        Datum d = query("netTextResult", netId);
        return d.isText() ? d.text() : "<not text>";
    }
    // The spool files left in the cache folder.
    size_t spoolFiles() const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folders / "cache"))
            if (entry.path().filename().string().starts_with("spool-")) ++count;
        return count;
    }
    void finish() { script.reset(); }

    ServedFolder folders;
    std::unique_ptr<host::RealHost> real;
    std::unique_ptr<host::ScriptObject> script;
    std::vector<host::MovieArrival> arrivals;
};

// netError's integer for a host code with the high word 0x8004.
inline Datum shownAs(ResultCode code) {
    return Datum(static_cast<int32_t>(static_cast<uint32_t>(code) & 0xFFFFu));
}

// The ctime text of a C time value, as netLastModDate shows it.
inline std::string ctimeText(time_t value) {
    std::string text = std::ctime(&value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace vandrel::curl_test
