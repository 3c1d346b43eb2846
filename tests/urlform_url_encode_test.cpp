// urlEncode driven as a host drives it: through the scripting object's Call,
// with values of the reference host, the probe counting and auditing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "japanese/charset.h"
#include "support/linked_module.h"
#include "vandrel_host/core/host.h"
#include "support/script_selectors.h"

using namespace vandrel;
using host::Datum;
using host::DatumList;
using host::DatumPropertyList;

namespace {

using selectors::kUrlEncode;

// One host with the module attached and a scripting object; the audit runs
// when the script object is gone.
struct Session {
    Session() {
        host.attachModule(host::linkedModuleExports());
        script = host.module()->createScriptObject();
    }
    ~Session() { resetJapaneseStateForTests(); }
    host::CallResult urlEncode(const DatumList& arguments) { return script->call(kUrlEncode, arguments); }
    host::AuditReport finish() {
        script.reset();
        return host.audit();
    }

    host::Host host{{.probe = false, .movingHandles = true}};
    std::unique_ptr<host::ScriptObject> script;
};

class UrlEncodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, session.script); }
    void TearDown() override {
        host::AuditReport audit = session.finish();
        EXPECT_TRUE(audit.clean()) << audit.report();
    }
    // The encoded text, or a description of what went wrong.
    std::string encoded(const DatumList& arguments) {
        host::CallResult r = session.urlEncode(arguments);
        if (r.code != kOk) return "code " + std::to_string(r.code);
        if (!r.resultWritten || !r.result.isText()) return "no text result";
        return r.result.text();
    }
    Session session;
};

struct UrlEncodeCase {
    DatumList arguments;
    const char* expected;
};

TEST_F(UrlEncodeTest, TextForms) {
    const UrlEncodeCase cases[] = {
        {{}, ""},
        {{"a b&c=d"}, "a+b%26c%3dd"},
        {{"$-_.!*'(),"}, "$-_.!*'(),"},
        {{"~/:%+|\\"}, "%7e%2f%3a%25%2b%7c%5c"},
        {{"\xA4\xE9"}, "%a4%e9"},
        {{""}, ""},
        // platform line ends
        {{"x\r\ny", "Win"}, "x%0d%0ay"},
        {{"x\r\ny", "Mac"}, "x%0dy"},
        {{"x\r\ny", "Unix"}, "x%0ay"},
        {{"x\r\ny"}, "x%0ay"},
        {{"x\r\ny", "wIN"}, "x%0d%0ay"},
        {{"x\r\ny", "MAC"}, "x%0dy"},
        {{"x\ry\nz", "Win"}, "x%0d%0ay%0d%0az"},
        {{"x\n\ry", "Unix"}, "x%0a%0ay"},
        // "JIS" names no platform: it is the character-set name
        {{"x\r\ny", "JIS"}, "x%0ay"},
        {{"x\r\ny", "Windows"}, "x%0ay"},
        // the fourth argument is read and not used
        {{"a b", "Win", "JIS", "text/plain"}, "a+b"},
        {{"a\nb", "Mac", "EUC", "text/plain", "more"}, "a%0db"},
        // a platform argument that is no text counts as absent
        {{"x\r\ny", host::symbol("Win")}, "x%0ay"},
        {{"x\r\ny", 1}, "x%0ay"},
    };
    for (const UrlEncodeCase& c : cases) {
        SCOPED_TRACE(host::literal(Datum(c.arguments)));
        EXPECT_EQ(c.expected, encoded(c.arguments));
    }
}

TEST_F(UrlEncodeTest, PropertyListForms) {
    const UrlEncodeCase cases[] = {
        {{DatumPropertyList{{"name", "A B"}, {"n", "42"}}}, "name=A+B&n=42"},
        {{DatumPropertyList{{"a b", "c&d=e"}}}, "a+b=c%26d%3de"},
        {{DatumPropertyList{{"k", "x\ny"}, {"l\r\n", ""}}, "Win"}, "k=x%0d%0ay&l%0d%0a="},
        {{DatumPropertyList{{"k", "x\r\ny"}}, "Mac"}, "k=x%0dy"},
        {{DatumPropertyList{{"k", "v"}}, "text/plain"}, "k=v"},
        // names and values that are not text go through the handler "string"
        {{DatumPropertyList{{host::symbol("sym"), 12}, {7, host::symbol("val")}}}, "sym=12&7=val"},
        {{DatumPropertyList{{"list", DatumList{1, "a b"}}}}, "list=%5b1,+%22a+b%22%5d"},
        {{DatumPropertyList{{"", ""}}}, "="},
        {{DatumPropertyList{{"a", "1"}, {"a", "2"}, {"b", "3"}}}, "a=1&a=2&b=3"},
        // empty lists of both kinds
        {{DatumPropertyList{}}, ""},
        {{DatumList{}}, ""},
        {{DatumList{}, "Win"}, ""},
    };
    for (const UrlEncodeCase& c : cases) {
        SCOPED_TRACE(host::literal(Datum(c.arguments)));
        EXPECT_EQ(c.expected, encoded(c.arguments));
    }
}

TEST_F(UrlEncodeTest, NonTextNamesAreWrittenAsStringReturnsThem) {
    // A handler of the script's own replaces the built-in one.
    session.host.scripts().setHandler(
        "string", [](host::Host& h, std::span<const ScriptValue> args, ScriptValue* out) {
            if (args.size() != 1) return kBadArgumentForm;
            *out = h.values().make(Datum("<" + host::asScriptString(h.read(args[0])) + ">"));
            return kOk;
        });
    EXPECT_EQ("%3c5%3e=t&s=%3cv%3e", encoded({DatumPropertyList{{5, "t"}, {"s", host::symbol("v")}}}));
    int stringCalls = 0;
    for (const std::string& name : session.host.scripts().handlerCalls()) stringCalls += name == "string";
    EXPECT_EQ(2, stringCalls);
}

TEST_F(UrlEncodeTest, FormsOfOtherKindsFailAndLeaveTheResult) {
    const DatumList cases[] = {
        // Datum(...) around the inner lists: a braced list of one DatumList
        // would be taken for a copy of it by clang.
        {Datum(DatumList{1})}, {Datum(DatumList{"a", "b"})}, {12}, {host::symbol("form")}, {Datum()},
    };
    for (const DatumList& arguments : cases) {
        SCOPED_TRACE(host::literal(Datum(arguments)));
        host::CallResult r = session.urlEncode(arguments);
        EXPECT_EQ(kBadArgumentForm, r.code);
        EXPECT_FALSE(r.resultWritten);
    }
}

TEST_F(UrlEncodeTest, AFailingStringHandlerFailsTheCall) {
    session.host.scripts().setHandler("string", [](host::Host&, std::span<const ScriptValue>, ScriptValue*) {
        return resultFromBits(0x80040777u);
    });
    host::CallResult r = session.urlEncode({DatumPropertyList{{"a", "1"}, {2, "b"}}});
    EXPECT_EQ(resultFromBits(0x80040777u), r.code);
    EXPECT_FALSE(r.resultWritten);
}

TEST_F(UrlEncodeTest, CharacterSetsApplyOnlyOnAShiftJisSystem) {
    // This system is not Shift-JIS: the name has no effect.
    EXPECT_EQ("%88%9f", encoded({"\x88\x9f", "EUC"}));
    resetJapaneseStateForTests();
    systemCheckPending = false;
    systemIsShiftJis = true;
    EXPECT_EQ("%b0%a1", encoded({"\x88\x9f", "EUC"}));
    EXPECT_EQ("%1bK0!%1bH", encoded({"\x88\x9f", "Win", "JIS"}));
    EXPECT_EQ("k=%b0%a1&%b0%a1=v",
              encoded({DatumPropertyList{{"k", "\x88\x9f"}, {"\x88\x9f", "v"}}, "Unix", "EUC"}));
    EXPECT_EQ("%88%9f", encoded({"\x88\x9f", "Auto"}));
}

TEST_F(UrlEncodeTest, TheHostSeesOneExactBlockPerText) {
    session.host.probe().enable();
    EXPECT_EQ("a+b%26c", encoded({"a b&c", "Win"}));
    // The text is translated and escaped in one pass, into one block.
    EXPECT_EQ(1, session.host.probe().calls("HostHeap.allocBlock"));
    EXPECT_EQ(1, session.host.probe().calls("HostHeap.freeBlock"));
    EXPECT_EQ(1, session.host.probe().logged("HostValues.valueFromText(\"a+b%26c\""));
}

// A list service that claims more entries than the host's 32-bit sizes can
// hold tables for: n + 1 pointers wrap a 32-bit size on a 32-bit target.
struct HugeListState {
    int32_t count;
    int reads = 0;
};

int32_t VANDREL_CALL hugeListCount(HostLists* self, const ScriptValue*) {
    return host::stateOf<HugeListState>(self)->count;
}
ResultCode VANDREL_CALL hugeListRead(HostLists* self, const ScriptValue*, int32_t, ScriptValue*) {
    ++host::stateOf<HugeListState>(self)->reads;
    return host::kHostFailure;
}

const HostListsOps kHugeListOps = {VANDREL_HOST_BASE_SLOTS(HostLists),
                                   nullptr,
                                   nullptr,
                                   hugeListCount,
                                   hugeListRead,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   hugeListRead};

TEST_F(UrlEncodeTest, AListTooLongForItsTablesIsAnAllocationFailure) {
    for (int32_t count : {0x40000000, 0x7FFFFFFF, 0x3FFFFFFF}) {
        HugeListState state{count};
        host::HostObject* lists =
            session.host.createObject({"HugeLists", &kHostListsId, &kHugeListOps, &state});
        host::HostObject* real = session.host.findService(kHostListsId);
        session.host.registerService(kHostListsId, lists);
        session.host.probe().enable();
        int blocksBefore = session.host.probe().calls("HostHeap.allocBlock");
        host::CallResult r = session.urlEncode({DatumPropertyList{{"a", "1"}}});
        int blocks = session.host.probe().calls("HostHeap.allocBlock") - blocksBefore;
        session.host.registerService(kHostListsId, real);
        SCOPED_TRACE(count);
        EXPECT_FALSE(r.resultWritten);
        EXPECT_EQ(0, state.reads);
        // A table no 32-bit size can hold is never asked for, not even at a wrapped size.
        EXPECT_EQ(0, blocks);
        EXPECT_EQ(kOutOfMemory, r.code);
    }
}

// ---- An independent reference: Python's quote_plus ----

// Debian's own python3, by its path: a python3 on PATH may be a version
// manager's shim, which now and then fails to start under load.
// On Windows (under Wine, say) there is no POSIX python3 to start.
std::string python() {
#ifdef _WIN32
    return {};
#endif
    for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

bool havePython() { return !python().empty(); }

// The reference: line ends translated first, then quote_plus with the safe
// set, which leaves "~" alone (Python never quotes it) and writes upper-case
// hex; both are put right after.
constexpr char kOracle[] = R"PY(
import re, sys, urllib.parse
ends = {'Mac': b'\r', 'Win': b'\r\n', 'Unix': b'\n', '': b'\n'}
for line in open(sys.argv[1]):
    platform, data = line.rstrip('\n').split(' ')
    text = re.sub(rb'\r\n|\r|\n', ends[platform], bytes.fromhex(data))
    out = urllib.parse.quote_plus(text, safe="$-_.!*'(),").replace('~', '%7E')
    print(re.sub(r'%[0-9A-F]{2}', lambda m: m.group(0).lower(), out))
)PY";

std::string hexOf(const std::string& bytes) {
    std::string out;
    char digits[3];
    for (unsigned char c : bytes) {
        snprintf(digits, sizeof digits, "%02x", c);
        out += digits;
    }
    return out;
}

TEST(UrlEncodeOracle, AgreesWithQuotePlusOverRandomBytes) {
    if (!havePython()) GTEST_SKIP() << "python3 is not installed";
    std::mt19937 rng(20261222);
    const char* platforms[] = {"", "Mac", "Win", "Unix"};
    struct Sample {
        std::string platform;
        std::string text;
    };
    std::vector<Sample> samples;
    // Every byte value once, then random texts heavy in line ends and spaces.
    std::string everyByte;
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    for (const char* platform : platforms) samples.push_back({platform, everyByte});
    const char special[] = {'\r', '\n', ' ', '\\', '|', '~', '%', '+'};
    // Runs of one kind of element ending in a line end, at every length
    // around the point where the encoder starts writing in stretches.
    for (int length = 0; length < 160; ++length) {
        for (const char* platform : platforms) {
            samples.push_back({platform, std::string(length, '\xE9') + "\r\n"});
            samples.push_back({platform, std::string(length, 'a') + "\r"});
            std::string pairs;
            for (int k = 0; k < length; ++k) pairs += "\r\n";
            samples.push_back({platform, pairs + " "});
        }
    }
    // Short texts, and long ones whose ends fall anywhere in the encoder's stretches.
    for (int i = 0; i < 600; ++i) {
        std::string text;
        int length = static_cast<int>(i < 400 ? rng() % 64 : rng() % 3000);
        for (int k = 0; k < length; ++k) {
            if (rng() % 3 == 0) text += special[rng() % sizeof special];
            else text += static_cast<char>(1 + rng() % 255);
        }
        samples.push_back({platforms[rng() % 4], text});
    }

    char path[] = "/tmp/urlform_oracle_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string scriptPath = std::string(path) + ".py";
    {
        std::ofstream input(path);
        for (const Sample& s : samples) input << s.platform << ' ' << hexOf(s.text) << '\n';
        std::ofstream script(scriptPath);
        script << kOracle;
    }
    std::string command = python() + " " + scriptPath + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    std::vector<std::string> expected;
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        expected.push_back(output.substr(start, end - start));
    int status = pclose(pipe);
    std::remove(path);
    std::remove(scriptPath.c_str());
    ASSERT_EQ(0, status);
    ASSERT_EQ(samples.size(), expected.size());

    Session session;
    for (size_t i = 0; i < samples.size(); ++i) {
        DatumList arguments{samples[i].text};
        if (!samples[i].platform.empty()) arguments.push_back(samples[i].platform);
        host::CallResult r = session.urlEncode(arguments);
        ASSERT_EQ(kOk, r.code);
        ASSERT_TRUE(r.result.isText());
        ASSERT_EQ(expected[i], r.result.text()) << "sample " << i << " platform \"" << samples[i].platform
                                                << "\" bytes " << hexOf(samples[i].text);
    }
    host::AuditReport audit = session.finish();
    EXPECT_TRUE(audit.clean()) << audit.report();
}

// ---- Every host call failing in turn ----

struct FaultScenario {
    const char* name;
    DatumList arguments;
    bool shiftJisSystem;
    std::string expected;
};

void PrintTo(const FaultScenario& scenario, std::ostream* out) { *out << scenario.name; }

class UrlEncodeFaults : public ::testing::TestWithParam<FaultScenario> {};

TEST_P(UrlEncodeFaults, EachHostCallFailingLeaksNothing) {
    const DatumList& arguments = GetParam().arguments;
    const std::string& expected = GetParam().expected;
    int faultsSeen = 0;
    for (int64_t k = 1; k < 1000; ++k) {
        SCOPED_TRACE(testing::Message() << "failing call " << k);
        Session session;
        if (GetParam().shiftJisSystem) {
            systemCheckPending = false;
            systemIsShiftJis = true;
        }
        session.host.probe().enable();
        session.host.probe().setLogging(true);
        session.host.probe().failCall(k);
        host::CallResult r = session.urlEncode(arguments);
        bool injected = session.host.probe().faultsInjected() > 0;
        session.host.probe().clearFaults();
        if (r.code == kOk) {
            EXPECT_TRUE(r.resultWritten);
            // A failed option read makes the platform or character-set name count as absent.
            if (!injected) {
                EXPECT_EQ(expected, r.result.isText() ? r.result.text() : "");
            }
        } else {
            EXPECT_TRUE(r.code == host::kHostFailure || r.code == kOutOfMemory) << "code " << r.code;
            EXPECT_FALSE(r.resultWritten);
        }
        host::AuditReport audit = session.finish();
        EXPECT_TRUE(audit.clean()) << audit.report() << "\n" << session.host.probe().logText();
        if (!injected) break;
        ++faultsSeen;
    }
    EXPECT_GT(faultsSeen, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UrlEncodeFaults,
    ::testing::Values(
        FaultScenario{"PropertyList",
                      {DatumPropertyList{{"name", "A B"}, {host::symbol("n"), 42}, {"k", DatumList{1, 2}}},
                       "Win", "EUC", "text/plain"},
                      false,
                      "name=A+B&n=42&k=%5b1,+2%5d"},
        FaultScenario{"ConvertedPropertyList",
                      {DatumPropertyList{{"k", "\x88\x9f x"}, {7, "\x88\x9f"}}, "Mac", "JIS"},
                      true,
                      "k=%1bK0!%1bH+x&7=%1bK0!%1bH"},
        FaultScenario{
            "ConvertedText", {"a\r\n\x88\x9f b", "Win", "EUC", "text/plain"}, true, "a%0d%0a%b0%a1+b"}),
    [](const ::testing::TestParamInfo<FaultScenario>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A property list nested depth deep, [#a: [#a: ... [#a: 1]]], built the way
// a script would build it, one list at a time through HostLists; the
// caller's reference.
ScriptValue nestedPropertyList(host::Host& host, int depth) {
    host::ValueStore& values = host.values();
    HostLists* lists = values.listsService();
    const ScriptValue property = values.make(host::symbol("a"));
    ScriptValue inner = values.make(Datum(1));
    for (int level = 0; level < depth; ++level) {
        ScriptValue outer{};
        lists->ops->newPropertyList(lists, &outer);
        lists->ops->addProperty(lists, &outer, &property, &inner);
        values.release(inner);
        inner = outer;
    }
    values.release(property);
    return inner;
}

// The host formats each form value with its "string" handler; a value
// nested a hundred thousand deep must neither overflow the host's stack
// (also under AddressSanitizer, whose frames are larger) nor lose a level.
TEST(UrlEncodeDepth, AValueNestedAHundredThousandDeepIsFormattedWhole) {
    constexpr int kDepth = 100000;
    Session session;
    host::ValueStore& values = session.host.values();
    HostLists* lists = values.listsService();
    ScriptValue form{};
    lists->ops->newPropertyList(lists, &form);
    const ScriptValue key = values.make(host::symbol("k"));
    const ScriptValue deep = nestedPropertyList(session.host, kDepth);
    lists->ops->addProperty(lists, &form, &key, &deep);
    values.release(key);
    values.release(deep);

    ScriptValue result{};
    const ResultCode code =
        session.script->callRaw(kUrlEncode, std::span<const ScriptValue>(&form, 1), &result);
    values.release(form);
    ASSERT_EQ(kOk, code);
    const std::string encoded = values.scriptStringOf(result);
    values.release(result);
    // "[#a: " is "%5b%23a%3a+" and "]" is "%5d" once encoded.
    std::string expected = "k=";
    for (int level = 0; level < kDepth; ++level) expected += "%5b%23a%3a+";
    expected += "1";
    for (int level = 0; level < kDepth; ++level) expected += "%5d";
    EXPECT_TRUE(encoded == expected) << "sizes " << encoded.size() << " and " << expected.size();
    host::AuditReport audit = session.finish();
    EXPECT_TRUE(audit.clean()) << audit.report();
}

}  // namespace
