// vandrel-run's script language and options, as a person meets them: what
// print shows of each kind of value, where a mistake is reported, what the
// options change, and waits that time out or show their progress.
#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/vandrel_run_tool.h"

namespace vandrel_run_test {
namespace {

std::vector<std::string> lines(std::initializer_list<std::string> statements) {
    std::vector<std::string> arguments;
    for (const std::string& statement : statements) {
        arguments.push_back("-e");
        arguments.push_back(statement);
    }
    return arguments;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using Language = VandrelRunTest;

// ---- what print shows

struct PrintCase {
    const char* expression;
    const char* printed;  // the line print writes, without its line feed
};

TEST_F(Language, PrintShowsTextsAsBytesAndOtherValuesAsLiterals) {
    const PrintCase cases[] = {
        {"12", "12"},
        {"-2147483648", "-2147483648"},
        {"0x800407E1", "-2147219487"},  // hexadecimal is the bits of a 32-bit word
        {"0x7f", "127"},
        {"\"plain\"", "plain"},
        {"\"\"", ""},
        {"\"q\\\"b\\\\s\\tt\"", "q\"b\\s\tt"},
        {"\"\\x41\\x42\"", "AB"},
        {":symbol", ":symbol"},
        {"void", "void"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"[1, \"a\\\"b\", :s, void, [2]]", "[1, \"a\\\"b\", :s, void, [2]]"},
        {"[\"\\r\\n\\t\\x01\\xE9\\\\\"]", "[\"\\r\\n\\t\\x01\\xE9\\\\\"]"},
        {"{a: 1, \"b\": [2], 3: :c, :d: {}}", "{a: 1, \"b\": [2], 3: :c, d: {}}"},
        {"\"a\" & 1 & \"b\" & -2", "a1b-2"},
        {"[\"x\" & \"y\"]", "[\"xy\"]"},
    };
    for (const PrintCase& row : cases) {
        const ToolRun result = run(lines({std::string("print ") + row.expression}));
        EXPECT_EQ(0, result.status) << row.expression << "\n" << result.err;
        EXPECT_EQ(std::string(row.printed) + "\n", result.out) << row.expression;
    }
}

TEST_F(Language, PrintWritesATextsRawBytes) {
    const ToolRun result = run(lines({"print \"\\xE9\\x00\\r\\n\\x82\\xA0\""}));
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(std::string("\xE9\0\r\n\x82\xA0\n", 7), result.out);
}

TEST_F(Language, KeptValuesAndTheNamesTheToolKeeps) {
    const ToolRun result = run(lines({"x = [1, {k: \"v\"}]", "y = x", "print y", "print here",
                                      "print scratch", "print scratchUrl", "x = 2", "print [x, y]"}) +
                               std::vector<std::string>{"--scratch", folder.string()});
    ASSERT_EQ(0, result.status) << result.err;
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    EXPECT_EQ("[1, {k: \"v\"}]\nfile://" + std::string(cwd) + "/\n" + folder.string() + "/\nfile://" +
                  folder.string() + "/\n[2, [1, {k: \"v\"}]]\n",
              result.out);
}

// The module receives what the literal says: a property list with names of
// several kinds, encoded by urlEncode.
TEST_F(Language, CallsPassTheirArgumentsToTheModule) {
    const ToolRun result = run(lines({"print urlEncode({name: \"A B\", \"t\": \"x&y\", 7: :sym})",
                                      "print urlEncode(\"a\\r\\nb\", \"Win\")",
                                      "n = netPresent(1, \"two\", [3], {four: 4})", "print n"}));
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_EQ("name=A+B&t=x%26y&7=sym\na%0d%0ab\n1\n", result.out);
}

// ---- where a mistake is reported

struct SyntaxCase {
    const char* line;
    int column;
    const char* message;
};

TEST_F(Language, SyntaxErrorsNameLineAndColumnAndNothingRuns) {
    const SyntaxCase cases[] = {
        {"print \"abc", 7, "text without its closing quote"},
        {"print \"a\\q\"", 9, "unknown escape \\q"},
        {"print \"\\x4\"", 8, "\\x needs two hexadecimal digits"},
        {"print \"ends in \\", 16, "text ends inside an escape"},
        {"getNetText(\"a\"", 15, "expected ',' or ')'"},
        {"print", 6, "a value is missing"},
        {"x =", 4, "a value is missing"},
        {"print {a 1}", 10, "expected ':' after the property's name"},
        {"print {a:b}", 9, "expected ':' after the property's name (a name as the value needs a blank"},
        {"print {print: 1}", 8, "print cannot be used as a value"},
        {"1 = 2", 1, "a statement starts with a name"},
        {"print 2147483648", 7, "integer out of the 32-bit range"},
        {"print -2147483649", 7, "integer out of the 32-bit range"},
        {"print 0x123456789", 7, "a hexadecimal integer needs one to eight digits"},
        {"print 12abc", 9, "a name cannot start with a digit"},
        {"wait 3", 6, "wait needs the name an ID is kept under"},
        {"idle x", 6, "idle needs a number of ticks"},
        {"idle -1", 6, "idle needs a number of ticks"},
        {"print @", 7, "unexpected character '@'"},
        {"getNetText(1,)", 14, "unexpected ')' where a value belongs"},
        {"print [1 2]", 10, "expected ',' or ']'"},
        {"x = void void", 10, "unexpected name void after the statement"},
        {"netPresent", 11, "expected '(' to call netPresent"},
    };
    for (const SyntaxCase& row : cases) {
        const ToolRun result = run(lines({"print 1", row.line}));
        EXPECT_EQ(1, result.status) << row.line;
        EXPECT_EQ("", result.out) << row.line << ": nothing runs when a line does not parse";
        const std::string place = "-e:2:" + std::to_string(row.column) + ": syntax error: ";
        EXPECT_EQ(0u, result.err.find(place + row.message)) << row.line << "\n" << result.err;
        // The line is shown with a caret under the column.
        EXPECT_TRUE(contains(
            result.err, "\n  " + std::string(row.line) + "\n  " + std::string(row.column - 1, ' ') + "^\n"))
            << result.err;
    }
}

TEST_F(Language, ASyntaxErrorInAFileNamesTheFileAndLine) {
    const std::string path = folder.string() + "/broken.vrun";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fputs("# a comment\nprint \"fine\"\n\nx = [1,\n", file);
    std::fclose(file);
    const ToolRun result = run({path});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0u, result.err.find(path + ":4:8: syntax error: a value is missing")) << result.err;
}

TEST_F(Language, UnknownFunctionsAreFoundBeforeAnythingRuns) {
    struct Case {
        const char* line;
        int column;
        const char* message;
    } cases[] = {
        {"x = getNetTxt(\"a\")", 5, "unknown function getNetTxt"},
        {"print [1, nope()]", 11, "unknown function nope"},
        {"GETNETTEXT(\"a\")", 1, "unknown function GETNETTEXT (did you mean getNetText?)"},
        {"print urlEncode(netpresent())", 17, "unknown function netpresent (did you mean netPresent?)"},
    };
    for (const Case& row : cases) {
        const ToolRun result = run(lines({"print 1", row.line}));
        EXPECT_EQ(1, result.status) << row.line;
        EXPECT_EQ("", result.out) << row.line;
        EXPECT_EQ(0u, result.err.find("-e:2:" + std::to_string(row.column) + ": " + row.message))
            << result.err;
    }
}

TEST_F(Language, AMistakeWhileRunningStopsTheScriptAtItsPlace) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"print nothing", "-e:2:7: nothing is kept under the name nothing"},
        {"print \"a\" & [1]", "-e:2:13: & joins texts and integers, not [1]"},
        {"wait nothing", "-e:2:6: nothing is kept under the name nothing"},
    };
    for (const Case& row : cases) {
        const ToolRun result = run(lines({"print \"before\"", row.line, "print \"after\""}));
        EXPECT_EQ(1, result.status) << row.line;
        EXPECT_EQ("before\n", result.out) << row.line;
        EXPECT_EQ(0u, result.err.find(row.error)) << result.err;
    }
    const ToolRun wrongKind = run(lines({"t = \"text\"", "wait t"}));
    EXPECT_EQ(1, wrongKind.status);
    EXPECT_EQ(0u, wrongKind.err.find("-e:2:6: wait needs an ID, and t holds \"text\"")) << wrongKind.err;
}

TEST_F(Language, AFailingCallPrintsItsCodeByNameAndTheScriptGoesOn) {
    const ToolRun result = run(lines({"x = getNetText()", "print x", "proxyServer(:gopher)",
                                      "print getLatestNetID()", "getStreamStatus(1, 2)"}));
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(
        "getNetText failed with MissingFirstArgument (0x800407E1)\nvoid\n"
        "proxyServer failed with NotExpectedSymbol (0x800407DA)\n1\n"
        "getStreamStatus failed with WrongArgumentCount (0x800407E5)\n",
        result.out);
}

// ---- options

TEST_F(Language, HelpListsEveryOptionAndTheStatements) {
    const ToolRun result = runTool({"--help"});
    EXPECT_EQ(0, result.status);
    for (const char* part : {"-e LINE",
                             "--module PATH",
                             "--sjis-system",
                             "--in-browser",
                             "--author",
                             "--external NAME=VALUE",
                             "--trace",
                             "--audit",
                             "--stats",
                             "--timeout SECONDS",
                             "--scratch DIR",
                             "--config DIR",
                             "--cache DIR",
                             "--no-save",
                             "--info",
                             "--help",
                             "NAME = EXPR",
                             "print EXPR",
                             "wait NAME",
                             "idle N",
                             "functionName(arg, ...)",
                             "\\xHH",
                             ":name",
                             "[a, b]",
                             "{name: v",
                             "# options:"})
        EXPECT_TRUE(contains(result.out, part)) << "--help does not mention " << part;
}

TEST_F(Language, WrongCommandLinesExitWithTwo) {
    const std::vector<std::vector<std::string>> wrong = {
        {"--no-such-option"},  {"--external", "novalue"},   {"--external", "=v"},
        {"--timeout", "soon"}, {"--timeout", "-1"},         {"-e"},
        {"a.vrun", "b.vrun"},  {"-e", "print 1", "a.vrun"},
    };
    for (const auto& arguments : wrong) {
        const ToolRun result = run(arguments);
        EXPECT_EQ(2, result.status) << arguments.front();
        EXPECT_EQ(0u, result.err.find("vandrel-run: ")) << result.err;
    }
}

TEST_F(Language, AModuleThatCannotBeLoadedIsNamed) {
    const ToolRun result = run({"--module", folder.string() + "/absent.so", "-e", "print 1"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_TRUE(contains(result.err, "cannot load the module library")) << result.err;
}

TEST_F(Language, AScriptReadFromStandardInput) {
    const ToolRun result = run({"-"}, "x = 2\nprint [x, netPresent()]\n");
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("[2, 1]\n", result.out);
    // Without a script and with input that is not a terminal, the input is the script.
    EXPECT_EQ("3\n", run({}, "print 3\n").out);
}

TEST_F(Language, TraceShowsEveryHostCallOnALineOfItsOwn) {
    const ToolRun traced = run({"--trace", "-e", "print netPresent()"});
    ASSERT_EQ(0, traced.status) << traced.err;
    const size_t call = traced.out.find("trace: Call(14)\ntrace: HostValues.valueFromInteger(1)\n");
    ASSERT_NE(std::string::npos, call) << traced.out;
    // Registration came first, the printed value after its call.
    EXPECT_LT(traced.out.find("trace: HostRegistry.openKey("), call);
    EXPECT_GT(traced.out.find("\n1\n"), call);
    size_t start = 0;
    for (size_t end; (end = traced.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = traced.out.substr(start, end - start);
        EXPECT_TRUE(line == "1" || line.rfind("trace: ", 0) == 0) << line;
    }
    EXPECT_EQ("1\n", run({"-e", "print netPresent()"}).out);
}

struct OptionCase {
    std::vector<std::string> options;
    const char* line;
    const char* printed;
};

TEST_F(Language, OptionsDecideWhatTheHostAnswersAndPrints) {
    const OptionCase cases[] = {
        // A stand-alone player drops status texts; authoring shows them in the message window.
        {{}, "netStatus(\"s\")", ""},
        {{"--author"}, "netStatus(\"s\")", "message window: s\n"},
        {{"--author"}, "externalEvent(\"e\")", "message window: externalEvent: e\n"},
        // Inside a browser, the browser takes them.
        {{"--in-browser"}, "netStatus(\"s\")", "browser: status \"s\"\n"},
        {{"--in-browser", "--author"}, "externalEvent(\"e\")", "browser: externalEvent \"e\"\n"},
        {{"--in-browser"},
         "gotoNetPage(\"http://a.test/\")",
         "browser: openPage \"http://a.test/\" in \"_self\"\n"},
        {{"--in-browser", "--external", "qvclickthroughurl=http://c.test/?u=", "--external", "other=1"},
         "gotoNetPage(\"http://a.test/\", \"f\")",
         "browser: openPage \"http://c.test/?u=http://a.test/\" in \"f\"\n"},
        // Sent text is converted only on a Shift-JIS system.
        {{}, "print urlEncode(\"\\x82\\xA0\", \"EUC\")", "%82%a0\n"},
        {{"--sjis-system"}, "print urlEncode(\"\\x82\\xA0\", \"EUC\")", "%a4%a2\n"},
    };
    for (const OptionCase& row : cases) {
        const ToolRun result = run(row.options + lines({row.line}));
        EXPECT_EQ(0, result.status) << row.line << "\n" << result.err;
        EXPECT_EQ(row.printed, result.out) << row.line;
    }
}

TEST_F(Language, APageBesideTheScriptOpensAsAFileUrl) {
    const std::string path = folder.string() + "/page.vrun";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fputs("gotoNetPage(\"my page.htm\")\n", file);
    std::fclose(file);
    const ToolRun result = run({"--in-browser", path});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("browser: openPage \"file://" + folder.string() + "/my%20page.htm\" in \"_self\"\n",
              result.out);
}

TEST_F(Language, AScriptsOptionsLineAddsOptions) {
    const std::string path = folder.string() + "/options.vrun";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fputs(
        "# The options line counts only before the first statement.\n# options: --author\n"
        "netStatus(\"x\")\n# options: --in-browser\nnetStatus(\"y\")\n",
        file);
    std::fclose(file);
    const ToolRun result = run({path});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("message window: x\nmessage window: y\n", result.out);

    file = std::fopen(path.c_str(), "w");
    std::fputs("# options: --in-browser stray\n", file);
    std::fclose(file);
    EXPECT_EQ(2, run({path}).status);
}

TEST_F(Language, StatsEndTheOutputWithTimeAndPeakMemory) {
    const ToolRun result = run({"--stats", "-e", "print 1"});
    EXPECT_EQ(0, result.status) << result.err;
    ASSERT_EQ(0u, result.out.find("1\nrun: ")) << result.out;
    EXPECT_TRUE(contains(result.out, " s, peak resident memory ")) << result.out;
    EXPECT_EQ(" MB\n", result.out.substr(result.out.size() - 4));
}

TEST_F(Language, TheAuditReportsWhatTheModuleGaveBack) {
    const ToolRun result =
        run({"--audit", "-e", "id = getNetText(\"file:///no/such/file\")", "-e", "wait id"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("host audit: clean\n", result.out);
}

// Runs the tool on a pseudo-terminal, typing the input (an end-of-file
// character ends it): everything it wrote there.
std::string runOnTerminal(const std::vector<std::string>& arguments, const std::string& input = "") {
    const std::string program = toolPath();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (!input.empty()) (void)!write(terminal, input.data(), input.size());
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    return output;
}

TEST_F(Language, APromptOnATerminalReportsMistakesAndGoesOn) {
    // The terminal echoes the typed-ahead lines first; then come the prompts with what the tool wrote.
    const std::string shown = runOnTerminal(isolated(folder, {}),
                                            "print 1\nx = [\nprint nope(1)\n"
                                            "x = netPresent()\nprint x\nnetPresent()\n\x04");
    const size_t first = shown.find("vandrel> 1\r\n");
    ASSERT_NE(std::string::npos, first) << shown;
    const std::string session = shown.substr(first);
    EXPECT_EQ(0u, session.find("vandrel> 1\r\nvandrel> line:2:6: syntax error: a value is missing\r\n"))
        << session;
    EXPECT_TRUE(contains(session, "vandrel> line:3:7: unknown function nope\r\n")) << session;
    // The assignment prints nothing, print x its value, and the bare call its result.
    EXPECT_TRUE(contains(session, "\r\nvandrel> vandrel> 1\r\nvandrel> 1\r\nvandrel> \r\n")) << session;
}

// ---- waits over the network (the reference host's libcurl backend)

// A server on loopback that takes connections and never answers.
class SilentServer {
public:
    SilentServer() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(socket_, 4) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(socket_); }
    int port() const { return port_; }
    int socket() const { return socket_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Answers one GET with `size` bytes, sent in pieces over about a second.
class TrickleServer {
public:
    explicit TrickleServer(size_t size) : size_(size) {
        thread_ = std::thread([this] { serve(); });
    }
    ~TrickleServer() {
        stop_ = true;
        shutdown(server_.socket(), SHUT_RDWR);
        thread_.join();
    }
    int port() const { return server_.port(); }

private:
    void serve() {
        const int client = accept(server_.socket(), nullptr, nullptr);
        if (client < 0) return;
        char request[4096];
        std::string received;
        while (!contains(received, "\r\n\r\n")) {
            const ssize_t got = read(client, request, sizeof request);
            if (got <= 0) break;
            received.append(request, static_cast<size_t>(got));
        }
        const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) +
                                   "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        (void)!write(client, header.data(), header.size());
        const std::string piece(size_ / 25, 'x');
        for (int i = 0; i < 25 && !stop_; ++i) {
            (void)!write(client, piece.data(), piece.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        close(client);
    }

    SilentServer server_;
    size_t size_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

#if VANDREL_WITH_CURL

// The module finds the host's hostStreamCheck in the program and asks it
// about a transfer that ends with a cache file.
TEST_F(Language, TheHostsStreamCheckIsAsked) {
    const std::string url = "file://" + examplesFolder() + "/data/hello.txt";
    const ToolRun result =
        run({"--trace", "-e", "x = getNetText(\"" + url + "\")", "-e", "wait x", "-e", "print netError(x)"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_TRUE(contains(result.out, "trace: StreamAccess.hostStreamCheck(")) << result.out;
    EXPECT_TRUE(contains(result.out, "\nOK\n")) << result.out;
}

// Each change of a transfer record's state shows in the trace, in order,
// from the module's one place that changes it.
TEST_F(Language, TheTraceShowsEachStateChangeOfATransfer) {
    const std::string url = "file://" + examplesFolder() + "/data/hello.txt";
    const ToolRun result = run({"--trace", "-e", "x = getNetText(\"" + url + "\")", "-e", "wait x", "-e",
                                "netAbort(x)"});
    EXPECT_EQ(0, result.status) << result.err;
    const std::string trace = result.out + result.err;
    const size_t started = trace.find("state: transfer 1 (getNetText) free -> in progress");
    const size_t ended = trace.find("state: transfer 1 (getNetText) in progress -> done");
    ASSERT_NE(std::string::npos, started) << trace;
    ASSERT_NE(std::string::npos, ended) << trace;
    EXPECT_LT(started, ended);
    EXPECT_EQ(std::string::npos, trace.find("state: transfer 1 (getNetText) done -> done")) << trace;
}

TEST_F(Language, AWaitThatTakesTooLongIsAnError) {
    SilentServer server;
    ASSERT_NE(0, server.port());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/never";
    const auto start = std::chrono::steady_clock::now();
    const ToolRun result = run({"--timeout", "0.5", "--audit", "-e", "t = getNetText(\"" + url + "\")", "-e",
                                "wait t", "-e", "print \"not reached\""});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(0u, result.err.find("-e:2:1: wait t: transfer 1 is not done after 0.5 s (--timeout)"))
        << result.err;
    EXPECT_FALSE(contains(result.out, "not reached"));
    // The transfer still running at the end is given back like any other.
    EXPECT_TRUE(contains(result.out, "host audit: clean")) << result.out;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(Language, ADownloadWaitedForOnATerminalShowsItsProgressAndNothingOfItReachesAPipe) {
    const std::vector<std::string> script = {
        "d = downloadNetThing(\"http://127.0.0.1:PORT/big.bin\", \"big.bin\")", "wait d",
        "print netError(d)"};
    auto withPort = [&](int port) {
        std::vector<std::string> arguments = isolated(folder, {"--scratch", folder.string()});
        for (std::string line : script) {
            if (const size_t at = line.find("PORT"); at != std::string::npos)
                line.replace(at, 4, std::to_string(port));
            arguments.push_back("-e");
            arguments.push_back(line);
        }
        return arguments;
    };
    {
        TrickleServer server(250000);
        const std::string shown = runOnTerminal(withPort(server.port()));
        // A line rewritten in place: carriage return, the counts, erase to the end.
        EXPECT_TRUE(contains(shown, " of 244.1 KB")) << shown;
        EXPECT_TRUE(contains(shown, "/s")) << shown;
        EXPECT_TRUE(contains(shown, "\x1b[K")) << shown;
        // Wiped before the next line is written.
        EXPECT_TRUE(contains(shown, "\r\x1b[KOK")) << shown;
    }
    {
        TrickleServer server(250000);
        const ToolRun piped = runTool(withPort(server.port()));
        EXPECT_EQ(0, piped.status) << piped.err;
        EXPECT_EQ("OK\n", piped.out);
        EXPECT_EQ("", piped.err);
    }
    EXPECT_EQ(250000u, readFile(folder.string() + "/big.bin").size());
}

#endif  // VANDREL_WITH_CURL

}  // namespace
}  // namespace vandrel_run_test
#endif
