// readRegularFile and replaceFile, on POSIX and on Windows.

// A download's offsets run to 4 GB, also in a 32-bit build.
#define _FILE_OFFSET_BITS 64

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
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

namespace vandrel::host {
namespace {

std::string reason(int error) { return std::strerror(error); }

#if defined(_WIN32)
// Not inherited by a program the host starts, as close-on-exec elsewhere.
constexpr int kReadFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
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
        const int descriptor =
            _open(pattern->c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, 0600);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}
void keepMode(int, mode_t) {}
size_t longestName(const std::string&) { return 255; }
int openLockFile(const std::string& path) {
    return _open(path.c_str(), _O_CREAT | _O_RDWR | _O_BINARY, 0600);
}
// Whether the lock was taken; false with errno EWOULDBLOCK while another holds it.
bool tryLock(int descriptor) {
    OVERLAPPED whole{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) return true;
    errno = GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EIO;
    return false;
}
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
// Fills the pattern's last six characters with a name not yet tried and
// makes the file there, again with another name while make finds one.
template <class Make>
int makeUnique(std::string* pattern, Make make) {
    static std::atomic<unsigned> made{0};
    const size_t stem = pattern->size() - 6;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned mixed = (static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(now.tv_nsec) +
                                made.fetch_add(1) * 104729u) &
                               0xFFFFFFu;
        std::snprintf(pattern->data() + stem, 7, "%06X", mixed);
        const int outcome = make(pattern->c_str());
        if (outcome >= 0 || errno != EEXIST) return outcome;
    }
    return -1;
}
// mkstemp's pattern with the permissions asked for: the umask applies to
// them as to any new file.
int makeUniqueFile(std::string* pattern, int mode) {
    return makeUnique(pattern, [mode](const char* name) {
        return open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    });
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
int openLockFile(const std::string& path) {
    return open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
}
// flock rather than fcntl's locks: those belong to the process, so two hosts
// of one process would never exclude each other, and closing any descriptor
// of the file would drop them.
bool tryLock(int descriptor) {
    for (;;) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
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

#if defined(__linux__)
// A block is compared with the source's bytes a piece at a time, read into
// a buffer that stays in the processor's nearest caches.
constexpr size_t kComparedBytes = 64u << 10;
// The buffers the kernel fills start at a multiple of 64 bytes. Its copy
// into memory 16 bytes past such a multiple, where malloc puts its large
// blocks, runs at a fifth of the speed on AMD's recent processors: 100 MB
// read from the page cache in 37 ms against 7 ms.
constexpr uintptr_t kCopyAlignment = 64;

std::unique_ptr<char[]> copyBuffer() {
    return std::unique_ptr<char[]>(new char[kComparedBytes + kCopyAlignment]);
}

char* alignedStart(char* buffer) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
    return buffer + ((kCopyAlignment - at % kCopyAlignment) % kCopyAlignment);
}

bool readAt(int descriptor, char* into, size_t count, uint64_t offset) {
    for (size_t done = 0; done < count;) {
        const ssize_t got = pread(descriptor, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int descriptor, const char* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
        const ssize_t put = ::write(descriptor, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The first count bytes of from, appended to to, through memory: for file
// systems that cannot copy between each other in the kernel.
bool copyThroughMemory(int from, int to, uint64_t at, uint64_t count) {
    const std::unique_ptr<char[]> buffer = copyBuffer();
    char* const piece = alignedStart(buffer.get());
    while (at < count) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kComparedBytes, count - at));
        if (!readAt(from, piece, n, at) || !writeAll(to, piece, n)) return false;
        at += n;
    }
    return true;
}

// The first count bytes of from, appended to to, without passing through
// this process: the kernel copies page to page, or shares the blocks where
// the file system can.
bool copyInKernel(int from, int to, uint64_t count) {
    loff_t at = 0;
    while (static_cast<uint64_t>(at) < count) {
        const ssize_t copied = copy_file_range(from, &at, to, nullptr, static_cast<size_t>(count - at), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            return copyThroughMemory(from, to, static_cast<uint64_t>(at), count);
        if (copied <= 0) {
            if (copied == 0) errno = ESTALE;  // the source is shorter than it was
            return false;
        }
    }
    return true;
}

bool stampOf(int descriptor, ReplacementFile::Stamp* stamp) {
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    stamp->device = info.st_dev;
    stamp->inode = info.st_ino;
    stamp->size = static_cast<uint64_t>(info.st_size);
    stamp->modifiedSeconds = info.st_mtim.tv_sec;
    stamp->modifiedNanoseconds = info.st_mtim.tv_nsec;
    stamp->links = info.st_nlink;
    return true;
}

// A new name beside the destination for the file behind descriptor. By the
// descriptor, not by the source's name: the file linked is the one whose
// bytes were compared, whatever has become of its name since (another file
// put there, or none). /proc/self/fd names the open file itself, and
// AT_SYMLINK_FOLLOW links what it points to; AT_EMPTY_PATH would do the same
// without /proc but only for a privileged process.
bool linkUnique(int descriptor, std::string* pattern) {
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    return makeUnique(pattern, [&](const char* name) {
               return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
           }) == 0;
}
#endif

}  // namespace

bool ReplacementFile::Stamp::sameBytesAs(const Stamp& other) const {
    // Not the links: a name given to the file or taken from it (the cache
    // evicting it) leaves its bytes alone.
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

std::string temporaryPattern(const std::string& path) { return nameBeside(path, ".XXXXXX"); }

std::string nameBeside(const std::string& path, std::string_view suffix) {
    const size_t slash = path.find_last_of("/\\");
    const size_t leafAt = slash == std::string::npos ? 0 : slash + 1;
    // Cut the name's own part, so that the name beside fits wherever the
    // path's own does.
    const size_t longest = longestName(folderOf(path));
    const size_t room = longest > suffix.size() ? longest - suffix.size() : 1;
    const size_t leafLength = std::min(path.size() - leafAt, room);
    return path.substr(0, leafAt + leafLength) + std::string(suffix);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // A slash in first place is the root itself, so "/x" gives "/" and not an empty text; "a/b"
    // gives "a".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool holdsSpecialFile(const std::string& path) {
    struct stat info;
    // A path where stat fails, such as a missing file, counts as not special.
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

int openRegularFile(const std::string& path) {
    // Opening without waiting: a FIFO opened for reading blocks until a
    // writer comes, unless it is opened non-blocking.
    const int descriptor = open(path.c_str(), kReadFlags);
    if (descriptor < 0) return -1;
    struct stat info;
    // The check is made on the open descriptor, not on the path, so what was checked is what gets
    // read. errno is set after close, which may change it.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        errno = EINVAL;
        return -1;
    }
    return descriptor;
}

namespace {

std::string tooLarge(const std::string& path, uint64_t limit) {
    return path + ": larger than " + std::to_string(limit) + " bytes, not read";
}

}  // namespace

ReadOutcome readRegularFile(const std::string& path, std::string* bytes, std::string* error, uint64_t limit) {
    const int descriptor = openRegularFile(path);
    if (descriptor < 0) {
        if (errno == ENOENT) return ReadOutcome::Absent;
        *error = path + (errno == EINVAL ? ": not a regular file" : ": cannot be read: " + reason(errno));
        return ReadOutcome::Failed;
    }
    char buffer[4096];
    for (;;) {
        // Counted as read rather than taken from fstat: the file may grow
        // while it is read.
        if (bytes->size() > limit) {
            *error = tooLarge(path, limit);
            close(descriptor);
            return ReadOutcome::Failed;
        }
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
    if (source_ >= 0) {
        if (matchesSource(static_cast<const char*>(bytes), count)) {
            size_ += count;
            return true;
        }
        if (!stopComparing()) return false;
    }
    return append(bytes, count);
}

bool ReplacementFile::append(const void* bytes, size_t count) {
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
    if (source_ >= 0 && error_ == 0 && linkSourceInPlace()) return true;
    if (source_ >= 0) stopComparing();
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
    closeSource();
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (!partial_.empty()) std::remove(partial_.c_str());
    partial_.clear();
}

void ReplacementFile::closeSource() {
    if (source_ >= 0) close(source_);
    source_ = -1;
}

#if defined(__linux__)
void ReplacementFile::compareWith(int source) {
    if (descriptor_ < 0 || error_ != 0 || size_ != 0 || source_ >= 0 || !stampOf(source, &sourceStamp_)) {
        close(source);
        return;
    }
    source_ = source;
    // The source is likely to become the file: its bytes start on their way
    // to the disk now, while the blocks are compared, so that the flush at
    // the commit waits for what is left, not for the whole file.
    startWriteBack(source_, 0, sourceStamp_.size);
}

bool ReplacementFile::matchesSource(const char* bytes, size_t count) {
    if (size_ + count > sourceStamp_.size) return false;
    if (!compared_) compared_ = copyBuffer();
    char* const piece = alignedStart(compared_.get());
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kComparedBytes, count - done);
        if (!readAt(source_, piece, n, size_ + done)) return false;
        if (std::memcmp(piece, bytes + done, n) != 0) return false;
        done += n;
    }
    return true;
}

bool ReplacementFile::sourceUnchanged() {
    Stamp now;
    return stampOf(source_, &now) && now.sameBytesAs(sourceStamp_);
}

// The bytes that matched go into the file, copied from the source, which is
// then let go. They are only as good as the source: one that changed since
// the comparing began (seen once the copy is made, so that a change while
// it is made counts too) fails the file, as its bytes are no longer what
// was compared and nothing else holds them.
bool ReplacementFile::stopComparing() {
    bool copied = error_ == 0 && copyInKernel(source_, descriptor_, size_);
    if (!copied && error_ == 0) error_ = errno != 0 ? errno : EIO;
    if (copied && !sourceUnchanged()) {
        copied = false;
        error_ = ESTALE;
    }
    closeSource();
    return copied;
}

// The whole source, unchanged, under a temporary name beside the path, with
// the file's permissions, on disk, then renamed over the path. false leaves
// the replacement as it was for a copy, unless error() says it failed: a
// source with another name too (a link made before: the two would be one
// file), none (the cache let it go), or on another file system takes a copy.
bool ReplacementFile::linkSourceInPlace() {
    Stamp now;
    if (!stampOf(source_, &now) || !now.sameBytesAs(sourceStamp_) || now.size != size_ || now.links != 1)
        return false;
    struct stat made {};
    if (mode_ < 0 && fstat(descriptor_, &made) != 0) return false;
    const mode_t mode = mode_ >= 0 ? static_cast<mode_t>(mode_) & ~static_cast<mode_t>(S_ISUID | S_ISGID)
                                   : made.st_mode & 0777;
    std::string linked = temporaryPattern(path_);
    if (!linkUnique(source_, &linked)) return false;
    if (fchmod(source_, mode) != 0 || fsync(source_) != 0 || !renameOver(linked, path_)) {
        error_ = errno != 0 ? errno : EIO;
        unlink(linked.c_str());
        return false;
    }
    abandon();  // the empty file begin made
    syncFolder(folder_);
    return true;
}
#else
void ReplacementFile::compareWith(int source) { close(source); }
bool ReplacementFile::matchesSource(const char*, size_t) { return false; }
bool ReplacementFile::sourceUnchanged() { return false; }
bool ReplacementFile::stopComparing() {
    closeSource();
    return true;
}
bool ReplacementFile::linkSourceInPlace() { return false; }
#endif

#if defined(_WIN32)
bool followLinks(const std::string& path, std::string* target, std::string*) {
    *target = path;
    return true;
}
#else
namespace {

constexpr int kMostLinks = 40;  // as the kernel's own limit

// Where a link's text leads: a relative one is read from the link's folder.
std::string besideLink(const std::string& link, const std::string& text) {
    if (text.front() == '/') return text;
    const std::string folder = folderOf(link);
    return folder == "/" ? folder + text : folder + "/" + text;
}

}  // namespace

bool followLinks(const std::string& path, std::string* target, std::string* error) {
    std::string at = path;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat info;
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = at;
            return true;
        }
        char text[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), text, sizeof text);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
            *error = at + ": the symbolic link cannot be read";
            return false;
        }
        at = besideLink(at, std::string(text, static_cast<size_t>(length)));
    }
    *error = path + ": too many levels of symbolic links";
    return false;
}
#endif

FileLock::Outcome FileLock::acquire(const std::string& lockPath, int timeoutMs, std::string* error) {
    release();
    descriptor_ = openLockFile(lockPath);
    if (descriptor_ < 0) {
        *error = lockPath + ": the lock file cannot be made: " + reason(errno);
        return Outcome::NoLockFile;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!tryLock(descriptor_)) {
        const int why = errno;
        if (why != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            *error = lockPath + (why == EWOULDBLOCK
                                     ? ": held by another run for " + std::to_string(timeoutMs) + " ms"
                                     : ": cannot be locked: " + reason(why));
            release();
            return Outcome::Held;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Outcome::Locked;
}

// Closing the descriptor gives the lock back.
void FileLock::release() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
}

bool replaceFile(const std::string& path, const std::string& bytes, const std::function<void()>& beforeWrite,
                 std::string* error) {
    // Its destructor removes the temporary file on every early return, and also when beforeWrite
    // throws.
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
