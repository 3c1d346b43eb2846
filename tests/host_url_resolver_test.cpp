// The reference host's URL resolution: references against the movie's URL
// (RFC 3986) or its folder, behind UrlResolver and resolveUrlInScript.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vandrel_host/core/host.h"
#include "vandrel_host/streams/url_resolver.h"

using namespace vandrel;

namespace {

// One row of a table for checkCases. A null expected asks for a refusal, whatever its code; any
// other text is compared byte for byte with what resolveReference wrote.
struct ResolveCase {
    const char* base;
    const char* reference;
    const char* expected;  // null: cannot be resolved
};

// Uses expectations that do not stop the loop, so one wrong row does not hide those after it. The
// messages carry base and reference because all rows fail on the same source lines.
void checkCases(const ResolveCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ResolveCase& c = cases[i];
        std::string resolved;
        ResultCode code = host::resolveReference(c.base, c.reference, resolved);
        // The null test has to come first: comparing a std::string with a null char pointer is
        // undefined, so a row without an answer must not reach the comparison below.
        if (c.expected == nullptr) {
            EXPECT_NE(kOk, code) << c.base << " + " << c.reference << " gave " << resolved;
        } else {
            EXPECT_EQ(kOk, code) << c.base << " + " << c.reference;
            EXPECT_EQ(c.expected, resolved) << c.base << " + " << c.reference;
        }
    }
}

TEST(ResolveReference, AgainstAUrlAsABrowserDoes) {
#if !VANDREL_WITH_CURL
    GTEST_SKIP() << "resolution against a URL needs libcurl";
#endif
    // The normal examples of RFC 3986, section 5.4.1 ("//g" gets its root path).
    const char* base = "http://a/b/c/d;p?q";
    const ResolveCase cases[] = {
        {base, "g:h", "g:h"},
        {base, "g", "http://a/b/c/g"},
        {base, "./g", "http://a/b/c/g"},
        {base, "g/", "http://a/b/c/g/"},
        {base, "/g", "http://a/g"},
        {base, "//g", "http://g/"},
        {base, "?y", "http://a/b/c/d;p?y"},
        {base, "g?y", "http://a/b/c/g?y"},
        {base, "#s", "http://a/b/c/d;p?q#s"},
        {base, "g#s", "http://a/b/c/g#s"},
        {base, ";x", "http://a/b/c/;x"},
        {base, "g;x", "http://a/b/c/g;x"},
        {base, "", "http://a/b/c/d;p?q"},
        {base, ".", "http://a/b/c/"},
        {base, "./", "http://a/b/c/"},
        {base, "..", "http://a/b/"},
        {base, "../", "http://a/b/"},
        {base, "../g", "http://a/b/g"},
        {base, "../..", "http://a/"},
        {base, "../../", "http://a/"},
        {base, "../../g", "http://a/g"},
        {base, "../../../g", "http://a/g"},
        {base, "g/../h", "http://a/b/c/h"},
        // what a movie meets
        {"http://example.com/movies/intro.dir", "My Page.htm", "http://example.com/movies/My%20Page.htm"},
        {"http://example.com/movies/intro.dir", "news:comp.lang", "news:comp.lang"},
        {"http://example.com/movies/intro.dir", "C:\\local.htm", "C:\\local.htm"},
        {"file:///home/u/movies/intro.dir", "page.htm", "file:///home/u/movies/page.htm"},
#ifndef _WIN32
        // a Shift-JIS name whose second byte is 0x5C: a byte of the name, escaped
        {"file:///home/u/movies/intro.dir", "\x95\\\x8e\xa6/a.htm",
         "file:///home/u/movies/%95%5c%8e%a6/a.htm"},
        {"http://a/b/c", "x\\y", "http://a/b/x\\y"},  // left to the server
#endif
        {"https://example.com/a/#top", "#s", "https://example.com/a/#s"},
    };
    // std::size counts the rows that were compiled in, so those left out on Windows need no count
    // of their own.
    checkCases(cases, std::size(cases));
}

// These rows run without libcurl too. The last part of the base is dropped as a file name, and the
// answer takes the separators of the base: pages/a.htm beside C:\Movies\intro.dir becomes
// C:\Movies\pages\a.htm.
TEST(ResolveReference, AgainstALocalFolderGivesALocalPath) {
    // Whole escapes are decoded and broken ones kept: in a%4zb%z4%41 just %41 has two hex digits
    // and becomes A. Steps up stop at a drive's root, but a relative base keeps the steps it
    // cannot use: from movies/, ../../a.htm leaves ../a.htm.
    const ResolveCase cases[] = {
        {"C:\\Movies\\intro.dir", "My Page.htm", "C:\\Movies\\My Page.htm"},
        {"C:\\Movies\\intro.dir", "pages/a.htm", "C:\\Movies\\pages\\a.htm"},
        {"C:\\Movies\\intro.dir", "..\\a.htm", "C:\\a.htm"},
        {"C:\\Movies\\intro.dir", "../../../a.htm", "C:\\a.htm"},
        {"C:\\Movies\\intro.dir", "\\root.htm", "\\root.htm"},
        {"C:\\Movies\\intro.dir", "D:\\x.htm", "D:\\x.htm"},
        {"C:\\Movies\\", "a.htm", "C:\\Movies\\a.htm"},
        {"/home/u/movies/intro.dir", "My%20Page.htm", "/home/u/movies/My Page.htm"},
        {"/home/u/movies/intro.dir", "./sub/../a.htm?x=1#top", "/home/u/movies/a.htm"},
        {"/home/u/movies/intro.dir", "/etc/x", "/etc/x"},
        {"/home/u/movies/intro.dir", "../", "/home/u/"},
        {"/home/u/movies/intro.dir", "%zz%4", "/home/u/movies/%zz%4"},
        {"/home/u/movies/intro.dir", "a%4zb%z4%41", "/home/u/movies/a%4zb%z4A"},
        {"movies/intro.dir", "../../a.htm", "../a.htm"},
        {"intro.dir", "a.htm", "a.htm"},
        {"", "a.htm", nullptr},
        {"/home/u/movies/intro.dir", "http://x/", "http://x/"},
    };
    checkCases(cases, std::size(cases));
}

// A single letter before the colon is a drive, which is how C:\x stays a local path. A scheme
// begins with a letter and may go on with plus, minus and dot; a space in it or a missing colon
// makes the text no URL.
TEST(ResolveReference, SchemesAndDrives) {
    EXPECT_TRUE(host::hasUrlScheme("http://x"));
    EXPECT_TRUE(host::hasUrlScheme("a+b-c.d:x"));
    EXPECT_FALSE(host::hasUrlScheme("C:\\x"));
    EXPECT_FALSE(host::hasUrlScheme("1a:x"));
    EXPECT_FALSE(host::hasUrlScheme("page.htm"));
    EXPECT_FALSE(host::hasUrlScheme("a b:c"));
    EXPECT_FALSE(host::hasUrlScheme("http"));
}

class UrlResolverServiceTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the audit sees the host with the service still
    // registered.
    void TearDown() override { EXPECT_TRUE(host.audit().clean()) << host.audit().report(); }

    // The service as the module reaches it, through getInterface.
    ResultCode resolveThroughService(int32_t mode, const char* url, char* buffer, uint32_t size) {
        void* raw = nullptr;
        // On success raw carries a reference that the Release below gives back; on failure there
        // is nothing to release, and the caller gets getInterface's own code.
        ResultCode code = getInterface(host.callback(), kUrlResolverId, &raw);
        if (code != kOk) return code;
        auto* service = static_cast<UrlResolver*>(raw);
        code = service->ops->resolveUrl(service, mode, url, buffer, size);
        service->ops->Release(service);
        return code;
    }

    host::Host host;
    // Declared after host, which it is built on: members are destroyed in reverse order, so the
    // service goes while its host still lives.
    host::UrlResolverService resolver{host, "C:\\Movies\\intro.dir"};
};

TEST_F(UrlResolverServiceTest, AnswersInSlotEightAndAgreesWithResolveUrlInScript) {
    char buffer[4096];
    ASSERT_EQ(kOk, resolveThroughService(1, "My Page.htm", buffer, sizeof buffer));
    EXPECT_STREQ("C:\\Movies\\My Page.htm", buffer);

    HostScriptCalls* calls = host.scripts().service();
    char inScript[4096];
    ASSERT_EQ(kOk, calls->ops->resolveUrlInScript(calls, "My Page.htm", inScript, sizeof inScript));
    EXPECT_STREQ(buffer, inScript);

    // The service already registered takes the new location at its next call. The trailing slash
    // makes the whole text the folder, so no file name is dropped.
    resolver.setMovieLocation("/srv/movies/");
    ASSERT_EQ(kOk, resolveThroughService(1, "x.htm", buffer, sizeof buffer));
    EXPECT_STREQ("/srv/movies/x.htm", buffer);
}

TEST_F(UrlResolverServiceTest, ANameThatDoesNotFitIsNoAnswer) {
    char buffer[24];
    memset(buffer, 'x', sizeof buffer);
    // "C:\Movies\" is 10 bytes: 13 more and the terminator fill 24 exactly.
    EXPECT_EQ(kOk, resolveThroughService(1, "abcdefghijklm", buffer, sizeof buffer));
    EXPECT_STREQ("C:\\Movies\\abcdefghijklm", buffer);
    // Filled again because the first call left a C in buffer[0]. Fourteen letters need 10 + 14 + 1
    // = 25 bytes, one too many, and the x still there shows that no cut text was begun.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_NE(kOk, resolveThroughService(1, "abcdefghijklmn", buffer, sizeof buffer));
    EXPECT_EQ('x', buffer[0]);
}

// The numbers on both sides of 1 are refused, with a name and a buffer that would do in mode 1.
TEST_F(UrlResolverServiceTest, OnlyModeOne) {
    char buffer[64];
    EXPECT_NE(kOk, resolveThroughService(0, "a.htm", buffer, sizeof buffer));
    EXPECT_NE(kOk, resolveThroughService(2, "a.htm", buffer, sizeof buffer));
}

TEST(UrlResolverServiceLife, GoneWithItsService) {
    host::Host host;
    {
        // The inner scope destroys the service while the host lives on, so the lookup after it
        // meets a working host that no longer knows the id, and raw stays null.
        host::UrlResolverService resolver(host, "/m/intro.dir");
        EXPECT_NE(nullptr, host.findService(kUrlResolverId));
    }
    void* raw = nullptr;
    EXPECT_NE(kOk, getInterface(host.callback(), kUrlResolverId, &raw));
    EXPECT_EQ(nullptr, raw);
    EXPECT_TRUE(host.audit().clean()) << host.audit().report();
}

}  // namespace
