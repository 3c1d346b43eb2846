// NetPreferences: the host's network preferences, reached by the module
// through player property 838. It hands out the cache and answers BrowserHost.
#include "vandrel_host/streams/net_preferences.h"

#include <charconv>
#include <cstring>
#include <sstream>

#include "safe_file.h"
#include "vandrel_host/core/host.h"

namespace vandrel::host {

namespace {

bool knownProtocol(int32_t protocol) { return protocol == kProxyFtp || protocol == kProxyHttp; }

// Copies text into a buffer of size bytes, cut to fit and always terminated.
void copyText(const std::string& text, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// The proxy server buffer the module passes is 64 bytes.
constexpr uint32_t kProxyBufferSize = 64;

}  // namespace

struct NetPreferencesOpsImpl {
    static NetPreferencesService* serviceOf(NetPreferences* self) {
        return stateOf<NetPreferencesService>(self);
    }

    static uint8_t VANDREL_CALL isInBrowser(NetPreferences* self) {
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
        if (enabled != nullptr) *enabled = service->browserEnabled_;
        return kOk;
    }

    static ResultCode VANDREL_CALL setBrowser(NetPreferences* self, const char* path, int32_t enabled) {
        Gate gate(self, "setBrowser", Failable::Yes, [&] { return args(path, enabled); });
        if (gate.fails()) return gate.code();
        if (path == nullptr) return kBadArgumentForm;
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
        copyText(setting.server, buffer, kProxyBufferSize);
        if (port != nullptr) *port = setting.port;
        return kOk;
    }

    static ResultCode VANDREL_CALL setProxy(NetPreferences* self, int32_t protocol, const char* server,
                                            int32_t port) {
        Gate gate(self, "setProxy", Failable::Yes, [&] { return args(protocol, server, port); });
        if (gate.fails()) return gate.code();
        if (!knownProtocol(protocol) || server == nullptr) return kBadArgumentForm;
        if (serviceOf(self)->keepsBrowserAndProxies_) serviceOf(self)->setProxy(protocol, {server, port});
        return kOk;
    }

    static ResultCode VANDREL_CALL clearProxy(NetPreferences* self, int32_t protocol) {
        Gate gate(self, "clearProxy", Failable::Yes, [&] { return args(protocol); });
        if (gate.fails()) return gate.code();
        if (!knownProtocol(protocol)) return kBadArgumentForm;
        serviceOf(self)->setProxy(protocol, {});
        return kOk;
    }

    static ResultCode VANDREL_CALL getCache(NetPreferences* self, NetCache** out) {
        Gate gate(self, "getCache", Failable::Yes);
        *out = nullptr;
        if (gate.fails()) return gate.code();
        HostObject* cache = serviceOf(self)->cache_.object();
        objectAddRef(cache);
        *out = interfaceOf<NetCache>(cache);
        return kOk;
    }

    static ResultCode VANDREL_CALL setStatusReporting(NetPreferences* self, int32_t* value) {
        Gate gate(self, "setStatusReporting", Failable::Yes, [&] { return args(value ? *value : 0); });
        if (gate.fails()) return gate.code();
        NetPreferencesService* service = serviceOf(self);
        service->statusReportingCalls_.push_back(*value);
        service->statusReporting_ = *value;
        *value = service->statusReporting_;
        return kOk;
    }

    static ResultCode VANDREL_CALL abortUrl(NetPreferences* self, const char* url) {
        Gate gate(self, "abortUrl", Failable::Yes, [&] { return args(url); });
        if (gate.fails()) return gate.code();
        NetPreferencesService* service = serviceOf(self);
        const std::string text = url != nullptr ? url : "";
        service->abortedUrls_.push_back(text);
        return service->abortUrl_ ? service->abortUrl_(text) : kOk;
    }

    static ResultCode VANDREL_CALL getUrlStatus(NetPreferences* self, const char* url, StreamStatus* out) {
        Gate gate(self, "getUrlStatus", Failable::Yes, [&] { return args(url, static_cast<void*>(out)); });
        if (gate.fails()) return gate.code();
        NetPreferencesService* service = serviceOf(self);
        const std::string text = url != nullptr ? url : "";
        service->statusUrls_.push_back(text);
        return service->urlStatus_ ? service->urlStatus_(text, out) : kOk;
    }

    // The embedding browser is reached through the preferences object.
    static ResultCode queryBrowserHost(HostObject* object, const Guid* iid, void** out) {
        *out = nullptr;
        auto* service = static_cast<NetPreferencesService*>(object->state);
        if (!sameGuid(iid, &kBrowserHostId) || !service->browserHostAvailable_) return kNoSuchInterface;
        HostObject* browser = service->browser_.object();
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
}

NetPreferencesService::~NetPreferencesService() {
    if (host_.player().netPreferences() == service()) host_.player().setNetPreferences(nullptr);
}

void NetPreferencesService::setBrowser(std::string path, int32_t enabled) {
    browserPath_ = std::move(path);
    browserEnabled_ = enabled;
}

void NetPreferencesService::setProxy(int32_t protocol, ProxySetting setting) {
    if (knownProtocol(protocol)) proxies_[protocol - 1] = std::move(setting);
}

ProxySetting NetPreferencesService::proxy(int32_t protocol) const {
    return knownProtocol(protocol) ? proxies_[protocol - 1] : ProxySetting{};
}

// The settings file: one "name value" line per setting, the value running to
// the end of the line (so paths may hold blanks). Unknown names are errors, so
// a misspelt setting is not silently ignored.
namespace {

enum class Parsed { Integer, NotInteger, OutOfRange };

Parsed parseInteger(const std::string& text, int32_t* out) {
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *out);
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

}  // namespace

bool NetPreferencesService::load(const std::string& path, std::string* error) {
    std::string bytes;
    const ReadOutcome outcome = readRegularFile(path, &bytes, error, kLargestPreferencesFile);
    if (outcome == ReadOutcome::Failed) {
        unreadable_ = true;
        return false;
    }
    if (outcome == ReadOutcome::Absent) return true;  // no file yet: the defaults stand
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = path + ":" + std::to_string(number) + ": " + why;
        unreadable_ = true;
        return false;
    };
    int32_t integer = 0;
    bool inBrowser = inBrowser_;
    std::string browserPath = browserPath_;
    int32_t browserEnabled = browserEnabled_;
    ProxySetting proxies[2] = {proxies_[0], proxies_[1]};
    int32_t cacheSize = cache_.sizeBytes();
    int32_t verifyMode = cache_.verifyMode();
    int32_t textLimit = textLimitBytes_;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        ++number;
        if (std::string why = unreadableLine(line); !why.empty()) return fail(why);
        if (line.empty() || line[0] == '#') continue;
        const size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        const Parsed parsed = parseInteger(value, &integer);
        const bool isInteger = parsed == Parsed::Integer;
        if (name == "browser.path") browserPath = value;
        else if (name == "proxy.ftp.server") proxies[0].server = value;
        else if (name == "proxy.http.server") proxies[1].server = value;
        else if (!isInteger && (name == "in.browser" || name == "browser.enabled" ||
                                name == "proxy.ftp.port" || name == "proxy.http.port" ||
                                name == "cache.size" || name == "cache.verify" || name == "text.limit"))
            return fail("'" + name + "' needs an integer" +
                        (parsed == Parsed::OutOfRange ? " from -2147483648 to 2147483647" : "") + ", not '" +
                        value + "'");
        else if (name == "in.browser") inBrowser = integer != 0;
        else if (name == "browser.enabled") browserEnabled = integer;
        else if (name == "proxy.ftp.port") proxies[0].port = integer;
        else if (name == "proxy.http.port") proxies[1].port = integer;
        else if (name == "cache.size") cacheSize = integer;
        else if (name == "cache.verify") verifyMode = integer;
        else if (name == "text.limit") textLimit = integer;
        else return fail("unknown setting '" + name + "'");
    }
    inBrowser_ = inBrowser;
    browserPath_ = browserPath;
    browserEnabled_ = browserEnabled;
    proxies_[0] = proxies[0];
    proxies_[1] = proxies[1];
    cache_.setSizeBytes(cacheSize);
    cache_.setVerifyMode(verifyMode);
    textLimitBytes_ = textLimit;
    unreadable_ = false;
    return true;
}

std::string NetPreferencesService::fileText() const {
    std::ostringstream out;
    out << "in.browser " << (inBrowser_ ? 1 : 0) << "\n"
        << "browser.path " << browserPath_ << "\n"
        << "browser.enabled " << browserEnabled_ << "\n"
        << "proxy.ftp.server " << proxies_[0].server << "\n"
        << "proxy.ftp.port " << proxies_[0].port << "\n"
        << "proxy.http.server " << proxies_[1].server << "\n"
        << "proxy.http.port " << proxies_[1].port << "\n"
        << "cache.size " << cache_.sizeBytes() << "\n"
        << "cache.verify " << cache_.verifyMode() << "\n"
        << "text.limit " << textLimitBytes_ << "\n";
    return out.str();
}

bool NetPreferencesService::save(const std::string& path, std::string* error) const {
    if (unreadable_) {
        *error = path + ": not saved, the file could not be read and is kept as it is";
        return false;
    }
    for (const std::string* text : {&browserPath_, &proxies_[0].server, &proxies_[1].server}) {
        if (text->find_first_of("\r\n") != std::string::npos) {
            *error = path + ": a setting holds a line end and cannot be saved";
            return false;
        }
    }
    return replaceFile(path, fileText(), saveDelay_, error);
}

void setRunMode(Host& host, RunMode mode) {
    host.appInfo().set(kAppInfoRunMode, mode == RunMode::Author ? "Author" : "Player");
}

}  // namespace vandrel::host
