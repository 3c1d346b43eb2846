// Starts the browser program without a shell, and waits on the real clock,
// unless a test took either over (launch_stand_in.h).
#include "platform/launch_stand_in.h"

#include <errno.h>
#include <spawn.h>
#include <sys/types.h>
#include <time.h>

extern char** environ;

namespace vandrel::platform {
namespace {

const LaunchStandIn* standIn = nullptr;
pid_t lastProcess = 0;

// Any value above 31 reads as started, as WinExec's results do.
constexpr uint32_t kStarted = 33;

uint32_t spawnDirectly(const char* program, const char* url) {
    char* arguments[3] = {const_cast<char*>(program), nullptr, nullptr};
    if (url != nullptr && url[0] != '\0') arguments[1] = const_cast<char*>(url);
    pid_t process = 0;
    if (posix_spawn(&process, program, nullptr, nullptr, arguments, environ) != 0) return 0;
    lastProcess = process;
    return kStarted;
}

}  // namespace

void installLaunchStandIn(const LaunchStandIn* replacement) { standIn = replacement; }

int lastLaunchedProcess() { return static_cast<int>(lastProcess); }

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
