#include "module_path.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace vandrel_run {
namespace {

// Beside the program in the build (bin/ and lib/), and where the install
// puts it (bin/ and the library folder of the install).
const char* const kCandidates[] = {
    "../lib/libvandrel.so",
#if defined(VANDREL_RUN_INSTALL_LIBDIR)
    "../" VANDREL_RUN_INSTALL_LIBDIR "/libvandrel.so",
#endif
};

std::string programFolder() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string path(self, static_cast<size_t>(length));
    return path.erase(path.find_last_of('/') + 1);
}

}  // namespace

std::string defaultModulePath() {
    const std::string folder = programFolder();
    if (folder.empty()) return "libvandrel.so";
    for (const char* candidate : kCandidates) {
        char resolved[PATH_MAX];
        if (realpath((folder + candidate).c_str(), resolved) != nullptr) return resolved;
    }
    return folder + kCandidates[0];
}

}  // namespace vandrel_run
