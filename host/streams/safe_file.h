// Files the host reads and writes so that nothing it keeps is ever lost: a
// read that never waits on a special file, and a replacement written beside
// its place, flushed to disk and renamed over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vandrel::host {

enum class ReadOutcome { Read, Absent, Failed };

// The whole of a regular file. A FIFO, a device or a folder in its place is
// refused without waiting on it; *error then names the path and the reason.
ReadOutcome readRegularFile(const std::string& path, std::string* bytes, std::string* error);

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
    // The errno of the first failure, 0 without one.
    int error() const { return error_; }

private:
    std::string path_;
    std::string partial_;
    std::string folder_;
    int descriptor_ = -1;
    int mode_ = -1;  // the permissions of the file it replaces
    uint64_t size_ = 0;
    uint64_t writingBackFrom_ = 0;  // the bytes before are on their way to the disk
    int error_ = 0;
};

// A descriptor open for reading a regular file, never waiting on a FIFO or a
// device; -1 with errno set (EINVAL for a special file).
int openRegularFile(const std::string& path);

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path);
// The mkstemp pattern of a temporary file beside path: its name with
// ".XXXXXX", the name cut so that the whole fits the folder's longest name.
std::string temporaryPattern(const std::string& path);

}  // namespace vandrel::host
