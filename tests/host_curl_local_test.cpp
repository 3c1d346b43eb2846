// The real host without any server: file URLs through the libcurl backend,
// the preferences file in the user's configuration folder, the cache folder
// and clearCache.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "support/curl_world.h"
#include "support/in_child.h"
#include "vandrel_host/real/user_folders.h"

namespace vandrel::curl_test {
namespace {

// Drives the libcurl backend and the real host with local folders and file: URLs. A transfer is
// either started through the module in a CurlWorld, or opened on a bare CurlBackend, which moves
// only while the test calls tick(). The preference tests change settings in a RealHost, let
// idle(), a flush or the host's end save them, and read them back from the file or through a
// second host on the same folders. What changes the working folder, descriptor 0 or the user runs
// in a child process, so the other tests keep theirs.
std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }

TEST(HostCurlFiles, FileUrlsArriveAndAMissingFileFails) {
    CurlWorld world;
    // The blank goes into the URL as it stands, not as %20, and the file must still be found.
    const fs::path local = world.folders / "local file.txt";
    writeFile(local, "one\ntwo");
    const int32_t text = world.start("getNetText", {fileUrl(local)});
    ASSERT_TRUE(world.runUntilDone(text, 10));
    EXPECT_EQ(Datum("OK"), world.query("netError", text));
    EXPECT_EQ("one\rtwo", world.text(text));

    const fs::path copy = world.folders / "copy.txt";
    const int32_t download = world.start("downloadNetThing", {fileUrl(local), copy.string()});
    ASSERT_TRUE(world.runUntilDone(download, 10));
    EXPECT_EQ(Datum("OK"), world.query("netError", download));
    // Only a text has its line ends turned into CR; a download keeps the LF it was served with.
    EXPECT_EQ("one\ntwo", fileBytes(copy));

    const int32_t missing = world.start("getNetText", {fileUrl(world.folders / "absent.txt")});
    ASSERT_TRUE(world.runUntilDone(missing, 10));
    EXPECT_EQ(shownAs(host::kNetFileNotFound), world.query("netError", missing));
    world.finish();
    EXPECT_TRUE(host::auditClean(world.host()));
    EXPECT_EQ(0u, world.spoolFiles());
}

// A file's modification time is its transfer's date property: four bytes
// of seconds, the rest of a larger buffer cleared, and no other type; the
// epoch itself is a date like any other.
TEST(HostCurlFiles, AFilesModifyDateIsItsDateProperty) {
    ServedFolder folder;
    host::CurlBackend backend({.cacheFolder = (folder / "cache").string()});
    for (const time_t when : {time_t{1000000000}, time_t{0}}) {
        SCOPED_TRACE(std::to_string(when));
        const fs::path local = folder / ("dated" + std::to_string(when) + ".txt");
        writeFile(local, "dated");
        // utimes takes the access time first and the modification time second; both are set to the
        // same second.
        const struct timeval times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(0, utimes(local.c_str(), times));
        host::TransferRequest request;
        request.url = fileUrl(local);
        // Starts as a failure, so that an open() that left the code unwritten could not pass for
        // kOk.
        ResultCode code = host::kHostFailure;
        std::unique_ptr<host::Transfer> transfer = backend.open(request, &code);
        ASSERT_EQ(kOk, code);
        // Nothing moves the transfer but these ticks. The deadline ends the loop if the transfer
        // never finishes, and the checks below then speak for themselves.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (backend.runningCount() > 0 && std::chrono::steady_clock::now() < until) backend.tick();

        const struct {
            int32_t type;
            uint32_t size;
            ResultCode code;
        } cases[] = {
            {kPropertyDate, 8, kOk},
            {kPropertyDate, 4, kOk},
            {kPropertyDate, 3, kBadArgumentForm},
            {kPropertyText, 8, kPropertyOtherType},
        };
        for (const auto& c : cases) {
            unsigned char bytes[8];
            // Filled with 0xFF so that a cleared byte can be told from an untouched one. With size
            // 8, bytes 4 to 7 must become 0; with size 4 they must still be 0xFF, which shows that
            // nothing was written past the size given.
            std::memset(bytes, 0xFF, sizeof bytes);
            EXPECT_EQ(c.code, transfer->property(c.type, bytes, c.size, kKeyFileModifyDate))
                << c.type << c.size;
            if (c.code != kOk) continue;
            int32_t seconds = -1;
            // The seconds lie in the machine's own byte order. They are copied out because a byte
            // array need not be aligned for an int32_t.
            std::memcpy(&seconds, bytes, sizeof seconds);
            EXPECT_EQ(when, seconds);
            for (uint32_t i = 4; i < sizeof bytes; ++i)
                EXPECT_EQ(i < c.size ? 0 : 0xFF, bytes[i]) << c.size << " byte " << i;
        }
    }
}

TEST(HostCurlFiles, RelativeUrlsResolveAgainstTheBase) {
    ServedFolder site;
    writeFile(site / "page.txt", "relative");
    CurlWorld world({.cacheFolder = {}, .baseUrl = fileUrl(site.path()) + "/"});
    const int32_t id = world.start("getNetText", {"page.txt"});
    ASSERT_TRUE(world.runUntilDone(id, 10));
    EXPECT_EQ(Datum("OK"), world.query("netError", id));
    EXPECT_EQ("relative", world.text(id));
}

// With no base of its own, a relative URL is the working folder's, as it
// is for a person typing a path; run apart, since it changes that folder.
TEST(HostCurlFiles, WithoutABaseRelativeUrlsAreTheWorkingFolders) {
    ServedFolder site;
    writeFile(site / "page.txt", "in the working folder");
    const std::string outcome = outcomeInChild([&] {
        if (chdir(site.path().c_str()) != 0) return std::string("no chdir");
        host::CurlBackend backend({.cacheFolder = (site / "cache").string()});
        host::TransferRequest request;
        request.url = "page.txt";
        ResultCode code = host::kHostFailure;
        const std::unique_ptr<host::Transfer> transfer = backend.open(request, &code);
        if (!transfer) return "refused: " + std::to_string(code);
        // At most 1000 rounds, so a transfer that never ends gives a wrong length instead of a
        // hanging child.
        for (int tick = 0; tick < 1000 && backend.runningCount() > 0; ++tick) {
            backend.tick();
            backend.waitForActivity(10);
        }
        uint32_t length = 0;
        transfer->length(&length);
        return std::to_string(length) + " bytes";
    });
    // The length of "in the working folder". A refused open would show its code here instead,
    // since the child can only hand back a string.
    EXPECT_EQ("21 bytes", outcome);
}

// A host run with standard input closed hands out descriptor 0 to the
// first file it opens, here the cache folder: a descriptor like any other.
TEST(HostCurlFiles, AHostWithoutStandardInputStillTransfers) {
    ServedFolder site;
    writeFile(site / "page.txt", "read with no standard input");
    const std::string outcome = outcomeInChild([&] {
        host::CurlBackend backend({.cacheFolder = (site / "cache").string()});
        // POSIX gives a new descriptor the lowest free number, so the next file opened after this
        // gets 0. Code that took 0 to mean "no descriptor" would fail here.
        close(0);
        host::TransferRequest request;
        request.url = fileUrl(site / "page.txt");
        ResultCode code = host::kHostFailure;
        const std::unique_ptr<host::Transfer> transfer = backend.open(request, &code);
        if (!transfer) return "refused: " + std::to_string(code);
        for (int tick = 0; tick < 1000 && backend.runningCount() > 0; ++tick) {
            backend.tick();
            backend.waitForActivity(10);
        }
        uint32_t length = 0;
        transfer->length(&length);
        // fcntl with F_GETFD fails on a closed descriptor, so "0 in use" proves that 0 was really
        // handed out again and the test met the case it is about.
        return std::to_string(length) + " bytes, " + (fcntl(0, F_GETFD) != -1 ? "0 in use" : "0 free");
    });
    EXPECT_EQ("27 bytes, 0 in use", outcome);
}

// Emptying a cache folder that is not there empties nothing.
TEST(HostCurlFiles, EmptyingAMissingCacheFolderRemovesNothing) {
    ServedFolder site;
    host::CurlBackend backend({.cacheFolder = (site / "never made").string()});
    // The result is the number of files removed, so a missing folder counts as 0 and not as an
    // error.
    EXPECT_EQ(0, backend.emptyCache());
}

// What the backend cannot serve is refused when it is opened, with no
// transfer started: an empty URL (which would resolve to the base folder
// itself), control bytes that would cut a request line or name another
// file, and schemes it does not serve.
TEST(HostCurlFiles, UrlsTheBackendCannotServeAreRefusedAtOnce) {
    ServedFolder site;
    writeFile(site / "page.txt", "relative");
    writeFile(site / "with blank.txt", "blank");
    host::CurlBackend backend(
        {.cacheFolder = (site / "cache").string(), .baseUrl = fileUrl(site.path()) + "/"});
    struct Row {
        std::string url;
        ResultCode code;
        bool posted = false;  // with a body to post, which only HTTP takes
    };
    // The first two rows show that plain names resolve against the base, so the refusals after
    // them come from the URL or the body. page.txt stands twice: fetched it is accepted, posted it
    // is refused, because it resolves to a file: URL. The loopback rows need no server, since only
    // the answer of open() is looked at.
    const Row rows[] = {
        {"page.txt", kOk},
        {"with blank.txt", kOk},
        {"", host::kNetBadUrl},
        {"page.txt\x01", host::kNetBadUrl},
        {"page\t.txt", host::kNetBadUrl},
        {"page.txt\r\nX-Injected: 1", host::kNetBadUrl},
        {"http://127.0.0.1:1/\x1b[2J", host::kNetBadUrl},
        {"gopher://127.0.0.1:1/", host::kNetBadUrl},
        {"mailto:someone@a.test", host::kNetBadUrl},
        {"page.txt", host::kNetBadUrl, true},
        {"ftp://127.0.0.1:1/form", host::kNetBadUrl, true},
        {"http://127.0.0.1:1/form", kOk, true},
    };
    for (const Row& row : rows) {
        // PrintToString writes control bytes as escapes, so a failing row can be read in the log.
        SCOPED_TRACE(::testing::PrintToString(row.url) + (row.posted ? " posted" : ""));
        host::TransferRequest request;
        request.url = row.url;
        request.hasPostBody = row.posted;
        request.postBody = row.posted ? "a=1" : "";
        ResultCode code = host::kHostFailure;
        const std::unique_ptr<host::Transfer> transfer = backend.open(request, &code);
        EXPECT_EQ(row.code, code);
        // A transfer is handed back exactly when the code is kOk. An accepted one is never ticked
        // and is dropped at the end of its row.
        EXPECT_EQ(row.code == kOk, transfer != nullptr);
    }
}

// Sets (or, given no value, unsets) an environment variable for the length of a test.
class ScopedVariable {
public:
    // The old value is copied because the storage getenv points to may change with the next
    // setenv. Only the pointer to the name is kept, so the name must outlive the object, as a
    // literal does.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    // A variable that was not set before is unset again rather than left as an empty string.
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    // Without a value when the variable was not set, which is not the same as set to "".
    std::optional<std::string> old_;
};

TEST(HostCurlFolders, UserFoldersFollowTheXdgVariablesThenHome) {
    ServedFolder home;
    {
        ScopedVariable config("XDG_CONFIG_HOME", (home / "conf").string());
        // The slash at the end must not be doubled: the folder below is expected as
        // cached/vandrel.
        ScopedVariable cache("XDG_CACHE_HOME", (home / "cached/").string());
        EXPECT_EQ((home / "conf/vandrel").string(), host::userConfigFolder());
        EXPECT_EQ((home / "cached/vandrel").string(), host::userCacheFolder());
        std::string error;
        // Empty options name no folders, so the host takes the user's own and makes them, which
        // the checks after it look for.
        std::unique_ptr<host::RealHost> real = host::RealHost::create({}, &error);
        ASSERT_TRUE(real) << error;
        EXPECT_EQ((home / "conf/vandrel/preferences").string(), real->preferencesPath());
        EXPECT_TRUE(fs::is_directory(home / "conf/vandrel"));
        EXPECT_TRUE(fs::is_directory(home / "cached/vandrel"));
    }
    // The block above has put both XDG variables back. Now one is relative and the other unset, so
    // neither gives a folder and both paths come from HOME: .config/vandrel and .cache/vandrel.
    ScopedVariable home_("HOME", home.path().string());
    ScopedVariable relative("XDG_CONFIG_HOME", "not/absolute");
    ScopedVariable unset("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ((home / ".config/vandrel").string(), host::userConfigFolder()) << "a relative value is ignored";
    EXPECT_EQ((home / ".cache/vandrel").string(), host::userCacheFolder());
}

TEST(HostCurlFolders, MakeFoldersMakesOnlyFoldersAndNamesWhatItCannot) {
    ServedFolder folder;
    writeFile(folder / "taken", "a file, not a folder");
    fs::create_directories(folder / "there");
    // The folder "taken" is a file, so it can neither be the folder asked for nor hold one below
    // it. A folder that already exists counts as made.
    const struct {
        std::string folder;
        bool made;
        std::string error;  // its start
    } cases[] = {
        {"", false, "no folder given"},
        {(folder / "taken").string(), false, (folder / "taken").string() + ": "},
        {(folder / "taken/below").string(), false, (folder / "taken/below").string() + ": "},
        {(folder / "new/and/deeper").string(), true, ""},
        {(folder / "there").string(), true, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(c.made, host::makeFolders(c.folder, &error)) << c.folder;
        // Only the start is compared, as the reason after the path is not fixed here. In the rows
        // that succeed the start is empty and matches any text.
        EXPECT_TRUE(error.starts_with(c.error)) << c.folder << ": " << error;
        EXPECT_EQ(c.made, fs::is_directory(c.folder)) << c.folder;
    }
    // With the file type masked off, the mode must be exactly 0700: all rights for the owner, none
    // for the group or others.
    EXPECT_EQ(fs::perms::owner_all, fs::status(folder / "new/and/deeper").permissions() & fs::perms::all);
}

// Hosts built from the same folder share one preferences file, which is how a later host shows
// what an earlier one saved. The folders are only named here; a test that puts a preferences file
// in place makes config first.
host::RealHostOptions optionsIn(const ServedFolder& folder) {
    host::RealHostOptions options;
    options.configFolder = (folder / "config").string();
    options.cacheFolder = (folder / "cache").string();
    return options;
}

TEST(HostCurlPreferences, ChangesTheModuleMakesAreKeptInTheFile) {
    CurlWorld world;
    const std::string path = world.real->preferencesPath();
    // The module takes the size in KB and the file keeps bytes: 2048 * 1024 = 2097152.
    ASSERT_EQ(kOk, world.call("cacheSize", {2048}).code);
    ASSERT_EQ(kOk, world.call("cacheDocVerify", {host::symbol("always")}).code);
    ASSERT_EQ(kOk, world.call("proxyServer", {host::symbol("http"), "proxy.example", 3128}).code);
    ASSERT_EQ(kOk, world.call("browserName", {"/opt/browser/run me"}).code);
    // With a symbol first, the same function sets the switch instead of the path. The path from
    // the call before must survive it, as both are looked for in the file.
    ASSERT_EQ(kOk, world.call("browserName", {host::symbol("enabled"), 1}).code);
    // The calls change the settings in memory; this turn of the host writes them to the file.
    world.real->idle();
    const std::string saved = fileBytes(path);
    EXPECT_NE(std::string::npos, saved.find("cache.size 2097152\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("cache.verify 1\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("proxy.http.server proxy.example\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("proxy.http.port 3128\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("browser.path /opt/browser/run me\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("browser.enabled 1\n")) << saved;
    EXPECT_FALSE(fs::exists(path + ".part")) << "the file is written beside itself and renamed";

    std::string error;
    host::RealHostOptions options;
    options.configFolder = (world.folders / "config").string();
    options.cacheFolder = (world.folders / "cache").string();
    // The first host is still alive, but this one shares nothing with it except the folders, so
    // its values can only come from the file.
    std::unique_ptr<host::RealHost> again = host::RealHost::create(options, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ((host::ProxySetting{"proxy.example", 3128}), again->preferences().proxy(kProxyHttp));
    EXPECT_EQ(2097152, again->preferences().cache().sizeBytes());
    EXPECT_EQ(kVerifyAlways, again->preferences().cache().verifyMode());
    EXPECT_EQ("/opt/browser/run me", again->preferences().browserPath());
    EXPECT_EQ(1, again->preferences().browserEnabled());
}

TEST(HostCurlPreferences, ChangesAreSavedWhenTheHostGoes) {
    ServedFolder folder;
    std::string error;
    {
        std::unique_ptr<host::RealHost> real = host::RealHost::create(optionsIn(folder), &error);
        ASSERT_TRUE(real) << error;
        EXPECT_FALSE(fs::exists(real->preferencesPath())) << "nothing changed, nothing written";
        // No idle() follows, so the save can only happen when the host is destroyed at the end of
        // the block.
        real->preferences().setProxy(kProxyFtp, {"ftp.proxy", 21});
    }
    std::unique_ptr<host::RealHost> again = host::RealHost::create(optionsIn(folder), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ((host::ProxySetting{"ftp.proxy", 21}), again->preferences().proxy(kProxyFtp));
}

TEST(HostCurlPreferences, AHostToldNotToSaveWritesNothing) {
    ServedFolder folder;
    std::string error;
    host::RealHostOptions options = optionsIn(folder);
    options.savePreferences = false;
    std::string path;
    {
        std::unique_ptr<host::RealHost> real = host::RealHost::create(options, &error);
        ASSERT_TRUE(real) << error;
        // Copied out because the host is gone when the file is looked for the second time.
        path = real->preferencesPath();
        real->preferences().setProxy(kProxyFtp, {"ftp.proxy", 21});
        real->idle();
        EXPECT_FALSE(fs::exists(path)) << "written at a turn";
    }
    EXPECT_FALSE(fs::exists(path)) << "written when the host went";
}

// One run of the module in a RealHost of its own on the given folders, as
// a second program sharing the user's preferences would be.
class SharingRun {
public:
    // The vector of reports must outlive the run: the host keeps a pointer to it in its callback.
    // The module is attached and registered before a script object is made from it. If no host can
    // be made, script stays null and call() answers with an error code.
    explicit SharingRun(const ServedFolder& folder, std::vector<std::string>* reports = nullptr) {
        host::RealHostOptions options = optionsIn(folder);
        if (reports != nullptr)
            options.saveReport = [reports](const std::string& reason) { reports->push_back(reason); };
        std::string error;
        real = host::RealHost::create(std::move(options), &error);
        EXPECT_TRUE(real) << error;
        if (!real) return;
        real->host().attachModule(host::linkedModuleExports());
        real->host().module()->registerModule();
        script = real->host().module()->createScriptObject();
    }
    // The script object goes first, while the host whose module made it still stands.
    ~SharingRun() { script.reset(); }
    // The call, then the idle tick that saves what it changed.
    ResultCode call(std::string_view function, const DatumList& arguments) {
        if (!script) return kNoSuchClass;
        // The code is the call's own. A save that fails in the idle() after it does not change the
        // result and shows only in saveError() and the reports.
        const ResultCode code = script->call(function, arguments).code;
        real->idle();
        return code;
    }

    // Declared before script, so that the reverse order of destruction also ends the host last.
    std::unique_ptr<host::RealHost> real;
    std::unique_ptr<host::ScriptObject> script;
};

// Runs that share the file, each started before the other saved, keep each
// other's changes: each save carries only its own run's.
TEST(HostCurlPreferences, RunsSharingTheFileKeepEachOthersChanges) {
    ServedFolder folder;
    SharingRun first(folder);
    // Both hosts have read their preferences before either saves, so from here on each holds an
    // outdated view of the other's settings.
    SharingRun second(folder);
    ASSERT_EQ(kOk, second.call("proxyServer", {host::symbol("http"), "proxy.example", 3128}));
    // The first run does not know the proxy the second has just saved. Were it to write all its
    // settings as it knows them, the proxy would be lost; it must add its own change to what the
    // file holds now.
    ASSERT_EQ(kOk, first.call("cacheSize", {2048}));
    ASSERT_EQ(kOk, first.call("browserName", {"/opt/browser"}));
    ASSERT_EQ(kOk, second.call("cacheDocVerify", {host::symbol("always")}));
    std::string error;
    std::unique_ptr<host::RealHost> later = host::RealHost::create(optionsIn(folder), &error);
    ASSERT_TRUE(later) << error;
    EXPECT_EQ((host::ProxySetting{"proxy.example", 3128}), later->preferences().proxy(kProxyHttp));
    EXPECT_EQ(2048 * 1024, later->preferences().cache().sizeBytes());
    EXPECT_EQ("/opt/browser", later->preferences().browserPath());
    EXPECT_EQ(kVerifyAlways, later->preferences().cache().verifyMode());
}

// A value the file cannot keep is refused by the call that sets it, and the
// run's other changes are saved as ever.
TEST(HostCurlPreferences, ARefusedSettingStopsNoLaterSave) {
    ServedFolder folder;
    {
        std::vector<std::string> reports;
        SharingRun run(folder, &reports);
        // The file keeps one setting to a line, so a value with a line break in it would be read
        // back as two lines.
        EXPECT_EQ(host::kNetUnstorableSetting, run.call("proxyServer", {host::symbol("http"), "a\nb", 80}));
        EXPECT_EQ(host::kNetUnstorableSetting, run.call("browserName", {"/opt/b\r"}));
        ASSERT_EQ(kOk, run.call("cacheSize", {64}));
        // A refused value is the caller's error and not a failed save, so neither saveError() nor
        // the reports mention it.
        EXPECT_TRUE(run.real->saveError().empty()) << run.real->saveError();
        EXPECT_TRUE(reports.empty());
    }
    std::string error;
    std::unique_ptr<host::RealHost> later = host::RealHost::create(optionsIn(folder), &error);
    ASSERT_TRUE(later) << error;
    EXPECT_EQ(64 * 1024, later->preferences().cache().sizeBytes());
    // An empty setting: no part of the refused server or its port 80 reached the file.
    EXPECT_EQ(host::ProxySetting{}, later->preferences().proxy(kProxyHttp));
}

// A save that fails is said, once for each new reason rather than at every
// tick, and tried again at the next change; once one succeeds the host has
// nothing left unsaved.
TEST(HostCurlPreferences, ASaveThatFailsIsReportedOnceAndTriedAgain) {
    ServedFolder folder;
    fs::create_directories(folder / "config");
    // A link into a folder that is not there yet: nothing can be written.
    const fs::path target = folder / "gone/preferences";
    fs::create_symlink(target, folder / "config/preferences");
    std::vector<std::string> reports;
    SharingRun run(folder, &reports);
    // The constructor only notes a missing host and goes on, so the test itself has to stop before
    // it uses the pointer.
    ASSERT_TRUE(run.real);
    ASSERT_EQ(kOk, run.call("cacheSize", {100}));
    // The call above has already tried once and failed. Five more turns must leave the count at
    // one report.
    for (int tick = 0; tick < 5; ++tick) run.real->idle();
    ASSERT_EQ(1u, reports.size());
    // The reason names the link's target, where the bytes would go, and not the link in the config
    // folder.
    EXPECT_EQ(target.string() + ": cannot be written", reports[0]);
    EXPECT_EQ(reports[0], run.real->saveError());
    // A flush tries at once, without waiting for a new change, and returns false while something
    // stays unsaved.
    EXPECT_FALSE(run.real->flushPreferences());
    EXPECT_EQ(1u, reports.size()) << "the same reason is said once";
    fs::create_directories(folder / "gone");
    for (int tick = 0; tick < 3; ++tick) run.real->idle();
    EXPECT_FALSE(fs::exists(target)) << "the host's turns alone do not try again";
    // The change made before the folder existed was kept in memory all along, so this flush can
    // still write 100 * 1024 = 102400.
    EXPECT_TRUE(run.real->flushPreferences()) << run.real->saveError();
    EXPECT_TRUE(run.real->saveError().empty());
    EXPECT_NE(std::string::npos, fileBytes(target).find("cache.size 102400\n"));
    // Brings the same failure back. Its reason is word for word the earlier one, yet it is
    // reported again, because the success in between has cleared it.
    fs::remove_all(folder / "gone");
    ASSERT_EQ(kOk, run.call("cacheSize", {200}));
    EXPECT_EQ(2u, reports.size()) << "a failure after a success is said again";
    fs::create_directories(folder / "gone");
    ASSERT_EQ(kOk, run.call("cacheSize", {300}));
    run.real->idle();
    // 300 * 1024 = 307200, the newest value; the 200 that could not be saved is simply overtaken.
    EXPECT_NE(std::string::npos, fileBytes(target).find("cache.size 307200\n")) << "tried at the next change";
    EXPECT_TRUE(run.real->saveError().empty()) << run.real->saveError();
}

TEST(HostCurlPreferences, BadFileNamesItsLine) {
    ServedFolder folder;
    fs::create_directories(folder / "config");
    writeFile(folder / "config/preferences", "cache.size 10\ncache.colour blue\n");
    std::string error;
    EXPECT_EQ(nullptr, host::RealHost::create(optionsIn(folder), &error));
    // Lines are counted from 1, and the good first line does not hide the bad second one.
    EXPECT_EQ((folder / "config/preferences").string() + ":2: unknown setting 'cache.colour'", error);
}

// A host that cannot take its preferences file stops with the reason and
// leaves the file exactly as it was, whatever it holds.
TEST(HostCurlPreferences, AFileTheHostGivesUpOnIsKeptAsItWas) {
    // An unknown name on the third line, CR before each LF, and a port beyond what 32 bits hold.
    // In the first and last text the opening line is good, so a host that saved what it had read
    // so far would drop the rest of the user's file.
    const std::string cases[] = {
        "browser.path /opt/web\nproxy.http.server cache.example\ncahce.verify 1\n",
        "browser.path /opt/web\r\nproxy.http.port 8080\r\n",
        "browser.path /opt/web\nproxy.http.port 99999999999\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ServedFolder folder;
        fs::create_directories(folder / "config");
        writeFile(folder / "config/preferences", text);
        std::string error;
        EXPECT_EQ(nullptr, host::RealHost::create(optionsIn(folder), &error));
        // Only the path and the colon are compared, since the reason differs from row to row.
        EXPECT_TRUE(error.starts_with((folder / "config/preferences").string() + ":")) << error;
        EXPECT_EQ(text, fileBytes(folder / "config/preferences"));
    }
}

TEST(HostCurlPreferences, AFifoInThePlaceOfTheFileDoesNotHangTheStart) {
    ServedFolder folder;
    fs::create_directories(folder / "config");
    const fs::path path = folder / "config/preferences";
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does here. The host has to find out what the path is without such a wait.
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, host::RealHost::create(optionsIn(folder), &error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(path.string() + ": not a regular file", error);
    // The refused FIFO is neither removed nor replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(path));
}

TEST(HostCurlPreferences, CacheFolderThatCannotBeMadeIsNamed) {
    ServedFolder folder;
    writeFile(folder / "taken", "a file, not a folder");
    host::RealHostOptions options = optionsIn(folder);
    // The config folder is fine, so the error can only come from the cache folder, whose place a
    // file has taken.
    options.cacheFolder = (folder / "taken").string();
    std::string error;
    EXPECT_EQ(nullptr, host::RealHost::create(options, &error));
    EXPECT_TRUE(error.starts_with((folder / "taken").string() + ": ")) << error;
}

TEST(HostCurlCache, ClearCacheRemovesLeftSpoolFilesOnly) {
    CurlWorld world;
    const fs::path cache = world.folders / "cache";
    // Written while the host is already running, so clearCache has to look into the folder when it
    // is called. The beginning of the name, spool-, sets this file apart from notes.txt, which
    // stays.
    writeFile(cache / "spool-left0", "from an earlier run");
    writeFile(cache / "notes.txt", "not the host's");
    ASSERT_EQ(kOk, world.call("clearCache").code);
    EXPECT_FALSE(fs::exists(cache / "spool-left0"));
    EXPECT_TRUE(fs::exists(cache / "notes.txt"));
    EXPECT_EQ(1, world.real->preferences().cache().emptied());
}

// A left spool file the host cannot open is no other process's to hold: it
// is removed like any other. Run as a user without root's rights, whom a
// file of mode 000 keeps out.
TEST(HostCurlCache, ClearCacheRemovesALeftSpoolFileItCannotOpen) {
    ServedFolder folder;
    const fs::path cache = folder / "cache";
    fs::create_directories(cache);
    writeFile(cache / "spool-locked0", "from another user's run");
    // The other user must be able to pass through the outer folder (0711) and to list and change
    // the cache folder (0777). Removing a file needs write permission on its folder, not on the
    // file, so mode 0 stops opening it but not deleting it.
    ASSERT_EQ(0, chmod(folder.path().c_str(), 0711));
    ASSERT_EQ(0, chmod(cache.c_str(), 0777));
    ASSERT_EQ(0, chmod((cache / "spool-locked0").c_str(), 0));
    const std::string outcome = outcomeInChild([&] {
        // The group is changed first, because once the user is no longer root setgid would be
        // refused. A test that does not run as root skips both: mode 0 keeps even the file's owner
        // out. The change cannot be undone, hence the child process.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("no other user");
        host::CurlBackend backend({.cacheFolder = cache.string()});
        const int removed = backend.emptyCache();
        return std::to_string(removed) + (fs::exists(cache / "spool-locked0") ? " left" : " gone");
    });
    // The count and the file's absence are both checked, so a file counted but left in place would
    // show as "1 left".
    EXPECT_EQ("1 gone", outcome);
}

}  // namespace
}  // namespace vandrel::curl_test

#else

#include <gtest/gtest.h>

// Stands in for the tests above where they are not compiled, so that the run shows a skip with its
// reason instead of nothing.
TEST(HostCurlLocal, NeedsLibcurlOnPosix) { GTEST_SKIP() << "built without the libcurl backend"; }

#endif
