// A server program run in the foreground by the program that starts it,
// ended with the object, and by the kernel with the starter when that is
// killed before the object can end it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vandrel::loopback {

class ServerProcess {
public:
    // Runs command (its first word a full path) and waits up to ten seconds
    // for it to answer at port.
    ServerProcess(std::vector<std::string> command, int port);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ready() const { return ready_; }
    int port() const { return port_; }
    // -1 once the program has ended or when it never started.
    pid_t pid() const { return pid_; }

private:
    void waitUntilReady();

    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace vandrel::loopback
