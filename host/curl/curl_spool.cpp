// SpoolFile and SpoolWriter of the libcurl backend.

// Spool offsets run to 4 GB, also in a 32-bit build.
#define _FILE_OFFSET_BITS 64

#include "curl_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "vandrel_host/real/user_folders.h"

namespace vandrel::host {

// A cache folder removed while the host runs is made again, so transfers
// go on working rather than failing until the next start.
std::shared_ptr<SpoolFile> SpoolFile::create(const std::string& folder, const char* prefix) {
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    std::string error;
    if (descriptor < 0 && errno == ENOENT && makeFolders(folder, &error)) {
        pattern = folder + "/" + prefix + "XXXXXX";
        descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    }
    if (descriptor < 0) return nullptr;
    // Held while the file lives and let go by the system when the process
    // ends, however it ends: a spool file nobody holds was left by a crash.
    flock(descriptor, LOCK_EX | LOCK_NB);
    return std::shared_ptr<SpoolFile>(new SpoolFile(descriptor, std::move(pattern)));
}

bool SpoolFile::heldElsewhere(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return false;
    const bool held = flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(descriptor);
    return held;
}

SpoolFile::~SpoolFile() { close(descriptor_); }

std::shared_ptr<ChunkPool> ChunkPool::create() { return std::shared_ptr<ChunkPool>(new ChunkPool()); }

// Room for every chunk it keeps, so that giving one back never allocates.
ChunkPool::ChunkPool() { free_.reserve(kPooledChunks); }

std::shared_ptr<SpoolChunk> ChunkPool::take(uint32_t from) {
    std::unique_ptr<char[]> bytes;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            bytes = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!bytes) bytes = std::make_unique_for_overwrite<char[]>(kChunkBytes);
    auto chunk = std::make_unique<SpoolChunk>();
    chunk->from = from;
    chunk->bytes = std::move(bytes);
    // The chunk holds the pool, so the pool outlives every chunk.
    return std::shared_ptr<SpoolChunk>(
        chunk.release(), [pool = shared_from_this()](SpoolChunk* given) { pool->giveBack(given); });
}

void ChunkPool::giveBack(SpoolChunk* chunk) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (free_.size() < kPooledChunks) free_.push_back(std::move(chunk->bytes));
    }
    delete chunk;
}

SpoolWriter::~SpoolWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SpoolWriter::write(const std::shared_ptr<SpoolFile>& file, std::shared_ptr<const SpoolChunk> chunk) {
    enqueue(Job{file, std::move(chunk)});
}

void SpoolWriter::abandon(std::shared_ptr<SpoolFile> file) {
    {
        std::lock_guard lock(mutex_);
        file->abandoned_ = true;
    }
    enqueue(Job{std::move(file), nullptr});
}

void SpoolWriter::enqueue(Job job) {
    std::unique_lock lock(mutex_);
    if (job.chunk) backlog_ += job.chunk->size;
    if (!thread_.joinable() && !startThread()) {
        // Without a thread of its own the writer writes on the caller's.
        carryOut(std::move(job), lock);
        return;
    }
    jobs_.push_back(std::move(job));
    lock.unlock();
    queued_.notify_one();
}

bool SpoolWriter::startThread() {
    try {
        thread_ = std::thread([this] { run(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void SpoolWriter::waitForRoom() {
    std::unique_lock lock(mutex_);
    progressed_.wait(lock, [this] { return backlog_ <= kBacklogBytes; });
}

bool SpoolWriter::waitFor(const SpoolFile& file, uint64_t bytes) {
    std::unique_lock lock(mutex_);
    progressed_.wait(lock, [&] { return file.failed_ || file.written_ >= bytes; });
    return !file.failed_;
}

uint64_t SpoolWriter::written(const SpoolFile& file) {
    std::lock_guard lock(mutex_);
    return file.written_;
}

bool SpoolWriter::failed(const SpoolFile& file) { return file.failed_.load(std::memory_order_acquire); }

bool SpoolWriter::writeChunk(int descriptor, const SpoolChunk& chunk) {
    uint32_t done = 0;
    while (done < chunk.size) {
        const ssize_t put = pwrite(descriptor, chunk.bytes.get() + done, chunk.size - done,
                                   static_cast<off_t>(chunk.from) + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<uint32_t>(put);
    }
    return true;
}

// Queued files are let go even when stopping: a file closes on this thread.
void SpoolWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        carryOut(std::move(job), lock);
    }
}

// Writes and lets go outside the lock, which is held again on return.
void SpoolWriter::carryOut(Job job, std::unique_lock<std::mutex>& lock) {
    SpoolFile& file = *job.file;
    if (job.chunk && !stopping_ && !file.failed_ && !file.abandoned_) {
        lock.unlock();
        const bool written = writeChunk(file.descriptor_, *job.chunk);
        lock.lock();
        if (written) file.written_ = job.chunk->end();
        else file.failed_.store(true, std::memory_order_release);
    }
    if (job.chunk) backlog_ -= job.chunk->size;
    lock.unlock();
    job = Job{};
    lock.lock();
    progressed_.notify_all();
}

}  // namespace vandrel::host
