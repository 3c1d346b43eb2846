// The host's network preferences, its cache and the browser that embeds the
// movie: NetPreferences (reached through player property 838), the NetCache
// it hands out and the BrowserHost it answers to QueryInterface.
//
//   NetPreferencesService preferences(host);   // player property 838 now answers it
//   preferences.setInBrowser(true);
//   preferences.browser().passOnTo(pageBrowser);
//
// Every operation passes the probe's gate, so a test can also fail any of
// them by name ("NetPreferences.clearProxy"). Settings live in memory; load
// and save keep them in a file between runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"
#include "vandrel_host/streams/browser_host.h"

namespace vandrel::host {

class Host;

// NetCache: a size in bytes and a verification mode, as the module sets them;
// emptying is counted and passed to an optional hook (the streams' cache).
class NetCacheService {
public:
    explicit NetCacheService(Host& host);
    NetCacheService(const NetCacheService&) = delete;
    NetCacheService& operator=(const NetCacheService&) = delete;

    NetCache* service() { return interfaceOf<NetCache>(object_); }
    HostObject* object() const { return object_; }

    // Host-side settings: any 32-bit value, including modes other than 0 and 1.
    void setSizeBytes(int32_t bytes) { sizeBytes_ = bytes; }
    int32_t sizeBytes() const { return sizeBytes_; }
    void setVerifyMode(int32_t mode) { verifyMode_ = mode; }
    int32_t verifyMode() const { return verifyMode_; }
    int emptied() const { return emptied_; }
    void onEmpty(std::function<void()> hook) { onEmpty_ = std::move(hook); }

private:
    friend struct NetCacheOpsImpl;
    HostObject* object_;
    int32_t sizeBytes_ = 5 * 1024 * 1024;
    int32_t verifyMode_ = kVerifyOnce;
    int emptied_ = 0;
    std::function<void()> onEmpty_;
};

// The most bytes a transfer read as it arrives (a text transfer, which the
// module keeps in memory) may bring; past it the real host ends the transfer
// with kNetTextTooLarge (8208). Downloads, read once they have ended, go to
// disk and are bounded by the disk. The setting "text.limit" changes it.
inline constexpr int32_t kDefaultTextLimitBytes = 64 << 20;

// The largest preferences file the host reads: a real one is a few hundred
// bytes, and a larger one is refused before it is held in memory.
inline constexpr uint64_t kLargestPreferencesFile = 1u << 20;

// The proxy setting of one protocol; off means no server and port 0.
struct ProxySetting {
    std::string server;
    int32_t port = 0;
    bool operator==(const ProxySetting&) const = default;
};

// NetPreferences, registered as the player's NetPreferences for as long as it lives.
class NetPreferencesService {
public:
    explicit NetPreferencesService(Host& host);
    NetPreferencesService(const NetPreferencesService&) = delete;
    NetPreferencesService& operator=(const NetPreferencesService&) = delete;
    ~NetPreferencesService();

    NetPreferences* service() { return interfaceOf<NetPreferences>(object_); }
    HostObject* object() const { return object_; }
    NetCacheService& cache() { return cache_; }
    BrowserHostService& browser() { return browser_; }

    // isInBrowser's answer (stand-alone by default).
    void setInBrowser(bool inBrowser) { inBrowser_ = inBrowser; }
    bool inBrowser() const { return inBrowser_; }
    // Whether QueryInterface answers BrowserHost (yes by default); when not,
    // it answers kNoSuchInterface.
    void setBrowserHostAvailable(bool available) { browserHostAvailable_ = available; }

    // Whether the host has a browser program and proxies of its own (yes by
    // default). A host without them (one inside a browser, whose network is
    // the browser's) keeps none: the module reads an empty browser path with
    // the enabled flag 0 and empty proxies with port 0, and what it sets is
    // accepted and has no effect.
    void setKeepsBrowserAndProxies(bool keeps) { keepsBrowserAndProxies_ = keeps; }
    bool keepsBrowserAndProxies() const { return keepsBrowserAndProxies_; }

    // The browser program gotoNetPage starts, and whether it may.
    void setBrowser(std::string path, int32_t enabled);
    const std::string& browserPath() const { return browserPath_; }
    int32_t browserEnabled() const { return browserEnabled_; }

    // Protocol 1 ftp, 2 http.
    void setProxy(int32_t protocol, ProxySetting setting);
    ProxySetting proxy(int32_t protocol) const;

    // The text limit in bytes (kDefaultTextLimitBytes); 0 or less: none
    // beyond the 4 GB of a stream.
    void setTextLimitBytes(int32_t bytes) { textLimitBytes_ = bytes; }
    int32_t textLimitBytes() const { return textLimitBytes_; }

    // The stream-status reporting integer, and every value the module passed.
    int32_t statusReporting() const { return statusReporting_; }
    void setStatusReporting(int32_t value) { statusReporting_ = value; }
    const std::vector<int32_t>& statusReportingCalls() const { return statusReportingCalls_; }

    // abortUrl: every URL asked for, in order; the hook (the host's streams)
    // does the ending and answers the code (0 without a hook).
    using AbortUrl = std::function<ResultCode(std::string_view url)>;
    void onAbortUrl(AbortUrl hook) { abortUrl_ = std::move(hook); }
    const std::vector<std::string>& abortedUrls() const { return abortedUrls_; }

    // getUrlStatus: every URL asked for; the hook fills the record for a URL
    // the host transfers (a fresh url handle and an error value, both the
    // module's to give back) and answers the code. Without a hook the record
    // stays as the module passed it and the answer is 0.
    using UrlStatus = std::function<ResultCode(std::string_view url, StreamStatus* out)>;
    void onUrlStatus(UrlStatus hook) { urlStatus_ = std::move(hook); }
    const std::vector<std::string>& statusUrls() const { return statusUrls_; }

    // The settings in a text file of "name value" lines, of at most
    // kLargestPreferencesFile bytes; false with a reason naming the file (and
    // the line) when it cannot be read or written. A file that does not exist
    // loads as the defaults. A file that is there but cannot be read or
    // parsed (unreadable, too large, a folder, a FIFO, a bad line) is never
    // overwritten: every later save is refused.
    bool load(const std::string& path, std::string* error);
    // Writes the settings changed since the last load or save onto the file
    // as it is now, so that what other hosts saved meanwhile stays: under a
    // lock on "<file>.lock" beside it, the file is read again, the changed
    // lines are put in, and the whole goes to a temporary file of its own
    // beside it, flushed to disk and renamed into place. A symbolic link at
    // path is written through (its target is replaced, the link stays). A
    // path that is not a regular file, or a file that cannot now be read or
    // parsed, is refused and left as it is; so is a text setting holding a
    // control byte, which the file's lines cannot keep.
    bool save(const std::string& path, std::string* error);
    // Whether a setting differs from the file as last loaded or saved.
    bool hasUnsavedChanges() const;
    // The settings as the text of a new file.
    std::string fileText() const;
    // Runs inside every save, the lock held, between making the temporary
    // file and writing it: tests widen the window in which two hosts save at
    // once.
    void delaySaves(std::function<void()> delay) { saveDelay_ = std::move(delay); }
    struct Values;
    // Each setting's name and value as the file holds them, in file order.
    using Settings = std::vector<std::pair<std::string, std::string>>;
    Settings settings() const;

private:
    friend struct NetPreferencesOpsImpl;
    Values values() const;
    void apply(const Values& values);
    static bool parse(const std::string& path, const std::string& bytes, Values* values, std::string* error);
    Host& host_;
    NetCacheService cache_;
    BrowserHostService browser_;
    HostObject* object_;
    bool inBrowser_ = false;
    bool browserHostAvailable_ = true;
    bool keepsBrowserAndProxies_ = true;
    std::string browserPath_;
    int32_t browserEnabled_ = 0;
    ProxySetting proxies_[2];
    int32_t textLimitBytes_ = kDefaultTextLimitBytes;
    int32_t statusReporting_ = 0;
    std::vector<int32_t> statusReportingCalls_;
    AbortUrl abortUrl_;
    std::vector<std::string> abortedUrls_;
    UrlStatus urlStatus_;
    std::vector<std::string> statusUrls_;
    bool unreadable_ = false;  // the last load met a file it could not take
    // The settings as the file was last loaded or saved, in file order.
    Settings saved_;
    std::function<void()> saveDelay_;
};

// The host's run mode, item 1 of HostAppInfo: "Author" in the authoring
// environment, where the module shows unsent browser texts in the message window.
enum class RunMode { Author, Player };
void setRunMode(Host& host, RunMode mode);

}  // namespace vandrel::host
