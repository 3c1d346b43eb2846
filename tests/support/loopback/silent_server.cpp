#include "loopback/silent_server.h"

namespace vandrel::loopback {

// A deep backlog: the clients come thousands at once.
SilentServer::SilentServer()
    : server_(SocketServer::Connections::OneAtATime, 4096, [](int) { return true; }) {}

}  // namespace vandrel::loopback
