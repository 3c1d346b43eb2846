// A small HTTP server on 127.0.0.1 for the vandrel-run tests: every GET is
// answered with one reply, sent in pieces with a pause between them, and
// optionally cut off after some bytes while the connection stays open (a
// server that stops sending). Each connection has a thread of its own, so
// several transfers run at once.
#pragma once

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vandrel_run_test {

struct HttpReply {
    int status = 200;
    size_t size = 0;               // body bytes, of 'x'
    int pieces = 1;                // sent in this many writes...
    int pauseMs = 0;               // ...with this pause after each
    size_t stallAfter = SIZE_MAX;  // bytes of the body sent before the server goes quiet
};

class LoopbackHttp {
public:
    explicit LoopbackHttp(HttpReply reply) : reply_(reply) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptAll(); });
    }
    ~LoopbackHttp() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& thread : connections_) thread.join();
        close(listener_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

private:
    bool waitReadable(int socket) {
        while (!stop_) {
            pollfd ready{socket, POLLIN, 0};
            if (poll(&ready, 1, 20) > 0) return true;
        }
        return false;
    }

    void acceptAll() {
        while (waitReadable(listener_)) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, client] { serve(client); });
        }
    }

    void serve(int client) {
        std::string received;
        char buffer[4096];
        while (received.find("\r\n\r\n") == std::string::npos && waitReadable(client)) {
            const ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0) break;
            received.append(buffer, static_cast<size_t>(got));
        }
        const std::string header = "HTTP/1.1 " + std::to_string(reply_.status) +
                                   " Reply\r\nContent-Length: " + std::to_string(reply_.size) +
                                   "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        (void)!send(client, header.data(), header.size(), MSG_NOSIGNAL);
        const size_t piece = reply_.size / static_cast<size_t>(reply_.pieces) + 1;
        size_t sent = 0;
        while (sent < reply_.size && sent < reply_.stallAfter && !stop_) {
            const size_t count = std::min({piece, reply_.size - sent, reply_.stallAfter - sent});
            const std::string bytes(count, 'x');
            if (send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) <= 0) break;
            sent += count;
            std::this_thread::sleep_for(std::chrono::milliseconds(reply_.pauseMs));
        }
        // A server that stops sending keeps the connection open until the end.
        while (sent < reply_.size && !stop_) {
            pollfd closed{client, POLLIN, 0};
            if (poll(&closed, 1, 20) > 0 && read(client, buffer, sizeof buffer) <= 0) break;
        }
        close(client);
    }

    HttpReply reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

}  // namespace vandrel_run_test
#endif
