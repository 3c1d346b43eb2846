#include "module_path.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace vandrel_run {

std::string defaultModulePath() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "libvandrel.so";
    std::string path(self, static_cast<size_t>(length));
    path.erase(path.find_last_of('/') + 1);
    path += "../lib/libvandrel.so";
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    return path;
}

}  // namespace vandrel_run
