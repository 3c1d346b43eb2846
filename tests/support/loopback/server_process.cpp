#include "loopback/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "loopback/ports.h"

namespace vandrel::loopback {
namespace {

// In the child: the server's chatter stays out of the starter's output.
void quieten() {
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
}

// In the child: the server ends with its starter, even one killed outright
// (a test at its time limit), where a server left behind would run for ever.
// The kernel sends the signal when the thread that forked ends, so servers
// are started from threads that last as long as they do.
void dieWithStarter(pid_t starter) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The starter may have gone before the request took hold.
    if (getppid() != starter) _exit(127);
}

[[noreturn]] void runInChild(pid_t starter, std::vector<std::string>& command) {
    dieWithStarter(starter);
    quieten();
    std::vector<char*> argv;
    for (std::string& piece : command) argv.push_back(piece.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> command, int port) : port_(port) {
    const pid_t starter = getpid();
    pid_ = fork();
    if (pid_ == 0) runInChild(starter, command);
    if (pid_ > 0) waitUntilReady();
}

void ServerProcess::waitUntilReady() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (portAnswers(port_)) {
            ready_ = true;
            return;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace vandrel::loopback
