// NetPreferences: the host's network preferences, reached by the module
// through player property 838. It hands out the cache and answers BrowserHost.
#include "vandrel_host/streams/net_preferences.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "safe_file.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/streams/net_errors.h"

namespace vandrel::host {

namespace {

// Holds the browser, proxy, cache and status settings, serves them to the module, and keeps them
// in a text file. Module calls enter through NetPreferencesOpsImpl, pass a Gate, and read or
// change the NetPreferencesService behind the object. The service attaches itself to the host's
// player when built and detaches when destroyed. load and save share the unreadable_ flag: after a
// failed load, save refuses to overwrite the file until a later load has read it.
bool knownProtocol(int32_t protocol) { return protocol == kProxyFtp || protocol == kProxyHttp; }

// Copies text into a buffer of size bytes, cut to fit and always terminated.
void copyText(const std::string& text, char* buffer, uint32_t size) {
    // A size of 0 must stop here, or size - 1 would wrap to a huge length.
    if (buffer == nullptr || size == 0) return;
    // One byte is kept for the terminator: 80 characters into a 64-byte buffer copy 63, and the
    // NUL goes to index 63.
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// A text setting that holds no control byte: a line feed or a carriage
// return would break the file's lines, and no proxy name or program path
// has any.
bool storableText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The proxy server buffer the module passes is 64 bytes.
constexpr uint32_t kProxyBufferSize = 64;

}  // namespace

struct NetPreferencesOpsImpl {
    static NetPreferencesService* serviceOf(NetPreferences* self) {
        return stateOf<NetPreferencesService>(self);
    }

    static uint8_t VANDREL_CALL isInBrowser(NetPreferences* self) {
        // Not failable, because the return value is a plain flag with no room for a result code.
        Gate gate(self, "isInBrowser", Failable::No);
        return serviceOf(self)->inBrowser_ ? 1 : 0;
    }

    static ResultCode VANDREL_CALL getBrowser(NetPreferences* self, char* buffer, uint32_t size,
                                              int32_t* enabled) {
        Gate gate(self, "getBrowser", Failable::Yes,
                  [&] { return args(static_cast<void*>(buffer), size, static_cast<void*>(enabled)); });
        if (gate.fails()) return gate.code();
        NetPreferencesService* service = serviceOf(self);
        copyText(service->browserPath_, buffer, size);
        // The caller may pass null when it wants only the path.
        if (enabled != nullptr) *enabled = service->browserEnabled_;
        return kOk;
    }

    static ResultCode VANDREL_CALL setBrowser(NetPreferences* self, const char* path, int32_t enabled) {
        Gate gate(self, "setBrowser", Failable::Yes, [&] { return args(path, enabled); });
        if (gate.fails()) return gate.code();
        if (path == nullptr) return kBadArgumentForm;
        if (!storableText(path)) return kNetUnstorableSetting;
        if (serviceOf(self)->keepsBrowserAndProxies_) serviceOf(self)->setBrowser(path, enabled);
        return kOk;
    }

    static ResultCode VANDREL_CALL getProxy(NetPreferences* self, int32_t protocol, char* buffer,
                                            int32_t* port) {
        Gate gate(self, "getProxy", Failable::Yes,
                  [&] { return args(protocol, static_cast<void*>(buffer)); });
        if (gate.fails()) return gate.code();
        if (!knownProtocol(protocol)) return kBadArgumentForm;
        const ProxySetting setting = serviceOf(self)->proxy(protocol);
        // No size comes with the call, so the module's buffer must hold kProxyBufferSize bytes; a
        // longer server name is cut.
        copyText(setting.server, buffer, kProxyBufferSize);
        if (port != nullptr) *port = setting.port;
        return kOk;
    }

    static ResultCode VANDREL_CALL setProxy(NetPreferences* self, int32_t protocol, const char* server,
                                            int32_t port) {
        Gate gate(self, "setProxy", Failable::Yes, [&] { return args(protocol, server, port); });
        if (gate.fails()) return gate.code();
        if (!knownProtocol(protocol) || server == nullptr) return kBadArgumentForm;
        if (!storableText(server)) return kNetUnstorableSetting;
        if (serviceOf(self)->keepsBrowserAndProxies_) serviceOf(self)->setProxy(protocol, {server, port});
        return kOk;
    }

    static ResultCode VANDREL_CALL clearProxy(NetPreferences* self, int32_t protocol) {
        Gate gate(self, "clearProxy", Failable::Yes, [&] { return args(protocol); });
        if (gate.fails()) return gate.code();
        if (!knownProtocol(protocol)) return kBadArgumentForm;
        // A default ProxySetting stands for no proxy.
        serviceOf(self)->setProxy(protocol, {});
        return kOk;
    }

    static ResultCode VANDREL_CALL getCache(NetPreferences* self, NetCache** out) {
        Gate gate(self, "getCache", Failable::Yes);
        *out = nullptr;
        if (gate.fails()) return gate.code();
        HostObject* cache = serviceOf(self)->cache_.object();
        // The caller receives a reference of its own and must release it; the service goes on
        // holding the cache.
        objectAddRef(cache);
        *out = interfaceOf<NetCache>(cache);
        return kOk;
    }

    static ResultCode VANDREL_CALL setStatusReporting(NetPreferences* self, int32_t* value) {
        Gate gate(self, "setStatusReporting", Failable::Yes, [&] { return args(value ? *value : 0); });
        if (gate.fails()) return gate.code();
        NetPreferencesService* service = serviceOf(self);
        // Each value is recorded in order, besides the latest one kept in statusReporting_.
        service->statusReportingCalls_.push_back(*value);
        service->statusReporting_ = *value;
        *value = service->statusReporting_;
        return kOk;
    }

    static ResultCode VANDREL_CALL abortUrl(NetPreferences* self, const char* url) {
        Gate gate(self, "abortUrl", Failable::Yes, [&] { return args(url); });
        if (gate.fails()) return gate.code();
        NetPreferencesService* service = serviceOf(self);
        // A null URL is recorded and passed on as an empty string, since a std::string cannot be
        // built from null.
        const std::string text = url != nullptr ? url : "";
        service->abortedUrls_.push_back(text);
        // The handler's code becomes the answer; with no handler the call is recorded and
        // succeeds.
        return service->abortUrl_ ? service->abortUrl_(text) : kOk;
    }

    static ResultCode VANDREL_CALL getUrlStatus(NetPreferences* self, const char* url, StreamStatus* out) {
        Gate gate(self, "getUrlStatus", Failable::Yes, [&] { return args(url, static_cast<void*>(out)); });
        if (gate.fails()) return gate.code();
        NetPreferencesService* service = serviceOf(self);
        const std::string text = url != nullptr ? url : "";
        service->statusUrls_.push_back(text);
        // Only the handler fills out; this function never writes to it.
        return service->urlStatus_ ? service->urlStatus_(text, out) : kOk;
    }

    // The embedding browser is reached through the preferences object.
    static ResultCode queryBrowserHost(HostObject* object, const Guid* iid, void** out) {
        *out = nullptr;
        auto* service = static_cast<NetPreferencesService*>(object->state);
        // Anything but BrowserHost is refused, and so is BrowserHost while the host has it
        // switched off. out is already null then.
        if (!sameGuid(iid, &kBrowserHostId) || !service->browserHostAvailable_) return kNoSuchInterface;
        HostObject* browser = service->browser_.object();
        // The reference belongs to the caller, as with getCache.
        objectAddRef(browser);
        *out = browser;
        return kOk;
    }
};

namespace {
const NetPreferencesOps kNetPreferencesOps = {
    VANDREL_HOST_BASE_SLOTS(NetPreferences),
    VANDREL_GUARDED_ZERO(NetPreferencesOpsImpl::isInBrowser),
    VANDREL_GUARDED(NetPreferencesOpsImpl::getBrowser),
    VANDREL_GUARDED(NetPreferencesOpsImpl::setBrowser),
    VANDREL_GUARDED(NetPreferencesOpsImpl::getProxy),
    VANDREL_GUARDED(NetPreferencesOpsImpl::setProxy),
    VANDREL_GUARDED(NetPreferencesOpsImpl::clearProxy),
    VANDREL_GUARDED(NetPreferencesOpsImpl::getCache),
    VANDREL_GUARDED(NetPreferencesOpsImpl::setStatusReporting),
    VANDREL_GUARDED(NetPreferencesOpsImpl::abortUrl),
    VANDREL_GUARDED(NetPreferencesOpsImpl::getUrlStatus),
};
}  // namespace

NetPreferencesService::NetPreferencesService(Host& host) : host_(host), cache_(host), browser_(host) {
    ObjectDescription description{"NetPreferences", nullptr, &kNetPreferencesOps, this};
    description.query = NetPreferencesOpsImpl::queryBrowserHost;
    description.lowAddress = true;  // it travels as a 32-bit integer
    object_ = host.createObject(description);
    host.player().setNetPreferences(service());
    saved_ = settings();
}

NetPreferencesService::~NetPreferencesService() {
    // Another preferences object may have been attached since, and that one must stay.
    if (host_.player().netPreferences() == service()) host_.player().setNetPreferences(nullptr);
}

void NetPreferencesService::setBrowser(std::string path, int32_t enabled) {
    browserPath_ = std::move(path);
    browserEnabled_ = enabled;
}

void NetPreferencesService::setProxy(int32_t protocol, ProxySetting setting) {
    // Slot 0 is ftp and slot 1 is http, as load and fileText use them, so the protocol constants
    // must be 1 and 2 in that order. An unknown protocol is ignored, which keeps the index inside
    // the array.
    if (knownProtocol(protocol)) proxies_[protocol - 1] = std::move(setting);
}

ProxySetting NetPreferencesService::proxy(int32_t protocol) const {
    return knownProtocol(protocol) ? proxies_[protocol - 1] : ProxySetting{};
}

// The settings file: one "name value" line per setting, the value running to
// the end of the line (so paths may hold blanks). Unknown names are errors, so
// a misspelt setting is not silently ignored.
struct NetPreferencesService::Values {
    bool inBrowser;
    std::string browserPath;
    int32_t browserEnabled;
    ProxySetting proxies[2];
    int32_t cacheSize;
    int32_t verifyMode;
    int32_t textLimit;
};

namespace {

// OutOfRange is kept apart so that load can name the allowed range in its message.
enum class Parsed { Integer, NotInteger, OutOfRange };

Parsed parseInteger(const std::string& text, int32_t* out) {
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *out);
    // The whole text must be the number: "12x", " 5" and "+5" are refused. This comes before the
    // range check, so "3000000000" is out of range but "3000000000x" is not an integer.
    if (text.empty() || rest != end) return Parsed::NotInteger;
    if (error == std::errc::result_out_of_range) return Parsed::OutOfRange;
    return error == std::errc() ? Parsed::Integer : Parsed::NotInteger;
}

// What is wrong with a line's bytes before its name is even looked at.
std::string unreadableLine(const std::string& line) {
    if (line.find('\0') != std::string::npos) return "holds a NUL byte (not a text file?)";
    if (line.find('\r') != std::string::npos) return "holds a carriage return (CR LF line ends?)";
    return {};
}

// The name and value of a setting's line; false for a blank or a comment.
bool splitLine(const std::string& line, std::string* name, std::string* value) {
    if (line.empty() || line[0] == '#') return false;
    const size_t blank = line.find(' ');
    *name = line.substr(0, blank);
    *value = blank == std::string::npos ? "" : line.substr(blank + 1);
    return true;
}

using Settings = NetPreferencesService::Settings;

// The file's text: one line per setting, in this order.
Settings settingsOf(const NetPreferencesService::Values& values) {
    return {
        {"in.browser", values.inBrowser ? "1" : "0"},
        {"browser.path", values.browserPath},
        {"browser.enabled", std::to_string(values.browserEnabled)},
        {"proxy.ftp.server", values.proxies[0].server},
        {"proxy.ftp.port", std::to_string(values.proxies[0].port)},
        {"proxy.http.server", values.proxies[1].server},
        {"proxy.http.port", std::to_string(values.proxies[1].port)},
        {"cache.size", std::to_string(values.cacheSize)},
        {"cache.verify", std::to_string(values.verifyMode)},
        {"text.limit", std::to_string(values.textLimit)},
    };
}

std::string textOf(const Settings& settings) {
    std::string text;
    for (const auto& [name, value] : settings) text += name + " " + value + "\n";
    return text;
}

// The file as it is now, with this run's changes written over it: a changed
// setting's lines take the new value where they stand, one that is not there
// yet is added at the end; every other line (another run's settings, the
// user's comments) stays as it was.
std::string withChanges(const std::string& file, const Settings& changes) {
    std::vector<bool> placed(changes.size(), false);
    std::string text;
    std::istringstream in(file);
    std::string line, name, value;
    while (std::getline(in, line)) {
        if (splitLine(line, &name, &value)) {
            for (size_t i = 0; i < changes.size(); ++i) {
                if (changes[i].first != name) continue;
                line = name + " " + changes[i].second;
                placed[i] = true;
                break;
            }
        }
        text += line + "\n";
    }
    for (size_t i = 0; i < changes.size(); ++i)
        if (!placed[i]) text += changes[i].first + " " + changes[i].second + "\n";
    return text;
}

// The settings of now that differ from those of the last load or save.
Settings changedSince(const Settings& saved, const Settings& now) {
    Settings changed;
    for (size_t i = 0; i < now.size(); ++i)
        if (i >= saved.size() || saved[i] != now[i]) changed.push_back(now[i]);
    return changed;
}

// A lock beside the file rather than on it: each save renames a new file
// into place, so a lock on the file itself would be on the old one, and a run
// opening the path after the rename would lock another file.
std::string lockPathOf(const std::string& file) { return nameBeside(file, ".lock"); }

constexpr int kLockWaitMs = 5000;

}  // namespace

NetPreferencesService::Settings NetPreferencesService::settings() const { return settingsOf(values()); }

NetPreferencesService::Values NetPreferencesService::values() const {
    return {inBrowser_,         browserPath_,        browserEnabled_, {proxies_[0], proxies_[1]},
            cache_.sizeBytes(), cache_.verifyMode(), textLimitBytes_};
}

void NetPreferencesService::apply(const Values& values) {
    inBrowser_ = values.inBrowser;
    browserPath_ = values.browserPath;
    browserEnabled_ = values.browserEnabled;
    proxies_[0] = values.proxies[0];
    proxies_[1] = values.proxies[1];
    cache_.setSizeBytes(values.cacheSize);
    cache_.setVerifyMode(values.verifyMode);
    textLimitBytes_ = values.textLimit;
}

bool NetPreferencesService::parse(const std::string& path, const std::string& bytes, Values* values,
                                  std::string* error) {
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    int32_t integer = 0;
    std::istringstream in(bytes);
    std::string line, name, value;
    while (std::getline(in, line)) {
        ++number;
        if (std::string why = unreadableLine(line); !why.empty()) return fail(why);
        if (!splitLine(line, &name, &value)) continue;
        const Parsed parsed = parseInteger(value, &integer);
        const bool isInteger = parsed == Parsed::Integer;
        if (name == "browser.path") values->browserPath = value;
        else if (name == "proxy.ftp.server") values->proxies[0].server = value;
        else if (name == "proxy.http.server") values->proxies[1].server = value;
        else if (!isInteger && (name == "in.browser" || name == "browser.enabled" ||
                                name == "proxy.ftp.port" || name == "proxy.http.port" ||
                                name == "cache.size" || name == "cache.verify" || name == "text.limit"))
            return fail("'" + name + "' needs an integer" +
                        (parsed == Parsed::OutOfRange ? " from -2147483648 to 2147483647" : "") + ", not '" +
                        value + "'");
        else if (name == "in.browser") values->inBrowser = integer != 0;
        else if (name == "browser.enabled") values->browserEnabled = integer;
        else if (name == "proxy.ftp.port") values->proxies[0].port = integer;
        else if (name == "proxy.http.port") values->proxies[1].port = integer;
        else if (name == "cache.size") values->cacheSize = integer;
        else if (name == "cache.verify") values->verifyMode = integer;
        else if (name == "text.limit") values->textLimit = integer;
        else return fail("unknown setting '" + name + "'");
    }
    return true;
}

bool NetPreferencesService::load(const std::string& path, std::string* error) {
    std::string bytes;
    const ReadOutcome outcome = readRegularFile(path, &bytes, error, kLargestPreferencesFile);
    if (outcome == ReadOutcome::Failed) {
        unreadable_ = true;
        return false;
    }
    if (outcome == ReadOutcome::Read) {
        Values loaded = values();
        if (!parse(path, bytes, &loaded, error)) {
            unreadable_ = true;
            return false;
        }
        apply(loaded);
    }
    // No file yet: the defaults stand.
    unreadable_ = false;
    saved_ = settings();
    return true;
}

std::string NetPreferencesService::fileText() const { return textOf(settings()); }

bool NetPreferencesService::hasUnsavedChanges() const { return !changedSince(saved_, settings()).empty(); }

// Only this run's changes are written, onto the file as another run may
// have left it since: read again under the lock, so that no run's change is
// lost to a save of an older whole.
bool NetPreferencesService::save(const std::string& path, std::string* error) {
    if (unreadable_) {
        *error = path + ": not saved, the file could not be read and is kept as it is";
        return false;
    }
    const Settings now = settings();
    for (const auto& [name, value] : now) {
        if (!storableText(value)) {
            *error = path + ": not saved, " + name + " holds a control byte (a line end, say)";
            return false;
        }
    }
    std::string target;
    if (!followLinks(path, &target, error)) return false;
    if (holdsSpecialFile(target)) {
        *error = path + ": not a regular file, not replaced";
        return false;
    }
    FileLock lock;
    std::string why;
    switch (lock.acquire(lockPathOf(target), kLockWaitMs, &why)) {
        case FileLock::Outcome::Locked:
            break;
        case FileLock::Outcome::NoLockFile:
            *error = target + ": cannot be written";
            return false;
        case FileLock::Outcome::Held:
            *error = path + ": not saved, " + why;
            return false;
    }
    std::string bytes;
    const ReadOutcome outcome = readRegularFile(target, &bytes, &why, kLargestPreferencesFile);
    Values scratch = values();
    if (outcome == ReadOutcome::Failed ||
        (outcome == ReadOutcome::Read && !parse(target, bytes, &scratch, &why))) {
        *error = why + "; not saved, the file is kept as it is";
        return false;
    }
    const std::string text =
        outcome == ReadOutcome::Absent ? textOf(now) : withChanges(bytes, changedSince(saved_, now));
    if (!replaceFile(target, text, saveDelay_, error)) return false;
    saved_ = now;
    return true;
}

void setRunMode(Host& host, RunMode mode) {
    // Every mode other than Author is given as "Player".
    host.appInfo().set(kAppInfoRunMode, mode == RunMode::Author ? "Author" : "Player");
}

}  // namespace vandrel::host
