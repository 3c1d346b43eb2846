// A browser program for tests that look at what a started program inherits.
// It lists the descriptors it was started with, in order, one a line as
// "<number> <what /proc says it is>", into the file VANDREL_FD_RECORD names,
// and exits. The list is written beside that file and renamed into place, so
// a test never reads half of it.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string descriptorTarget(const std::string& number) {
    char target[4096];
    const ssize_t length = readlink(("/proc/self/fd/" + number).c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("?");
}

// The listing's own descriptor is left out: it is not one the program was
// given. Where the folder cannot be read (a test took the system call
// away), every number up to the limit is asked instead.
std::string startingDescriptors() {
    std::string listing;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return "no /proc/self/fd\n";
    const std::string own = std::to_string(dirfd(folder));
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == own) continue;
        listing += name + " " + descriptorTarget(name) + "\n";
    }
    const bool listed = errno == 0;
    closedir(folder);
    if (listed) return listing;
    listing.clear();
    for (long number = 0; number < sysconf(_SC_OPEN_MAX); ++number)
        if (fcntl(static_cast<int>(number), F_GETFD) != -1)
            listing += std::to_string(number) + " " + descriptorTarget(std::to_string(number)) + "\n";
    return listing;
}

}  // namespace

int main() {
    const char* record = std::getenv("VANDREL_FD_RECORD");
    if (record == nullptr) return 2;
    const std::string listing = startingDescriptors();
    const std::string partial = std::string(record) + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "we");
    if (out == nullptr) return 1;
    const bool written = std::fwrite(listing.data(), 1, listing.size(), out) == listing.size();
    if (std::fclose(out) != 0 || !written) return 1;
    return std::rename(partial.c_str(), record) == 0 ? 0 : 1;
}
