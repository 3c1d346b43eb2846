// URL resolution as the movie sees it: the UrlResolver service (resolveUrl,
// slot 8) and the resolution behind HostScriptCalls.resolveUrlInScript.
//
//   UrlResolverService resolver(host, "http://example.com/movies/intro.dir");
//   // getInterface(UrlResolver) now answers; "page.htm" resolves to
//   // "http://example.com/movies/page.htm".
//
// The movie's location is its own URL or its file path; a folder is given
// with a trailing separator. Against a URL, a relative reference resolves as
// a browser resolves it (RFC 3986). Against a local path it gives a local
// path in the movie's folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"

namespace vandrel::host {

class Host;

// The only mode resolveUrl takes: a reference resolved against the movie.
inline constexpr int32_t kResolveAgainstMovie = 1;

// Resolves reference against base (a URL or a local path), as described
// above. 0 with the result in resolved, or a code: kHostFailure when there
// is no base or the reference cannot be resolved.
ResultCode resolveReference(std::string_view base, std::string_view reference, std::string& resolved);

// True when text starts with a URL scheme of two characters or more
// ("http:", "news:"); "C:" is a drive, not a scheme.
bool hasUrlScheme(std::string_view text);

// Registers UrlResolver with the host and makes resolveUrlInScript resolve
// the same way, for as long as it lives.
class UrlResolverService {
public:
    UrlResolverService(Host& host, std::string movieLocation);
    UrlResolverService(const UrlResolverService&) = delete;
    UrlResolverService& operator=(const UrlResolverService&) = delete;
    ~UrlResolverService();

    UrlResolver* service() { return interfaceOf<UrlResolver>(object_); }
    void setMovieLocation(std::string movieLocation);
    std::string movieLocation() const;

private:
    struct State;
    friend struct UrlResolverOpsImpl;
    Host& host_;
    std::shared_ptr<State> state_;
    HostObject* object_;
};

}  // namespace vandrel::host
