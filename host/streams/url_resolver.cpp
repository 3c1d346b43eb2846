/*
 * Turns a reference, which may be relative, into a full URL or path against the movie's location,
 * for the module through a host object and for scripts through a callback. A reference with its
 * own scheme or drive passes unchanged; otherwise the base decides, a URL going to libcurl and
 * anything else being handled as a path in a folder. The object and the callback read one shared
 * State, so a new movie location takes effect for both at once.
 */
#include "vandrel_host/streams/url_resolver.h"

#include <cstring>
#include <vector>

#if VANDREL_WITH_CURL
#include <curl/curl.h>
#endif

#include "vandrel_host/core/ascii.h"
#include "vandrel_host/core/host.h"

namespace vandrel::host {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "C:" alone is enough, and so is "C:name" without a separator after the colon.
bool startsWithDrive(std::string_view path) {
    return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
}

bool isAbsolutePath(std::string_view path) {
    return (!path.empty() && isSeparator(path[0])) || startsWithDrive(path);
}

// A reference names a file by its path only: the query and fragment go, and
// %-escapes become the bytes they stand for.
std::string referenceAsPath(std::string_view reference) {
    // The cut comes before the decoding, so an escaped mark stays part of the name:
    // "a%23b.txt?x=1" is cut to "a%23b.txt" and becomes "a#b.txt".
    return percentDecoded(reference.substr(0, reference.find_first_of("?#")));
}

// Removes "." and "name/.." segments; ".." never climbs above the root or drive.
std::string normalisePath(std::string_view path, char separator) {
    // The root is the part that ".." cannot remove: "C:\", "/", "C:" or nothing. For
    // "/movies/../lib/./a.cst" it is "/"; "movies" is pushed and popped again, "." is skipped, and
    // "/lib/a.cst" comes out.
    std::string root;
    if (startsWithDrive(path)) {
        root = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    if (!path.empty() && isSeparator(path[0])) root += separator;
    bool trailing = !path.empty() && isSeparator(path.back());

    std::vector<std::string_view> segments;
    size_t start = 0;
    // The bound includes path.size(), which at most yields one empty segment at the end; empty
    // segments are dropped, as are those of doubled separators.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // A ".." with nothing left to remove is kept only when there is no root: "../../a"
            // stays as it is, while "/../a" becomes "/a".
            if (!segments.empty() && segments.back() != "..") segments.pop_back();
            else if (root.empty()) segments.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = root;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += separator;
        out += segments[i];
    }
    // A closing separator marks a folder and is kept. With no segments left it is not added, since
    // the root already carries its own.
    if (trailing && !segments.empty()) out += separator;
    return out;
}

ResultCode resolveAgainstFolder(std::string_view base, std::string_view reference, std::string& resolved) {
    // Backslashes are written only when the base has them and no slash; a mixed base comes out
    // with slashes. Base "C:\movies\intro.dir" with "../lib/a.cst" joins to
    // "C:\movies\../lib/a.cst" and resolves to "C:\lib\a.cst".
    bool windowsStyle = base.find('\\') != std::string_view::npos && base.find('/') == std::string_view::npos;
    char separator = windowsStyle ? '\\' : '/';
    std::string path = referenceAsPath(reference);
    if (!isAbsolutePath(path)) {
        // Everything after the base's last separator is taken as the movie's file name and
        // dropped. A base without a separator adds no folder, so the reference stays relative.
        size_t folderEnd = base.find_last_of("/\\");
        std::string_view folder =
            folderEnd == std::string_view::npos ? std::string_view() : base.substr(0, folderEnd + 1);
        path = std::string(folder) + path;
    }
    resolved = normalisePath(path, separator);
    // Nothing may be left, as for the reference "." against a bare file name; that counts as a
    // failure and not as an empty path.
    return resolved.empty() ? kHostFailure : kOk;
}

#if VANDREL_WITH_CURL
// libcurl leaves a backslash in a path as it is. In a file URL on POSIX it
// is a byte of a name (the second byte of a Shift-JIS character, say), never
// a separator, and a URL may not hold it raw.
std::string escapeFileUrlBackslashes(std::string_view url) {
    std::string out(url);
#ifndef _WIN32
    // Setting bit 0x20 folds ASCII capitals to small letters, so "FILE:" matches too.
    const bool fileUrl = url.size() >= 5 && (url[0] | 0x20) == 'f' && (url[1] | 0x20) == 'i' &&
                         (url[2] | 0x20) == 'l' && (url[3] | 0x20) == 'e' && url[4] == ':';
    if (!fileUrl) return out;
    out.clear();
    for (char c : url) out += c == '\\' ? std::string("%5c") : std::string(1, c);
#endif
    return out;
}
#endif

ResultCode resolveAgainstUrl(std::string_view base, std::string_view reference, std::string& resolved) {
    // A reference of a fragment alone keeps the whole base but its fragment;
    // libcurl would drop the base's last segment and query.
    if (reference.empty() || reference[0] == '#') {
        resolved = std::string(base.substr(0, base.find('#'))) + std::string(reference);
        return kOk;
    }
#if VANDREL_WITH_CURL
    CURLU* url = curl_url();
    if (url == nullptr) return kHostFailure;
    std::string baseText(base);
    std::string referenceText(reference);
    // The first flag lets through schemes libcurl cannot transfer itself; the second encodes
    // characters such as spaces that a URL may not hold raw.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
    char* joined = nullptr;
    // The order matters: the handle must hold the base first, because setting a URL on a filled
    // handle resolves a relative one against what is there.
    bool ok = curl_url_set(url, CURLUPART_URL, baseText.c_str(), flags) == CURLUE_OK &&
              curl_url_set(url, CURLUPART_URL, referenceText.c_str(), flags) == CURLUE_OK &&
              curl_url_get(url, CURLUPART_URL, &joined, 0) == CURLUE_OK;
    if (ok) resolved = escapeFileUrlBackslashes(joined);
    // joined belongs to libcurl and is copied before this; it is still null when a step failed,
    // which curl_free accepts.
    curl_free(joined);
    curl_url_cleanup(url);
    return ok ? kOk : kHostFailure;
#else
    // Without libcurl a movie on the network cannot resolve references.
    (void)base;
    (void)reference;
    (void)resolved;
    return kHostFailure;
#endif
}

}  // namespace

bool hasUrlScheme(std::string_view text) {
    if (text.empty() || !isAsciiLetter(text[0])) return false;
    size_t i = 1;
    while (i < text.size() && (isAsciiLetter(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    // At least two characters must stand before the colon, so the drive in "C:\a" is not taken for
    // a scheme.
    return i >= 2 && i < text.size() && text[i] == ':';
}

ResultCode resolveReference(std::string_view base, std::string_view reference, std::string& resolved) {
    // Tested before the base, so a full reference resolves even while no movie location is set.
    if (hasUrlScheme(reference) || startsWithDrive(reference)) {
        resolved = std::string(reference);
        return kOk;
    }
    if (base.empty()) return kHostFailure;
    if (hasUrlScheme(base)) return resolveAgainstUrl(base, reference, resolved);
    return resolveAgainstFolder(base, reference, resolved);
}

struct UrlResolverService::State {
    std::string movieLocation;
};

struct UrlResolverOpsImpl {
    static ResultCode VANDREL_CALL resolveUrl(UrlResolver* self, int32_t mode, const char* url, char* buffer,
                                              uint32_t size) {
        Gate gate(self, "resolveUrl", Failable::Yes,
                  [&] { return args(mode, url, static_cast<void*>(buffer), size); });
        if (gate.fails()) return gate.code();
        if (!gate.objectAlive()) return kHostFailure;
        if (mode != kResolveAgainstMovie || url == nullptr || buffer == nullptr) return kBadArgumentForm;
        std::string resolved;
        ResultCode code =
            resolveReference(stateOf<UrlResolverService::State>(self)->movieLocation, url, resolved);
        if (code != kOk) return code;
        // The whole URL and its terminator, or nothing.
        if (resolved.size() >= size) return kHostFailure;
        // The extra byte is the terminator: a URL of 20 bytes needs a size of at least 21.
        memcpy(buffer, resolved.c_str(), resolved.size() + 1);
        return kOk;
    }
};

namespace {
// The slots go by position: resolveUrl must stay behind the five empty ones.
const UrlResolverOps kUrlResolverOps = {
    VANDREL_HOST_BASE_SLOTS(UrlResolver),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    VANDREL_GUARDED(UrlResolverOpsImpl::resolveUrl),
};
}  // namespace

UrlResolverService::UrlResolverService(Host& host, std::string movieLocation)
    : host_(host), state_(std::make_shared<State>()) {
    state_->movieLocation = std::move(movieLocation);
    // The object gets a bare pointer and no release function, so the state's life rests on the
    // shared pointers alone.
    object_ = host.createObject({"UrlResolver", &kUrlResolverId, &kUrlResolverOps, state_.get()});
    host.registerService(kUrlResolverId, object_);
    // The shared state keeps resolveUrlInScript working after this service goes.
    std::shared_ptr<State> state = state_;
    host.scripts().setUrlResolution([state](std::string_view url, std::string& resolved) {
        return resolveReference(state->movieLocation, url, resolved);
    });
}

UrlResolverService::~UrlResolverService() { host_.removeService(kUrlResolverId); }

void UrlResolverService::setMovieLocation(std::string movieLocation) {
    state_->movieLocation = std::move(movieLocation);
}

std::string UrlResolverService::movieLocation() const { return state_->movieLocation; }

}  // namespace vandrel::host
