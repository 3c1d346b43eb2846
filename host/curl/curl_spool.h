// The spool files of the libcurl backend, written on a thread of their own.
//
// A transfer keeps what arrives in chunks of memory and serves its reader
// from them; each full chunk (and the last one, at the end) goes to the
// SpoolWriter, which writes the chunks of a file in the order given. So the
// host's thread copies a received byte once, into a chunk, and the reader
// takes it from there while the file fills beside it: the page-cache copy,
// the file's growth and, at the end, the dropping of its pages cost the
// host's thread nothing. A transfer gives a chunk up only once it is on
// file (when its reader has passed it, or when it keeps more than its reader
// is likely to take); a byte the reader asks for after that comes from the
// file.
//
// Memory stays bounded: writing that falls more than kBacklogBytes behind
// makes the transfer wait for the file (SpoolWriter::waitForRoom), as a
// plain write would.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vandrel_host/core/slot_pool.h"

namespace vandrel::host {

inline constexpr uint32_t kChunkBytes = 1u << 20;
inline constexpr uint64_t kBacklogBytes = 16u << 20;

struct SpoolChunk {
    uint32_t from = 0;              // offset in the transfer
    uint32_t size = 0;              // bytes filled, up to kChunkBytes
    std::unique_ptr<char[]> bytes;  // kChunkBytes
    uint32_t end() const { return from + size; }
};

// The memory of chunks let go, kept for the next ones. A fresh megabyte
// faults in its pages one by one as the first copy into it writes them,
// which costs more than the copy itself; a chunk in memory that was used
// before costs only the copy. At most kPooledChunks are kept, so a host
// that has stopped transferring holds little.
class ChunkPool : public std::enable_shared_from_this<ChunkPool> {
public:
    static constexpr size_t kPooledChunks = 8;

    static std::shared_ptr<ChunkPool> create();
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    // An empty chunk for the bytes from offset from on. Its memory comes
    // back here when its last holder lets go, on whichever thread that is.
    std::shared_ptr<SpoolChunk> take(uint32_t from);

private:
    ChunkPool();
    void giveBack(SpoolChunk* chunk) noexcept;

    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> free_;
};

// A folder open as a descriptor: what is made, opened and removed in it
// stays in it, whatever its path names meanwhile.
class HeldFolder {
public:
    explicit HeldFolder(int descriptor) : descriptor_(descriptor) {}
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    int descriptor() const { return descriptor_; }
    // Whether the folder has been removed (it has no name left).
    bool removed() const;

private:
    int descriptor_;
};

// The cache folder, held open from its first use. A spool file is never
// reached through the folder's path, which may lead elsewhere by then (a
// symbolic link put in the folder's place): only through the folder held.
class CacheFolder {
public:
    explicit CacheFolder(std::string path) : path_(std::move(path)) {}

    // The folder held; one removed while the host runs is made and held
    // again, though never through a symbolic link that has taken its place.
    // Null with errno set when there is none to be had.
    std::shared_ptr<const HeldFolder> held();
    const std::string& path() const { return path_; }

private:
    int open() const;

    std::string path_;
    std::shared_ptr<const HeldFolder> held_;
    bool heldBefore_ = false;
};

// One transfer's file; it is closed when the last of its holders lets go.
// Pooled: every waiting turn asks whether its write failed (see slot_pool.h).
class SpoolFile : public PooledInOrder<SpoolFile> {
public:
    // A new empty file in the folder; null with errno set when it cannot be made.
    static std::shared_ptr<SpoolFile> create(CacheFolder& folder, const char* prefix);
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    ~SpoolFile();

    // The path it had when it was made.
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    int descriptor() const { return descriptor_; }
    // Removes its name from the folder it was made in.
    void remove() const;

    // Whether a live spool file holds the file of that name in the folder,
    // in this process or another one that shares the cache folder.
    static bool heldElsewhere(const HeldFolder& folder, const std::string& name);

private:
    friend class SpoolWriter;
    SpoolFile(int descriptor, std::shared_ptr<const HeldFolder> folder, std::string name, std::string path)
        : descriptor_(descriptor),
          folder_(std::move(folder)),
          name_(std::move(name)),
          path_(std::move(path)) {}

    int descriptor_;
    std::shared_ptr<const HeldFolder> folder_;
    std::string name_;
    std::string path_;
    // Guarded by the writer's mutex.
    uint64_t written_ = 0;    // bytes on file, from the start
    bool abandoned_ = false;  // its transfer is gone; queued chunks are skipped
    // A write failed; nothing more is written. Set under the writer's mutex,
    // read without it: the poll pass asks every waiting transfer whether it
    // failed on every turn, and a thousand idle transfers would take the
    // mutex thousands of times a tick.
    std::atomic<bool> failed_ = false;
};

class SpoolWriter {
public:
    SpoolWriter() = default;
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;
    // Writes nothing more, closes the files it still holds.
    ~SpoolWriter();

    // Queues the chunk for its place in the file.
    void write(const std::shared_ptr<SpoolFile>& file, std::shared_ptr<const SpoolChunk> chunk);
    // Takes the transfer's last reference, so that the file is closed (and
    // its pages dropped) here rather than on the host's thread.
    void abandon(std::shared_ptr<SpoolFile> file);
    // Blocks while more than kBacklogBytes wait to be written.
    void waitForRoom();
    // Blocks until the file holds bytes bytes; false when a write failed.
    bool waitFor(const SpoolFile& file, uint64_t bytes);

    uint64_t written(const SpoolFile& file);
    bool failed(const SpoolFile& file);

private:
    struct Job {
        std::shared_ptr<SpoolFile> file;
        std::shared_ptr<const SpoolChunk> chunk;  // null: the file is only let go
    };

    void enqueue(Job job);
    bool startThread();
    void run();
    void carryOut(Job job, std::unique_lock<std::mutex>& lock);
    static bool writeChunk(int descriptor, const SpoolChunk& chunk);

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable progressed_;
    std::deque<Job> jobs_;
    uint64_t backlog_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // started with the first job
};

}  // namespace vandrel::host
