// A host for builds without libcurl: its network streams read file URLs
// from the disk, whole at the first tick. Preferences live in memory.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "network.h"
#include "vandrel_host/streams.h"

namespace vandrel_run {
namespace {

using namespace vandrel;
using namespace vandrel::host;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// file:///a%20b → /a b; false for anything that is not a local file URL.
bool pathOfFileUrl(const std::string& url, std::string* path) {
    std::string rest;
    if (url.rfind("file://localhost/", 0) == 0) rest = url.substr(16);
    else if (url.rfind("file:///", 0) == 0) rest = url.substr(7);
    else return false;
    path->clear();
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            *path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            *path += rest[i];
        }
    }
    return true;
}

std::string mimeTypeOf(const std::string& path) {
    static const char* const types[][2] = {{".txt", "text/plain"}, {".html", "text/html"}, {".htm", "text/html"},
                                           {".json", "application/json"}, {".png", "image/png"},
                                           {".bin", "application/octet-stream"}};
    for (const auto& [extension, type] : types) {
        const size_t length = std::strlen(extension);
        if (path.size() >= length && path.compare(path.size() - length, length, extension) == 0) return type;
    }
    return "application/octet-stream";
}

class FileTransfer : public Transfer {
public:
    FileTransfer(std::FILE* file, uint32_t size, int32_t modified, std::string mimeType)
        : file_(file), size_(size), modified_(modified), mimeType_(std::move(mimeType)) {}
    ~FileTransfer() override { std::fclose(file_); }

    ResultCode length(uint32_t* bytes) override {
        *bytes = size_;
        return kOk;
    }
    ResultCode available(uint32_t* bytes) override {
        *bytes = size_;
        return kOk;
    }
    ResultCode read(uint32_t offset, void* buffer, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (offset >= size_) return kOk;
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return kHostFailure;
        *done = static_cast<uint32_t>(std::fread(buffer, 1, count, file_));
        return std::ferror(file_) ? kHostFailure : kOk;
    }
    ResultCode property(int32_t type, void* buffer, uint32_t size, std::string_view key) override {
        if (key == kKeyFileType) return copyText(type, mimeType_, buffer, size);
        if (key == kKeyFileModifyDate) {
            if (type != kPropertyDate) return kPropertyOtherType;
            if (size < sizeof modified_) return kBadArgumentForm;
            std::memset(buffer, 0, size);
            std::memcpy(buffer, &modified_, sizeof modified_);
            return kOk;
        }
        return kPropertyAbsent;
    }
    int32_t check(int32_t*) override { return 1; }

private:
    static ResultCode copyText(int32_t type, const std::string& text, void* buffer, uint32_t size) {
        if (type != kPropertyText) return kPropertyOtherType;
        if (size == 0) return kBadArgumentForm;
        const size_t copied = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), copied);
        static_cast<char*>(buffer)[copied] = 0;
        return kOk;
    }

    std::FILE* file_;
    uint32_t size_;
    int32_t modified_;
    std::string mimeType_;
};

class FileBackend : public StreamBackend {
public:
    std::unique_ptr<Transfer> open(const TransferRequest& request, ResultCode* code) override {
        std::string path;
        struct stat info {};
        if (!pathOfFileUrl(request.url, &path) || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size > INT32_MAX) {
            *code = kHostFailure;
            return nullptr;
        }
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            *code = kHostFailure;
            return nullptr;
        }
        *code = kOk;
        return std::make_unique<FileTransfer>(file, static_cast<uint32_t>(info.st_size),
                                              static_cast<int32_t>(info.st_mtime), mimeTypeOf(path));
    }
    bool awaitsCacheFile(std::string_view) override { return false; }
    void tick() override {}
};

class FileNetwork : public Network {
public:
    explicit FileNetwork(const NetworkOptions& options)
        : host_(options.host), preferences_(host_), streams_(host_, backend_), navigator_(host_) {}
    Host& host() override { return host_; }
    NetPreferencesService& preferences() override { return preferences_; }
    void idle() override { streams_.idle(); }
    void waitForActivity(int) override {}
    bool transferProgress(const std::string&, uint32_t*, uint32_t*) override { return false; }
    std::vector<std::string> takeMovieReports() override {
        std::vector<std::string> lines;
        const auto& loads = navigator_.loads();
        for (; reported_ < loads.size(); ++reported_) {
            const auto& load = loads[reported_];
            lines.push_back("loaded movie " + load.url +
                            (load.destination ? ", destination \"" + *load.destination + "\"" : ", no destination"));
        }
        return lines;
    }

private:
    Host host_;
    FileBackend backend_;
    NetPreferencesService preferences_;
    StreamService streams_;
    MovieNavigatorService navigator_;
    size_t reported_ = 0;
};

}  // namespace

std::unique_ptr<Network> openFileNetwork(const NetworkOptions& options, std::string*) {
    return std::make_unique<FileNetwork>(options);
}

}  // namespace vandrel_run
