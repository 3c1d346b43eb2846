// The reference host's NetPreferences, NetCache and BrowserHost as a module
// sees them through their tables, and the settings file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>
#include <string>
#include <thread>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/in_child.h"
#endif

#include "support/files.h"
#include "support/host_harness.h"
#include "support/temp_folder.h"
#include "vandrel_host/doubles/browser_recorder.h"
#include "vandrel_host/streams/net_errors.h"
#include "vandrel_host/streams/net_preferences.h"

namespace vandrel::host {
namespace {

// Calls the net preferences service through its function tables, as a module would, and checks
// each result against the service's own C++ side. The first group of tests shares one host for
// each test: a value set through object()->ops is read back through preferences, or the other way
// round. The second group works on a single file path in a temporary folder, where settings are
// saved, loaded again or refused. References that a table call hands out are released by the test
// itself, because the host's audit counts them.
class NetPreferencesTest : public HostTest {
protected:
    // The host belongs to the base class, so it exists before this member is built on it and is
    // still there when the member is destroyed.
    NetPreferencesTest() : preferences(host) {}
    NetPreferences* object() { return preferences.service(); }
    NetPreferencesService preferences;
};

// Reads the property through the player's table and turns the integer back into an address to
// compare it with the object.
TEST_F(NetPreferencesTest, PlayerPropertyCarriesTheObjectAsAnInteger) {
    ScriptValue value{};
    HostPlayer* player = host.player().service();
    ASSERT_EQ(player->ops->getPlayerProperty(player, kNetPreferencesProperty, &value), kOk);
    const Datum number = host.read(value);
    ASSERT_TRUE(number.isInteger());
    // The integer is signed and 32 bits wide, so it passes through uint32_t before it is widened.
    // An address such as 0x90000000 reads as a negative number and would otherwise be
    // sign-extended to 0xFFFFFFFF90000000 where pointers have 64 bits. The comparison also
    // requires the object to lie within the first 4 GB.
    EXPECT_EQ(static_cast<uintptr_t>(static_cast<uint32_t>(number.integer())),
              reinterpret_cast<uintptr_t>(object()));
    host.values().release(value);
    object()->ops->Release(object());  // the reference the property handed out
}

TEST_F(NetPreferencesTest, BrowserSettingsAreCutToTheBufferAndTheFlagIsOptional) {
    preferences.setBrowser("C:\\Web\\browser.exe", 1);
    // Eight bytes take seven characters and the terminator, which is exactly "C:\Web\" of the
    // longer path.
    char small[8];
    // Starts at a value the service was never given, so a call that leaves the flag unwritten is
    // noticed.
    int32_t enabled = -1;
    EXPECT_EQ(object()->ops->getBrowser(object(), small, sizeof small, &enabled), kOk);
    EXPECT_STREQ(small, "C:\\Web\\");
    EXPECT_EQ(enabled, 1);
    // A null buffer of size 0 asks for the flag alone; the call after it asks for the path alone
    // with a null flag.
    EXPECT_EQ(object()->ops->getBrowser(object(), nullptr, 0, &enabled), kOk);
    char path[260];
    EXPECT_EQ(object()->ops->getBrowser(object(), path, sizeof path, nullptr), kOk);
    EXPECT_STREQ(path, "C:\\Web\\browser.exe");
    // The opposite direction: set through the table, read from the service.
    EXPECT_EQ(object()->ops->setBrowser(object(), "D:\\b.exe", 0), kOk);
    EXPECT_EQ(preferences.browserPath(), "D:\\b.exe");
    EXPECT_EQ(preferences.browserEnabled(), 0);
}

TEST_F(NetPreferencesTest, ProxiesPerProtocol) {
    EXPECT_EQ(object()->ops->setProxy(object(), kProxyHttp, "web.example", 8080), kOk);
    // Setting accepts a name longer than the reading side can return; the cut is made in getProxy.
    EXPECT_EQ(object()->ops->setProxy(object(), kProxyFtp, std::string(80, 'f').c_str(), 21), kOk);
    // getProxy takes no buffer size, so 64 bytes is the size both sides have to agree on. Of the
    // 80 characters set above, 63 come back, followed by the terminator.
    char server[64];
    int32_t port = 0;
    EXPECT_EQ(object()->ops->getProxy(object(), kProxyHttp, server, &port), kOk);
    EXPECT_STREQ(server, "web.example");
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(object()->ops->getProxy(object(), kProxyFtp, server, &port), kOk);
    EXPECT_EQ(std::string(server), std::string(63, 'f'));  // never past the 64 bytes
    EXPECT_EQ(object()->ops->clearProxy(object(), kProxyFtp), kOk);
    // A cleared protocol compares equal to a default ProxySetting, and clearing one protocol must
    // leave the other as it was.
    EXPECT_EQ(preferences.proxy(kProxyFtp), ProxySetting{});
    EXPECT_EQ(preferences.proxy(kProxyHttp), (ProxySetting{"web.example", 8080}));
    // None of these numbers is a protocol the service knows. All three calls must refuse them, the
    // two that write as well as the one that reads.
    for (int32_t protocol : {0, 3, -1}) {
        EXPECT_EQ(object()->ops->getProxy(object(), protocol, server, &port), kBadArgumentForm);
        EXPECT_EQ(object()->ops->clearProxy(object(), protocol), kBadArgumentForm);
        EXPECT_EQ(object()->ops->setProxy(object(), protocol, "x", 1), kBadArgumentForm);
    }
}

// A proxy name or program path the settings file could not keep (its lines
// end at a line feed, a carriage return is refused when read) or no real one
// holds is refused when it is set, and nothing changes.
TEST_F(NetPreferencesTest, TextsWithControlBytesAreRefusedWhenSet) {
    preferences.setProxy(kProxyHttp, {"kept.example", 80});
    preferences.setBrowser("/kept", 1);
    const struct {
        const char* text;
        ResultCode code;
    } cases[] = {
        {"a\nb", kNetUnstorableSetting},
        {"a\rb", kNetUnstorableSetting},
        {"\x1b]0;title\x07", kNetUnstorableSetting},
        {"tab\there", kNetUnstorableSetting},
        {"del\x7f", kNetUnstorableSetting},
        {"\x01", kNetUnstorableSetting},
        {"C:\\Program Files\\Web\\b.exe", kOk},
        {"/opt/b\xc3\xa4r/x", kOk},
        {"", kOk},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(object()->ops->setProxy(object(), kProxyHttp, row.text, 8080), row.code);
        EXPECT_EQ(object()->ops->setBrowser(object(), row.text, 0), row.code);
        const bool taken = row.code == kOk;
        const ProxySetting kept{"kept.example", 80};
        const ProxySetting set{row.text, 8080};
        EXPECT_EQ(preferences.proxy(kProxyHttp), taken ? set : kept);
        EXPECT_EQ(preferences.browserPath(), taken ? row.text : "/kept");
        preferences.setProxy(kProxyHttp, {"kept.example", 80});
        preferences.setBrowser("/kept", 1);
    }
}

TEST_F(NetPreferencesTest, CacheIsHandedOutWithAReferenceOfItsOwn) {
    // Starts as null so that the check after the call shows the pointer was really filled in.
    NetCache* cache = nullptr;
    ASSERT_EQ(object()->ops->getCache(object(), &cache), kOk);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->ops->setCacheSize(cache, 512000), kOk);
    int32_t bytes = 0;
    EXPECT_EQ(cache->ops->getCacheSize(cache, &bytes), kOk);
    EXPECT_EQ(bytes, 512000);
    EXPECT_EQ(cache->ops->setVerifyMode(cache, kVerifyAlways), kOk);
    // The refused mode must not replace the one set just before, which is why the mode is read
    // back only after this call.
    EXPECT_EQ(cache->ops->setVerifyMode(cache, 2), kBadArgumentForm);
    int32_t mode = -1;
    EXPECT_EQ(cache->ops->getVerifyMode(cache, &mode), kOk);
    EXPECT_EQ(mode, kVerifyAlways);
    int emptied = 0;
    // The hook and the service's own counter are checked side by side: one emptyCache must reach
    // the hook once and count as one.
    preferences.cache().onEmpty([&] { ++emptied; });
    EXPECT_EQ(cache->ops->emptyCache(cache), kOk);
    EXPECT_EQ(emptied, 1);
    EXPECT_EQ(preferences.cache().emptied(), 1);
    // The audit is taken on purpose while the reference is held. The release after it has to stay,
    // or the cache would still be held when the test ends.
    EXPECT_FALSE(host.audit().clean());  // the cache reference is still out
    cache->ops->Release(cache);
}

TEST_F(NetPreferencesTest, BrowserHostIsAnsweredOnlyWhenAvailable) {
    BrowserRecorder recorder(preferences.browser());
    void* browser = nullptr;
    ASSERT_EQ(object()->ops->QueryInterface(object(), &kBrowserHostId, &browser), kOk);
    ASSERT_EQ(browser, static_cast<void*>(preferences.browser().service()));
    auto* host_ = static_cast<BrowserHost*>(browser);
    recorder.answerStatusText(kBrowserRefusedText);
    EXPECT_EQ(host_->ops->setStatusText(host_, "busy"), kBrowserRefusedText);
    EXPECT_EQ(host_->ops->sendExternalEvent(host_, "ev"), kOk);
    EXPECT_EQ(host_->ops->openPage(host_, "http://a.example/", "_self"), kOk);
    EXPECT_EQ(recorder.statusTexts(), std::vector<std::string>{"busy"});
    EXPECT_EQ(recorder.externalEvents(), std::vector<std::string>{"ev"});
    EXPECT_EQ(recorder.openedPages(),
              (std::vector<BrowserRecorder::OpenedPage>{{"http://a.example/", "_self"}}));
    host_->ops->Release(host_);

    preferences.setBrowserHostAvailable(false);
    browser = reinterpret_cast<void*>(1);
    EXPECT_EQ(object()->ops->QueryInterface(object(), &kBrowserHostId, &browser), kNoSuchInterface);
    EXPECT_EQ(browser, nullptr);
    EXPECT_EQ(object()->ops->QueryInterface(object(), &kHostValuesId, &browser), kNoSuchInterface);
}

// The embedding browser hears each call with its texts (a null one empty)
// and its code is the answer; with no browser behind it every call answers 0.
TEST_F(NetPreferencesTest, EmbeddingBrowserAnswersWhatItIsPassed) {
    BrowserHost* browser = preferences.browser().service();
    EXPECT_EQ(browser->ops->openPage(browser, "http://a.example/", "_new"), kOk);
    EXPECT_EQ(browser->ops->setStatusText(browser, "alone"), kOk);
    EXPECT_EQ(browser->ops->sendExternalEvent(browser, "alone"), kOk);

    std::vector<std::string> passed;
    preferences.browser().passOnTo({
        .openPage =
            [&](const std::string& url, const std::string& target) {
                passed.push_back("open " + url + " " + target);
                return kBrowserRefusedText;
            },
        .setStatusText =
            [&](const std::string& text) {
                passed.push_back("status " + text);
                return kOk;
            },
        .sendExternalEvent =
            [&](const std::string& text) {
                passed.push_back("event " + text);
                return kBrowserRefusedEvent;
            },
    });
    EXPECT_EQ(browser->ops->openPage(browser, "http://a.example/", "_new"), kBrowserRefusedText);
    EXPECT_EQ(browser->ops->setStatusText(browser, "half way"), kOk);
    EXPECT_EQ(browser->ops->sendExternalEvent(browser, "reel"), kBrowserRefusedEvent);
    EXPECT_EQ(browser->ops->setStatusText(browser, nullptr), kOk);
    EXPECT_EQ(passed, (std::vector<std::string>{"open http://a.example/ _new", "status half way",
                                                "event reel", "status "}));
}

// A recorder put in front of the embedding browser passes on each call its
// own code lets through; a call refused by that code never reaches it. Once
// the recorder goes, the browser hears the calls directly again.
TEST_F(NetPreferencesTest, RecorderPassesOnToTheBrowserBehindIt) {
    std::vector<std::string> passed;
    EmbeddingBrowser page;
    page.setStatusText = [&](const std::string& text) {
        passed.push_back("status " + text);
        return kBrowserRefusedText;
    };
    preferences.browser().passOnTo(page);
    BrowserHost* browser = preferences.browser().service();
    {
        BrowserRecorder recorder(preferences.browser());
        EXPECT_EQ(browser->ops->setStatusText(browser, "half way"), kBrowserRefusedText);
        EXPECT_EQ(browser->ops->openPage(browser, "http://a.example/", "_new"), kOk);
        recorder.answerStatusText(kBrowserRefusedEvent);
        EXPECT_EQ(browser->ops->setStatusText(browser, "refused here"), kBrowserRefusedEvent);
        EXPECT_EQ(recorder.statusTexts(), (std::vector<std::string>{"half way", "refused here"}));
    }
    EXPECT_EQ(browser->ops->setStatusText(browser, "after"), kBrowserRefusedText);
    EXPECT_EQ(passed, (std::vector<std::string>{"status half way", "status after"}));
}

// A host without a browser program or proxies of its own reads as empty and
// takes what is set without keeping it.
TEST_F(NetPreferencesTest, HostWithoutBrowserProgramOrProxiesKeepsNone) {
    preferences.setKeepsBrowserAndProxies(false);
    EXPECT_EQ(object()->ops->setProxy(object(), kProxyHttp, "web.example", 8080), kOk);
    EXPECT_EQ(object()->ops->setBrowser(object(), "/usr/bin/firefox", 1), kOk);
    // The buffers and numbers are filled beforehand, so empty text and zeros can only come from
    // the service having written them.
    char server[64] = "x";
    int32_t port = -1;
    EXPECT_EQ(object()->ops->getProxy(object(), kProxyHttp, server, &port), kOk);
    EXPECT_STREQ(server, "");
    EXPECT_EQ(port, 0);
    char path[260] = "x";
    int32_t enabled = -1;
    EXPECT_EQ(object()->ops->getBrowser(object(), path, sizeof path, &enabled), kOk);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(object()->ops->clearProxy(object(), kProxyHttp), kOk);
    // The protocol number is still checked although nothing would be kept: a known protocol gets
    // kOk, an unknown one the usual error.
    EXPECT_EQ(object()->ops->setProxy(object(), 7, "web.example", 8080), kBadArgumentForm);
}

TEST_F(NetPreferencesTest, StatusReportingAbortAndUrlStatusAreRecordedAndHooked) {
    // The setting goes in by pointer, so the test also checks that the call leaves the caller's
    // variable at 2.
    int32_t value = 2;
    EXPECT_EQ(object()->ops->setStatusReporting(object(), &value), kOk);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(preferences.statusReporting(), 2);
    value = 0;
    EXPECT_EQ(object()->ops->setStatusReporting(object(), &value), kOk);
    // The list keeps one entry for each call in order, while statusReporting() gives the current
    // value.
    EXPECT_EQ(preferences.statusReportingCalls(), (std::vector<int32_t>{2, 0}));

    EXPECT_EQ(object()->ops->abortUrl(object(), "http://a.example/1"), kOk);
    // Without a hook the abort above returned kOk. Now the hook's result is what the caller gets:
    // the URL ending in 3 is not the one it accepts, so the call fails, yet the URL is still
    // recorded.
    preferences.onAbortUrl(
        [](std::string_view url) { return url == "http://a.example/2" ? kOk : kBadArgumentForm; });
    EXPECT_EQ(object()->ops->abortUrl(object(), "http://a.example/3"), kBadArgumentForm);
    EXPECT_EQ(preferences.abortedUrls(),
              (std::vector<std::string>{"http://a.example/1", "http://a.example/3"}));

    // Zeroed first, so the check for an untouched state has a known value to compare with.
    StreamStatus status{};
    EXPECT_EQ(object()->ops->getUrlStatus(object(), "http://a.example/s", &status), kOk);
    EXPECT_EQ(status.state, 0);  // untouched without a hook
    // The hook fills the caller's structure directly, and its return value becomes the result of
    // the call.
    preferences.onUrlStatus([](std::string_view, StreamStatus* out) {
        out->state = kStreamInProgress;
        out->bytesSoFar = 10;
        return kOk;
    });
    EXPECT_EQ(object()->ops->getUrlStatus(object(), "http://a.example/t", &status), kOk);
    EXPECT_EQ(status.state, kStreamInProgress);
    EXPECT_EQ(status.bytesSoFar, 10);
    // The URL asked for before there was a hook is in the list too.
    EXPECT_EQ(preferences.statusUrls(),
              (std::vector<std::string>{"http://a.example/s", "http://a.example/t"}));
}

TEST_F(NetPreferencesTest, InBrowserAndRunMode) {
    EXPECT_EQ(object()->ops->isInBrowser(object()), 0);
    preferences.setInBrowser(true);
    EXPECT_EQ(object()->ops->isInBrowser(object()), 1);
    // The mode is set as an enum and read back as the text that the application info holds for it.
    setRunMode(host, RunMode::Author);
    EXPECT_EQ(host.appInfo().get(kAppInfoRunMode), "Author");
    setRunMode(host, RunMode::Player);
    EXPECT_EQ(host.appInfo().get(kAppInfoRunMode), "Player");
}

TEST_F(NetPreferencesTest, GoesAwayFromThePlayerWithTheService) {
    {
        // The fixture has already put its own service on this host, so this one takes its place at
        // the player.
        NetPreferencesService other(host);
        EXPECT_EQ(host.player().netPreferences(), other.service());
    }
    // The player is left with none; the fixture's earlier service does not come back.
    EXPECT_EQ(host.player().netPreferences(), nullptr);
}

// --- the settings file --------------------------------------------------------------

class SettingsFileTest : public ::testing::Test {
protected:
    // An empty folder name would turn the path into "/preferences" at the root of the file system.
    // A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(folder.empty()); }
    // Binary mode keeps line ends and NUL bytes as given. The stream is a temporary, so the file
    // is flushed and closed by the end of the statement and can be loaded at once.
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // The order of these three matters, since members are initialised as declared and each path is
    // built from the one before.
    TempFolder temp{"vandrel-prefs"};
    const std::string folder = temp.string();
    const std::string file = folder + "/preferences";
};

TEST_F(SettingsFileTest, SavedSettingsLoadIntoAnotherHost) {
    {
        // The first host and its service are gone before the second pair is made, so the values
        // checked later can only have come from the file.
        Host host;
        NetPreferencesService preferences(host);
        preferences.setInBrowser(true);
        // The spaces and backslashes in the path must come through the file unchanged.
        preferences.setBrowser("C:\\Program Files\\Web\\browser.exe", 1);
        preferences.setProxy(kProxyFtp, {"ftp.example", 2121});
        preferences.setProxy(kProxyHttp, {"web.example", 8080});
        preferences.cache().setSizeBytes(123456);
        preferences.cache().setVerifyMode(kVerifyAlways);
        std::string error;
        ASSERT_TRUE(preferences.save(file, &error)) << error;
    }
    // A successful save leaves no file of this name beside the target.
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
    Host host;
    NetPreferencesService preferences(host);
    std::string error;
    ASSERT_TRUE(preferences.load(file, &error)) << error;
    EXPECT_TRUE(preferences.inBrowser());
    EXPECT_EQ(preferences.browserPath(), "C:\\Program Files\\Web\\browser.exe");
    EXPECT_EQ(preferences.browserEnabled(), 1);
    EXPECT_EQ(preferences.proxy(kProxyFtp), (ProxySetting{"ftp.example", 2121}));
    EXPECT_EQ(preferences.proxy(kProxyHttp), (ProxySetting{"web.example", 8080}));
    EXPECT_EQ(preferences.cache().sizeBytes(), 123456);
    EXPECT_EQ(preferences.cache().verifyMode(), kVerifyAlways);
}

TEST_F(SettingsFileTest, MissingFileLeavesTheDefaults) {
    Host host;
    NetPreferencesService preferences(host);
    std::string error;
    // A missing file counts as success, so a host that never saved can start without an error.
    EXPECT_TRUE(preferences.load(folder + "/none", &error));
    EXPECT_EQ(preferences.browserPath(), "");
}

TEST_F(SettingsFileTest, BadLinesAreNamedAndChangeNothing) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"browser.path C:\\a.exe\nbrowser.enabled yes\n",
         ":2: 'browser.enabled' needs an integer, not 'yes'"},
        {"# comment\n\nproxy.gopher.server g\n", ":3: unknown setting 'proxy.gopher.server'"},
        {"cache.size 12x\n", ":1: 'cache.size' needs an integer, not '12x'"},
    };
    for (const Case& row : cases) {
        write(row.text);
        Host host;
        NetPreferencesService preferences(host);
        preferences.setBrowser("kept", 0);
        std::string error;
        EXPECT_FALSE(preferences.load(file, &error)) << row.text;
        EXPECT_EQ(error, file + row.error);
        EXPECT_EQ(preferences.browserPath(), "kept");
    }
}

TEST_F(SettingsFileTest, UnwritablePlaceIsNamedAndLeavesNoPartialFile) {
    Host host;
    NetPreferencesService preferences(host);
    std::string error;
    // The folder in between does not exist, and save has to report that instead of creating it.
    const std::string target = folder + "/no-such-folder/preferences";
    EXPECT_FALSE(preferences.save(target, &error));
    EXPECT_EQ(error, target + ": cannot be written");
    // The file holds one setting on each line, so a value with a line break in it cannot be
    // stored. The save fails and no file appears.
    preferences.setBrowser("line\nbreak", 1);
    EXPECT_FALSE(preferences.save(file, &error));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A file the host cannot take is named with what is wrong, and no later save
// writes over it: the user's settings stay for the user to mend.
TEST_F(SettingsFileTest, AFileThatCannotBeParsedIsNeverOverwritten) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"misspelt key", "browser.path /opt/web\ncahce.verify 1\n", ":2: unknown setting 'cahce.verify'"},
        {"truncated", "browser.path /opt/web\ncache.si", ":2: unknown setting 'cache.si'"},
        {"CR LF", "browser.path /opt/web\r\nin.browser 1\r\n",
         ":1: holds a carriage return (CR LF line ends?)"},
        {"binary",
         std::string("browser.path /opt/web\n\x7f"
                     "ELF\x01\x00\x00",
                     29),
         ":2: holds a NUL byte (not a text file?)"},
        {"out of range", "browser.path /opt/web\nproxy.http.port 99999999999\n",
         ":2: 'proxy.http.port' needs an integer from -2147483648 to 2147483647, not '99999999999'"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        write(row.text);
        Host host;
        NetPreferencesService preferences(host);
        std::string error;
        EXPECT_FALSE(preferences.load(file, &error));
        EXPECT_EQ(error, file + row.error);
        preferences.setBrowser("/changed", 1);
        EXPECT_FALSE(preferences.save(file, &error));
        EXPECT_EQ(error, file + ": not saved, the file could not be read and is kept as it is");
        EXPECT_EQ(fileBytes(file), row.text);
    }
}

#if !defined(_WIN32)
// A folder, a FIFO or a file that cannot be opened in the settings' place is
// refused at once (a FIFO without waiting for a writer) and left alone.
TEST_F(SettingsFileTest, ASpecialFileIsRefusedWithoutWaiting) {
    struct Case {
        const char* what;
        std::function<bool()> make;
        std::string error;
    };
    const Case cases[] = {
        {"folder", [&] { return std::filesystem::create_directory(file); }, ": not a regular file"},
        {"FIFO", [&] { return mkfifo(file.c_str(), 0600) == 0; }, ": not a regular file"},
        {"unreadable",
         [&] {
             write("browser.path /opt/web\n");
             return geteuid() != 0 && chmod(file.c_str(), 0) == 0;  // root reads it all the same
         },
         ": cannot be read: Permission denied"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(file);
        if (!row.make()) continue;
        Host host;
        NetPreferencesService preferences(host);
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(preferences.load(file, &error));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_EQ(error, file + row.error);
        preferences.setBrowser("/changed", 1);
        EXPECT_FALSE(preferences.save(file, &error));
        struct stat info;
        ASSERT_EQ(0, lstat(file.c_str(), &info));
        EXPECT_EQ(std::string(row.what) == "unreadable", S_ISREG(info.st_mode));
        chmod(file.c_str(), 0600);
    }
    // A loaded host does not put a file in the place of a folder either.
    std::filesystem::remove_all(file);
    Host host;
    NetPreferencesService preferences(host);
    std::string error;
    ASSERT_TRUE(preferences.load(file, &error)) << error;
    std::filesystem::create_directory(file);
    EXPECT_FALSE(preferences.save(file, &error));
    EXPECT_EQ(error, file + ": not a regular file, not replaced");
    EXPECT_TRUE(std::filesystem::is_directory(file));
}
#endif

// The names of what a folder holds.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Two hosts saving at once: the second waits for the first to finish, then
// writes its change onto the file the first left, so both changes are kept
// and no temporary file stays.
TEST_F(SettingsFileTest, HostsSavingAtOnceTakeTurnsAndKeepBothChanges) {
    std::mutex mutex;
    std::condition_variable changed;
    bool firstWriting = false;
    Host hostA, hostB;
    NetPreferencesService first(hostA), second(hostB);
    std::string error;
    ASSERT_TRUE(first.load(file, &error)) << error;
    ASSERT_TRUE(second.load(file, &error)) << error;
    first.setBrowser("/a/browser", 1);
    second.setProxy(kProxyHttp, {"proxy.example", 3128});
    first.delaySaves([&] {
        {
            std::lock_guard lock(mutex);
            firstWriting = true;
        }
        changed.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    std::string errorA, errorB;
    bool savedA = false, savedB = false;
    std::thread a([&] { savedA = first.save(file, &errorA); });
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return firstWriting; });
    }
    std::thread b([&] { savedB = second.save(file, &errorB); });
    a.join();
    b.join();
    EXPECT_TRUE(savedA) << errorA;
    EXPECT_TRUE(savedB) << errorB;
    Host hostC;
    NetPreferencesService reader(hostC);
    ASSERT_TRUE(reader.load(file, &error)) << error;
    EXPECT_EQ(reader.browserPath(), "/a/browser");
    EXPECT_EQ(reader.browserEnabled(), 1);
    EXPECT_EQ(reader.proxy(kProxyHttp), (ProxySetting{"proxy.example", 3128}));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"preferences", "preferences.lock"}))
        << "no temporary file stays; the lock file does";
}

// A save puts this host's changes into the file as it is now: the lines of
// another run and the user's comments stay where they are, a setting it
// changed is put in where it stands or added at the end, and a setting it
// did not change keeps the file's value although this host holds another.
TEST_F(SettingsFileTest, ASaveWritesOnlyThisHostsChangesOntoTheFileAsItIsNow) {
    write("# mine\ncache.size 1024\nproxy.http.server old.example\n");
    Host host;
    NetPreferencesService preferences(host);
    std::string error;
    ASSERT_TRUE(preferences.load(file, &error)) << error;
    write("# mine\ncache.size 1024\n# another run's\nproxy.http.server new.example\nproxy.http.port 81\n");
    preferences.cache().setSizeBytes(4096);
    preferences.setBrowser("/opt/b", 0);
    ASSERT_TRUE(preferences.save(file, &error)) << error;
    EXPECT_EQ(fileBytes(file),
              "# mine\ncache.size 4096\n# another run's\nproxy.http.server new.example\nproxy.http.port 81\n"
              "browser.path /opt/b\n");
    EXPECT_FALSE(preferences.hasUnsavedChanges());
    // What was saved is not written again: the next save carries only the
    // next change, over whatever stands in the file by then.
    write("cache.size 8\n");
    preferences.setProxy(kProxyFtp, {"ftp.example", 21});
    EXPECT_TRUE(preferences.hasUnsavedChanges());
    ASSERT_TRUE(preferences.save(file, &error)) << error;
    EXPECT_EQ(fileBytes(file), "cache.size 8\nproxy.ftp.server ftp.example\nproxy.ftp.port 21\n");
}

// The file as it is at the save is read again and checked as a load checks
// it: one that became unreadable since is named and kept as it is.
TEST_F(SettingsFileTest, AFileSpoiltSinceTheLoadIsNotOverwritten) {
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"bad line", "cache.size 10\ncache.colour blue\n", ":2: unknown setting 'cache.colour'"},
        {"CR LF", "cache.size 10\r\n", ":1: holds a carriage return (CR LF line ends?)"},
        {"too large", std::string(kLargestPreferencesFile + 1, '#'),
         ": larger than " + std::to_string(kLargestPreferencesFile) + " bytes, not read"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(file);
        Host host;
        NetPreferencesService preferences(host);
        std::string error;
        ASSERT_TRUE(preferences.load(file, &error)) << error;
        write(row.text);
        preferences.cache().setSizeBytes(4096);
        EXPECT_FALSE(preferences.save(file, &error));
        EXPECT_EQ(error, file + row.error + "; not saved, the file is kept as it is");
        EXPECT_EQ(fileBytes(file), row.text);
    }
}

#if !defined(_WIN32)
// A symbolic link in the file's place (a dotfiles folder, say) stays a link:
// the save replaces the file it leads to, beside that file, however the link
// names it.
TEST_F(SettingsFileTest, ASymbolicLinkIsWrittenThrough) {
    namespace fs = std::filesystem;
    const std::string elsewhere = folder + "/dotfiles";
    fs::create_directory(elsewhere);
    const std::string target = elsewhere + "/vandrel-preferences";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
        bool targetThere;
    } cases[] = {
        {"absolute", {{file, target}}, true},
        {"relative", {{file, "dotfiles/vandrel-preferences"}}, true},
        {"a link to a link", {{file, "hop"}, {folder + "/hop", target}}, true},
        {"leading to no file yet", {{file, target}}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        fs::remove(file);
        fs::remove(folder + "/hop");
        fs::remove(target);
        if (row.targetThere) std::ofstream(target) << "# theirs\nproxy.http.server web.example\n";
        for (const auto& [link, holds] : row.links) ASSERT_EQ(0, symlink(holds.c_str(), link.c_str()));
        Host host;
        NetPreferencesService preferences(host);
        std::string error;
        ASSERT_TRUE(preferences.load(file, &error)) << error;
        preferences.cache().setSizeBytes(4096);
        ASSERT_TRUE(preferences.save(file, &error)) << error;
        for (const auto& link : row.links) EXPECT_TRUE(fs::is_symlink(link.first)) << link.first;
        const std::string saved = fileBytes(target);
        EXPECT_NE(saved.find("cache.size 4096\n"), std::string::npos) << saved;
        EXPECT_EQ(row.targetThere, saved.find("web.example") != std::string::npos) << saved;
        EXPECT_EQ(namesIn(elsewhere),
                  (std::set<std::string>{"vandrel-preferences", "vandrel-preferences.lock"}));
    }
    // Links that lead round in a loop are named, and nothing is written.
    fs::remove(file);
    fs::remove(folder + "/hop");
    ASSERT_EQ(0, symlink("hop", file.c_str()));
    ASSERT_EQ(0, symlink("preferences", (folder + "/hop").c_str()));
    Host host;
    NetPreferencesService preferences(host);
    preferences.cache().setSizeBytes(4096);
    std::string error;
    EXPECT_FALSE(preferences.save(file, &error));
    EXPECT_EQ(error, file + ": too many levels of symbolic links");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"preferences", "hop", "dotfiles"}));
}

// A file past the size limit is refused before any of it is held in memory,
// so a huge one is named under a tight limit on the address space rather
// than ending the host; one of exactly the limit loads.
TEST_F(SettingsFileTest, AFileLargerThanTheLimitIsRefusedBeforeItIsRead) {
    const struct {
        const char* what;
        uint64_t size;
        std::string outcome;
    } cases[] = {
        {"the limit", kLargestPreferencesFile, "loaded"},
        {"one byte more", kLargestPreferencesFile + 1,
         file + ": larger than " + std::to_string(kLargestPreferencesFile) + " bytes, not read"},
        {"2 GB", (2ull << 30) - 1,
         file + ": larger than " + std::to_string(kLargestPreferencesFile) + " bytes, not read"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Small files are one comment line; the huge one (2 GB, the most a
        // 32-bit build opens) is a "#" and a hole, which takes no disk.
        if (row.size <= kLargestPreferencesFile + 1) {
            std::ofstream(file, std::ios::binary) << std::string(row.size, '#');
        } else {
            std::ofstream(file, std::ios::binary) << "#";
            ASSERT_EQ(0, truncate(file.c_str(), static_cast<off_t>(row.size)));
        }
        const std::string outcome = outcomeInChild(
            [&] {
                // Room for what the process holds now and 64 MB more.
                long pages = 0;
                std::ifstream("/proc/self/statm") >> pages;
                const rlim_t room =
                    static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
                const rlimit limit{room, room};
                setrlimit(RLIMIT_AS, &limit);
                try {
                    Host host;
                    NetPreferencesService preferences(host);
                    std::string error;
                    return preferences.load(file, &error) ? std::string("loaded") : error;
                } catch (const std::bad_alloc&) {
                    return std::string("bad_alloc");
                }
            },
            30);
        EXPECT_EQ(outcome, row.outcome);
    }
}
#endif

}  // namespace
}  // namespace vandrel::host
