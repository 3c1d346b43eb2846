// WebHost: the reference host wired to the page it runs in.
#include "vandrel_host/web/web_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "web_calls.h"

namespace vandrel::host {
namespace {

// NetPreferencesService reads and writes its settings as a file; in a page
// the file lives in the virtual file system for as long as a load or a store
// takes, and its text in local storage.
constexpr const char* kScratchPreferences = "/tmp/vandrel-preferences";

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string readWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Measures with capacity 0, then fetches into a buffer of that size. A missing item and an empty
// one both come back as empty text.
std::string storedItem(const std::string& key) {
    const int32_t length = vandrel_storage_get(key.c_str(), nullptr, 0);
    if (length <= 0) return {};
    // One byte more than the measured length leaves room for the terminating NUL: 5 bytes of text
    // get a 6-byte buffer, and the resize below cuts it back to 5.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vandrel_storage_get(key.c_str(), text.data(), static_cast<uint32_t>(text.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

// Keeps just the last component, so "C:\films\a.txt" and "x/a.txt" both land on a.txt in the
// download folder. A path ending in a separator leaves no name and becomes "download", as do "."
// and "..", which would name a folder.
std::string webDownloadPath(const std::string& path) {
    const size_t cut = path.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") name = "download";
    return std::string(kWebDownloadFolder) + "/" + name;
}

// host_ and navigator_ read options_, not the parameter, which has been moved from; options_ must
// therefore be declared ahead of them in the class.
WebHost::WebHost(WebHostOptions options)
    : options_(std::move(options)),
      host_(options_.host),
      preferences_(host_),
      streams_(host_, backend_),
      navigator_(host_, backend_, options_.movieArrivals) {
    // Both switches are set before loadPreferences, so the baseline text it saves is produced
    // under the same settings as later saves.
    preferences_.setInBrowser(true);
    preferences_.setKeepsBrowserAndProxies(false);
    loadPreferences();
    passBrowserCallsOn();
    // The limit is read at each call, so a changed preference takes effect without rewiring.
    // Clamping comes before the cast because -1 would turn into 4294967295.
    backend_.setTextLimitSource(
        [this] { return static_cast<uint32_t>(std::max(0, preferences_.textLimitBytes())); });
    mkdir(kWebDownloadFolder, 0755);
    streams_.placeFiles(webDownloadPath);
    if (options_.offerDownloads)
        streams_.onFileWritten([](const std::string& path) { vandrel_offer_download(path.c_str()); });
}

WebHost::~WebHost() { storeIfChanged(); }

// Storing comes last, so a setting changed while streams or navigation are served is kept in the
// same pass.
void WebHost::idle() {
    streams_.idle();
    navigator_.deliverDue();
    storeIfChanged();
}

void WebHost::loadPreferences() {
    const std::string text = storedItem(options_.storageKey);
    std::remove(kScratchPreferences);
    if (!text.empty()) {
        // The temporary stream closes at the end of this statement, which flushes the text before
        // load reads the file.
        std::ofstream(kScratchPreferences, std::ios::binary) << text;
        std::string error;
        // A damaged item is left in storage as it is until a setting changes.
        if (!preferences_.load(kScratchPreferences, &error)) preferencesProblem_ = error;
        std::remove(kScratchPreferences);
    }
    std::string error;
    // The baseline is the preferences' own output rather than the stored item, so a mere
    // difference in formatting does not count as a change.
    if (preferences_.save(kScratchPreferences, &error)) stored_ = readWhole(kScratchPreferences);
    std::remove(kScratchPreferences);
}

void WebHost::storeIfChanged() {
    std::string error;
    // On failure stored_ stays as it was, so the next idle compares and tries again.
    if (!preferences_.save(kScratchPreferences, &error)) return;
    const std::string text = readWhole(kScratchPreferences);
    std::remove(kScratchPreferences);
    if (text == stored_) return;
    vandrel_storage_set(options_.storageKey.c_str(), text.c_str());
    stored_ = text;
}

void WebHost::passBrowserCallsOn() {
    preferences_.browser().passOnTo({
        .openPage =
            [](const std::string& url, const std::string& target) {
                return static_cast<ResultCode>(vandrel_browser_open(url.c_str(), target.c_str()));
            },
        .setStatusText =
            [](const std::string& text) {
                return static_cast<ResultCode>(vandrel_browser_status(text.c_str()));
            },
        .sendExternalEvent =
            [](const std::string& text) {
                return static_cast<ResultCode>(vandrel_browser_event(text.c_str()));
            },
    });
}

}  // namespace vandrel::host
