/*
 * Claims a randomly named folder on construction and deletes its whole tree on destruction. An
 * empty path_ marks failure and tells the destructor there is nothing to remove.
 */
#include "support/temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

namespace vandrel {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return;
    std::random_device entropy;
    std::mt19937_64 pick((static_cast<uint64_t>(entropy()) << 32) ^ entropy());
    // create_directory answers false for a name that exists, so a folder
    // another run made is never taken over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Sixteen hex digits and the terminator need 17 bytes.
        char suffix[20];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(pick()));
        const fs::path candidate = base / (prefix + "-" + suffix);
        // A failed attempt just moves on to another name; after 100, path_ stays empty.
        if (fs::create_directory(candidate, error)) {
            fs::permissions(candidate, fs::perms::owner_all, error);
            path_ = candidate;
            return;
        }
    }
}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing filesystem_error from the
    // destructor.
    fs::remove_all(path_, ignored);
}

}  // namespace vandrel
