// Starts the browser program without a shell, and waits on the real clock,
// unless a test took either over (launch_stand_in.h).
#include "platform/launch_stand_in.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace vandrel::platform {
namespace {

const LaunchStandIn* standIn = nullptr;

// Any value above 31 reads as started, as WinExec's results do.
constexpr uint32_t kStarted = 33;
constexpr size_t kPathBytes = 4096;

bool isExecutableFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// A program named without a slash is looked up in PATH, as a shell would,
// but only in its absolute folders: never in the working folder, where
// anyone who can write a file could plant a "browser". False when none holds it.
bool findInPath(const char* name, char* found) {
    const char* folders = getenv("PATH");
    if (folders == nullptr) return false;
    const size_t nameLength = strlen(name);
    for (const char* at = folders; *at != '\0';) {
        const char* end = strchr(at, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        if (length > 0 && at[0] == '/' && length + 1 + nameLength < kPathBytes) {
            memcpy(found, at, length);
            found[length] = '/';
            memcpy(found + length + 1, name, nameLength + 1);
            if (isExecutableFile(found)) return true;
        }
        if (end == nullptr) break;
        at = end + 1;
    }
    return false;
}

// The program runs as a grandchild: the child that starts it exits at once
// and is waited for here, so the browser is the init process's to reap and
// no finished browser stays a zombie of the host. The pipe reports an exec
// that failed; it closes without a word once the exec succeeded.
bool startDetached(const char* path, char* const arguments[]) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execve(path, arguments, environ);
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

uint32_t spawnDirectly(const char* program, const char* url) {
    char* arguments[3] = {const_cast<char*>(program), nullptr, nullptr};
    if (url != nullptr && url[0] != '\0') arguments[1] = const_cast<char*>(url);
    char found[kPathBytes];
    const char* path = program;
    if (strchr(program, '/') == nullptr) {
        if (!findInPath(program, found)) return 0;
        path = found;
    }
    return startDetached(path, arguments) ? kStarted : 0;
}

}  // namespace

void installLaunchStandIn(const LaunchStandIn* replacement) { standIn = replacement; }

uint32_t launchProgram(const char* commandLine, uint32_t showCommand, const char* program, const char* url) {
    if (standIn != nullptr && standIn->launch != nullptr)
        return standIn->launch(standIn->context, commandLine, showCommand, program, url);
    return spawnDirectly(program, url);
}

void sleepMilliseconds(uint32_t milliseconds) {
    if (standIn != nullptr && standIn->sleep != nullptr) {
        standIn->sleep(standIn->context, milliseconds);
        return;
    }
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {}
}

}  // namespace vandrel::platform
