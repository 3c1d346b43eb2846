// SpoolFile and SpoolWriter of the libcurl backend.

// Spool offsets run to 4 GB, also in a 32-bit build.
#define _FILE_OFFSET_BITS 64

#include "curl_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "vandrel_host/real/user_folders.h"

namespace vandrel::host {

namespace {

// mkstemp's six letters and digits after the prefix; mkstemp itself takes
// a path, not a folder held open.
int makeUniqueFileIn(const HeldFolder& folder, const char* prefix, std::string* name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint64_t> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t mixed = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                         (made.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
        *name = prefix;
        for (int letter = 0; letter < 6; ++letter, mixed /= sizeof kLetters - 1)
            *name += kLetters[mixed % (sizeof kLetters - 1)];
        const int descriptor = openat(folder.descriptor(), name->c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

}  // namespace

HeldFolder::~HeldFolder() { close(descriptor_); }

bool HeldFolder::removed() const {
    struct stat info;
    return fstat(descriptor_, &info) != 0 || info.st_nlink == 0;
}

// The folder given is taken as it is, a symbolic link to it included; once
// held, the folder made again in its place must be a folder of its own.
int CacheFolder::open() const {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (heldBefore_ ? O_NOFOLLOW : 0);
    int descriptor = ::open(path_.c_str(), flags);
    std::string error;
    if (descriptor < 0 && errno == ENOENT && makeFolders(path_, &error))
        descriptor = ::open(path_.c_str(), flags);
    return descriptor;
}

// A cache folder removed while the host runs is made again, so transfers
// go on working rather than failing until the next start.
std::shared_ptr<const HeldFolder> CacheFolder::held() {
    if (held_ && !held_->removed()) return held_;
    held_.reset();
    const int descriptor = open();
    if (descriptor < 0) return nullptr;
    held_ = std::make_shared<const HeldFolder>(descriptor);
    heldBefore_ = true;
    return held_;
}

std::shared_ptr<SpoolFile> SpoolFile::create(CacheFolder& folder, const char* prefix) {
    std::shared_ptr<const HeldFolder> held = folder.held();
    if (!held) return nullptr;
    std::string name;
    const int descriptor = makeUniqueFileIn(*held, prefix, &name);
    if (descriptor < 0) return nullptr;
    // Held while the file lives and let go by the system when the process
    // ends, however it ends: a spool file nobody holds was left by a crash.
    flock(descriptor, LOCK_EX | LOCK_NB);
    std::string path = folder.path() + "/" + name;
    return std::shared_ptr<SpoolFile>(
        new SpoolFile(descriptor, std::move(held), std::move(name), std::move(path)));
}

void SpoolFile::remove() const { unlinkat(folder_->descriptor(), name_.c_str(), 0); }

bool SpoolFile::heldElsewhere(const HeldFolder& folder, const std::string& name) {
    const int descriptor = openat(folder.descriptor(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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
