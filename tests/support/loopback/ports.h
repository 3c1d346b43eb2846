// Ports on 127.0.0.1: one that is free, whether one answers, a socket that
// listens on one the system picks.
#pragma once

#include <netinet/in.h>

#include <string>

namespace vandrel::loopback {

// 127.0.0.1 at the port; 0 lets the system choose.
sockaddr_in loopbackAddress(int port);

// A port nothing listens on at the moment of asking; 0 when none was found.
int freePort();

// Whether something accepts a connection at the port.
bool portAnswers(int port);

// A socket listening at a port the system chose, written to *port; -1 on failure.
int listenOnLoopback(int backlog, int* port);

// "http://127.0.0.1:<port>", to which a path is appended.
std::string httpOrigin(int port);

}  // namespace vandrel::loopback
