// vandrel-run: loads the vandrel module as a host does and drives it.
#include <cstdio>
#include <cstring>
#include <string>

#include "info.h"
#include "module_path.h"

namespace {

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: vandrel-run --info [--module PATH | PATH]\n"
                 "\n"
                 "  --info         load the module, list its classes, register it, print the\n"
                 "                 stored message table, make and destroy a scripting object\n"
                 "                 and ask whether the library may be unloaded\n"
                 "  --module PATH  the module library to load (default: %s)\n"
                 "  --help         this text\n",
                 vandrel_run::defaultModulePath().c_str());
}

struct Options {
    bool info = false;
    bool help = false;
    std::string modulePath;
    std::string error;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc && options.error.empty(); ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--info") == 0) {
            options.info = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--module") == 0) {
            if (i + 1 == argc) options.error = "--module needs a path";
            else options.modulePath = argv[++i];
        } else if (arg[0] == '-') {
            options.error = std::string("unknown option ") + arg;
        } else if (options.modulePath.empty()) {
            options.modulePath = arg;
        } else {
            options.error = std::string("more than one module path (") + arg + ")";
        }
    }
    if (options.error.empty() && !options.help && !options.info) options.error = "nothing to do: give --info";
    if (options.modulePath.empty()) options.modulePath = vandrel_run::defaultModulePath();
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "vandrel-run: %s\n", options.error.c_str());
        printUsage(stderr);
        return 2;
    }
    return vandrel_run::runInfo(options.modulePath, stdout, stderr);
}
