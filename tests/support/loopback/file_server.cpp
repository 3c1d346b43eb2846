/*
 * Serves the files under www over HTTP through one interface with two implementations behind it.
 * FileServer::start tries nginx first and falls back to a server inside this process when nginx is
 * absent or not ready. In the fallback, SocketServer hands a connected socket to answer, which
 * reads one request, opens the file below root_ and sends headers and contents. Both replies
 * announce Connection: close, so a client must connect again for its next file.
 */
#include "loopback/file_server.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loopback/nginx.h"
#include "loopback/ports.h"
#include "loopback/socket_server.h"

namespace vandrel::loopback {
namespace {

class NginxFileServer : public FileServer {
public:
    explicit NginxFileServer(const std::string& folder) : nginx_(folder) {}
    const char* kind() const override { return "nginx"; }
    int port() const override { return nginx_.port(); }
    bool ready() const { return nginx_.ready(); }

private:
    Nginx nginx_;
};

// Enough HTTP/1.1 for a GET of a whole file: one request per connection.
class ThreadFileServer : public FileServer {
public:
    // root_ is declared before server_, so it is set before server_ receives the callback that
    // reads it, and it outlives server_ on destruction.
    explicit ThreadFileServer(const std::string& folder)
        : root_(folder + "/www"), server_(SocketServer::Connections::OneAtATime, 16, [this](int client) {
              answer(client);
              return false;
          }) {}
    const char* kind() const override { return "server thread"; }
    int port() const override { return server_.port(); }

private:
    static std::string requestedPath(int client);
    void answer(int client) const;

    std::string root_;
    SocketServer server_;
};

// The path of a GET; empty when the request is cut short.
std::string ThreadFileServer::requestedPath(int client) {
    std::string request;
    char buffer[4096];
    // A request can arrive in pieces, so reading goes on until the blank line that ends the
    // headers, or until 65536 bytes have been gathered.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return {};
        request.append(buffer, static_cast<size_t>(got));
    }
    const size_t start = request.find(' ');
    // In "GET /a.txt HTTP/1.1" the spaces are at 3 and 10, so substr(4, 6) yields "/a.txt". With
    // either space missing, end is npos and the path is empty.
    const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
    return end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
}

void ThreadFileServer::answer(int client) const {
    const std::string path = requestedPath(client);
    if (path.empty()) return;
    // A path containing ".." is not opened and gets the same 404 as a missing file.
    const int file = path.find("..") == std::string::npos ? open((root_ + path).c_str(), O_RDONLY) : -1;
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0) {
        const char reply[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // The size leaves out the literal's closing NUL, and MSG_NOSIGNAL turns a vanished client
        // into an error return instead of a SIGPIPE.
        send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
        if (file >= 0) close(file);
        return;
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(info.st_size) +
        "\r\nConnection: close\r\n\r\n";
    send(client, head.data(), head.size(), MSG_NOSIGNAL);
    off_t offset = 0;
    // One sendfile call may send less than asked; it advances offset itself, so the next turn
    // continues from there. An empty file skips the loop.
    while (offset < info.st_size)
        if (sendfile(client, file, &offset, static_cast<size_t>(info.st_size - offset)) <= 0) break;
    close(file);
}

}  // namespace

std::string FileServer::url(const std::string& name) const { return httpOrigin(port()) + "/" + name; }

std::unique_ptr<FileServer> FileServer::start(const std::string& folder, std::string* error) {
    if (haveNginx()) {
        auto nginx = std::make_unique<NginxFileServer>(folder);
        if (nginx->ready()) return nginx;
        *error = "nginx did not start listening";
    }
    // Reached with *error already set when nginx failed to come up, so callers must judge success
    // by the returned pointer, not by the text.
    auto thread = std::make_unique<ThreadFileServer>(folder);
    if (thread->port() != 0) return thread;
    *error = "no free port on 127.0.0.1";
    return nullptr;
}

}  // namespace vandrel::loopback
