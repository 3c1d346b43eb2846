// vandrel-run against an https server on loopback whose certificate comes
// from a private authority: refused unless that authority is trusted, with
// words that say how to trust it; trusted through --cacert, --capath, or the
// variables curl users set (CURL_CA_BUNDLE, SSL_CERT_FILE, SSL_CERT_DIR).
#if !defined(_WIN32) && VANDREL_WITH_CURL
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/curl_world.h"
#include "support/vandrel_run_tool.h"

namespace vandrel_run_test {
namespace {

using vandrel::curl_test::Nginx;
using vandrel::curl_test::ServedFolder;

// The tool inherits the environment of the test program, so a value already set there could make
// the private authority trusted and spoil the rows that expect a refusal.
constexpr const char* kAuthorityVariables[] = {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"};

// SetUp builds one server, one certificate and one folder of authorities for each test. The tests
// then differ only in what they tell the tool about that authority.
class Tls : public VandrelRunTest {
protected:
    void SetUp() override {
        VandrelRunTest::SetUp();
        // A skip in the base class only returns from the base SetUp, so it has to be checked here
        // or the server would be started anyway.
        if (IsSkipped()) return;
        if (!vandrel::curl_test::haveNginx() || !vandrel::curl_test::haveOpenssl())
            GTEST_SKIP() << "nginx or openssl is absent";
        for (const char* name : kAuthorityVariables) unsetenv(name);
        writeFile((served.folder("www") / "text.txt").string(), "over TLS");
        server = std::make_unique<Nginx>(served);
        ASSERT_TRUE(server->ready());
        url = server->secureUrl("/text.txt");
        if (url.empty()) GTEST_SKIP() << "no certificate could be made";
        authority = server->certificate().string();
        // A folder as openssl rehash leaves it: the authority under its hash.
        authorities = served.folder("authorities").string();
        // Lookup in such a folder goes by a file name made from the hash of the certificate's
        // subject, so a plain copy would not be found without the rehash. Joining the commands
        // with && makes a failed copy fail the assertion too.
        const std::string rehash =
            "cp '" + authority + "' '" + authorities + "/' && /usr/bin/openssl rehash '" + authorities + "'";
        ASSERT_EQ(0, std::system(rehash.c_str()));
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that skipped or failed, and clearing a variable that is
        // not set does no harm.
        for (const char* name : kAuthorityVariables) unsetenv(name);
    }

    ServedFolder served;
    // Members are destroyed in reverse order, so the server goes before the folder it was built
    // on.
    std::unique_ptr<Nginx> server;
    std::string url;
    std::string authority;    // the private authority's certificate
    std::string authorities;  // a folder holding it
};

TEST_F(Tls, APrivateAuthorityIsTrustedOnlyWhenItIsNamed) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* variable;  // set to value for the run, or null
        std::string value;
        // True expects the served text and status 0, false the refusal message and status 4.
        bool trusted;
    } cases[] = {
        {"the system's authorities", {}, nullptr, "", false},
        {"--cacert", {"--cacert", authority}, nullptr, "", true},
        {"--capath", {"--capath", authorities}, nullptr, "", true},
        {"CURL_CA_BUNDLE", {}, "CURL_CA_BUNDLE", authority, true},
        {"SSL_CERT_FILE", {}, "SSL_CERT_FILE", authority, true},
        {"SSL_CERT_DIR", {}, "SSL_CERT_DIR", authorities, true},
        {"--cacert before the environment",
         {"--cacert", authority},
         "SSL_CERT_FILE",
         "/nonexistent.pem",
         true},
        {"another authority", {"--cacert", "/etc/ssl/certs/ca-certificates.crt"}, nullptr, "", false},
    };
    for (const auto& row : cases) {
        if (row.variable != nullptr) setenv(row.variable, row.value.c_str(), 1);
        std::vector<std::string> arguments = row.options;
        // Each script line gets its own -e. The --cacert row thus becomes --fail, --cacert, the
        // file, then three pairs of -e and a line: nine arguments. The std::string wrappers give
        // the braced list one element type.
        for (const std::string& line : {"t = getNetText(\"" + url + "\")", std::string("wait t"),
                                        std::string("print netTextResult(t)")})
            arguments.insert(arguments.end(), {"-e", line});
        arguments.insert(arguments.begin(), "--fail");
        const ToolRun result = run(arguments);
        // Cleared before the checks, so that the next row starts without it.
        if (row.variable != nullptr) unsetenv(row.variable);
        if (row.trusted) {
            EXPECT_EQ(0, result.status) << row.what << "\n" << result.err;
            EXPECT_EQ("over TLS\n", result.out) << row.what;
            EXPECT_EQ("", result.err) << row.what;
            continue;
        }
        EXPECT_EQ(4, result.status) << row.what << "\n" << result.err;
        // The script goes on after the refused transfer: its last line prints an empty result,
        // which leaves just the line feed.
        EXPECT_EQ("\n", result.out) << row.what;
        EXPECT_EQ("transfer 1 (" + url +
                      "): 8198 NetTlsFailed: TLS handshake or certificate check failed (to trust a private "
                      "authority: --cacert FILE, --capath DIR or SSL_CERT_FILE)\n",
                  result.err)
            << row.what;
    }
}

// The three rows are a path that does not exist, a folder given where a file is needed, and a file
// given where a folder is needed.
TEST_F(Tls, AnAuthorityOptionThatNamesNothingStopsTheRun) {
    const struct {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"--cacert", authorities + "/none.pem"},
         "vandrel-run: --cacert " + authorities + "/none.pem: No such file or directory\n"},
        {{"--cacert", authorities}, "vandrel-run: --cacert " + authorities + ": a folder, not a file\n"},
        {{"--capath", authority}, "vandrel-run: --capath " + authority + ": not a folder\n"},
    };
    for (const auto& row : cases) {
        std::vector<std::string> arguments = row.options;
        arguments.insert(arguments.end(), {"-e", "print 1"});
        const ToolRun result = run(arguments);
        // Status 2 keeps a bad option apart from a failed transfer, which ends with 4.
        EXPECT_EQ(2, result.status) << row.error;
        EXPECT_EQ(row.error, result.err);
        // Empty output shows that the option is checked before the script runs, since "print 1"
        // would have left a line.
        EXPECT_EQ("", result.out);
    }
}

}  // namespace
}  // namespace vandrel_run_test
#endif
