// The table of scenarios: every script function on its main road and on its
// main failures, registration, and a teardown with transfers in flight. Each
// play states what must hold in every run (sound) and what the undisturbed
// run must reach (plain); every call is also compared with the undisturbed
// run's (stage.h).
#include "fault_sweep/scenarios.h"

#include <filesystem>

#include "japanese/charset.h"
#include "support/files.h"
#include "support/script_selectors.h"
#include "support/text_reply.h"
#include "vandrel_host/doubles/scripted_backend.h"

namespace vandrel::sweep {
namespace {

namespace fs = std::filesystem;
using host::Module;
using host::NetPreferencesService;
using host::symbol;

using namespace selectors;

// Most scenarios put their reply in the backend under this URL; a URL without one makes the
// reader's open fail.
constexpr const char* kUrl = "http://a.test/f";
// Only announced by the host, not started by a script call, so the scenarios reach it by URL
// rather than by an ID from a start.
constexpr const char* kOwnUrl = "http://a.test/host-own";
constexpr const char* kBrowserPath = "C:\\Programs\\Browser\\browser.exe";

// Checks the kind of the answer only: the properties inside a status list are not judged by any
// scenario.
bool propertyList(const Datum& d) { return d.isPropertyList(); }
// Allows gotoNetPage to answer either way; the scenarios then tie an answer of 1 to a page that
// was really handed over.
bool zeroOrOne(const Datum& d) { return d == Datum(0) || d == Datum(1); }

// The arguments naming a transfer: its ID, or none (the latest) when the
// start gave none.
DatumList idArgument(int32_t id) { return id != 0 ? DatumList{id} : DatumList{}; }

// netDone, netError and netTextResult of a text transfer: the text is the
// whole text or none, and a transfer that failed has none.
void followText(Play& p, int32_t id, const std::string& whole,
                const std::vector<std::string>& alsoWhole = {}) {
    // Holds its two texts by reference, so it must not outlive this function. It starts from "" or
    // the whole text and is widened by each entry of alsoWhole. With whole "done" and no
    // alternatives, "do" is refused.
    const auto wholeOrEmpty = [&](const Datum& d) {
        bool known = d == Datum("") || d == Datum(whole);
        for (const std::string& other : alsoWhole) known = known || d == Datum(other);
        return known;
    };
    // An id of 0 becomes an empty argument list here, so all three queries then ask about the
    // latest transfer instead.
    p.call("netDone", kNetDone, idArgument(id), anyInteger);
    const CallResult error = p.call("netError", kNetError, idArgument(id), integerOrEmpty);
    const CallResult text = p.call("netTextResult", kNetTextResult, idArgument(id), wholeOrEmpty);
    p.plain(error.result == Datum("OK"), "the transfer ends without error");
    p.plain(text.result == Datum(whole), "the whole text arrives");
    // Without a written result there is no text to judge, and the checks below would read a value
    // the call never gave.
    if (!text.resultWritten) return;
    // Holds in disturbed runs too: a reply of "ok" and "!" may end as "ok!" or "", but never as
    // "ok" alone.
    p.sound(wholeOrEmpty(text.result), "a text result is whole or empty, not " + host::literal(text.result));
    // An integer from netError is the transfer's error code, and then even the whole text would be
    // wrong. Any other answer, "OK" included, leaves the text to the check above.
    if (error.result.isInteger()) p.sound(text.result == Datum(""), "a failed transfer has no text");
}

// Calls the module directly instead of through Play::call, so nothing but the two checks here
// judges the code it returns.
void registration(Play& p) {
    Module& module = *p.host().module();
    const ResultCode code = module.registerModule();
    p.plain(code == kOk, "registered");
    // Reads as "if registered, then 24 entries". A failed registration may leave the table at any
    // length, but success with 23 entries is a problem.
    p.sound(code != kOk || module.messageTable().size() == 24, "registered without the whole message table");
}

// The arguments are there to be ignored: the answer must still be 1 with a text and an integer
// given.
void netPresent(Play& p) {
    const CallResult r = p.call("netPresent", kNetPresent, {"any", 2});
    p.plain(r.result == Datum(1), "netPresent answers 1");
}

// The form travels in the URL, so the reply is stored under the encoded address: the pair "k", "v
// w" becomes "?k=v+w". Were the space escaped in another way, the backend would know no such URL
// and the open would fail.
void getNetTextWithForm(Play& p) {
    p.world().backend.script(std::string(kUrl) + "?k=v+w", textReply());
    const CallResult start =
        p.call("getNetText", kGetNetText, {kUrl, DatumPropertyList{{"k", "v w"}}}, {}, true);
    // A start that failed leaves no transfer to follow, and its code has already gone through
    // Play::call. The other transfer scenarios return early for the same reason.
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    // The transfer moves on only while the host idles, so the queries come after these turns.
    p.idle(4);
    const CallResult mime = p.call("netMime", kNetMime, idArgument(id), emptyText);
    p.call("netLastModDate", kNetLastModDate, idArgument(id), emptyText);
    p.call("getLatestNetID", kGetLatestNetID, {}, anyInteger, true);
    p.plain(mime.result == Datum("text/plain"), "the MIME type is captured");
    followText(p, id, kFinalText);
}

// Plays two kinds of failure. A missing or non-text URL is refused by the call itself, with a code
// and no transfer. A URL that cannot be opened starts well, and its failure shows only later
// through netError.
void getNetTextFailures(Play& p) {
    const CallResult missing = p.call("getNetText()", kGetNetText, {});
    p.plain(missing.code == kMissingFirstArgument, "no URL: 0x800407E1");
    const CallResult notText = p.call("getNetText(7)", kGetNetText, {7});
    p.plain(notText.code == kNotText, "a URL that is no text: 0x800407DC");
    // The backend fails the reader's open of a URL it has no script for.
    const CallResult start = p.call("getNetText(unknown)", kGetNetText, {"http://a.test/none"}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    p.idle(2);
    p.call("netDone", kNetDone, idArgument(id), anyInteger);
    const CallResult error = p.call("netError", kNetError, idArgument(id), integerOrEmpty);
    // Only the undisturbed run must give an integer here. A disturbed one may give something else,
    // but by the next check not "OK".
    p.plain(error.result.isInteger(), "the failed open is the transfer's error");
    p.sound(error.result != Datum("OK"), "a transfer that could not open reports OK");
    const CallResult text = p.call("netTextResult", kNetTextResult, idArgument(id), emptyText);
    // Either no result at all or an empty one will do; a text here would have to come from a
    // transfer that never opened.
    p.sound(!text.resultWritten || text.result == Datum(""), "a failed transfer has a text");
}

// Writes the converter's globals directly, so what a converting scenario meets does not hang on
// the system the test runs on. Each of the three scenarios that convert calls this before its
// first script call.
void pretendShiftJisSystem() {
    conversionEnabled = true;
    systemCheckPending = false;
    systemIsShiftJis = true;
}

// The reply is cut between the kanji and the escape sequence that returns to ASCII, so the
// two-byte state spans two arrivals. The expected text has lost both escapes, holds 0x88 0x9F for
// 0x30 0x21, and has one \r for the \r\n. The unconverted alternative keeps the escapes but has
// its line end changed all the same.
void getNetTextConvertingJis(Play& p) {
    pretendShiftJisSystem();
    // ESC $ B 0x30 0x21 is the first kanji of row 16, 0x88 0x9F in Shift-JIS.
    p.world().backend.script(kUrl, {.arrivals = {"\x1b$B0!", "\x1b(B\r\nA"}});
    const CallResult start = p.call("getNetText(JIS)", kGetNetText, {kUrl, "JIS"}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    p.idle(3);
    // A conversion the host cannot give room for leaves the text as it came.
    followText(p, id, "\x88\x9f\rA", {"\x1b$B0!\x1b(B\rA"});
}

// Here the character set is left to be detected. The undisturbed run must keep the bytes as they
// came, with the lone \n turned into \r; the converted form is accepted as well, but only as an
// alternative in disturbed runs.
void getNetTextDetectingEuc(Play& p) {
    pretendShiftJisSystem();
    // EUC 0xB0 0xA1 is the same kanji as Shift-JIS 0x88 0x9F.
    p.world().backend.script(kUrl, {.arrivals = {"\xb0\xa1", "\xb0\xa1\n"}});
    const CallResult start = p.call("getNetText(AUTO)", kGetNetText, {kUrl, "AUTO"}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    p.idle(3);
    // 0xB0 0xA1 reads as EUC and as two half-width Shift-JIS letters alike, so it stays.
    followText(p, id, "\xb0\xa1\xb0\xa1\r", {"\x88\x9f\x88\x9f\r"});
}

// The form is a text, so it is posted without escaping and only its line ends change: with "Win",
// "a=1\nb=2" goes out as "a=1\r\nb=2", one byte longer.
void postNetTextWithATextForm(Play& p) {
    p.world().backend.script(kUrl, {.arrivals = {"done"}});
    const CallResult start = p.call("postNetText(text, Win, ASCII, MIME)", kPostNetText,
                                    {kUrl, "a=1\nb=2", "Win", "ASCII", "text/x-lines"}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    p.idle(2);
    // Goes through every request instead of taking the first, since a disturbed run may hold none,
    // or some without a body. With no post among them, nothing is checked.
    for (const host::TransferRequest& request : p.world().backend.requests()) {
        if (!request.hasPostBody) continue;
        p.sound(request.postBody == "a=1\r\nb=2", "the body posted is " + request.postBody);
        // The type is optional in the request, so comparing with a filled optional also catches a
        // post that carries no type at all.
        p.sound(request.postMimeType == std::optional<std::string>("text/x-lines"), "the MIME type posted");
    }
    followText(p, id, "done");
}

// The form is a property list, so it is encoded: the symbol #a and the text "b" both serve as
// names, the space in "1 2" becomes "+", and the integer 3 is written as text, which gives
// "a=1+2&b=3".
void postNetText(Play& p) {
    p.world().backend.script(kUrl, {.arrivals = {"ok", "!"}});
    const CallResult start = p.call("postNetText", kPostNetText,
                                    {kUrl, DatumPropertyList{{symbol("a"), "1 2"}, {"b", 3}}}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    p.idle(2);
    for (const host::TransferRequest& request : p.world().backend.requests()) {
        if (request.hasPostBody)
            p.sound(request.postBody == "a=1+2&b=3", "the body posted is " + request.postBody);
    }
    followText(p, id, "ok!");
}

// Both posts are accepted as calls, and their failure is read through netError. No idle comes
// between start and query, so the error has to be there as soon as the start returns.
void postNetTextFailures(Play& p) {
    const CallResult noData = p.call("postNetText(url)", kPostNetText, {kUrl}, {}, true);
    // Wraps the query instead of returning, so that the ftp post below is still played when this
    // start fails.
    if (noData.code == kOk) {
        const CallResult noDataError =
            p.call("netError", kNetError, idArgument(Play::idOf(noData)), integerOrEmpty);
        p.plain(noDataError.result == Datum(2018), "no data: 2018");
    }
    const CallResult start = p.call("postNetText(ftp)", kPostNetText, {"ftp://a.test/x", "a=1"}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    const CallResult error = p.call("netError ftp", kNetError, idArgument(id), integerOrEmpty);
    p.plain(error.result == Datum(4159), "a post to ftp: 4159");
    p.sound(error.result != Datum("OK"), "a post to ftp reports OK");
    // Does not look at the URL, so a stream opened for the post without data would fail this check
    // as well.
    p.sound(p.world().backend.requests().empty(), "a post to ftp opened a stream");
}

// A preload hands no text to the script, so only its end and its error are asked for, after one
// idle turn for each of the two arrivals.
void preloadNetThing(Play& p) {
    p.world().backend.script(kUrl, {.arrivals = {"abc", "def"}});
    const CallResult start = p.call("preloadNetThing", kPreloadNetThing, {kUrl}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    p.idle(2);
    const CallResult done = p.call("netDone", kNetDone, idArgument(id), anyInteger);
    const CallResult error = p.call("netError", kNetError, idArgument(id), integerOrEmpty);
    p.plain(done.result == Datum(1) && error.result == Datum("OK"), "the preload ends without error");
}

// Sends 3000 bytes in arrivals of 1000 and 2000, so a save that loses or repeats one of them
// differs from the expected bytes.
void downloadNetThing(Play& p) {
    World& world = p.world();
    const std::string bytes(3000, 'z');
    // The script gives the bare name "d.bin", and this entry supplies the folder it is saved in.
    p.host().appInfo().set(kAppInfoFolder, world.folder.string());
    // All runs share one folder. A file left by an earlier run would let a download that wrote
    // nothing pass the comparison below. Removing a file that is not there does no harm.
    fs::remove(world.folder / "d.bin");
    world.backend.script(kUrl, {.arrivals = {bytes.substr(0, 1000), bytes.substr(1000)}});
    const CallResult start = p.call("downloadNetThing", kDownloadNetThing, {kUrl, "d.bin"}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    p.idle(3);
    p.call("netDone", kNetDone, idArgument(id), anyInteger);
    const CallResult error = p.call("netError", kNetError, idArgument(id), integerOrEmpty);
    const std::string written = fileBytes(world.folder / "d.bin");
    p.plain(error.result == Datum("OK") && written == bytes, "the file is saved");
    // Only a download that reports "OK" must be complete; one that reports an error may leave a
    // part of the file or none.
    if (error.result == Datum("OK"))
        p.sound(written == bytes, "a download reported OK left " + std::to_string(written.size()) + " bytes");
}

// The call without a destination comes before the player is made safe, so its code can only be
// about the missing argument.
void downloadRefused(Play& p) {
    World& world = p.world();
    fs::remove(world.folder / "s.bin");
    const CallResult noFile = p.call("downloadNetThing(url)", kDownloadNetThing, {kUrl});
    p.plain(noFile.code == kMissingSecondArgument, "no destination: 0x800407E2");
    p.host().player().setProperty("safePlayer", Datum(1));
    world.backend.script(kUrl, {.arrivals = {"abc"}});
    const CallResult refused = p.call("downloadNetThing(safe)", kDownloadNetThing, {kUrl, "s.bin"}, {}, true);
    p.plain(refused.code == kSafePlayerRefused, "a safe player refuses: 0x80040015");
    // A start counts as made when the code is kOk and a result was written. kOk without a result
    // passes here, and the file check below still applies to it.
    p.sound(refused.code != kOk || !refused.resultWritten, "a safe player's download was started");
    // Gives a download that was started in spite of the refusal a turn in which to write its file,
    // so that the next check can see it.
    p.idle(1);
    p.sound(!fs::exists(world.folder / "s.bin"), "a safe player's download wrote a file");
}

// Starts a second movie load after a single idle turn, then lets the host announce that the movie
// is loaded. Only the second load is queried to its end; of the first, the undisturbed run asks no
// more than that its start succeeded.
void gotoNetMovie(Play& p) {
    World& world = p.world();
    world.navigator.answer("http://a.test/one.dir", 0);
    world.navigator.answer("http://a.test/two.dir", 2);
    const CallResult first =
        p.call("gotoNetMovie(one#start)", kGotoNetMovie, {"http://a.test/one.dir#start"}, {}, true);
    p.idle();
    const CallResult second = p.call("gotoNetMovie(two)", kGotoNetMovie, {"http://a.test/two.dir"}, {}, true);
    p.idle(2);
    p.host().notifications().movieLoaded();
    p.idle();
    if (second.code != kOk) return;
    const int32_t id = Play::idOf(second);
    const CallResult done = p.call("netDone", kNetDone, idArgument(id), anyInteger);
    const CallResult error = p.call("netError", kNetError, idArgument(id), integerOrEmpty);
    p.plain(first.code == kOk && done.result == Datum(1) && error.result == Datum("OK"),
            "the second load ends");
    // Compares counts over the whole scenario, so it also catches a load that was ended twice: two
    // loads allow at most two ends.
    p.sound(world.navigator.ends().size() <= world.navigator.loads().size(), "a load ended that never began");
}

// Aborts before the first idle turn, so none of the three arrivals has been read yet.
void netAbortById(Play& p) {
    p.world().backend.script(kUrl, {.arrivals = {"ab", "cd", "ef"}});
    const CallResult start = p.call("getNetText", kGetNetText, {kUrl}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    const CallResult abort = p.call("netAbort(id)", kNetAbort, idArgument(id));
    // One turn for each arrival: a transfer that the abort did not stop has time to deliver all of
    // "abcdef" and be noticed.
    p.idle(3);
    // The freed record may be taken by a stream announced meanwhile: the ID
    // then names no record.
    const CallResult done = p.call("netDone", kNetDone, idArgument(id), anyInteger, true);
    p.call("netError", kNetError, idArgument(id), integerOrEmpty, true);
    // An abort that failed lets the transfer run to its end.
    const CallResult text = p.call("netTextResult", kNetTextResult, idArgument(id), anyText);
    p.plain(abort.code == kOk && done.result == Datum(1), "the aborted transfer is done");
    // Reads as "if the abort succeeded, the text is not the whole one". When the abort itself
    // failed, "abcdef" is a proper result.
    p.sound(text.result != Datum("abcdef") || abort.code != kOk, "an aborted transfer still ran to its end");
    // No transfer has this ID. The scenario states nothing of its own about the answer, so only
    // the comparison with the undisturbed run judges it.
    p.call("netAbort(unknown)", kNetAbort, {999});
}

// The stream belongs to the host and has no ID from a start, so the URL is the only name the
// script gives for it.
void netAbortByUrl(Play& p) {
    World& world = p.world();
    world.streams.announce(kOwnUrl);
    const CallResult abort = p.call("netAbort(url)", kNetAbort, {kOwnUrl});
    const host::StreamService::HostTransfer* own = world.streams.hostTransfer(kOwnUrl);
    // The lookup may find no such transfer, so the pointer is tested before its running flag is
    // read.
    p.plain(abort.code == kOk && own != nullptr && !own->running, "the host's stream is stopped");
    p.call("netAbort(other url)", kNetAbort, {"http://a.test/nobody"});
    p.call("netAbort(#symbol)", kNetAbort, {symbol("x")});
}

void streamStatus(Play& p) {
    World& world = p.world();
    // The setting's own code is not looked at: the script reads back what the
    // host left in the integer.
    p.call("tellStreamStatus(1)", kTellStreamStatus, {1});
    // The first arrival is empty, so a turn passes with no progress before the seven bytes come in
    // two pieces.
    world.backend.script(kUrl, {.arrivals = {"", "abc", "defg"}});
    const CallResult start = p.call("getNetText", kGetNetText, {kUrl}, {}, true);
    // There is no early return here. After a failed start the ID is 0, idArgument gives an empty
    // list, and the status queries ask about the latest transfer.
    const int32_t id = Play::idOf(start);
    p.call("getStreamStatus(id)", kGetStreamStatus, idArgument(id), propertyList);
    p.idle(3);
    const CallResult done =
        p.call("getStreamStatus(id) done", kGetStreamStatus, idArgument(id), propertyList);
    // The latest ID may be a stream announced meanwhile.
    p.call("getStreamStatus()", kGetStreamStatus, {}, propertyList, true);
    const int32_t own = world.streams.announce(kOwnUrl);
    // Gives the announced stream a progress of 5 out of 10 before its status is asked for by URL.
    world.streams.progressAnnounced(own, 5, 10);
    const CallResult byUrl = p.call("getStreamStatus(url)", kGetStreamStatus, {kOwnUrl}, propertyList);
    p.call("getStreamStatus(unknown url)", kGetStreamStatus, {"http://a.test/nobody"}, propertyList);
    p.plain(done.result.isPropertyList() && byUrl.result.isPropertyList(), "status lists by ID and URL");
    const CallResult wrongCount = p.call("getStreamStatus(1, 2)", kGetStreamStatus, {1, 2});
    p.plain(wrongCount.code == kWrongArgumentCount, "two arguments: 0x800407E5");
    const CallResult wrongKind = p.call("getStreamStatus(#x)", kGetStreamStatus, {symbol("x")});
    p.plain(wrongKind.code == kNotIdOrText, "a symbol: 0x800407D8");
    p.call("tellStreamStatus(1, 2)", kTellStreamStatus, {1, 2});
    p.call("tellStreamStatus(0)", kTellStreamStatus, {0});
}

void clearCache(Play& p) {
    const CallResult r = p.call("clearCache", kClearCache);
    p.plain(r.code == kOk && p.world().preferences.cache().emptied() == 1, "the cache is emptied");
    // Success with the cache untouched is accepted only when the result says so: it must be
    // written and be neither 0 nor 1. A missing result, or a 0, with nothing emptied is a problem.
    if (r.code == kOk && p.world().preferences.cache().emptied() == 0)
        p.sound(r.resultWritten && r.result != Datum(0) && r.result != Datum(1),
                "clearCache answered success but the cache was not emptied");
}

void cacheSize(Play& p) {
    host::NetCacheService& cache = p.world().preferences.cache();
    p.call("cacheSize()", kCacheSize, {}, anyInteger);
    const CallResult set = p.call("cacheSize(100)", kCacheSize, {100}, anyInteger);
    // The script's number counts units of 1024 bytes, so 100 must arrive at the host as 102400.
    p.plain(cache.sizeBytes() == 100 * 1024, "the size is set");
    // Looks at the host's own setting, not at the answer, since a call can report success without
    // having reached the cache.
    if (set.code == kOk)
        p.sound(cache.sizeBytes() == 100 * 1024, "cacheSize(100) answered 0 and set nothing");
    p.call("cacheSize(\"big\")", kCacheSize, {"big"}, anyInteger);
}

void cacheDocVerify(Play& p) {
    host::NetCacheService& cache = p.world().preferences.cache();
    p.call("cacheDocVerify()", kCacheDocVerify, {}, anyText);
    const CallResult set = p.call("cacheDocVerify(#always)", kCacheDocVerify, {symbol("always")});
    // The symbol given by the script has to reach the cache service as its verify mode.
    p.plain(cache.verifyMode() == kVerifyAlways, "the mode is set");
    // A symbol the host cannot read counts as none: nothing set, no result.
    if (set.code == kOk && set.resultWritten)
        p.sound(cache.verifyMode() == kVerifyAlways, "cacheDocVerify answered #always and set nothing");
    // Comes after the checks of the mode, so whatever this symbol does cannot affect them.
    p.call("cacheDocVerify(#sometimes)", kCacheDocVerify, {symbol("sometimes")});
}

// The order matters: the proxy is set, then read back as a text and as an integer, and only then
// cleared, so the two reads have something to find.
void proxyServer(Play& p) {
    NetPreferencesService& preferences = p.world().preferences;
    const host::ProxySetting wanted{"proxy.test", 8080};
    const CallResult set =
        p.call("proxyServer(#http, server, port)", kProxyServer, {symbol("http"), "proxy.test", 8080});
    p.plain(preferences.proxy(kProxyHttp) == wanted, "the proxy is set");
    if (set.code == kOk)
        p.sound(preferences.proxy(kProxyHttp) == wanted, "proxyServer answered 0 and set nothing");
    p.call("proxyServer(#http)", kProxyServer, {symbol("http")}, anyText);
    p.call("proxyServer(#http, #port)", kProxyServer, {symbol("http"), symbol("port")}, anyInteger);
    const CallResult stop = p.call("proxyServer(#stop)", kProxyServer, {symbol("stop")});
    // Cleared means equal to a default ProxySetting, so the server and the port must both be gone.
    // A #stop that failed may leave the proxy in place.
    if (stop.code == kOk)
        p.sound(preferences.proxy(kProxyHttp) == host::ProxySetting{},
                "proxyServer(#stop) answered 0 and kept the proxy");
    const CallResult none = p.call("proxyServer()", kProxyServer, {});
    p.plain(none.code == kWrongArgumentCount, "no arguments: 0x800407E5");
}

// Sets the path and the enabled flag in separate calls, each read back afterwards. Success obliges
// the host's setting to have changed; a failed call is free to have changed nothing.
void browserName(Play& p) {
    NetPreferencesService& preferences = p.world().preferences;
    const CallResult set = p.call("browserName(path)", kBrowserName, {kBrowserPath});
    p.plain(preferences.browserPath() == kBrowserPath, "the path is set");
    if (set.code == kOk)
        p.sound(preferences.browserPath() == kBrowserPath, "browserName answered 0 and set nothing");
    p.call("browserName()", kBrowserName, {}, anyText);
    const CallResult enable = p.call("browserName(#enabled, 1)", kBrowserName, {symbol("enabled"), 1});
    if (enable.code == kOk)
        p.sound(preferences.browserEnabled() == 1, "browserName(#enabled) answered 0 and set nothing");
    p.call("browserName(#enabled)", kBrowserName, {symbol("enabled")}, anyInteger);
}

// The player is made safe before either call.
void settingsInASafePlayer(Play& p) {
    NetPreferencesService& preferences = p.world().preferences;
    p.host().player().setProperty("safePlayer", Datum(1));
    const CallResult proxy =
        p.call("proxyServer(#http, server, port)", kProxyServer, {symbol("http"), "proxy.test", 8080});
    const CallResult browser = p.call("browserName(path)", kBrowserName, {kBrowserPath});
    p.plain(proxy.code == kSafePlayerRefused && browser.code == kSafePlayerRefused,
            "both refused: 0x80040015");
    // Neither this check nor the next looks at the returned code. A fault during the safe-player
    // test itself must not let a setting through, whatever the call answers.
    p.sound(preferences.proxy(kProxyHttp) == host::ProxySetting{}, "a safe player set a proxy");
    p.sound(preferences.browserPath().empty(), "a safe player set the browser");
}

void statusInABrowser(Play& p) {
    NetPreferencesService& preferences = p.world().preferences;
    preferences.setInBrowser(true);
    p.call("netStatus", kNetStatus, {"loading"});
    p.call("externalEvent", kExternalEvent, {"ev(1)"});
    // Exactly one of each: a text sent twice fails as surely as one not sent. The call without
    // arguments comes after this check, so it cannot change the counts.
    p.plain(p.world().browser.statusTexts().size() == 1 && p.world().browser.externalEvents().size() == 1,
            "the browser receives both");
    p.call("netStatus()", kNetStatus, {});
}

// The first text is given outside a browser. The event is then given inside one that refuses it,
// so the two calls come to the message window by different roads.
void statusInTheAuthoringEnvironment(Play& p) {
    NetPreferencesService& preferences = p.world().preferences;
    host::setRunMode(p.host(), host::RunMode::Author);
    p.call("netStatus", kNetStatus, {"loading"});
    preferences.setInBrowser(true);
    p.world().browser.answerExternalEvent(kBrowserRefusedEvent);
    p.call("externalEvent refused", kExternalEvent, {"ev(1)"});
    p.plain(!p.host().values().printed().empty(), "the texts are printed in the message window");
}

// An answer of 1 must stand for exactly one opened page. An answer of 0 is allowed in disturbed
// runs and says nothing about the pages.
void pageInABrowser(Play& p) {
    p.world().preferences.setInBrowser(true);
    const CallResult r = p.call("gotoNetPage(page, main)", kGotoNetPage, {"page.htm", "main"}, zeroOrOne);
    p.plain(r.result == Datum(1), "the browser opens the page");
    if (r.result == Datum(1))
        p.sound(p.world().browser.openedPages().size() == 1, "gotoNetPage answered 1 and opened nothing");
}

// Opens two pages, so the prefix is needed a second time after its first use. It is placed second
// among the parameters, so taking the first entry would not find it.
void pageWithAClickThroughPrefix(Play& p) {
    p.world().preferences.setInBrowser(true);
    p.host().scripts().setExternalParams({{"src", "m.dir"}, {"QVClickThroughURL", "http://click.test/?to="}});
    p.call("gotoNetPage(page)", kGotoNetPage, {"http://a.test/p.htm"}, zeroOrOne);
    p.call("gotoNetPage(page) again", kGotoNetPage, {"http://a.test/q.htm"}, zeroOrOne);
    const auto& pages = p.world().browser.openedPages();
    // The size is tested first because a disturbed run may have opened no page, and then there is
    // no pages[0] to read.
    p.plain(pages.size() == 2 && pages[0].url == "http://click.test/?to=http://a.test/p.htm",
            "the prefix leads the URL");
    // A page handed over carries the prefix or, when it could not be read, none.
    for (const auto& page : pages)
        p.sound(page.url.starts_with("http://click.test/?to=http://a.test/") ||
                    page.url.starts_with("http://a.test/"),
                "a page opened as " + page.url);
}

// Unlike the scenario that refuses an external event, this one has the browser refuse the status
// text itself, which must then be printed instead.
void statusRefusedInTheAuthoringEnvironment(Play& p) {
    NetPreferencesService& preferences = p.world().preferences;
    host::setRunMode(p.host(), host::RunMode::Author);
    preferences.setInBrowser(true);
    p.world().browser.answerStatusText(kBrowserRefusedText);
    p.call("netStatus refused", kNetStatus, {"loading"});
    p.plain(!p.host().values().printed().empty(), "the refused text is printed in the message window");
}

void downloadWithoutAFolder(Play& p) {
    World& world = p.world();
    // Takes the entry away that the other download scenario sets, so the name "n.bin" has no
    // folder to be joined to.
    p.host().appInfo().remove(kAppInfoFolder);
    fs::remove(world.folder / "n.bin");
    world.backend.script(kUrl, {.arrivals = {"12345"}});
    const CallResult start =
        p.call("downloadNetThing(no folder)", kDownloadNetThing, {kUrl, "n.bin"}, {}, true);
    if (start.code != kOk) return;
    const int32_t id = Play::idOf(start);
    p.idle(2);
    const CallResult error = p.call("netError", kNetError, idArgument(id), integerOrEmpty);
    // A plain path lands in the working folder, which is the sweep's folder.
    if (error.result == Datum("OK"))
        p.sound(fileBytes(world.folder / "n.bin") == "12345", "a download reported OK wrote no file");
}

// Shared by the scenarios that open a page outside a browser. The DDE double is arranged before
// the call, which may look for a server at once. The parameter is a plain function pointer, so a
// lambda passed here cannot capture anything.
void standAlonePage(Play& p, void (*arrange)(testing::FakeDde&), const DatumList& arguments) {
    World& world = p.world();
    arrange(world.dde);
    world.preferences.setBrowser(kBrowserPath, 1);
    const CallResult r = p.call("gotoNetPage", kGotoNetPage, arguments, zeroOrOne);
    p.plain(r.code == kOk, "the page is handed over");
    // Either road counts: a launched program or a DDE request. The answer 1 needs at least one of
    // them; an answer of 0 is not held against the run.
    const bool handedOver = !world.launch.launches.empty() || !world.dde.linesStarting("request").empty();
    if (r.result == Datum(1)) p.sound(handedOver, "gotoNetPage answered 1 and nothing received the page");
}

// Offers one server with both topics, so the page can go to a running browser by request.
void pageByDde(Play& p) {
    standAlonePage(p,
                   [](testing::FakeDde& dde) {
                       dde.servers = {{"browser", {"WWW_OpenUrl", "WWW_Activate"}}};
                   },
                   {"http://a.test/page.htm"});
}

// Arranges no DDE server, so there is none to take the page and the browser has to be launched
// with it.
void pageByLaunch(Play& p) {
    standAlonePage(p, [](testing::FakeDde&) {}, {"http://a.test/page.htm"});
}

// Names the target "_new" and lists no server by name; the double is told to let any server answer
// only after two sleeps.
void pageInANewWindow(Play& p) {
    standAlonePage(p, [](testing::FakeDde& dde) { dde.anyServerAfterSleeps = 2; },
                   {"http://a.test/page.htm", "_new"});
}

// The list mixes symbol, text and integer names with text, list and symbol values. The undisturbed
// run needs only some text for it; the exact encoding is checked on the plain text below.
void urlEncode(Play& p) {
    const CallResult list =
        p.call("urlEncode(property list)", kUrlEncode,
               {DatumPropertyList{{symbol("a"), "1 2"}, {"b", DatumList{1, "x"}}, {3, symbol("s")}}});
    p.plain(list.result.isText(), "the list is encoded");
    // Traced through: the space becomes "+", "&" becomes "%26", and with "Win" the single \n
    // becomes "%0d%0a", after which the "d" stands unchanged.
    const CallResult text = p.call("urlEncode(text, Win)", kUrlEncode, {"a b&c\nd", "Win"});
    p.plain(text.result == Datum("a+b%26c%0d%0ad"), "the text is encoded for Windows");
    p.call("urlEncode(7)", kUrlEncode, {7});
}

void urlEncodeConverting(Play& p) {
    pretendShiftJisSystem();
    // The space after \x9f also ends the hex escape, which would otherwise swallow a following hex
    // digit.
    const CallResult r =
        p.call("urlEncode(JIS)", kUrlEncode, {DatumPropertyList{{"k", "\x88\x9f x"}}, "Unix", "JIS"});
    // "k=%88%9f+x" is what escaping the Shift-JIS bytes without conversion would give, so any
    // other text shows that a conversion took place. This binds only the undisturbed run; a
    // disturbed one may fall back to the unconverted bytes.
    p.plain(r.result.isText() && r.result != Datum("k=%88%9f+x"), "the value is converted, then escaped");
}

// Nothing may be started before the first query, since its answer of 0 stands for "no transfer
// yet". Only the undisturbed run is held to it: a stream the host announces in between can take an
// ID.
void queriesOfUnknownIds(Play& p) {
    const CallResult latest = p.call("getLatestNetID", kGetLatestNetID, {}, anyInteger, true);
    p.plain(latest.result == Datum(0), "no transfer yet");
    p.call("netDone(99)", kNetDone, {99}, anyInteger);
    p.call("netError(99)", kNetError, {99}, integerOrEmpty);
    p.call("netTextResult(99)", kNetTextResult, {99}, emptyText);
    p.call("netMime(\"x\")", kNetMime, {"x"}, emptyText);
    p.call("netLastModDate()", kNetLastModDate, {}, emptyText, true);
}

// Teardown with a text transfer running, a movie load pending, a host
// stream announced and a download half saved.
void teardownInFlight(Play& p) {
    // The starts are not checked, so each is attempted even when one before it failed. A single
    // idle turn follows, too few for four and three arrivals, and the play then returns with the
    // transfers open; the teardown after it is what gets tested.
    World& world = p.world();
    p.host().appInfo().set(kAppInfoFolder, world.folder.string());
    fs::remove(world.folder / "t.bin");
    world.backend.script(kUrl, {.arrivals = {"a", "b", "c", "d"}});
    world.backend.script("http://a.test/t.bin", {.arrivals = {"0123", "4567", "89"}});
    world.navigator.answer("http://a.test/never.dir", 0);
    p.call("getNetText", kGetNetText, {kUrl}, {}, true);
    p.call("gotoNetMovie", kGotoNetMovie, {"http://a.test/never.dir"}, {}, true);
    p.call("downloadNetThing", kDownloadNetThing, {"http://a.test/t.bin", "t.bin"}, {}, true);
    world.streams.announce(kOwnUrl);
    p.idle();
    p.call("netPresent", kNetPresent);
}

// The position in this table is the test's parameter and the number at the front of its name, so
// inserting an entry renumbers the tests after it. That number also keeps names apart that become
// equal once other characters are replaced by "_".
const Scenario kScenarios[] = {
    {"registration", registration},
    {"netPresent", netPresent},
    {"getNetText with a form, to its end, and its queries", getNetTextWithForm},
    {"getNetText failures", getNetTextFailures},
    {"getNetText converting JIS", getNetTextConvertingJis},
    {"getNetText detecting EUC", getNetTextDetectingEuc},
    {"postNetText with a property list", postNetText},
    {"postNetText with a text form and a MIME type", postNetTextWithATextForm},
    {"postNetText failures", postNetTextFailures},
    {"preloadNetThing", preloadNetThing},
    {"downloadNetThing into the application folder", downloadNetThing},
    {"downloadNetThing refused", downloadRefused},
    {"gotoNetMovie twice", gotoNetMovie},
    {"netAbort by ID", netAbortById},
    {"netAbort by URL", netAbortByUrl},
    {"getStreamStatus by ID and URL, tellStreamStatus", streamStatus},
    {"clearCache", clearCache},
    {"cacheSize", cacheSize},
    {"cacheDocVerify", cacheDocVerify},
    {"proxyServer", proxyServer},
    {"browserName", browserName},
    {"settings in a safe player", settingsInASafePlayer},
    {"netStatus and externalEvent in a browser", statusInABrowser},
    {"netStatus and externalEvent in the authoring environment", statusInTheAuthoringEnvironment},
    {"gotoNetPage in a browser", pageInABrowser},
    {"gotoNetPage with the click-through prefix", pageWithAClickThroughPrefix},
    {"netStatus refused in the authoring environment", statusRefusedInTheAuthoringEnvironment},
    {"downloadNetThing without an application folder", downloadWithoutAFolder},
    {"gotoNetPage by DDE", pageByDde},
    {"gotoNetPage by launching the browser", pageByLaunch},
    {"gotoNetPage in a new window", pageInANewWindow},
    {"urlEncode", urlEncode},
    {"urlEncode converting to JIS", urlEncodeConverting},
    {"queries of unknown IDs", queriesOfUnknownIds},
    {"teardown with transfers in flight", teardownInFlight},
};

}  // namespace

// The span refers to the static table and owns nothing; callers may keep references to its entries
// as long as the program runs.
std::span<const Scenario> scenarios() { return kScenarios; }

}  // namespace vandrel::sweep
