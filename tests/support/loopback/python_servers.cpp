/*
 * Runs Python programs as child processes that act as the far end of transfers. The echo server's
 * script is embedded here, written to the given folder and started from there; the FTP server is
 * the pyftpdlib module run with -m. Each constructor picks a port with freePort and passes the
 * same number to the command line and to ServerProcess. Both need python() to find an interpreter,
 * since its path is the first word of the command.
 */
#include "loopback/python_servers.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "loopback/ports.h"

namespace vandrel::loopback {
namespace fs = std::filesystem;
namespace {

// Takes the port and the log path as arguments, in that order. The log is line buffered, so a
// request line is in the file before its reply begins. /slow sends 1000 pieces of 100 bytes with
// 50 ms pauses, about 50 seconds in all, which leaves time to cancel it midway. HTTP/1.1 keeps
// connections open, so /unsized and /endless, which give no length, set close_connection: the
// close is what marks the end of the body. /hang sleeps 20 seconds and returns without a reply.
constexpr const char* kEchoScript = R"PY(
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

}  // namespace

std::string python() {
    for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (access(candidate, X_OK) == 0) return candidate;
    // Both candidates are fixed paths, so an interpreter found only through PATH counts as none.
    return {};
}

bool havePyftpdlib() {
    const std::string interpreter = python();
    if (interpreter.empty()) return false;
    // The import itself is the test: Python exits with a nonzero status when the module can't be
    // loaded, and the redirection hides its traceback.
    return std::system((interpreter + " -c 'import pyftpdlib' >/dev/null 2>&1").c_str()) == 0;
}

EchoServer::EchoServer(const fs::path& folder) : log_(folder / "echo.log") {
    const fs::path script = folder / "echo_server.py";
    // The script must be on disk before the process starts. It is rewritten each time, while the
    // log is opened for appending and keeps lines from an earlier server in the same folder.
    std::ofstream(script, std::ios::binary | std::ios::trunc) << kEchoScript;
    const int port = freePort();
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{python(), script.string(), std::to_string(port), log_.string()}, port);
}

std::string EchoServer::url(const std::string& path) const { return httpOrigin(port()) + path; }

FtpServer::FtpServer(const fs::path& root) {
    const int port = freePort();
    // No write option is passed, so pyftpdlib gives its anonymous user read access only; -i keeps
    // it on the loopback interface and -d sets the folder it serves.
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{python(), "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port),
                                 "-d", root.string()},
        port);
}

std::string FtpServer::url(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(port()) + path;
}

}  // namespace vandrel::loopback
