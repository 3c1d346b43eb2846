/*
 * Accepts connections on one thread and runs the handler there, or on a new thread per client. The
 * handler's result decides whether a client is closed at once or kept until destruction. A stop
 * flag, looked at between polls of 20 milliseconds, ends the waits.
 */
#include "loopback/socket_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback/ports.h"

namespace vandrel::loopback {

SocketServer::SocketServer(Connections connections, int backlog, Handler handler)
    : connections_(connections), handler_(std::move(handler)) {
    listener_ = listenOnLoopback(backlog, &port_);
    if (listener_ >= 0) acceptor_ = std::thread([this] { acceptAll(); });
}

SocketServer::~SocketServer() {
    stop_ = true;
    // Once the acceptor is joined no thread can be added to answering_, and once those are joined
    // kept_ no longer grows, so both loops run without the mutex.
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& thread : answering_) thread.join();
    for (int client : kept_) close(client);
    if (listener_ >= 0) close(listener_);
}

bool SocketServer::waitReadable(int socket) const {
    // A short wait, so that the end of the server is noticed soon.
    while (!stop_) {
        pollfd ready{socket, POLLIN, 0};
        if (poll(&ready, 1, 20) > 0) return true;
    }
    return false;
}

void SocketServer::acceptAll() {
    while (waitReadable(listener_)) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        if (connections_ == Connections::OneAtATime) {
            answer(client);
            continue;
        }
        std::lock_guard lock(mutex_);
        answering_.emplace_back([this, client] { answer(client); });
    }
}

void SocketServer::answer(int client) {
    if (!handler_(client)) {
        close(client);
        return;
    }
    std::lock_guard lock(mutex_);
    kept_.push_back(client);
}

}  // namespace vandrel::loopback
