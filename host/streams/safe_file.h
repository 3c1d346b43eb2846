// Files the host reads and writes so that nothing it keeps is ever lost: a
// read that never waits on a special file, and a replacement written beside
// its place, flushed to disk and renamed over it.
#pragma once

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

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path);

}  // namespace vandrel::host
