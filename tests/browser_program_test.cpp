// What the module derives from the browser's path: the DDE service name and
// the command line that starts the browser; and the DDE callback's answers.
#include <gtest/gtest.h>

#include <string>

#include "browser/browser_program.h"
#include "browser/dde_session.h"

namespace vandrel {
namespace {

struct ServiceNameCase {
    const char* path;
    const char* service;
};

TEST(DdeServiceName, FromBrowserPaths) {
    const ServiceNameCase cases[] = {
        // path                                service
        {"C:\\Program Files\\Web\\BROWSER.EXE", "browser"},
        {"browser.exe", "browser"},
        {"C:/apps/browser.exe", "c:/apps/browser"},  // forward slashes do not separate
        {"a.b", "a.b"},                              // three characters: used whole
        {".exe", ""},
        {"exe", "exe"},
        {"C:\\Web\\Browser.Exe.bak", "browser.exe.bak"},
        {"C:\\Web\\", ""},
        {"C:\\Web\\Nav\\netscape", "netscape"},
        {"D:\\X\\\xC4PFEL.EXE", "\xC4pfel"},  // only A-Z are lowered
        {"", ""},
    };
    for (const ServiceNameCase& row : cases) {
        char service[kBrowserPathSize];
        ddeServiceName(row.path, service);
        EXPECT_STREQ(service, row.service) << "path " << row.path;
    }
}

TEST(DdeServiceName, LongestPathIsCutToTheBuffer) {
    const std::string path = "C:\\" + std::string(400, 'A');
    char service[kBrowserPathSize];
    ddeServiceName(path.c_str(), service);
    EXPECT_EQ(std::string(service), std::string(kBrowserPathSize - 1 - 3, 'a'));
}

struct CommandLineCase {
    std::string path;
    std::string url;
    bool fits;
    std::string line;
};

TEST(LaunchCommandLine, QuotesThePathAndTheUrlAndKeepsTheBound) {
    const std::string path = "C:\\Program Files\\My Browser\\browser.exe";
    const std::string quotedPath = "\"" + path + "\"";
    // Path and URL adding up to 514 give a line of 519 characters, the longest:
    // two quotes round the path, a blank and two quotes round the URL.
    const std::string url514 = std::string(514 - path.size(), 'u');
    const std::string url515 = std::string(515 - path.size(), 'u');
    // A quote counts three characters once written as %22.
    const std::string quoted514 = std::string(514 - path.size() - 3, 'q') + "\"";
    const std::string quoted515 = std::string(515 - path.size() - 3, 'q') + "\"";
    const CommandLineCase cases[] = {
        {path, "http://a.example/", true, quotedPath + " \"http://a.example/\""},
        {path, "", true, quotedPath},
        {path, "say \"hi\" now", true, quotedPath + " \"say %22hi%22 now\""},
        {path, "\"", true, quotedPath + " \"%22\""},
        {path, url514, true, quotedPath + " \"" + url514 + "\""},
        {path, url515, false, ""},
        {path, quoted514, true, quotedPath + " \"" + quoted514.substr(0, quoted514.size() - 1) + "%22\""},
        {path, quoted515, false, ""},
        // a path the preferences hold quoted already is taken as it stands
        {quotedPath, "http://a.example/", true, quotedPath + " \"http://a.example/\""},
    };
    for (const CommandLineCase& row : cases) {
        char line[kCommandLineSize];
        EXPECT_EQ(buildCommandLine(row.path.c_str(), row.url.c_str(), line), row.fits) << "url " << row.url;
        EXPECT_EQ(std::string(line), row.line) << "url " << row.url;
        if (row.fits) {
            EXPECT_LE(std::string(line).size(), kCommandLineSize - 1);
        }
    }
    char line[kCommandLineSize];
    EXPECT_TRUE(buildCommandLine(path.c_str(), nullptr, line));
    EXPECT_EQ(std::string(line), quotedPath);
}

TEST(LaunchCommandLine, LongestLineIs519Characters) {
    const std::string path = "C:\\b.exe";
    char line[kCommandLineSize];
    ASSERT_TRUE(buildCommandLine(path.c_str(), std::string(514 - path.size(), 'x').c_str(), line));
    EXPECT_EQ(std::string(line).size(), 519u);
}

TEST(DdeCallback, AcknowledgesAdviseDataOnly) {
    const uint32_t types[] = {0x4010, 0x20B0, 0x1062, 0x0000, 0x80A2, 0x4011};
    for (uint32_t type : types) {
        const uintptr_t expected = type == 0x4010 ? 0x8000 : 0;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ddeCallback(type, 1, nullptr, nullptr, nullptr, nullptr, 0, 0)),
                  expected)
            << "type " << type;
    }
}

TEST(DdeConversationContext, FieldsOfEveryConnect) {
    const platform::DdeConversationContext& context = pageConversationContext();
    EXPECT_EQ(context.size, 36u);
    EXPECT_EQ(context.flags, 0u);
    EXPECT_EQ(context.country, 0u);
    EXPECT_EQ(context.codePage, 1004);
    EXPECT_EQ(context.language, 0u);
    EXPECT_EQ(context.security, 0u);
    EXPECT_EQ(context.quality.length, 12u);
    EXPECT_EQ(context.quality.impersonationLevel, 2);
    EXPECT_EQ(context.quality.contextTracking, 0);
    EXPECT_EQ(context.quality.effectiveOnly, 1);
}

}  // namespace
}  // namespace vandrel
