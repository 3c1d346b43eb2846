// RealHost: the reference host wired to the network, the user's folders and
// the preferences file.
#include "vandrel_host/curl/real_host.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "vandrel_host/real/user_folders.h"

namespace vandrel::host {
namespace {

constexpr const char* kPreferencesName = "preferences";

// The code as netError shows it: the low word of a 0x8004xxxx code.
Datum scriptError(ResultCode code) {
    if (code == kOk) return Datum("OK");
    const uint32_t bits = static_cast<uint32_t>(code);
    if ((bits >> 16) == 0x8004u) return Datum(static_cast<int32_t>(bits & 0xFFFFu));
    return Datum(code);
}

bool chooseFolder(std::string* folder, std::string fallback, const char* what, std::string* error) {
    if (folder->empty()) *folder = std::move(fallback);
    if (folder->empty()) {
        *error = std::string("no ") + what + " folder: neither XDG variable nor HOME is an absolute path";
        return false;
    }
    return makeFolders(*folder, error);
}

// A write past the file size limit (ulimit -f) would kill the process with
// SIGXFSZ; ignored, it fails with EFBIG, and the transfer ends with its code.
void surviveFileSizeLimit() {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

std::unique_ptr<RealHost> RealHost::create(RealHostOptions options, std::string* error) {
    surviveFileSizeLimit();
    if (!chooseFolder(&options.configFolder, userConfigFolder(), "configuration", error)) return nullptr;
    if (!chooseFolder(&options.cacheFolder, userCacheFolder(), "cache", error)) return nullptr;
    std::string path = options.configFolder + "/" + kPreferencesName;
    std::unique_ptr<RealHost> real(new RealHost(std::move(options), std::move(path)));
    if (!real->preferences_.load(real->preferencesPath_, error)) return nullptr;
    real->loaded_ = true;
    // Spool files a crashed run left behind (nobody holds them) go now.
    real->backend_.emptyCache();
    return real;
}

RealHost::RealHost(RealHostOptions options, std::string preferencesPath)
    : options_(std::move(options)),
      preferencesPath_(std::move(preferencesPath)),
      host_(options_.host),
      preferences_(host_),
      backend_([this] {
          CurlOptions curl = options_.curl;
          curl.cacheFolder = options_.cacheFolder;
          return curl;
      }()),
      streams_(host_, backend_),
      navigator_(host_, backend_, options_.movieArrivals) {
    backend_.useProxies([this](int32_t protocol) { return preferences_.proxy(protocol); });
    backend_.useTextLimit(
        [this] { return static_cast<uint32_t>(std::max(0, preferences_.textLimitBytes())); });
    preferences_.cache().onEmpty([this] { backend_.emptyCache(); });
    answerUrlQueries();
}

RealHost::~RealHost() {
    // Scripting objects still live hold streams of this host: they go first.
    host_.releaseScriptObjects();
    flushPreferences();
    preferences_.onUrlStatus({});
    preferences_.onAbortUrl({});
}

void RealHost::idle() {
    streams_.idle();
    navigator_.deliverDue();
    saveIfChanged();
}

bool RealHost::savePreferences(std::string* error) {
    if (!loaded_) {
        *error = preferencesPath_ + ": not saved, the file was not loaded";
        return false;
    }
    if (preferences_.save(preferencesPath_, error)) {
        saveError_.clear();
        return true;
    }
    failedSettings_ = preferences_.settings();
    // Said once, not at every tick that finds the same fault.
    if (*error != saveError_) reportSaveError(*error);
    saveError_ = *error;
    return false;
}

void RealHost::reportSaveError(const std::string& error) {
    if (options_.saveReport) options_.saveReport(error);
    else std::fprintf(stderr, "vandrel host: %s\n", error.c_str());
}

// A failed save keeps the old file whole; it is tried again at the next
// change. A host whose file was not loaded (it could not be read or parsed)
// never writes it.
void RealHost::saveIfChanged() {
    if (!loaded_ || !options_.savePreferences || !preferences_.hasUnsavedChanges()) return;
    if (!saveError_.empty() && preferences_.settings() == failedSettings_) return;
    std::string error;
    savePreferences(&error);
}

bool RealHost::flushPreferences() {
    if (!loaded_ || !options_.savePreferences || !preferences_.hasUnsavedChanges()) return saveError_.empty();
    std::string error;
    return savePreferences(&error);
}

// NetPreferences answers for the host's own transfers: the latest of a URL,
// with a fresh URL handle and, once it has ended, an error value, both the
// module's to give back.
void RealHost::answerUrlQueries() {
    preferences_.onUrlStatus([this](std::string_view url, StreamStatus* out) {
        std::optional<UrlTransferStatus> status = backend_.latestStatusOf(url);
        if (!status || out == nullptr) return kOk;
        out->url = host_.handles().create(status->url + '\0');
        out->state = status->state;
        out->bytesSoFar = static_cast<int32_t>(status->bytesSoFar);
        out->bytesTotal = static_cast<int32_t>(status->bytesTotal);
        if (!status->running) out->error = host_.values().make(scriptError(status->error));
        return kOk;
    });
    preferences_.onAbortUrl([this](std::string_view url) {
        backend_.abortUrl(url);
        return kOk;
    });
}

}  // namespace vandrel::host
