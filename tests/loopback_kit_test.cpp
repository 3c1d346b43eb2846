// The loopback kit's servers end with the program that started them, even
// one killed outright, as ctest kills a test at its time limit: a server
// left behind would hold its port and run for ever.
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "loopback/nginx.h"
#include "loopback/python_servers.h"
#include "support/temp_folder.h"

namespace vandrel::loopback {
namespace {

namespace fs = std::filesystem;

struct Started {
    const char* server;
    pid_t pid;
};
using Servers = std::array<Started, 3>;

// In the starter: every server the kit forks, their process IDs written to
// the pipe (0 for one that did not start), then a wait for the end.
[[noreturn]] void startServers(const fs::path& folder, int report) {
    fs::create_directories(folder / "ftp");
    const Nginx nginx(folder);
    const EchoServer echo(folder);
    const FtpServer ftp(folder / "ftp");
    const Servers servers{{{"nginx", nginx.ready() ? nginx.pid() : 0},
                           {"echo", echo.ready() ? echo.pid() : 0},
                           {"ftp", ftp.ready() ? ftp.pid() : 0}}};
    if (write(report, &servers, sizeof servers) != static_cast<ssize_t>(sizeof servers)) _exit(1);
    for (;;) pause();
}

// Whether the process ends, by SIGKILL, within the time; it is this
// process's child, so it is reaped too.
bool killedWithin(pid_t pid, int milliseconds) {
    const int handle = pidfd_open(pid, 0);
    if (handle < 0) return false;
    pollfd ended{handle, POLLIN, 0};
    const bool gone = poll(&ended, 1, milliseconds) == 1;
    close(handle);
    if (!gone) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(LoopbackKit, ServersEndWithAStarterKilledOutright) {
    if (!haveNginx()) GTEST_SKIP() << kNginx << " is absent (scripts/setup.sh ci installs it)";
    if (!havePyftpdlib())
        GTEST_SKIP() << "pyftpdlib is absent (scripts/setup.sh ci installs python3-pyftpdlib)";
    // The servers, orphaned, come to this process: their end can be waited for.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    TempFolder folder("vandrel-loopback");
    chmod(folder.path().c_str(), 0755);
    int report[2];
    ASSERT_EQ(0, pipe(report));
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // Nor does the starter outlive this test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(report[0]);
        startServers(folder.path(), report[1]);
    }
    close(report[1]);
    Servers servers{};
    const bool reported = read(report[0], &servers, sizeof servers) == static_cast<ssize_t>(sizeof servers);
    close(report[0]);

    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
    ASSERT_TRUE(reported) << "the starter did not say what it started";
    for (const Started& started : servers) {
        if (started.pid <= 0) {
            ADD_FAILURE() << started.server << " did not start";
            continue;
        }
        if (killedWithin(started.pid, 10000)) continue;
        ADD_FAILURE() << started.server << " outlived the program that started it";
        kill(started.pid, SIGKILL);
        waitpid(started.pid, nullptr, 0);
    }
}

}  // namespace
}  // namespace vandrel::loopback
