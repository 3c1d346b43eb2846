// Runs a piece of a test in a child process of its own and answers the text
// it produced: a limit the piece sets stays in the child, and a piece that
// never ends (a loop a fault made endless) is killed at its deadline, so it
// fails its case instead of hanging the suite. POSIX only.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vandrel {

// What play() answered, or "no end" when it did not end within seconds.
inline std::string outcomeInChild(const std::function<std::string()>& play, int seconds = 5) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string outcome = play();
        (void)!write(channel[1], outcome.data(), outcome.size());
        _exit(0);
    }
    close(channel[1]);
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    pollfd ended{handle, POLLIN, 0};
    const bool done = handle >= 0 && poll(&ended, 1, seconds * 1000) == 1;
    if (!done) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (handle >= 0) close(handle);
    std::string outcome;
    char buffer[512];
    ssize_t got;
    while (done && (got = read(channel[0], buffer, sizeof buffer)) > 0)
        outcome.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    return done ? outcome : "no end";
}

}  // namespace vandrel
