// An HTTP server that answers every GET with one reply, sent in pieces with a
// pause between them, and optionally cut off after some bytes while the
// connection stays open (a server that stops sending). Each connection has a
// thread of its own, so several transfers run at once. Or any bytes at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "loopback/socket_server.h"

namespace vandrel::loopback {

struct HttpReply {
    int status = 200;
    size_t size = 0;               // body bytes, of 'x'
    int pieces = 1;                // sent in this many writes...
    int pauseMs = 0;               // ...with this pause after each
    size_t stallAfter = SIZE_MAX;  // bytes of the body sent before the server goes quiet
};

// Bytes a server that misbehaves sends as they stand instead of a reply;
// then it closes the connection.
struct RawReply {
    std::string bytes;
};

class ReplyServer {
public:
    explicit ReplyServer(HttpReply reply);
    explicit ReplyServer(RawReply raw);

    int port() const { return server_.port(); }
    std::string url(const std::string& path) const;

private:
    bool answer(int client);
    void readRequest(int client);
    size_t sendBody(int client);
    void holdOpen(int client);

    HttpReply reply_;
    std::string raw_;
    SocketServer server_;  // last: it ends before the reply it sends
};

}  // namespace vandrel::loopback
