// The user's configuration and cache folders, found as the XDG base
// directory rules say.
#include "vandrel_host/real/user_folders.h"

#include <cstdlib>
#include <filesystem>

namespace vandrel::host {
namespace {

// Relative values are to be ignored, so a stray one cannot scatter files.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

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

std::string userStateFolder() { return folderUnder("XDG_STATE_HOME", ".local/state"); }

bool makeFolders(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    if (folder.empty()) {
        *error = "no folder given";
        return false;
    }
    std::error_code failure;
    if (fs::create_directories(folder, failure)) {
        // The user's preferences and transfers are nobody else's business.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, failure);
        failure.clear();
    }
    if (failure) {
        *error = folder + ": cannot be made: " + failure.message();
        return false;
    }
    if (!fs::is_directory(folder, failure)) {
        *error = folder + ": is not a folder";
        return false;
    }
    return true;
}

}  // namespace vandrel::host
