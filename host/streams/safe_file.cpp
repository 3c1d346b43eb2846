// readRegularFile and replaceFile, on POSIX and on Windows.
#include "safe_file.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vandrel::host {
namespace {

std::string reason(int error) { return std::strerror(error); }

#if defined(_WIN32)
constexpr int kReadFlags = O_RDONLY | O_BINARY;
int syncDescriptor(int descriptor) { return _commit(descriptor); }
bool renameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
void syncFolder(const std::string&) {}
// mkstemp's pattern, by hand: Windows has no mkstemp.
int makeUniqueFile(std::string* pattern, int) {
    const size_t stem = pattern->size() - 6;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const unsigned mixed =
            static_cast<unsigned>(GetCurrentProcessId() * 7919u + GetTickCount() + attempt * 104729u) &
            0xFFFFFFu;
        std::snprintf(pattern->data() + stem, 7, "%06X", mixed);
        const int descriptor = _open(pattern->c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0600);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}
void keepMode(int, mode_t) {}
size_t longestName(const std::string&) { return 255; }
#else
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
int syncDescriptor(int descriptor) { return fsync(descriptor); }
bool renameOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
// So that the rename, too, outlasts a power cut.
void syncFolder(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}
// mkstemp's pattern with the permissions asked for: the umask applies to
// them as to any new file.
int makeUniqueFile(std::string* pattern, int mode) {
    static std::atomic<unsigned> made{0};
    const size_t stem = pattern->size() - 6;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned mixed = (static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(now.tv_nsec) +
                                made.fetch_add(1) * 104729u) &
                               0xFFFFFFu;
        std::snprintf(pattern->data() + stem, 7, "%06X", mixed);
        const int descriptor = open(pattern->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}
// A program is never made setuid or setgid by a download over one.
void keepMode(int descriptor, mode_t mode) {
    fchmod(descriptor, mode & ~static_cast<mode_t>(S_ISUID | S_ISGID));
}
// The longest file name the folder takes.
size_t longestName(const std::string& folder) {
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t>(longest) : 255;
}
#endif

// The bytes written start on their way to the disk every few megabytes, so
// that the flush at commit waits for the last few only: the commit of a
// large download then holds up the host's thread for a moment, not for as
// long as the whole file takes to reach the disk. Elsewhere the flush does
// it all.
constexpr uint64_t kWriteBehindBytes = 8u << 20;
#if defined(__linux__)
void startWriteBack(int descriptor, uint64_t from, uint64_t count) {
    sync_file_range(descriptor, static_cast<off64_t>(from), static_cast<off64_t>(count),
                    SYNC_FILE_RANGE_WRITE);
}
#else
void startWriteBack(int, uint64_t, uint64_t) {}
#endif

}  // namespace

std::string temporaryPattern(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t leafAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view suffix = ".XXXXXX";
    // Cut the name's own part, so that the temporary name fits wherever the
    // destination's own does.
    const size_t longest = longestName(folderOf(path));
    const size_t room = longest > suffix.size() ? longest - suffix.size() : 1;
    const size_t leafLength = std::min(path.size() - leafAt, room);
    return path.substr(0, leafAt + leafLength) + std::string(suffix);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool holdsSpecialFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

int openRegularFile(const std::string& path) {
    // Opening without waiting: a FIFO opened for reading blocks until a
    // writer comes, unless it is opened non-blocking.
    const int descriptor = open(path.c_str(), kReadFlags);
    if (descriptor < 0) return -1;
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        errno = EINVAL;
        return -1;
    }
    return descriptor;
}

ReadOutcome readRegularFile(const std::string& path, std::string* bytes, std::string* error) {
    const int descriptor = openRegularFile(path);
    if (descriptor < 0) {
        if (errno == ENOENT) return ReadOutcome::Absent;
        *error = path + (errno == EINVAL ? ": not a regular file" : ": cannot be read: " + reason(errno));
        return ReadOutcome::Failed;
    }
    char buffer[4096];
    for (;;) {
        const auto got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = path + ": cannot be read: " + reason(errno);
            close(descriptor);
            return ReadOutcome::Failed;
        }
        if (got == 0) break;
        bytes->append(buffer, static_cast<size_t>(got));
    }
    close(descriptor);
    return ReadOutcome::Read;
}

bool ReplacementFile::begin(const std::string& path, NewFile newFile) {
    abandon();
    path_ = path;
    error_ = 0;
    size_ = 0;
    writingBackFrom_ = 0;
    struct stat info;
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        error_ = EINVAL;
        return false;
    }
    mode_ = exists ? static_cast<int>(info.st_mode & 07777) : -1;
    partial_ = temporaryPattern(path);
    folder_ = folderOf(path);  // made now: nothing after the rename may fail
    descriptor_ = makeUniqueFile(&partial_, newFile == NewFile::Usual ? 0666 : 0600);
    if (descriptor_ < 0) {
        error_ = errno != 0 ? errno : EIO;
        partial_.clear();
        return false;
    }
    return true;
}

bool ReplacementFile::write(const void* bytes, size_t count) {
    if (descriptor_ < 0 || error_ != 0) return false;
    const char* from = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        const auto put = ::write(descriptor_, from + done, static_cast<unsigned>(count - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error_ = put < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    size_ += count;
    if (size_ - writingBackFrom_ >= kWriteBehindBytes) {
        startWriteBack(descriptor_, writingBackFrom_, size_ - writingBackFrom_);
        writingBackFrom_ = size_;
    }
    return true;
}

bool ReplacementFile::commit() {
    if (descriptor_ < 0) return false;
    if (error_ == 0 && mode_ >= 0) keepMode(descriptor_, static_cast<mode_t>(mode_));
    if (error_ == 0 && syncDescriptor(descriptor_) != 0) error_ = errno;
    if (close(descriptor_) != 0 && error_ == 0) error_ = errno;
    descriptor_ = -1;
    if (error_ == 0 && !renameOver(partial_, path_)) error_ = errno != 0 ? errno : EIO;
    if (error_ != 0) {
        std::remove(partial_.c_str());
        partial_.clear();
        return false;
    }
    partial_.clear();
    syncFolder(folder_);
    return true;
}

void ReplacementFile::abandon() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (!partial_.empty()) std::remove(partial_.c_str());
    partial_.clear();
}

bool replaceFile(const std::string& path, const std::string& bytes, const std::function<void()>& beforeWrite,
                 std::string* error) {
    ReplacementFile file;
    if (!file.begin(path)) {
        *error =
            path + (file.error() == EINVAL ? ": not a regular file, not replaced" : ": cannot be written");
        return false;
    }
    if (beforeWrite) beforeWrite();
    if (!file.write(bytes.data(), bytes.size()) || !file.commit()) {
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace vandrel::host
