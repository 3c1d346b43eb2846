// clearCache, cacheSize, cacheDocVerify, proxyServer and browserName against
// the reference host's preferences: the table of argument forms row by row,
// the failures, and the safe player.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "browser/settings.h"
#include "support/browser_scene.h"

namespace vandrel::testing {
namespace {

using host::ProxySetting;
using host::symbol;

// Each test starts from two proxies and a browser path whose flag is 1. Calls go through call(),
// while the outcome is read back from preferences() and cache(), so a test compares the module's
// answer with what the host really holds. Tests that need another starting state overwrite it
// first.
class SettingsTest : public BrowserTest {
protected:
    SettingsTest() {
        // The two protocols get different servers and different ports, so an answer taken from the
        // wrong protocol shows up for either value.
        preferences().setProxy(kProxyFtp, {"ftp.proxy.example", 2121});
        preferences().setProxy(kProxyHttp, {"web.proxy.example", 8080});
        preferences().setBrowser("C:\\Web\\browser.exe", 1);
    }
    host::NetCacheService& cache() { return preferences().cache(); }
    // The property is set on the host's player rather than in the module, so it takes effect for
    // the calls a test makes after this one.
    void safePlayer() { host.player().setProperty("safePlayer", Datum(1)); }
};

// --- cache -----------------------------------------------------------------------

TEST_F(SettingsTest, ClearCacheEmptiesAndLeavesTheResult) {
    // Success alone would not show that no value was answered, so the result slot is checked
    // separately from the code; emptied() then shows the host's cache was reached once.
    CallResult r = call(kClearCache);
    EXPECT_EQ(r.code, kOk);
    EXPECT_FALSE(r.resultWritten);
    EXPECT_EQ(cache().emptied(), 1);

    // The two failures hit different steps: here the cache is fetched but refuses to empty, below
    // it cannot be fetched at all. Either code comes back to the caller unchanged.
    host.probe().failOperation("NetCache.emptyCache", 0, 1, kBadArgumentForm);
    EXPECT_EQ(call(kClearCache).code, kBadArgumentForm);
    host.probe().failOperation("NetPreferences.getCache", 0, 1, kOutOfMemory);
    EXPECT_EQ(call(kClearCache).code, kOutOfMemory);
    // Still 1 from the first call: neither failed call may count as an emptying.
    EXPECT_EQ(cache().emptied(), 1);
}

// One call of cacheSize. Rows without an argument leave askedBytes at 0, and the test does not
// compare it for them; it checks instead that no size was set.
struct CacheSizeCase {
    int32_t hostBytes;   // the size the host holds before the call
    Datum argument;      // void: no argument
    int32_t askedBytes;  // what setCacheSize is given (when there is an argument)
    int32_t kilobytes;   // the answer
};

// A kilobyte is 1024 bytes, so 5242880 reads as 5120. Division must truncate: -1500 gives -1,
// where an arithmetic shift would give -2. After a set the answer follows the size held, not the
// number asked for: 2097152 * 1024 is one more than INT32_MAX, so 2147483647 is stored and 2097151
// answered. On the negative side, -2097152 * 1024 is exactly INT32_MIN and needs no holding.
TEST_F(SettingsTest, CacheSizeInKilobytes) {
    const CacheSizeCase cases[] = {
        // host bytes   argument          asked bytes   answer
        {5242880, Datum(), 0, 5120},
        {1023, Datum(), 0, 0},  // under a kilobyte reads as 0
        {1025, Datum(), 0, 1},
        {-1500, Datum(), 0, -1},  // rounded toward zero
        {0, Datum(500), 512000, 500},
        {0, Datum(0), 0, 0},
        {0, Datum(-3), -3072, -3},
        {0, Datum(2097151), 2147482624, 2097151},  // the largest count that fits
        {0, Datum(2097152), INT32_MAX, 2097151},   // held to the largest size
        {0, Datum(INT32_MAX), INT32_MAX, 2097151},
        {0, Datum(-2097152), INT32_MIN, -2097152},
        {0, Datum(INT32_MIN), INT32_MIN, -2097152},  // held to the smallest
    };
    for (const CacheSizeCase& row : cases) {
        // Rows with an argument start from a size of 0, so a nonzero answer can only come from the
        // size just set.
        cache().setSizeBytes(row.hostBytes);
        // Without this the log would still hold the sets of earlier rows, and the counts of 1 and
        // 0 below would be wrong.
        host.probe().clearLog();
        // A void argument in the table stands for an empty argument list; no void value is passed
        // to the module.
        CallResult r = row.argument.isVoid() ? call(kCacheSize) : call(kCacheSize, {row.argument});
        const std::string where =
            "host " + std::to_string(row.hostBytes) + ", argument " + host::literal(row.argument);
        EXPECT_EQ(r.code, kOk) << where;
        EXPECT_EQ(r.result, Datum(row.kilobytes)) << where;
        if (!row.argument.isVoid()) {
            EXPECT_EQ(cache().sizeBytes(), row.askedBytes) << where;
            // The log shows the value handed to the host, after holding it to the 32-bit range,
            // and that it was handed over once.
            EXPECT_EQ(host.probe().logged("NetCache.setCacheSize(" + std::to_string(row.askedBytes) + ")"), 1)
                << where;
        } else {
            EXPECT_EQ(host.probe().logged("NetCache.setCacheSize"), 0) << where;
        }
    }
}

// Checks the conversion without a host. 2097151 is the last count whose product fits; one more
// would overflow 32 bits. Downward the limit is uneven: -2097152 lands exactly on INT32_MIN, and
// -2097153 is the first count that has to be held.
TEST(CacheBytes, KilobytesHeldToTheHostsRange) {
    EXPECT_EQ(cacheBytesFromKilobytes(500), 512000);
    EXPECT_EQ(cacheBytesFromKilobytes(2097151), 2147482624);
    EXPECT_EQ(cacheBytesFromKilobytes(2097152), INT32_MAX);
    EXPECT_EQ(cacheBytesFromKilobytes(-2097152), INT32_MIN);
    EXPECT_EQ(cacheBytesFromKilobytes(-2097153), INT32_MIN);
}

// Follows the order of steps in cacheSize: argument, cache, set, read. A failure at one step must
// keep the later ones from running and must leave the result unwritten.
TEST_F(SettingsTest, CacheSizeFailures) {
    cache().setSizeBytes(4096);
    CallResult notInteger = call(kCacheSize, {"big"});
    EXPECT_NE(notInteger.code, kOk);
    EXPECT_FALSE(notInteger.resultWritten);
    // The argument is converted before the cache is fetched, so a wrong type costs no host call
    // for the cache.
    EXPECT_EQ(host.probe().calls("NetPreferences.getCache"), 0);

    host.probe().failOperation("NetCache.setCacheSize", 0, 1, kBadArgumentForm);
    CallResult refused = call(kCacheSize, {100});
    EXPECT_EQ(refused.code, kBadArgumentForm);
    EXPECT_FALSE(refused.resultWritten);
    EXPECT_EQ(host.probe().calls("NetCache.getCacheSize"), 0);  // the size is not read after a failed set
    // The refused 100 would have been 102400 bytes; the 4096 set at the start shows that the old
    // size survived.
    EXPECT_EQ(cache().sizeBytes(), 4096);

    host.probe().failOperation("NetCache.getCacheSize", 0, 1, kOutOfMemory);
    CallResult unread = call(kCacheSize);
    EXPECT_EQ(unread.code, kOutOfMemory);
    EXPECT_FALSE(unread.resultWritten);

    // With no preferences service there is no cache to ask, and the module answers with its own
    // code for that.
    host.player().setNetPreferences(nullptr);
    EXPECT_EQ(call(kCacheSize).code, kNoNetPreferences);
}

// One call of cacheDocVerify. A void result means the result slot must stay untouched, which is
// different from answering a void value.
struct VerifyCase {
    int32_t hostMode;
    Datum argument;  // void: none
    ResultCode code;
    Datum result;  // void: not written
    int32_t modeAfter;
};

// Host mode 0 is answered as the symbol once and mode 1 as always; any other mode held by the
// host, such as 2 or -1, is an error on reading. An unknown symbol is handed back as the answer
// with code kOk and changes nothing, so a caller cannot tell from the code that it was ignored.
TEST_F(SettingsTest, CacheDocVerifyRows) {
    const VerifyCase cases[] = {
        // host mode  argument            code            result            mode after
        {0, Datum(), kOk, symbol("once"), 0},
        {1, Datum(), kOk, symbol("always"), 1},
        {2, Datum(), kBadVerifyMode, Datum(), 2},
        {-1, Datum(), kBadVerifyMode, Datum(), -1},
        {0, symbol("always"), kOk, symbol("always"), 1},
        {1, symbol("once"), kOk, symbol("once"), 0},
        {1, symbol("ONCE"), kOk, symbol("once"), 0},  // symbols are the host's: one name, any case
        {0, symbol("sometimes"), kOk, symbol("sometimes"), 0},
        {1, Datum("always"), kOk, Datum(), 1},  // not a symbol: nothing answered, nothing changed
        {1, Datum(7), kOk, Datum(), 1},
    };
    for (const VerifyCase& row : cases) {
        cache().setVerifyMode(row.hostMode);
        // The call count runs on from row to row, so each row compares against its own starting
        // value.
        const int getCacheBefore = host.probe().calls("NetPreferences.getCache");
        CallResult r = row.argument.isVoid() ? call(kCacheDocVerify) : call(kCacheDocVerify, {row.argument});
        const std::string where =
            "mode " + std::to_string(row.hostMode) + ", argument " + host::literal(row.argument);
        EXPECT_EQ(r.code, row.code) << where;
        EXPECT_EQ(r.resultWritten, !row.result.isVoid()) << where;
        // The result is compared only where one was written; otherwise its content means nothing.
        if (!row.result.isVoid()) {
            EXPECT_EQ(r.result, row.result) << where;
        }
        EXPECT_EQ(cache().verifyMode(), row.modeAfter) << where;
        const bool fetched = host.probe().calls("NetPreferences.getCache") > getCacheBefore;
        // The cache is needed only to read the mode or to set one of the two known ones. Other
        // symbols, text and numbers must be dealt with before it is fetched.
        const bool asksTheCache = row.argument.isVoid() || row.argument == symbol("once") ||
                                  row.argument == symbol("always") || row.argument == symbol("ONCE");
        EXPECT_EQ(fetched, asksTheCache) << where;
    }
}

// Covers two ways of having no preferences: the player holds none, or looking them up fails. Both
// give kNoNetPreferences, so the host's kOutOfMemory is not passed on here. A refusal by the cache
// itself is passed on unchanged.
TEST_F(SettingsTest, CacheDocVerifyWithoutPreferencesIsTheirCode) {
    host.player().setNetPreferences(nullptr);
    EXPECT_EQ(call(kCacheDocVerify).code, kNoNetPreferences);
    // The service is put back so that the next failure comes from the lookup alone.
    host.player().setNetPreferences(preferences().service());
    host.probe().failOperation("HostPlayer.getPlayerProperty", 0, 1, kOutOfMemory);
    EXPECT_EQ(call(kCacheDocVerify, {symbol("once")}).code, kNoNetPreferences);  // whatever the lookup said
    host.probe().failOperation("NetCache.setVerifyMode", 0, 1, kBadArgumentForm);
    CallResult refused = call(kCacheDocVerify, {symbol("always")});
    EXPECT_EQ(refused.code, kBadArgumentForm);
    EXPECT_FALSE(refused.resultWritten);
}

// --- proxies ------------------------------------------------------------------------

struct ProxyCase {
    const char* form;
    DatumList arguments;
    // kNotText in this column stands for a failure with whatever code the host gives; the other
    // codes are compared exactly.
    ResultCode code;
    Datum result;  // void: not written
    ProxySetting ftpAfter;
    ProxySetting httpAfter;
};

// The number of arguments decides how the second is read. With two it must be the symbol port or
// stop; with three or more it is server text, so (http, port, extra) fails on the symbol port,
// while a fourth argument is ignored. Stop clears both protocols even when only one is named. A
// server of 100 characters is stored as its first 63 and still succeeds.
TEST_F(SettingsTest, ProxyServerRows) {
    const ProxySetting ftp = {"ftp.proxy.example", 2121};
    const ProxySetting http = {"web.proxy.example", 8080};
    const ProxySetting off = {};
    const ProxyCase cases[] = {
        {"(http)", {symbol("http")}, kOk, Datum("web.proxy.example"), ftp, http},
        {"(ftp)", {symbol("ftp")}, kOk, Datum("ftp.proxy.example"), ftp, http},
        {"(http, port)", {symbol("http"), symbol("port")}, kOk, Datum(8080), ftp, http},
        {"(ftp, port)", {symbol("ftp"), symbol("port")}, kOk, Datum(2121), ftp, http},
        {"(http, port, extra)", {symbol("http"), symbol("port"), 9}, kNotText, Datum(), ftp, http},
        {"(stop)", {symbol("stop")}, kOk, Datum(), off, off},
        {"(ftp, stop)", {symbol("ftp"), symbol("stop")}, kOk, Datum(), off, off},
        {"(http, stop)", {symbol("http"), symbol("stop")}, kOk, Datum(), off, off},
        {"(stop, stop)", {symbol("stop"), symbol("stop")}, kOk, Datum(), off, off},
        {"(http, server, port)",
         {symbol("http"), "cache.example", 3128},
         kOk,
         Datum(),
         ftp,
         {"cache.example", 3128}},
        {"(ftp, server, port, extra)",
         {symbol("ftp"), "f.example", 21, "x"},
         kOk,
         Datum(),
         {"f.example", 21},
         http},
        {"(http, long server, port)",
         {symbol("http"), std::string(100, 's'), 1},
         kOk,
         Datum(),
         ftp,
         {std::string(63, 's'), 1}},
        {"()", {}, kWrongArgumentCount, Datum(), ftp, http},
        {"(gopher)", {symbol("gopher")}, kNotExpectedSymbol, Datum(), ftp, http},
        {"(port)", {symbol("port")}, kNotExpectedSymbol, Datum(), ftp, http},
        {"(\"http\")", {"http"}, kNotExpectedSymbol, Datum(), ftp, http},
        {"(http, 80)", {symbol("http"), 80}, kNotExpectedSymbol, Datum(), ftp, http},
        {"(http, server)", {symbol("http"), "cache.example"}, kNotExpectedSymbol, Datum(), ftp, http},
        {"(http, other)", {symbol("http"), symbol("other")}, kNotExpectedSymbol, Datum(), ftp, http},
        // No protocol is named, so neither form may reach the host's settings.
        {"(stop, port)", {symbol("stop"), symbol("port")}, kNotExpectedSymbol, Datum(), ftp, http},
        {"(stop, server, port)",
         {symbol("stop"), "cache.example", 3128},
         kNotExpectedSymbol,
         Datum(),
         ftp,
         http},
        {"(http, server, not a port)", {symbol("http"), "cache.example", "x"}, kNotText, Datum(), ftp, http},
    };
    for (const ProxyCase& row : cases) {
        // Some rows clear or replace the proxies, so both are put back before each row.
        preferences().setProxy(kProxyFtp, ftp);
        preferences().setProxy(kProxyHttp, http);
        CallResult r = call(kProxyServer, row.arguments);
        if (row.code == kNotText) {
            // A value of the wrong type: whatever the host's code is, it fails and changes nothing.
            EXPECT_NE(r.code, kOk) << row.form;
        } else {
            EXPECT_EQ(r.code, row.code) << row.form;
        }
        EXPECT_EQ(r.resultWritten, !row.result.isVoid()) << row.form;
        if (!row.result.isVoid()) {
            EXPECT_EQ(r.result, row.result) << row.form;
        }
        // Both protocols are compared in each row, so a set for one that also touched the other
        // would be caught.
        EXPECT_EQ(preferences().proxy(kProxyFtp), row.ftpAfter) << row.form;
        EXPECT_EQ(preferences().proxy(kProxyHttp), row.httpAfter) << row.form;
    }
}

// The host's proxy text is read into 64 bytes: a longer one (as another
// program may have stored it) answers its first 63 characters, no more.
TEST_F(SettingsTest, AProxyTextLongerThanTheBufferAnswersSixtyThreeCharacters) {
    std::string server;
    // The letters cycle through the alphabet instead of repeating one, so text cut at the wrong
    // end or shifted would not compare equal.
    for (int i = 0; server.size() < 100; ++i) server += static_cast<char>('a' + i % 26);
    // The lengths are 100, 63 and 64. With the terminating null, 63 characters just fill the 64
    // bytes, and 64 is the shortest text to lose a character.
    for (const std::string& stored : {server, server.substr(0, 63), server.substr(0, 64)}) {
        preferences().setProxy(kProxyHttp, {stored, 8080});
        CallResult r = call(kProxyServer, {symbol("http")});
        EXPECT_EQ(r.code, kOk);
        EXPECT_EQ(r.result, Datum(stored.substr(0, 63))) << stored.size() << " characters stored";
        EXPECT_EQ(call(kProxyServer, {symbol("http"), symbol("port")}).result, Datum(8080));
    }
}

// The order matters when clearing fails halfway: ftp goes first, and if that is refused http must
// not be touched, so the caller gets an error with both proxies still in place.
TEST_F(SettingsTest, ProxyStopClearsFtpFirstAndStopsWhenItFails) {
    host.probe().clearLog();
    call(kProxyServer, {symbol("ftp"), symbol("stop")});
    ASSERT_EQ(host.probe().logged("NetPreferences.clearProxy"), 2);
    std::vector<std::string> clears;
    // The matching lines are collected in log order, which a count alone would not show: 1 is ftp
    // and 2 is http.
    for (const std::string& line : host.probe().log())
        if (line.rfind("NetPreferences.clearProxy", 0) == 0) clears.push_back(line);
    EXPECT_EQ(clears,
              (std::vector<std::string>{"NetPreferences.clearProxy(1)", "NetPreferences.clearProxy(2)"}));

    // The stop above cleared both settings, so new ones are needed to see whether the failing stop
    // leaves them alone.
    preferences().setProxy(kProxyFtp, {"f", 1});
    preferences().setProxy(kProxyHttp, {"h", 2});
    host.probe().failOperation("NetPreferences.clearProxy", 0, 1, kBadArgumentForm);
    CallResult r = call(kProxyServer, {symbol("stop")});
    EXPECT_EQ(r.code, kBadArgumentForm);
    EXPECT_EQ(preferences().proxy(kProxyHttp), (ProxySetting{"h", 2}));  // http left alone
    EXPECT_EQ(preferences().proxy(kProxyFtp), (ProxySetting{"f", 1}));
}

TEST_F(SettingsTest, ProxyReadFailureLeavesTheResult) {
    // The -1 keeps the failure in force for both calls below, so the server form and the port form
    // each meet it.
    host.probe().failOperation("NetPreferences.getProxy", 0, -1, kBadArgumentForm);
    CallResult server = call(kProxyServer, {symbol("http")});
    EXPECT_EQ(server.code, kBadArgumentForm);
    EXPECT_FALSE(server.resultWritten);
    CallResult port = call(kProxyServer, {symbol("http"), symbol("port")});
    EXPECT_EQ(port.code, kBadArgumentForm);
    EXPECT_FALSE(port.resultWritten);
}

// --- browser ---------------------------------------------------------------------

struct BrowserCase {
    const char* form;
    DatumList arguments;
    // When set, the row only asks for some code other than kOk, since the code for a wrong type
    // comes from the host.
    bool failsWithHostCode;
    Datum result;  // void: not written
    std::string pathAfter;
    int32_t enabledAfter;
};

// The symbols enabled and enable work alike. A number after them is reduced to 0 or 1 before it is
// stored, so 5 and -7 both give 1, and the new flag is the answer. Text as the first argument sets
// the path and answers nothing. A first argument that is neither one of these symbols nor text
// fails without changing anything.
TEST_F(SettingsTest, BrowserNameRows) {
    const std::string path = "C:\\Web\\browser.exe";
    const BrowserCase cases[] = {
        {"()", {}, false, Datum(path), path, 0},
        {"(enabled)", {symbol("enabled")}, false, Datum(0), path, 0},
        {"(enable)", {symbol("enable")}, false, Datum(0), path, 0},
        {"(enabled, 5)", {symbol("enabled"), 5}, false, Datum(1), path, 1},
        {"(enable, 1)", {symbol("enable"), 1}, false, Datum(1), path, 1},
        {"(enabled, -7)", {symbol("enabled"), -7}, false, Datum(1), path, 1},
        {"(enabled, 0)", {symbol("enabled"), 0}, false, Datum(0), path, 0},
        {"(path)", {"D:\\Other\\nav.exe"}, false, Datum(), "D:\\Other\\nav.exe", 0},
        {"(path, extra)", {"D:\\x.exe", 1}, false, Datum(), "D:\\x.exe", 0},
        {"(enabled, not a number)", {symbol("enabled"), "yes"}, true, Datum(), path, 0},
        {"(other symbol)", {symbol("disabled")}, true, Datum(), path, 0},  // no text to set
        {"(number)", {3}, true, Datum(), path, 0},
    };
    for (const BrowserCase& row : cases) {
        // The flag starts at 0, so a row that stores 1 is a visible change and a path row can show
        // that it did not switch the flag on.
        preferences().setBrowser(path, 0);
        CallResult r = call(kBrowserName, row.arguments);
        if (row.failsWithHostCode) {
            EXPECT_NE(r.code, kOk) << row.form;
        } else {
            EXPECT_EQ(r.code, kOk) << row.form;
        }
        EXPECT_EQ(r.resultWritten, !row.result.isVoid()) << row.form;
        if (!row.result.isVoid()) {
            EXPECT_EQ(r.result, row.result) << row.form;
        }
        EXPECT_EQ(preferences().browserPath(), row.pathAfter) << row.form;
        EXPECT_EQ(preferences().browserEnabled(), row.enabledAfter) << row.form;
    }
}

// Path and flag are kept together by the host, so setting one has to carry the other over. The
// path form therefore reads the flag first, passing a null buffer of size 0 because it does not
// need the old path.
TEST_F(SettingsTest, BrowserPathKeepsTheFlagAndFlagKeepsThePath) {
    preferences().setBrowser("C:\\a.exe", 1);
    EXPECT_EQ(call(kBrowserName, {"C:\\b.exe"}).code, kOk);
    EXPECT_EQ(preferences().browserEnabled(), 1);
    EXPECT_EQ(host.probe().logged("NetPreferences.getBrowser(null, 0, "), 1) << host.probe().logText();
    EXPECT_EQ(call(kBrowserName, {symbol("enabled"), 0}).code, kOk);
    EXPECT_EQ(preferences().browserPath(), "C:\\b.exe");

    // If the old flag cannot be read, setting the path would have to invent one; the call gives up
    // with the host's code before it writes.
    host.probe().failOperation("NetPreferences.getBrowser", 0, 1, kBadArgumentForm);
    EXPECT_EQ(call(kBrowserName, {"C:\\c.exe"}).code, kBadArgumentForm);
    EXPECT_EQ(preferences().browserPath(), "C:\\b.exe");  // not set after the failed read
    host.probe().failOperation("NetPreferences.setBrowser", 0, 1, kBadArgumentForm);
    // This form normally answers the new flag, so the unwritten result shows that the answer waits
    // until the host has accepted the setting.
    CallResult refused = call(kBrowserName, {symbol("enabled"), 1});
    EXPECT_EQ(refused.code, kBadArgumentForm);
    EXPECT_FALSE(refused.resultWritten);
}

TEST_F(SettingsTest, LongestBrowserPathAnswersWhole) {
    // Three characters of drive and backslash plus 256 make 259, which with the terminating null
    // fills 260 bytes exactly.
    const std::string path = "C:\\" + std::string(256, 'p');  // 259 characters
    preferences().setBrowser(path, 1);
    EXPECT_EQ(call(kBrowserName).result, Datum(path));
    preferences().setBrowser(path + "more", 1);
    EXPECT_EQ(call(kBrowserName).result, Datum(path));  // the host cuts it to the 260 bytes offered
}

// --- the safe player ---------------------------------------------------------------

TEST_F(SettingsTest, SafePlayerRefusesProxyAndBrowserButNotTheCache) {
    safePlayer();
    const DatumList refusedForms[] = {{}, {symbol("enabled")}, {"C:\\x.exe"}};
    for (const DatumList& arguments : refusedForms) {
        CallResult r = call(kBrowserName, arguments);
        EXPECT_EQ(r.code, kSafePlayerRefused);
        EXPECT_FALSE(r.resultWritten);
    }
    EXPECT_EQ(call(kProxyServer, {symbol("http")}).code, kSafePlayerRefused);
    EXPECT_EQ(call(kProxyServer, {symbol("stop")}).code, kSafePlayerRefused);
    EXPECT_EQ(call(kProxyServer).code, kSafePlayerRefused);  // the gate runs before the count
    EXPECT_EQ(preferences().browserPath(), "C:\\Web\\browser.exe");
    EXPECT_EQ(preferences().proxy(kProxyHttp), (ProxySetting{"web.proxy.example", 8080}));
    // The refusal must come before the host's settings are consulted at all, not merely before
    // they are changed.
    EXPECT_EQ(host.probe().calls("NetPreferences.getBrowser") +
                  host.probe().calls("NetPreferences.getProxy") +
                  host.probe().calls("NetPreferences.clearProxy"),
              0);

    cache().setSizeBytes(2048);
    CallResult size = call(kCacheSize);
    EXPECT_EQ(size.code, kOk);
    // 2048 bytes read as 2 kilobytes, so the cache call really ran and was not just let through
    // with an empty answer.
    EXPECT_EQ(size.result, Datum(2));
    EXPECT_EQ(call(kCacheDocVerify).code, kOk);
    EXPECT_EQ(call(kClearCache).code, kOk);
}

// When the property cannot be read, the call takes neither setting for granted: it fails with the
// host's code. This differs from cacheDocVerify, which turns a failed property lookup into
// kNoNetPreferences.
TEST_F(SettingsTest, UnreadableSafePlayerPropertyIsTheHostsCode) {
    host.probe().failOperation("HostPlayer.getPlayerProperty", 0, 1, kOutOfMemory);
    EXPECT_EQ(call(kBrowserName).code, kOutOfMemory);
}

// --- faults ------------------------------------------------------------------------

TEST(SettingsFaults, EveryHostCallFailingInTurnLeavesEverythingGivenBack) {
    // One call to be swept. The list includes reading, setting and stopping forms because they
    // pass through different host calls and so have different places to fail.
    struct Path {
        uint32_t selector;
        DatumList arguments;
    };
    const Path paths[] = {
        {kClearCache, {}},
        {kCacheSize, {500}},
        {kCacheDocVerify, {}},
        {kCacheDocVerify, {symbol("always")}},
        {kProxyServer, {symbol("http")}},
        {kProxyServer, {symbol("ftp"), symbol("stop")}},
        {kProxyServer, {symbol("http"), "cache.example", 3128}},
        {kProxyServer, {symbol("http"), symbol("port")}},
        {kBrowserName, {}},
        {kBrowserName, {symbol("enabled"), 5}},
        {kBrowserName, {"C:\\x.exe"}},
    };
    for (const Path& path : paths) {
        const int64_t runs = host::sweepFaults(
            [&](Host& host) {
                host.probe().setLogging(true);
                // The scene is built anew inside the swept function, so what one run stored or
                // left half done does not reach the next.
                BrowserScene scene(host);
                // Setting up the scene can meet the injected failure too. There is then nothing to
                // call, but the run is still swept for things not given back.
                if (!scene.ready()) return;
                scene.call(path.selector, path.arguments);
            },
            checkBrowserSweep);
        // Guards against a sweep that passes only because it ended after a few runs.
        EXPECT_GT(runs, 3) << "selector " << path.selector;
    }
}

}  // namespace
}  // namespace vandrel::testing
