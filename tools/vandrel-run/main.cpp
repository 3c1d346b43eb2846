// vandrel-run: loads the vandrel module as a host does and drives it.
#include <cstdio>

#include "info.h"
#include "module_path.h"
#include "options.h"
#include "run_script.h"

int main(int argc, char** argv) {
    vandrel_run::Options options = vandrel_run::parseOptions(argc, argv);
    if (options.help) {
        vandrel_run::printUsage(stdout);
        return vandrel_run::kExitOk;
    }
    if (options.version) {
        std::printf("%s\n", vandrel_run::versionText().c_str());
        // The module is loaded here only when a path was given.
        if (!options.modulePath.empty()) vandrel_run::printModuleVersion(options.modulePath, stdout);
        return vandrel_run::kExitOk;
    }
    // Help and version come before this test, so "--help --bogus" prints the usage and ends with
    // 0. "--bogus --help" ends with 2, since reading stops at the first unknown option and help is
    // not set.
    if (!options.error.empty()) {
        std::fprintf(stderr, "vandrel-run: %s (see vandrel-run --help)\n", options.error.c_str());
        return vandrel_run::kExitCommandLine;
    }
    if (options.info) {
        const std::string path =
            options.modulePath.empty() ? vandrel_run::defaultModulePath() : options.modulePath;
        return vandrel_run::runInfo(path, stdout, stderr);
    }
    return vandrel_run::runScript(std::move(options));
}
