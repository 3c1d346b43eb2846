// Files the host reads and writes so that nothing it keeps is ever lost: a
// read that never waits on a special file, and a replacement written beside
// its place, flushed to disk and renamed over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vandrel::host {

enum class ReadOutcome { Read, Absent, Failed };

// The whole of a regular file. A FIFO, a device or a folder in its place is
// refused without waiting on it, and so is a file of more than limit bytes
// (before any of it is held in memory); *error then names the path and the
// reason.
ReadOutcome readRegularFile(const std::string& path, std::string* bytes, std::string* error,
                            uint64_t limit = UINT64_MAX);

// The path that writing "through" path reaches: symbolic links in its last
// part followed to the file they name, so a replacement lands on the link's
// target and the link stays. path itself when it is no link (or names
// nothing yet); false with *error for a loop of links.
bool followLinks(const std::string& path, std::string* target, std::string* error);

// An exclusive lock between processes (and between hosts of one process),
// held on a lock file that is made when missing and never removed: removing
// it would let a newcomer lock a new file while the old one is still held.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    enum class Outcome { Locked, NoLockFile, Held };
    // Waits up to timeoutMs for the lock. NoLockFile when the lock file
    // cannot be made (the folder takes no file), Held when another kept it
    // all that time or it cannot be locked; *error then names the lock file.
    Outcome acquire(const std::string& lockPath, int timeoutMs, std::string* error);
    void release();

private:
    int descriptor_ = -1;
};

// Whether something that is not a regular file stands at path.
bool holdsSpecialFile(const std::string& path);

// Puts bytes in place at path through a temporary file of this call's own in
// the same folder, flushed to disk before the rename, so that a reader meets
// the old file or the new one, whole, and two writers at once each leave a
// whole file (the last one wins). The file keeps its permissions; a new one
// is the user's alone. beforeWrite (may be empty) runs once the temporary
// file exists. false with *error naming the path.
bool replaceFile(const std::string& path, const std::string& bytes, const std::function<void()>& beforeWrite,
                 std::string* error);

// A file written in full beside its place and put there only when every
// byte is on disk: until commit succeeds, whatever stood at the path before
// is untouched, and a failed or abandoned file leaves nothing behind.
class ReplacementFile {
public:
    // The permissions of a file that is new: the user's alone (settings), or
    // the usual 0666 less the umask (downloads, which are the user's files).
    enum class NewFile { Private, Usual };

    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() { abandon(); }

    // Makes the temporary file; false (with error(), EINVAL when the path
    // holds something that is not a regular file) when it cannot. A
    // file it replaces keeps its permissions, less setuid and setgid.
    bool begin(const std::string& path, NewFile newFile = NewFile::Private);
    // The bytes to come may be a verbatim copy of the file behind source, a
    // descriptor this file now owns, which nothing writes any more. While
    // each block equals the source's bytes at its offset, it is counted, not
    // written; a commit after every byte of the source matched puts a link
    // to the source in place instead of a second copy. At the first block
    // that differs, the part that matched is copied in the kernel and every
    // later block is written. Linux only: elsewhere the source is closed and
    // every block written.
    void compareWith(int source);
    // Appends; false once any write failed (disk full, file size limit, I/O
    // error), and every later write fails as well.
    bool write(const void* bytes, size_t count);
    // Flushes to disk and renames over the path; false when anything failed,
    // and then the temporary file is gone.
    bool commit();
    // Removes the temporary file, if one is still there.
    void abandon();

    bool open() const { return descriptor_ >= 0; }
    uint64_t size() const { return size_; }
    // Whether every byte so far matched the source given to compareWith.
    bool matchingSource() const { return source_ >= 0; }
    // The errno of the first failure, 0 without one.
    int error() const { return error_; }

    // What tells that a file's bytes may have changed: which file it is, its
    // size and its modification time.
    struct Stamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t size = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        uint64_t links = 0;
        bool sameBytesAs(const Stamp& other) const;
    };

private:
    bool append(const void* bytes, size_t count);
    bool matchesSource(const char* bytes, size_t count);
    bool stopComparing();
    bool linkSourceInPlace();
    bool sourceUnchanged();
    void closeSource();

    std::string path_;
    std::string partial_;
    std::string folder_;
    int descriptor_ = -1;
    int mode_ = -1;  // the permissions of the file it replaces
    uint64_t size_ = 0;
    uint64_t writingBackFrom_ = 0;  // the bytes before are on their way to the disk
    int error_ = 0;
    int source_ = -1;  // while every byte matched it: size_ bytes of it, none written
    Stamp sourceStamp_;
    std::unique_ptr<char[]> compared_;  // the source's bytes beside a block
};

// A descriptor open for reading a regular file, never waiting on a FIFO or a
// device; -1 with errno set (EINVAL for a special file).
int openRegularFile(const std::string& path);

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path);
// The mkstemp pattern of a temporary file beside path: its name with
// ".XXXXXX", the name cut so that the whole fits the folder's longest name.
std::string temporaryPattern(const std::string& path);
// path's name with suffix, cut in the same way.
std::string nameBeside(const std::string& path, std::string_view suffix);

}  // namespace vandrel::host
