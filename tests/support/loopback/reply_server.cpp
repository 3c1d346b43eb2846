/*
 * Plays one prepared HTTP reply, or raw bytes, to each client. The socket server calls answer on a
 * thread per connection; it reads up to the request's blank line, then sends the raw bytes, or a
 * header and a body of 'x'. A body cut short keeps the connection until the client closes it or
 * the server stops, and returning false then has it closed.
 */
#include "loopback/reply_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "loopback/ports.h"

namespace vandrel::loopback {

ReplyServer::ReplyServer(HttpReply reply)
    : reply_(reply),
      server_(SocketServer::Connections::EachInAThread, 8, [this](int client) { return answer(client); }) {}

ReplyServer::ReplyServer(RawReply raw)
    : raw_(std::move(raw.bytes)),
      server_(SocketServer::Connections::EachInAThread, 8, [this](int client) { return answer(client); }) {}

bool ReplyServer::answer(int client) {
    readRequest(client);
    if (!raw_.empty()) {
        (void)!send(client, raw_.data(), raw_.size(), MSG_NOSIGNAL);
        return false;
    }
    const std::string header = "HTTP/1.1 " + std::to_string(reply_.status) +
                               " Reply\r\nContent-Length: " + std::to_string(reply_.size) +
                               "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    (void)!send(client, header.data(), header.size(), MSG_NOSIGNAL);
    // Content-Length has already promised the full size, so a client that got less goes on waiting
    // while the connection stays open.
    if (sendBody(client) < reply_.size) holdOpen(client);
    return false;
}

std::string ReplyServer::url(const std::string& path) const { return httpOrigin(port()) + "/" + path; }

void ReplyServer::readRequest(int client) {
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos && server_.waitReadable(client)) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) return;
        received.append(buffer, static_cast<size_t>(got));
    }
}

// The bytes of the body sent.
size_t ReplyServer::sendBody(int client) {
    const size_t piece = reply_.size / static_cast<size_t>(reply_.pieces) + 1;
    size_t sent = 0;
    while (sent < reply_.size && sent < reply_.stallAfter && !server_.stopping()) {
        // With size 10, pieces 3 and stallAfter 6, piece is 4: the writes are 4 and then 2 bytes,
        // and the returned 6 sends answer on to holdOpen.
        const size_t count = std::min({piece, reply_.size - sent, reply_.stallAfter - sent});
        const std::string bytes(count, 'x');
        if (send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) <= 0) break;
        sent += count;
        std::this_thread::sleep_for(std::chrono::milliseconds(reply_.pauseMs));
    }
    return sent;
}

// A server that stops sending keeps the connection open until the client or
// the server ends.
void ReplyServer::holdOpen(int client) {
    char buffer[4096];
    while (!server_.stopping()) {
        pollfd closed{client, POLLIN, 0};
        // What the client still sends is read and dropped, as unread bytes would make every poll
        // return at once.
        if (poll(&closed, 1, 20) > 0 && read(client, buffer, sizeof buffer) <= 0) return;
    }
}

}  // namespace vandrel::loopback
