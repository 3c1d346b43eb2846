/*
 * Wraps the IPv4 socket calls for 127.0.0.1. freePort gets its number by listening for a moment
 * and closing again, so the port is not reserved and the server meant for it should start soon
 * after.
 */
#include "loopback/ports.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vandrel::loopback {

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int listenOnLoopback(int backlog, int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Port 0 asks the system to pick; getsockname then overwrites address with the port chosen,
    // which is converted back to host byte order for the caller.
    sockaddr_in address = loopbackAddress(0);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int freePort() {
    int port = 0;
    const int fd = listenOnLoopback(1, &port);
    if (fd < 0) return 0;
    close(fd);
    return port;
}

bool portAnswers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address = loopbackAddress(port);
    // The connection is closed at once, so the server being probed sees a client that sends
    // nothing.
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

std::string httpOrigin(int port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace vandrel::loopback
