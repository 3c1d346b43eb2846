// The reference host inside a web page: the host core with its network on the
// browser's fetch(), the browser functions passed on to the page, downloads
// in the virtual file system offered to the person as browser downloads, and
// the preferences in the browser's local storage. Built only for WebAssembly.
//
//   WebHost web({});
//   Module* module = web.host().loadModule("/vandrel.wasm", &error);  // dlopen
//   ...
//   on every animation frame: web.idle();
//
// The page sees the module's browser calls so:
// Movies (gotoNetMovie) are fetched like any transfer.
//   gotoNetPage     window.open(url, target, "noopener"): "_self" replaces
//                   the page, "_new" (also "_blank" and an empty target)
//                   opens a new window, any other name the window of that
//                   name. Pages that would run in the page's origin are
//                   refused (0x80042100) unless the page's policy allows
//                   them (web_host_library.js, docs/guide.md).
//   netStatus       the text of the element with id "vandrel-status" (the
//                   page's status line), and window.status.
//   externalEvent   a CustomEvent "vandrel-external-event" dispatched on the
//                   page's document, its detail {text: "..."}: the text as
//                   the movie sent it. It does not bubble and cannot be
//                   cancelled.
// Downloads land in a folder of their own, kWebDownloadFolder, under their
// file name alone (whatever folder the movie named), so that no download
// replaces another file of the page, the module itself (/vandrel.wasm)
// included. Each saved download is offered to the person (see
// vandrel_offer_download in web_host_library.js), never started.
// Every transfer is held in the page's memory and bounded by the text limit
// (the setting text.limit, as in the native host; see fetch_backend.h).
// The movie plays inside the browser (NetPreferences.isInBrowser answers 1).
// The host has no browser program and no proxies of its own: the browser's
// network is used as the browser is set up (see NetPreferencesService::
// setKeepsBrowserAndProxies). The cache is the browser's: clearCache and
// the cache settings are kept as settings only.
#pragma once

#include <memory>
#include <string>

#include "vandrel_host/core/host.h"
#include "vandrel_host/real/movie_fetcher.h"
#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/streams.h"
#include "vandrel_host/web/fetch_backend.h"

namespace vandrel::host {

inline constexpr const char* kWebDownloadFolder = "/downloads";

// The place of a download the movie named path: its file name in
// kWebDownloadFolder ("download" when it names none).
std::string webDownloadPath(const std::string& path);

struct WebHostOptions {
    HostOptions host = {};
    // The local-storage item that holds the preferences.
    std::string storageKey = "vandrel.preferences";
    // Offer every saved download to the person.
    bool offerDownloads = true;
    // Where movie arrivals are reported; standard output when unset.
    MovieFetcher::ArrivalReport movieArrivals = {};
};

class WebHost {
public:
    explicit WebHost(WebHostOptions options);
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;
    ~WebHost();

    Host& host() { return host_; }
    FetchBackend& backend() { return backend_; }
    StreamService& streams() { return streams_; }
    NetPreferencesService& preferences() { return preferences_; }
    MovieFetcher& navigator() { return navigator_; }

    // One tick of the page's frame loop: transfers take what arrived, the
    // idle notification goes out, movie-loaded notifications that fell due
    // follow, changed preferences are stored.
    void idle();

    // A reason when the stored preferences could not be read (they are then
    // the defaults); empty otherwise.
    const std::string& preferencesProblem() const { return preferencesProblem_; }

private:
    void loadPreferences();
    void storeIfChanged();
    void passBrowserCallsOn();

    WebHostOptions options_;
    Host host_;
    NetPreferencesService preferences_;
    FetchBackend backend_;
    StreamService streams_;
    MovieFetcher navigator_;
    std::string stored_;
    std::string preferencesProblem_;
};

}  // namespace vandrel::host
