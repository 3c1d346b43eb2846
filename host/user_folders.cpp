// The user's configuration and cache folders, found as the XDG base
// directory rules say.
#include "vandrel_host/user_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vandrel::host {
namespace {

// Relative values are to be ignored, so a stray one cannot scatter files.
std::string absoluteVariable(const char* name) {
    // The value is taken only when its first character is '/', so unset, empty and relative
    // variables all come back as an empty string, and callers need a single test.
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

// With XDG_CACHE_HOME unset and HOME=/home/ann this gives "/home/ann/.cache/vandrel". Without a
// usable HOME either, the result is empty, which makeFolders refuses.
std::string folderUnder(const char* variable, const char* homeFallback) {
    std::string base = absoluteVariable(variable);
    if (base.empty()) {
        const std::string home = absoluteVariable("HOME");
        if (home.empty()) return {};
        base = home + "/" + homeFallback;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/vandrel";
}

}  // namespace

std::string userConfigFolder() { return folderUnder("XDG_CONFIG_HOME", ".config"); }

std::string userCacheFolder() { return folderUnder("XDG_CACHE_HOME", ".cache"); }

bool makeFolders(const std::string& folder, std::string* error) {
    if (folder.empty()) {
        *error = "no folder given";
        return false;
    }
    // Works through the prefixes from the top down, since mkdir makes one level at a time: "/a/b"
    // gives "/a", then "/a/b". Starting at 1 keeps a leading slash from yielding an empty part.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
        *error = part + ": cannot be made: " + std::strerror(errno);
        return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the final path is
    // checked to be a folder.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = folder + ": is not a folder";
        return false;
    }
    return true;
}

}  // namespace vandrel::host
