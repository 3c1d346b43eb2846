// A listener on 127.0.0.1 with a thread that takes its connections and hands
// each to a handler: the ground the small servers of this kit stand on.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vandrel::loopback {

class SocketServer {
public:
    enum class Connections { OneAtATime, EachInAThread };
    // Answers one connection; true keeps it open until the server ends,
    // false has it closed at once.
    using Handler = std::function<bool(int client)>;

    SocketServer(Connections connections, int backlog, Handler handler);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // 0 when no socket could be made.
    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }
    // Until the socket has bytes to read (true) or the server ends (false).
    bool waitReadable(int socket) const;
    bool stopping() const { return stop_.load(); }

private:
    void acceptAll();
    void answer(int client);

    Connections connections_;
    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<std::thread> answering_;
    std::vector<int> kept_;
    std::thread acceptor_;
};

}  // namespace vandrel::loopback
