// Page URLs for the browser: the click-through prefix, the host's
// resolution against the movie, escaped file URLs and the DDE suffix.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/script_instance.h"
#include "japanese/charset.h"
#include "platform/charset.h"
#include "urlform/page_url.h"
#include "support/linked_module.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/streams/url_resolver.h"

using namespace vandrel;
using host::Datum;

namespace {

// What resolvePageUrl answered: its code and the handle's text.
struct PageUrl {
    ResultCode code;
    std::optional<std::string> url;  // none when no handle was handed out
    bool faulted = false;            // the probe failed a host call during the resolution
};

// Owns a host with the module attached, a URL resolver and one scripting object. Members are
// destroyed in reverse order, so the script object goes before the host it was created from. A
// test calls resolve() as often as it likes, then finish() once as its last step.
struct Session {
    explicit Session(std::string movieLocation = "C:\\Movies\\intro.dir")
        : resolver(host, std::move(movieLocation)) {
        // The module has to be attached first, because the script object is created through
        // host.module().
        host.attachModule(host::linkedModuleExports());
        script = host.module()->createScriptObject();
    }

    ScriptInstance* instance() { return instanceOf(script->get()); }

    // Calls resolvePageUrl with these arguments in a call record of the host's values.
    PageUrl resolve(const std::vector<Datum>& arguments, bool ddeSuffix = false) {
        // held keeps the host's values alive until the call has returned, while raw is the
        // contiguous array that the call record points into.
        std::vector<host::Value> held;
        std::vector<ScriptValue> raw;
        for (const Datum& argument : arguments) {
            held.push_back(host.make(argument));
            raw.push_back(held.back().raw());
        }
        CallRecord call{};
        call.selector = kSelectorGotoNetPage;
        call.argCount = static_cast<int32_t>(raw.size());
        call.args = raw.empty() ? nullptr : raw.data();
        // A non-null start value makes the failure tests meaningful: url can only stay empty if
        // resolvePageUrl itself sets the handle to null.
        HostHandle handle = reinterpret_cast<HostHandle>(1);
        PageUrl result{resolvePageUrl(instance(), &call, 1, ddeSuffix, &handle), std::nullopt};
        // Faults were meant for the module; reading the handle must not meet one.
        result.faulted = host.probe().faultsInjected() > 0;
        // Faults armed by a test therefore last for one resolve only and have to be armed again
        // for the next.
        host.probe().clearFaults();
        if (handle != nullptr) {
            HostHandles* handles = host.handles().service();
            uint32_t size = handles->ops->handleSize(handles, handle);
            const char* data = static_cast<const char*>(handles->ops->lockHandle(handles, handle));
            std::string text(data, size);
            EXPECT_EQ(text.size() - 1, text.find('\0')) << "the handle holds one text and its terminator";
            // Assigning through c_str() drops the terminator from the kept text.
            result.url = text.c_str();
            handles->ops->unlockHandle(handles, handle);
            // The handle belongs to the caller once it is handed out; without this the audit would
            // find it still allocated.
            handles->ops->freeHandle(handles, handle);
        }
        return result;
    }

    // The script object goes first so that what it keeps between calls, such as the cached
    // click-through prefix, is released before the audit looks for leftovers.
    host::AuditReport finish() {
        script.reset();
        return host.audit();
    }

    // The probe starts switched off, so a test that counts calls or injects faults enables it
    // first. The host is declared before resolver because resolver is constructed from it.
    host::Host host{{.probe = false, .movingHandles = true}};
    host::UrlResolverService resolver;
    std::unique_ptr<host::ScriptObject> script;
};

class PageUrlTest : public ::testing::Test {
protected:
    // Audits after every test of this fixture. Tests written with plain TEST build their own
    // Session and have to finish and audit it themselves.
    void TearDown() override {
        host::AuditReport audit = session.finish();
        EXPECT_TRUE(audit.clean()) << audit.report();
    }
    // Folds the three outcomes into one string, so a failed call shows up in a comparison as "code
    // N" instead of an empty text.
    std::string urlOf(const std::vector<Datum>& arguments, bool ddeSuffix = false) {
        PageUrl r = session.resolve(arguments, ddeSuffix);
        if (r.code != kOk) return "code " + std::to_string(r.code);
        return r.url.value_or("<no handle>");
    }
    Session session;
};

TEST_F(PageUrlTest, UrlsWithAKnownSchemePassUnchanged) {
    session.host.probe().enable();
    for (const char* url : {"http://example.com/a b", "HTTPS://x/", "ftp://f/", "mailto:a@b",
                            "file:///C|/x%20y", "javascript:alert(1)", "MsEncData:xyz"}) {
        EXPECT_EQ(url, urlOf({url}));
    }
    // A known scheme in any letter case skips the host's resolver altogether, which is also why
    // the space in "a b" above is left unescaped.
    EXPECT_EQ(0, session.host.probe().calls("UrlResolver.resolveUrl"));
}

// Relative names start from C:\Movies, the folder of the default movie. The drive's colon becomes
// "|", backslashes become "/", and other special bytes become lower-case hex, so a space gives %20
// and "+" gives %2b. Surplus ".." steps stop at the drive's root, and a path with its own drive
// ignores the movie's folder.
TEST_F(PageUrlTest, ALocalPathBecomesAnEscapedFileUrl) {
    EXPECT_EQ("file:///C|/Movies/My%20Page.htm", urlOf({"My Page.htm"}));
    EXPECT_EQ("file:///C|/Movies/pages/a%2bb%e9.htm", urlOf({"pages/a+b\xE9.htm"}));
    EXPECT_EQ("file:///C|/x.htm", urlOf({"..\\..\\x.htm"}));
    EXPECT_EQ("file:///D|/y/z%20w.htm", urlOf({"D:\\y\\z w.htm"}));
}

// On a Shift-JIS system the 0x5C of a character such as 0x95 0x5C stays a
// byte of the name; elsewhere it is a separator like any backslash.
TEST_F(PageUrlTest, AShiftJisPathKeepsItsCharacters) {
    // The bytes after "C:\" are 95 5C 8E A6 5C. Read as Shift-JIS, 95 5C is one character and
    // gives %95%5c, leaving only the last 5C as a separator; otherwise both 5C bytes become "/".
    const char* path = "C:\\\x95\\\x8e\xa6\\a.htm";
    for (const auto& [charSet, expected] : {std::pair{kShiftJisCharSet, "file:///C|/%95%5c%8e%a6/a.htm"},
                                            std::pair{uint8_t{0}, "file:///C|/%95/%8e%a6/a.htm"}}) {
        // Static because a lambda converted to a plain function pointer cannot capture a local
        // variable.
        static uint8_t answer;
        answer = charSet;
        overrideGuiFontCharSet(+[]() -> uint8_t { return answer; });
        // The character set state is remembered between calls, so it is reset for the new answer
        // to take effect, and again at the end so that later tests start fresh.
        resetJapaneseStateForTests();
        EXPECT_EQ(expected, urlOf({path}));
    }
    overrideGuiFontCharSet(nullptr);
    resetJapaneseStateForTests();
}

TEST(PageUrl, RelativeToAMovieOnTheWeb) {
#if !VANDREL_WITH_CURL
    GTEST_SKIP() << "resolution against a URL needs libcurl";
#endif
    // The name replaces intro.dir, ".." climbs out of /movies/, and "//other.org/x" takes only the
    // scheme from the movie. Spaces are escaped here too.
    Session session("http://example.com/movies/intro.dir");
    EXPECT_EQ("http://example.com/movies/page.htm", session.resolve({"page.htm"}).url);
    EXPECT_EQ("http://example.com/other/My%20Page.htm", session.resolve({"../other/My Page.htm"}).url);
    EXPECT_EQ("http://other.org/x", session.resolve({"//other.org/x"}).url);
    host::AuditReport audit = session.finish();
    EXPECT_TRUE(audit.clean()) << audit.report();
}

TEST(PageUrl, AUrlTheHostCannotResolveIsUsedAsItStands) {
    Session session("");  // no movie location
    PageUrl r = session.resolve({"page.htm"});
    EXPECT_EQ(kOk, r.code);
    EXPECT_EQ("page.htm", r.url);
    session.host.probe().enable();
    session.host.probe().failOperation("UrlResolver.resolveUrl", 0);
    // With a usable movie location in place, only the injected fault can keep the name from being
    // resolved.
    session.resolver.setMovieLocation("/movies/intro.dir");
    r = session.resolve({"page.htm"});
    EXPECT_EQ(kOk, r.code);
    EXPECT_EQ("page.htm", r.url);
    // Shows that the resolver was really asked and failed. The first resolve is not in the count,
    // as the probe was still off.
    EXPECT_EQ(1, session.host.probe().calls("UrlResolver.resolveUrl"));
    host::AuditReport audit = session.finish();
    EXPECT_TRUE(audit.clean()) << audit.report();
}

TEST_F(PageUrlTest, AnEscapedPathTooLongForTheBufferStaysAPath) {
    // 4086 escaped bytes fit with "file:///" and a byte to spare; 4087 do not.
    std::string fits = "C:\\" + std::string(4081, 'a') + ".h";
    ASSERT_EQ(4086u, fits.size());
    // "C:\" and "C|/" are equally long, so these letters need no room beyond the path's own 4086
    // bytes.
    EXPECT_EQ("file:///C|/" + fits.substr(3), urlOf({fits}));
    std::string tooLong = "C:\\" + std::string(4082, 'a') + ".h";
    EXPECT_EQ(tooLong, urlOf({tooLong}));
    // Spaces grow the escaped form past the limit although the path is short enough.
    std::string spaced = "C:\\" + std::string(1400, ' ');
    // The path has 1403 bytes, but each space takes three once escaped: 3 + 4200 = 4203, above
    // 4086.
    EXPECT_EQ(spaced, urlOf({spaced}));
}

TEST_F(PageUrlTest, TheDdeSuffixFollowsTheUrl) {
    // The suffix is appended as it stands, its commas unescaped, after URLs that pass unchanged
    // and resolved paths alike.
    EXPECT_EQ("http://x/,,0xFFFFFFFF,0x1,,,", urlOf({"http://x/"}, true));
    EXPECT_EQ("file:///C|/Movies/a.htm,,0xFFFFFFFF,0x1,,,", urlOf({"a.htm"}, true));
}

TEST_F(PageUrlTest, AHandleThatCannotGrowGoesWithoutTheSuffix) {
    session.host.probe().enable();
    // The suffix needs a larger handle. When growing it fails, the call still reports success and
    // the URL already in the handle stays whole.
    session.host.probe().failOperation("HostHandles.resizeHandle", 0);
    EXPECT_EQ("http://x/", urlOf({"http://x/"}, true));
}

TEST_F(PageUrlTest, ArgumentFailures) {
    PageUrl missing = session.resolve({});
    EXPECT_EQ(kMissingFirstArgument, missing.code);
    EXPECT_FALSE(missing.url);
    // A number, a symbol and a list are all refused, even a list whose only entry is text; nothing
    // is converted to a string.
    for (const Datum& notText : {Datum(12), host::symbol("page"), Datum(host::DatumList{"a"})}) {
        PageUrl r = session.resolve({notText});
        EXPECT_EQ(kNotText, r.code);
        EXPECT_FALSE(r.url);
    }
}

TEST_F(PageUrlTest, FailureCodesOfTheBlocksAndTheHandle) {
    session.host.probe().enable();
    session.host.scripts().setExternalParams({{"qvclickthroughurl", "http://ads/?to="}});
    // With the prefix already cached, the next allocBlock is the URL's own block. Otherwise the
    // fault below would hit the prefix's block, which the call survives. Fault indexes count from
    // the moment of arming.
    urlOf({"http://x/"});  // reads the prefix once
    session.host.probe().failOperation("HostHeap.allocBlock", 0);
    EXPECT_EQ("code " + std::to_string(kOutOfMemory), urlOf({"http://x/"}));
    session.host.probe().clearFaults();
    session.host.probe().failOperation("HostHandles.newHandle", 0, -1);
    EXPECT_EQ("code " + std::to_string(kUrlHandleFailed), urlOf({"http://x/"}));
    session.host.probe().clearFaults();
}

TEST_F(PageUrlTest, TheEscapingBlockFailingFailsTheCall) {
    session.host.probe().enable();
    urlOf({"http://x/"});  // the prefix block exists from here on
    // The 4096-byte buffer succeeds, the escaped path's block fails.
    session.host.probe().failOperation("HostHeap.allocBlock", 1);
    // Unlike a failed resolution, which falls back to the plain name, running out of memory while
    // escaping ends the call with no handle.
    PageUrl r = session.resolve({"a b.htm"});
    EXPECT_EQ(kOutOfMemory, r.code);
    EXPECT_FALSE(r.url);
}

// ---- The click-through prefix ----

TEST_F(PageUrlTest, APrefixWithoutSchemeMakesTheWholeUrlRelative) {
    session.host.scripts().setExternalParams({{"qvclickthroughurl", "ads/"}});
    EXPECT_EQ("file:///C|/Movies/ads/http%3a/x", urlOf({"http://x"}));
}

TEST_F(PageUrlTest, ThePrefixGoesDirectlyInFront) {
    session.host.scripts().setExternalParams({{"src", "movie.dir"},
                                              {"QvClickThroughURL", "http://ads.example/?go="},
                                              {"qvclickthroughurl", "second"}});
    // The name matches in any letter case and the first match wins, so "second" is never used.
    EXPECT_EQ("http://ads.example/?go=http://x/y", urlOf({"http://x/y"}));
    EXPECT_EQ("http://ads.example/?go=page.htm", urlOf({"page.htm"}));  // the full URL has a scheme now
}

TEST_F(PageUrlTest, ThePrefixIsReadOncePerScriptingObject) {
    session.host.scripts().setExternalParams({{"QVCLICKTHROUGHURL", "http://p/?u="}});
    urlOf({"http://x/"});
    session.host.scripts().setExternalParams({{"qvclickthroughurl", "http://changed/?u="}});
    // The first resolve stored the prefix in the instance, so the changed parameter goes unseen.
    EXPECT_EQ("http://p/?u=http://x/", urlOf({"http://x/"}));
    int counts = 0;
    for (const std::string& name : session.host.scripts().handlerCalls())
        counts += name == "externalParamCount";
    // One count query over two resolves shows that the second did not search the parameters again.
    EXPECT_EQ(1, counts);
}

TEST(ClickThroughPrefix, FirstMatchWinsInAnyCase) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> params;
        const char* prefix;
    };
    const Case cases[] = {
        {{}, ""},
        {{{"src", "a"}, {"sw1", "b"}}, ""},
        {{{"qvclickthroughurl", "P"}}, "P"},
        {{{"x", "1"}, {"QvClickThroughUrl", "first"}, {"QVCLICKTHROUGHURL", "second"}}, "first"},
        {{{"qvclickthroughurl2", "no"}, {"qvclickthroughurl", "yes"}}, "yes"},
        {{{"qvclickthroughurl", ""}, {"qvclickthroughurl", "later"}}, ""},
    };
    for (const Case& c : cases) {
        Session session;
        session.host.scripts().setExternalParams(c.params);
        char* prefix = readClickThroughPrefix(session.instance());
        // No match gives a block holding an empty string, not null. The last case shows that a
        // first match with an empty value also ends the search.
        ASSERT_NE(nullptr, prefix);
        EXPECT_STREQ(c.prefix, prefix);
        HostHeap* heap = session.host.heap().service();
        // The returned block comes from the host's heap and is the caller's to free.
        heap->ops->freeBlock(heap, prefix);
        host::AuditReport audit = session.finish();
        EXPECT_TRUE(audit.clean()) << audit.report();
    }
}

TEST(ClickThroughPrefix, AHostThatCannotAnswerGivesNoPrefix) {
    const char* failing[] = {"externalParamCount", "externalParamName", "externalParamValue"};
    for (const char* handler : failing) {
        // A fresh session for each handler, since a prefix cached in one round would hide the
        // failure in the next.
        Session session;
        session.host.scripts().setExternalParams({{"qvclickthroughurl", "P"}});
        session.host.scripts().setHandler(handler, [](host::Host&, std::span<const ScriptValue>,
                                                      ScriptValue*) { return host::kHostFailure; });
        PageUrl r = session.resolve({"http://x/"});
        EXPECT_EQ(kOk, r.code) << handler;
        EXPECT_EQ("http://x/", r.url) << handler;
        host::AuditReport audit = session.finish();
        EXPECT_TRUE(audit.clean()) << audit.report();
    }
}

TEST(ClickThroughPrefix, ABlockThatCannotBeHadIsAskedForAgain) {
    Session session;
    session.host.scripts().setExternalParams({{"qvclickthroughurl", "http://p/?u="}});
    session.host.probe().enable();
    session.host.probe().failOperation("HostHeap.allocBlock", 0);
    PageUrl first = session.resolve({"http://x/"});
    EXPECT_EQ(kOk, first.code);
    EXPECT_EQ("http://x/", first.url);
    // A failed allocation leaves the field null, which makes the next call read the prefix again;
    // an empty prefix, by contrast, is kept as the answer.
    EXPECT_EQ(nullptr, session.instance()->clickThroughPrefix);
    session.host.probe().clearFaults();
    EXPECT_EQ("http://p/?u=http://x/", session.resolve({"http://x/"}).url);
    host::AuditReport audit = session.finish();
    EXPECT_TRUE(audit.clean()) << audit.report();
}

// ---- Every host call failing in turn ----

TEST(PageUrlFaults, EachHostCallFailingLeaksNothing) {
    const std::vector<Datum> arguments{"My Page.htm"};
    int faultsSeen = 0;
    // Round k fails the k-th host call in a new session. The loop ends at the first round in which
    // no fault was injected, when k has passed the last call made; 1000 is only a bound.
    for (int64_t k = 1; k < 1000; ++k) {
        SCOPED_TRACE(testing::Message() << "failing call " << k);
        Session session;
        // The matching parameter is empty, so the search runs to its end while the expected URL is
        // the same whether or not the prefix could be read.
        session.host.scripts().setExternalParams({{"src", "intro.dir"}, {"qvclickthroughurl", ""}});
        session.host.probe().enable();
        session.host.probe().failCall(k);
        PageUrl r = session.resolve(arguments, true);
        // Taken from the result because resolve() has already cleared the probe's faults.
        bool injected = r.faulted;
        if (r.code == kOk) {
            ASSERT_TRUE(r.url);
            // A failed lookup or resolution leaves the URL unresolved; a failed growth drops the suffix.
            const std::string accepted[] = {"file:///C|/Movies/My%20Page.htm,,0xFFFFFFFF,0x1,,,",
                                            "file:///C|/Movies/My%20Page.htm",
                                            "My Page.htm,,0xFFFFFFFF,0x1,,,", "My Page.htm"};
            EXPECT_NE(std::end(accepted), std::find(std::begin(accepted), std::end(accepted), *r.url))
                << *r.url;
            if (!injected) {
                EXPECT_EQ(accepted[0], *r.url);
            }
        } else {
            EXPECT_TRUE(r.code == kNotText || r.code == kOutOfMemory || r.code == kUrlHandleFailed)
                << "code " << r.code;
            EXPECT_FALSE(r.url);
        }
        host::AuditReport audit = session.finish();
        EXPECT_TRUE(audit.clean()) << audit.report();
        if (!injected) break;
        ++faultsSeen;
    }
    // If the probe injected nothing, the loop would stop in its first round and pass; this makes
    // sure that a real number of calls was tried.
    EXPECT_GT(faultsSeen, 10);
}

}  // namespace
