// Starts the browser program without a shell, and waits on the real clock,
// unless a test took either over (launch_stand_in.h).
#include "platform/launch_stand_in.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <dirent.h>
#endif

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

// The descriptors from 3 up are all closed when the program starts, also
// those a library of the host opened without close-on-exec: the browser
// never holds a spool file or a connection of the host. The standard three
// stay: the program's input and output are the host's. Marked rather than
// closed, so that the report pipe stays open until the exec itself. Runs
// between fork and exec, so it only makes system calls.
#if defined(__linux__)
// Without close_range (before Linux 5.11), the descriptors are those
// /proc/self/fd lists, read with getdents64 into a buffer on the stack.
bool markListedDescriptors() {
    const int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    alignas(8) char entries[4096];
    long got = 0;
    while ((got = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            int descriptor = 0;
            const char* digit = entry->d_name;
            if (*digit == '.') continue;
            while (*digit >= '0' && *digit <= '9') descriptor = descriptor * 10 + (*digit++ - '0');
            if (descriptor > 2) fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        }
    }
    close(folder);
    return got == 0;
}
#endif

void closeOnExecAllButStandard() {
#if defined(SYS_close_range)
    constexpr unsigned kCloseRangeCloseOnExec = 1u << 2;  // CLOSE_RANGE_CLOEXEC
    if (syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloseOnExec) == 0) return;
#endif
#if defined(__linux__)
    if (markListedDescriptors()) return;
#endif
    // Nor a /proc to list them: every number up to the limit, but not for ever.
    rlimit limit;
    const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    for (rlim_t descriptor = 3; descriptor < last && descriptor < 65536; ++descriptor)
        fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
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
            closeOnExecAllButStandard();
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
