// A host for builds without libcurl: its network streams read file URLs
// from the disk, whole at the first tick after they opened, and fail as the
// real host's do. Preferences live in memory.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "network.h"
#include "vandrel_host/core/ascii.h"
#include "vandrel_host/real/movie_fetcher.h"
#include "vandrel_host/streams/net_errors.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel_run {
namespace {

using namespace vandrel;
using namespace vandrel::host;

// file:///a%20b → /a b; false for anything that is not a local file URL.
bool pathOfFileUrl(const std::string& url, std::string* path) {
    // The view borrows url, so nothing is copied until the decode. The query and fragment are cut
    // off before decoding, so an escaped %3F or %23 stays part of the file name.
    std::string_view rest = url;
    if (url.rfind("file://localhost/", 0) == 0) rest.remove_prefix(16);
    else if (url.rfind("file:///", 0) == 0) rest.remove_prefix(7);
    else return false;
    *path = percentDecoded(rest.substr(0, rest.find_first_of("?#")));
    return true;
}

// A file read at the first tick after its opening; a file that cannot be
// read fails then with the real host's code.
class FileTransfer : public Transfer {
public:
    FileTransfer(const int& ticks, std::string path)
        : ticks_(ticks), openedAt_(ticks), path_(std::move(path)) {}
    ~FileTransfer() override {
        if (file_ != nullptr) std::fclose(file_);
    }

    ResultCode length(uint32_t* bytes) override {
        if (ResultCode code = arrive(); code != kOk) return code;
        *bytes = size_;
        return kOk;
    }
    // Once the file is open all of it can be read, so what is available is the whole length.
    ResultCode available(uint32_t* bytes) override { return length(bytes); }
    ResultCode read(uint32_t offset, void* buffer, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (ResultCode code = arrive(); code != kOk) return code;
        // Reading at or past the end succeeds with *done at 0. A count that runs over the end
        // gives a short read, which ferror below tells apart from a failed one.
        if (offset >= size_) return kOk;
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return kNetTransferFailed;
        *done = static_cast<uint32_t>(std::fread(buffer, 1, count, file_));
        return std::ferror(file_) ? kNetTransferFailed : kOk;
    }
    ResultCode property(int32_t type, void* buffer, uint32_t size, std::string_view key) override {
        if (key != kKeyFileModifyDate || arrive() != kOk) return kPropertyAbsent;
        if (type != kPropertyDate) return kPropertyOtherType;
        if (size < sizeof modified_) return kBadArgumentForm;
        // A buffer larger than the date is cleared first: of 8 bytes, the first 4 hold the date
        // and the rest are 0.
        std::memset(buffer, 0, size);
        std::memcpy(buffer, &modified_, sizeof modified_);
        return kOk;
    }
    int32_t check(int32_t*) override { return 1; }

private:
    // The gate that length, read and property pass first. A transfer opened at tick 4 answers
    // kNoDataYet until the backend counts 5; the first question after that opens the file.
    ResultCode arrive() {
        if (ticks_ == openedAt_) return kNoDataYet;
        // A null file_ with kOk means not tried yet. A failure stays in code_, so the file is not
        // tried again.
        if (file_ == nullptr && code_ == kOk) open();
        return code_;
    }
    void open() {
        struct stat info {};
        // Testing for a regular file before fopen refuses folders, and keeps a named pipe from
        // blocking the open.
        if (stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            code_ = kNetFileNotFound;
        } else if (info.st_size > INT32_MAX) {
            // The limit keeps sizes and offsets within uint32_t and the long that fseek takes.
            code_ = kNetTooLarge;
        } else if ((file_ = std::fopen(path_.c_str(), "rbe")) == nullptr) {
            code_ = kNetAccessDenied;
        } else {
            size_ = static_cast<uint32_t>(info.st_size);
            modified_ = static_cast<int32_t>(info.st_mtime);
        }
    }

    const int& ticks_;
    int openedAt_;
    std::string path_;
    std::FILE* file_ = nullptr;
    ResultCode code_ = kOk;
    uint32_t size_ = 0;
    int32_t modified_ = 0;
};

class FileBackend : public StreamBackend {
public:
    // A missing file is no error here: it shows at the first question after a tick. A post body is
    // refused even for a good file URL.
    std::unique_ptr<Transfer> open(const TransferRequest& request, ResultCode* code) override {
        std::string path;
        if (!pathOfFileUrl(request.url, &path) || request.hasPostBody) {
            *code = kNetBadUrl;
            return nullptr;
        }
        *code = kOk;
        return std::make_unique<FileTransfer>(ticks_, std::move(path));
    }
    bool awaitsCacheFile(std::string_view) override { return false; }
    void tick() override { ++ticks_; }

private:
    // Open transfers hold a reference to this counter, so the backend has to outlive them.
    int ticks_ = 0;
};

class FileNetwork : public Network {
public:
    explicit FileNetwork(const NetworkOptions& options)
        : host_(options.host),
          preferences_(host_),
          streams_(host_, backend_),
          navigator_(host_, backend_,
                     [this](const MovieArrival& arrival) { reports_.push_back(describeArrival(arrival)); }) {}
    Host& host() override { return host_; }
    NetPreferencesService& preferences() override { return preferences_; }
    void idle() override {
        streams_.idle();
        navigator_.deliverDue();
    }
    // Returns at once: transfers here wait for a tick, not for a descriptor.
    void waitForActivity(int) override {}
    bool transferProgress(const std::string&, uint32_t*, uint32_t*) override { return false; }
    std::vector<std::string> takeMovieReports() override {
        std::vector<std::string> taken;
        taken.swap(reports_);
        return taken;
    }

private:
    // The order matters: streams_ and navigator_ are built on host_ and backend_, and navigator_,
    // whose callback writes to reports_, is destroyed before it.
    Host host_;
    FileBackend backend_;
    NetPreferencesService preferences_;
    StreamService streams_;
    std::vector<std::string> reports_;
    MovieFetcher navigator_;
};

}  // namespace

std::unique_ptr<Network> openFileNetwork(const NetworkOptions& options, std::string*) {
    return std::make_unique<FileNetwork>(options);
}

}  // namespace vandrel_run
