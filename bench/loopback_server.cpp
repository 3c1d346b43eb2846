#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace vandrel::bench {
namespace {

// An absolute path, so PATH plays no part. The same string is tested for execute permission and
// then run.
const char* const kNginx = "/usr/sbin/nginx";

// Port and address are stored in network byte order. Port 0 asks the system to pick a free one
// when the socket is bound.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on a port the system chose; -1 on failure.
int listenOnLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    // getsockname must come after bind, since only then is the chosen port known. On failure the
    // socket is closed and *port keeps its old value.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Tests readiness by connecting and hanging up at once, without sending a request.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address = loopback(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

class NginxServer : public LoopbackServer {
public:
    // The test for a positive pid matters: kill with 0 would signal this program's whole process
    // group, and with -1, left by a failed fork, every process it may signal. Waiting afterwards
    // reaps the child.
    ~NginxServer() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const char* kind() const override { return "nginx"; }

    bool start(const std::string& folder, std::string* error) {
        // The port is free when asked for; nginx binds it right after.
        const int probe = listenOnLoopback(&port_);
        if (probe < 0) return fail(error, "no free port on 127.0.0.1");
        close(probe);
        const std::string prefix = folder + "/nginx";
        // The result is ignored because the folder may exist already; if it cannot be made, nginx
        // fails to start and that is reported below.
        mkdir(prefix.c_str(), 0755);
        const std::string config = prefix + "/nginx.conf";
        // With daemon and master process off, the forked pid is the server itself, so the
        // destructor's SIGTERM reaches it. The temporary stream closes at the end of the
        // statement, so the file is complete before the fork.
        std::ofstream(config) << "daemon off; master_process off; worker_processes 1;\n"
                              << "error_log " << prefix << "/error.log; pid " << prefix << "/nginx.pid;\n"
                              << "events { worker_connections 64; }\n"
                              << "http { access_log off; sendfile on; tcp_nopush on;\n"
                              << "  default_type application/octet-stream;\n"
                              << "  server { listen 127.0.0.1:" << port_ << "; root " << folder
                              << "/www; } }\n";
        pid_ = fork();
        if (pid_ < 0) return fail(error, "fork failed");
        if (pid_ == 0) {
            // Keeps nginx's output from mixing with the benchmark's own.
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const std::string errorLog = prefix + "/error.log";
            execl(kNginx, kNginx, "-p", prefix.c_str(), "-e", errorLog.c_str(), "-c", config.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips exit handlers and the flushing of stdio
            // buffers copied from the parent, which could otherwise print their contents twice.
            _exit(127);
        }
        // Up to 300 tries with pauses of 10 ms, so about three seconds.
        for (int i = 0; i < 300; ++i) {
            if (accepts(port_)) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                // The child has been reaped, so its pid may be given to another process and must
                // not be signalled by the destructor.
                pid_ = 0;
                return fail(error, "nginx exited at start");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fail(error, "nginx did not start listening");
    }

private:
    static bool fail(std::string* error, const char* why) {
        *error = why;
        return false;
    }
    pid_t pid_ = 0;
};

// Enough HTTP/1.1 for a GET of a whole file: one request per connection.
class ThreadServer : public LoopbackServer {
public:
    ~ThreadServer() override {
        // The order matters. The flag is set before shutdown wakes the blocked accept4, so the
        // loop sees it and ends. The listener is closed only after the join, while no other thread
        // can still be using its number.
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    const char* kind() const override { return "server thread"; }

    bool start(const std::string& folder, std::string* error) {
        root_ = folder + "/www";
        listener_ = listenOnLoopback(&port_);
        if (listener_ < 0) {
            *error = "no free port on 127.0.0.1";
            return false;
        }
        // Started last, because the thread reads root_ and listener_ at once.
        thread_ = std::thread([this] { serve(); });
        return true;
    }

private:
    void serve() {
        // Clients are answered one after another; the next waits in the listen queue until the
        // current reply is finished.
        while (!stopping_) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            close(client);
        }
    }

    void answer(int client) {
        std::string request;
        char buffer[4096];
        // Reads until the blank line that ends the headers, or until 64 KB have come without one.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        const size_t start = request.find(' ');
        const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        // In "GET /a.txt HTTP/1.1" the spaces are at 3 and 10, so 6 characters from position 4
        // give "/a.txt". The method itself is not checked.
        const std::string path = end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        // A path with ".." anywhere in it is not opened and gets the same 404 as a missing file.
        const int file = path.find("..") == std::string::npos ? open((root_ + path).c_str(), O_RDONLY) : -1;
        struct stat info {};
        if (file < 0 || fstat(file, &info) != 0) {
            const char reply[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            // Leaves out the array's terminating NUL. MSG_NOSIGNAL turns a closed connection into
            // an error instead of a SIGPIPE that would end the program.
            send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
            if (file >= 0) close(file);
            return;
        }
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(info.st_size) +
            "\r\nConnection: close\r\n\r\n";
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        off_t offset = 0;
        // sendfile may send less than asked and moves offset by what it sent, so the loop
        // continues from there.
        while (offset < info.st_size)
            if (sendfile(client, file, &offset, static_cast<size_t>(info.st_size - offset)) <= 0) break;
        close(file);
    }

    std::string root_;
    int listener_ = -1;
    // Atomic because the destructor's thread writes it while the server thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

// *error may hold nginx's reason even when the thread server then succeeds, so callers must test
// the pointer, not the text.
std::unique_ptr<LoopbackServer> LoopbackServer::start(const std::string& folder, std::string* error) {
    if (access(kNginx, X_OK) == 0) {
        auto nginx = std::make_unique<NginxServer>();
        if (nginx->start(folder, error)) return nginx;
    }
    auto thread = std::make_unique<ThreadServer>();
    if (thread->start(folder, error)) return thread;
    return nullptr;
}

}  // namespace vandrel::bench
