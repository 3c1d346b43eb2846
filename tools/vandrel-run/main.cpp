// vandrel-run: loads the vandrel module as a host does and drives it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "info.h"
#include "module_path.h"
#include "options.h"
#include "run_script.h"

namespace {

// A standard descriptor the tool was started without is held by /dev/null
// opened the other way round: the next file the tool opens cannot take its
// number (and receive what print writes), and using it still fails.
void holdClosedStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
        if (held < 0 || held == descriptor) continue;
        dup2(held, descriptor);
        close(held);
    }
}

// What went to standard output did not get there: said, and a run that
// went well otherwise ends with kExitOutputLost.
int withOutputWritten(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "vandrel-run: cannot write to standard output: %s\n", std::strerror(errno));
    return status == vandrel_run::kExitOk ? vandrel_run::kExitOutputLost : status;
}

}  // namespace

int main(int argc, char** argv) {
    holdClosedStandardDescriptors();
    vandrel_run::Options options = vandrel_run::parseOptions(argc, argv);
    if (options.help) {
        vandrel_run::printUsage(stdout);
        return withOutputWritten(vandrel_run::kExitOk);
    }
    if (options.version) {
        std::printf("%s\n", vandrel_run::versionText().c_str());
        if (!options.modulePath.empty()) vandrel_run::printModuleVersion(options.modulePath, stdout);
        return withOutputWritten(vandrel_run::kExitOk);
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "vandrel-run: %s (see vandrel-run --help)\n", options.error.c_str());
        return vandrel_run::kExitCommandLine;
    }
    if (options.info) {
        const std::string path =
            options.modulePath.empty() ? vandrel_run::defaultModulePath() : options.modulePath;
        return withOutputWritten(vandrel_run::runInfo(path, stdout, stderr));
    }
    return vandrel_run::runScript(std::move(options));
}
