// A server that takes every connection and never says a word: the clients
// wait on it for as long as it lives.
#pragma once

#include "loopback/socket_server.h"

namespace vandrel::loopback {

class SilentServer {
public:
    SilentServer();

    int port() const { return server_.port(); }
    int accepted() const { return server_.accepted(); }

private:
    SocketServer server_;
};

}  // namespace vandrel::loopback
