// vandrel-run's script language and options, as a person meets them: what
// print shows of each kind of value, where a mistake is reported, what the
// options change, and the trace.
#if !defined(_WIN32)
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/vandrel_run_tool.h"

namespace vandrel_run_test {
namespace {

// Takes the left list by value, so the caller's list stays as it was, and puts the right list
// after it. The order matters to the callers: row.options + lines(...) keeps the options ahead of
// the script.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Language = VandrelRunTest;

// The text with each 0x and the hexadecimal digits after it written 0x..,
// since the addresses of blocks differ from run to run.
std::string withoutAddresses(const std::string& text) {
    // Both sides of a comparison have to go through this, since it shortens hexadecimal literals
    // and addresses alike: "at 0x7f3a)" becomes "at 0x..)".
    std::string out;
    // The loop header has no step because both branches move i on themselves: one past a whole
    // number, the other by one byte.
    for (size_t i = 0; i < text.size();) {
        // compare clips its count at the end of the text, so a last lone "0" is unequal and is
        // copied like other bytes.
        if (text.compare(i, 2, "0x") == 0) {
            out += "0x..";
            // The cast is needed because isxdigit is undefined for a negative char, which a byte
            // above 0x7F can be. The body is empty: the header alone skips the digits, and it
            // stops at the end of the text too.
            for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {}
        } else {
            out += text[i++];
        }
    }
    return out;
}

// ---- what print shows

struct PrintCase {
    // What follows "print " on the line. C++ reads the escapes first and the tool second, so \\x41
    // here reaches the tool as \x41 and is printed as A.
    const char* expression;
    const char* printed;  // the line print writes, without its line feed
};

// A text on its own comes out as its bytes, while the same text inside a list is written as a
// literal, with quotes and escapes. The rows pair the two forms, and a fresh run for each keeps
// one failure from hiding the next.
TEST_F(Language, PrintShowsTextsAsBytesAndOtherValuesAsLiterals) {
    // The hexadecimal row worked out: 0x800407E1 is 2147747809, above 2147483647, so as a signed
    // word it is 2147747809 - 4294967296 = -2147219487.
    const PrintCase cases[] = {
        {"12", "12"},
        {"-2147483648", "-2147483648"},
        {"0x800407E1", "-2147219487"},  // hexadecimal is the bits of a 32-bit word
        {"0x7f", "127"},
        {"\"plain\"", "plain"},
        {"\"\"", ""},
        {"\"q\\\"b\\\\s\\tt\"", "q\"b\\s\tt"},
        {"\"\\x41\\x42\"", "AB"},
        // One spelling, the host's literal(); the tool's older forms still read.
        {"#symbol", "#symbol"},
        {":symbol", "#symbol"},
        {"VOID", "VOID"},
        {"void", "VOID"},
        {"[]", "[]"},
        {"[:]", "[:]"},
        {"{}", "[:]"},
        {"[1, \"a\\\"b\", #s, VOID, [2]]", "[1, \"a\\\"b\", #s, VOID, [2]]"},
        {"[#a: 1, b: #c, \"k\" & 2: [:]]", "[#a: 1, #b: #c, \"k2\": [:]]"},
        {"[#a:#b]", "[#a: #b]"},
        {"[[#u: [1]], [:]]", "[[#u: [1]], [:]]"},
        {"\"a\", 1, #b", "a 1 #b"},  // print a, b
        {"[\"\\r\\n\\t\\x01\\xE9\\\\\"]", "[\"\\r\\n\\t\\x01\\xE9\\\\\"]"},
        {"{a: 1, \"b\": [2], 3: :c, :d: {}}", "[#a: 1, \"b\": [2], 3: #c, #d: [:]]"},
        // # and a letter is a symbol; any other # starts a comment.
        {"1 # a comment", "1"},
        {"1 #! #1 ##x", "1"},
        {"[#x_1]", "[#x_1]"},
        {"\"a\" & 1 & \"b\" & -2", "a1b-2"},
        {"[\"x\" & \"y\"]", "[\"xy\"]"},
    };
    for (const PrintCase& row : cases) {
        const ToolRun result = run(lines({std::string("print ") + row.expression}));
        EXPECT_EQ(0, result.status) << row.expression << "\n" << result.err;
        // Compares the whole output, so for the empty text the expected output is a single line
        // feed and not nothing.
        EXPECT_EQ(std::string(row.printed) + "\n", result.out) << row.expression;
    }
}

// Covers the bytes a text routine could change on the way out: a zero byte, a carriage return with
// its line feed, and bytes above 0x7F.
TEST_F(Language, PrintWritesATextsRawBytes) {
    const ToolRun result = run(lines({"print \"\\xE9\\x00\\r\\n\\x82\\xA0\""}));
    EXPECT_EQ(0, result.status) << result.err;
    // The length is given because the text holds a zero byte; without it the string would end
    // after \xE9. The seven bytes are the six of the script's text and the line feed that print
    // adds.
    EXPECT_EQ(std::string("\xE9\0\r\n\x82\xA0\n", 7), result.out);
}

// The tool's own lines show a control byte escaped, wherever it came from:
// the trace of a call, a mistake's line with its caret under the same byte.
// A C1 control as UTF-8 writes it is escaped whole; a no-break space stays.
TEST_F(Language, TheToolsOwnLinesShowControlBytesEscaped) {
    // The backslashes are doubled, so the script holds escapes and the tool makes the control
    // bytes from them. Nothing waits for the transfer, so the test looks at how the call is traced
    // and not at how the transfer ends.
    const ToolRun traced = run(
        {"--trace", "-e", "x = getNetText(\"http://127.0.0.1:1/\\x1b]0;title\\x07a\\xc2\\x9b2J\\xc2\\xa0\")",
         "-e", "print 1"});
    EXPECT_EQ(0, traced.status) << traced.err;
    EXPECT_EQ(std::string::npos, traced.err.find('\x1b')) << traced.err;
    EXPECT_EQ(std::string::npos, traced.err.find('\x07')) << traced.err;
    EXPECT_EQ(std::string::npos, traced.err.find("\xc2\x9b")) << traced.err;
    // The expected escapes have capital digits although the script wrote \x1b and \x9b in small
    // ones: they are made anew from the bytes, not copied from the source. The last two bytes, the
    // no-break space, are expected unescaped.
    EXPECT_TRUE(contains(traced.err, "\\x1B]0;title\\x07a\\xC2\\x9B2J\xc2\xa0")) << traced.err;
    // A script's name is shown escaped too, a control at its very start as well.
    const std::string name = std::string("\xc2\x9b") + "2J\x1b.vrun";
    std::FILE* script = std::fopen((folder.string() + "/" + name).c_str(), "w");
    ASSERT_NE(nullptr, script);
    // Nothing keeps a value under nope, so the script is certain to produce a mistake line that
    // begins with the script's name.
    std::fputs("print \"a\" & nope\n", script);
    std::fclose(script);
    // Started in the script's own folder and given the bare name, so that no path stands before
    // the control character in the message.
    const ToolRun misnamed = runTool(isolated(folder, {name}), "", folder.string());
    EXPECT_EQ(1, misnamed.status) << misnamed.err;
    EXPECT_EQ(std::string::npos, misnamed.err.find("\xc2\x9b")) << misnamed.err;
    EXPECT_EQ(std::string::npos, misnamed.err.find('\x1b')) << misnamed.err;
    EXPECT_EQ(0u, misnamed.err.find("\\xC2\\x9B2J\\x1B.vrun:1:")) << misnamed.err;
    // Here the escape is C++'s own, so a raw 0x1B byte stands in the script line and has to be
    // escaped when the line is shown.
    const ToolRun mistake = run(lines({"print \"a\x1b[2J\" & nope"}));
    EXPECT_EQ(1, mistake.status);
    // The column counts the script's bytes: nope starts at byte 17. In the line as shown the one
    // control byte takes four places, \x1B, so the caret stands after 2 + 16 + 3 = 21 blanks and
    // still points at the n.
    EXPECT_EQ(
        "-e:1:17: nothing is kept under the name nope\n"
        "  print \"a\\x1B[2J\" & nope\n"
        "                     ^\n"
        "-e: 1 mistake; nothing ran\n",
        mistake.err);
}

// Setting x to 2 after y = x must leave y with the old list, which the last print shows. The names
// here, scratch and scratchUrl can be read although no line of the script keeps them.
TEST_F(Language, KeptValuesAndTheNamesTheToolKeeps) {
    const ToolRun result = run(lines({"x = [1, {k: \"v\"}]", "y = x", "print y", "print here",
                                      "print scratch", "print scratchUrl", "x = 2", "print [x, y]"}) +
                               std::vector<std::string>{"--scratch", folder.string()});
    ASSERT_EQ(0, result.status) << result.err;
    // The expected value of here is built from the test's own working folder, since these
    // statements come from -e and not from a script file.
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // The lines stand in the order of the prints. The property list written {k: "v"} comes back in
    // the host's spelling, [#k: "v"], and the two folders end with a slash.
    EXPECT_EQ("[1, [#k: \"v\"]]\nfile://" + std::string(cwd) + "/\n" + folder.string() + "/\nfile://" +
                  folder.string() + "/\n[2, [1, [#k: \"v\"]]]\n",
              result.out);
}

// The module receives what the literal says: a property list with names of
// several kinds, encoded by urlEncode.
TEST_F(Language, CallsPassTheirArgumentsToTheModule) {
    // The names are a bare word, a text and an integer, and the last value is a symbol. In the
    // encoded result the integer name reads 7 and the symbol reads sym, without its mark.
    // netPresent is given four arguments of different kinds and still answers 1.
    const ToolRun result = run(lines({"print urlEncode({name: \"A B\", \"t\": \"x&y\", 7: :sym})",
                                      "print urlEncode(\"a\\r\\nb\", \"Win\")",
                                      "n = netPresent(1, \"two\", [3], {four: 4})", "print n"}));
    ASSERT_EQ(0, result.status) << result.err;
    // A blank becomes + and the & inside a value becomes %26, so it cannot be taken for the
    // separator between pairs. With "Win" the line end keeps both bytes, %0d%0a.
    EXPECT_EQ("name=A+B&t=x%26y&7=sym\na%0d%0ab\n1\n", result.out);
}

// ---- where a mistake is reported

struct SyntaxCase {
    const char* line;
    // Counted from 1. When something is missing at the end of a line it is one past the last
    // character, so "print" alone gives 6.
    int column;
    // Compared as the start of the message, so a row may stop early, as the ones ending in "needs
    // a blank" do.
    const char* message;
};

// The faulty line comes second, after a good print. Empty output therefore shows that the whole
// script is parsed before its first statement runs.
TEST_F(Language, SyntaxErrorsNameLineAndColumnAndNothingRuns) {
    // The column points at the character that breaks the rule, not at the start of the word: in
    // print 12abc the digits are at 7 and 8 and the reported column is 9, the a. In {a:b} it is
    // the colon, at 9, because :b without a blank reads as a symbol and leaves no separator.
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
        {"wait a,", 8, "wait needs the name an ID is kept under"},
        {"sleep", 6, "sleep needs a number of milliseconds"},
        {"sleep -5", 7, "sleep needs a number of milliseconds"},
        {"print #", 7, "a value is missing"},
        {"print [a:b]", 9, "expected ':' after the property's name (a name as the value needs a blank"},
        {"print [#a: 1, 2]", 16, "expected ':' after the property's name"},
        {"print [1, #a: 2]", 13, "expected ',' or ']'"},
        {"print [:", 9, "expected ']' after '[:'"},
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
        // The 2 is the place of the faulty line among the -e lines, which are numbered like the
        // lines of a file.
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

// The rows include a call nested in a list and one nested in another call's arguments, so the
// search has to reach into expressions. Function names are matched with their case, and a name
// that differs in case alone gets a suggestion.
TEST_F(Language, UnknownFunctionsAreFoundBeforeAnythingRuns) {
    struct Case {
        const char* line;
        int column;
        // The start of the message. The row for completelyDifferent ends in a line feed, which
        // proves that no suggestion follows a name unlike the known ones.
        const char* message;
    } cases[] = {
        {"print [1, nope()]", 11, "unknown function nope"},
        {"GETNETTEXT(\"a\")", 1, "unknown function GETNETTEXT (did you mean getNetText?)"},
        // A slip of a letter or two is found by edit distance.
        {"x = getNetTxt(\"a\")", 5, "unknown function getNetTxt (did you mean getNetText?)"},
        {"netAbrot()", 1, "unknown function netAbrot (did you mean netAbort?)"},
        {"print errorNam(1)", 7, "unknown function errorNam (did you mean errorName?)"},
        {"print completelyDifferent()", 7, "unknown function completelyDifferent\n"},
        {"print urlEncode(netpresent())", 17, "unknown function netpresent (did you mean netPresent?)"},
    };
    // As with syntax errors, the good first line must print nothing, because the mistake is found
    // before it runs.
    for (const Case& row : cases) {
        const ToolRun result = run(lines({"print 1", row.line}));
        EXPECT_EQ(1, result.status) << row.line;
        EXPECT_EQ("", result.out) << row.line;
        EXPECT_EQ(0u, result.err.find("-e:2:" + std::to_string(row.column) + ": " + row.message))
            << result.err;
    }
}

// A script runs from top to bottom: a name read before any earlier line
// keeps it is a mistake found before the first statement runs.
TEST_F(Language, NamesReadBeforeAnyLineKeepsThemAreFoundBeforeAnythingRuns) {
    // In x = x & "a" the right side is read before the line keeps x, so the x at column 5 is the
    // mistake. The last row is the opposite case: names the tool keeps itself, and a name kept by
    // an earlier line, are accepted.
    const struct {
        std::vector<std::string> script;
        std::string error;  // the start of standard error; empty: the script runs
    } cases[] = {
        {{"print 1", "print y"}, "-e:2:7: nothing is kept under the name y\n"},
        {{"print 1", "wait t"}, "-e:2:6: nothing is kept under the name t\n"},
        {{"print 1", "x = x & \"a\""}, "-e:2:5: nothing is kept under the name x\n"},
        {{"print y", "y = 1"}, "-e:1:7: nothing is kept under the name y\n"},
        {{"count = 1", "print [cont]"},
         "-e:2:8: nothing is kept under the name cont (did you mean count?)\n"},
        {{"print here & scratch", "x = 1", "print x"}, ""},
    };
    for (const auto& row : cases) {
        std::vector<std::string> arguments;
        // Gives each statement an -e of its own, so the number of the statement is the line number
        // in the message.
        for (const std::string& statement : row.script) arguments.insert(arguments.end(), {"-e", statement});
        const ToolRun result = run(arguments);
        EXPECT_EQ(row.error.empty() ? 0 : 1, result.status) << row.script.back() << "\n" << result.err;
        // The row without an error has been judged by its exit status; the checks below are about
        // a refused script.
        if (row.error.empty()) continue;
        EXPECT_EQ("", result.out) << row.script.back();
        EXPECT_EQ(0u, result.err.find(row.error)) << result.err;
        EXPECT_TRUE(contains(result.err, "-e: 1 mistake; nothing ran\n")) << result.err;
    }
}

// Every mistake found is shown in the order of the script: by line, and
// along a line.
TEST_F(Language, MistakesAreShownInTheOrderOfTheScript) {
    // Three mistakes on one line and one on the next, so both the order along a line and the order
    // of lines are tested.
    const ToolRun result = run({"-e", "print zz & yy & xx", "-e", "print ww"});
    EXPECT_EQ(1, result.status);
    // The place where the last mistake was found. Each search starts from the beginning of the
    // text, and the place it gives must not lie before this one.
    size_t last = 0;
    for (const char* mistake :
         {"-e:1:7: nothing is kept under the name zz", "-e:1:12: nothing is kept under the name yy",
          "-e:1:17: nothing is kept under the name xx", "-e:2:7: nothing is kept under the name ww",
          "-e: 4 mistakes; nothing ran"}) {
        const size_t at = result.err.find(mistake);
        EXPECT_TRUE(at != std::string::npos && at >= last) << mistake << "\n" << result.err;
        // Keeps the old place when a mistake is missing. Storing npos instead would make the
        // mistakes after it fail as well and hide which one was absent.
        last = at == std::string::npos ? last : at;
    }
}

// These mistakes depend on values, so they cannot be reported in advance: the line before them has
// printed, the line after them has not, and the exit status is still 1.
TEST_F(Language, AMistakeWhileRunningStopsTheScriptAtItsPlace) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"print \"a\" & [1]", "-e:2:13: & joins texts and integers, not [1]"},
        // An argument that fails stops its call: the module is never called
        // with what was not computed.
        {"x = netPresent(errorName(\"bad\"))",
         "-e:2:16: errorName takes one code, as netError shows it, not \"bad\""},
        {"print netPresent(1, netPresent(errorName(\"bad\")))",
         "-e:2:32: errorName takes one code, as netError shows it, not \"bad\""},
    };
    for (const Case& row : cases) {
        const ToolRun result = run(lines({"print \"before\"", row.line, "print \"after\""}));
        EXPECT_EQ(1, result.status) << row.line;
        EXPECT_EQ("before\n", result.out) << row.line;
        EXPECT_EQ(0u, result.err.find(row.error)) << result.err;
    }
    // The name t is kept, so the check made before running accepts wait t. That its value is no ID
    // shows when the line runs, and the column is that of the name, 6.
    const ToolRun wrongKind = run(lines({"t = \"text\"", "wait t"}));
    EXPECT_EQ(1, wrongKind.status);
    EXPECT_EQ(0u, wrongKind.err.find("-e:2:6: wait needs an ID, and t holds \"text\"")) << wrongKind.err;
}

// An error code from the module is a result and not a mistake of the script: it is printed, the
// value of the call is VOID, and the exit status stays 0. Since x then holds VOID, print x still
// finds the name.
TEST_F(Language, AFailingCallPrintsItsCodeByNameAndTheScriptGoesOn) {
    const ToolRun result = run(lines({"x = getNetText()", "print x", "proxyServer(:gopher)",
                                      "print getLatestNetID()", "getStreamStatus(1, 2)"}));
    EXPECT_EQ(0, result.status) << result.err;
    // The failure lines are part of standard output, in order with what print writes, so the
    // comparison also fixes where they appear. The calls without a print report their failures
    // too.
    EXPECT_EQ(
        "getNetText failed with MissingFirstArgument (0x800407E1)\nVOID\n"
        "proxyServer failed with NotExpectedSymbol (0x800407DA)\n1\n"
        "getStreamStatus failed with WrongArgumentCount (0x800407E5)\n",
        result.out);
}

// ---- options

TEST_F(Language, HelpListsEveryOptionAndTheStatements) {
    const ToolRun result = runTool({"--help"});
    EXPECT_EQ(0, result.status);
    // Looks for each part anywhere in the help, so its order and layout may change freely. A new
    // option or statement has to be added to this list by hand to be covered.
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
                             "--version",
                             "--trace=FILE",
                             "--trace-compact",
                             "--max-time SECONDS",
                             "--fail",
                             "sleep MS",
                             "help, help NAME",
                             "quit, exit",
                             "#name",
                             "[#name: v",
                             "errorName(code)",
                             "exit status:",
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

// Status 2 sets a wrong command line apart from a mistake in a script, which gives 1.
TEST_F(Language, WrongCommandLinesExitWithTwo) {
    // Besides an unknown option, the rows cover a missing or empty name for --external, times that
    // are no number or below zero, an option without its value, two scripts at once, a script
    // together with -e, and an empty file name for the trace.
    const std::vector<std::vector<std::string>> wrong = {
        {"--no-such-option"},  {"--external", "novalue"},   {"--external", "=v"},
        {"--timeout", "soon"}, {"--timeout", "-1"},         {"-e"},
        {"a.vrun", "b.vrun"},  {"-e", "print 1", "a.vrun"}, {"--max-time", "x"},
        {"--trace="},
    };
    for (const auto& arguments : wrong) {
        const ToolRun result = run(arguments);
        EXPECT_EQ(2, result.status) << arguments.front();
        // The message starts with the tool's name because there is no script line to point at.
        EXPECT_EQ(0u, result.err.find("vandrel-run: ")) << result.err;
    }
}

TEST_F(Language, AModuleThatCannotBeLoadedIsNamed) {
    // Nothing creates absent.so in the test's folder. The script itself is correct, so the failed
    // load is what gives status 1 and keeps print from running.
    const ToolRun result = run({"--module", folder.string() + "/absent.so", "-e", "print 1"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_TRUE(contains(result.err, "cannot load the module library")) << result.err;
}

TEST_F(Language, AScriptReadFromStandardInput) {
    // The script arrives as one text with line feeds instead of as separate -e lines, and a name
    // kept by its first line is read by the second.
    const ToolRun result = run({"-"}, "x = 2\nprint [x, netPresent()]\n");
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("[2, 1]\n", result.out);
    // Without a script and with input that is not a terminal, the input is the script.
    EXPECT_EQ("3\n", run({}, "print 3\n").out);
}

TEST_F(Language, TraceNamesEachCallWithItsHostCallsIndentedUnderIt) {
    const ToolRun traced = run({"--trace", "-e", "print netPresent()"});
    ASSERT_EQ(0, traced.status) << traced.err;
    // Standard output holds only what the script prints.
    EXPECT_EQ("1\n", traced.out);
    // The three lines are searched as one text, so nothing may stand between them: the call, the
    // host call under it with two more blanks, then the result at the same depth.
    const size_t call =
        traced.err.find("trace: netPresent()\ntrace:   HostValues.valueFromInteger(1)\ntrace:   = 1\n");
    // Has to stop the test when nothing is found: npos is the largest size_t, and the order check
    // after it would then pass for any place.
    ASSERT_NE(std::string::npos, call) << traced.err;
    // Registration came first, outside any call, and is not indented.
    EXPECT_LT(traced.err.find("\ntrace: HostRegistry.openKey("), call);
    // Walks standard error line by line. Each line must begin with the seven characters "trace: ",
    // so nothing else may be mixed into the trace.
    size_t start = 0;
    for (size_t end; (end = traced.err.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_EQ(0u, traced.err.compare(start, 7, "trace: ")) << traced.err.substr(start, end - start);
    // The same script without --trace leaves standard error empty, so the lines above come from
    // the option alone.
    EXPECT_EQ("", run({"-e", "print netPresent()"}).err);
}

TEST_F(Language, ACompactTraceFoldsRunsOfOneHostCallAndAFileTakesTheTrace) {
    // Four pairs of the same shape, so that encoding one makes the same run of host calls as
    // encoding the next, which is what the compact form folds.
    const std::string script = "print urlEncode([#a: \"1\", #b: \"2\", #c: \"3\", #d: \"4\"])";
    const ToolRun full = run({"--trace", "-e", script});
    const ToolRun compact = run({"--trace-compact", "-e", script});
    ASSERT_EQ(0, compact.status) << compact.err;
    EXPECT_EQ("a=1&b=2&c=3&d=4\n", compact.out);
    EXPECT_TRUE(contains(compact.err, "trace: urlEncode([#a: \"1\", #b: \"2\", #c: \"3\", #d: \"4\"])\n"))
        << compact.err;
    // The four pairs are encoded alike: the calls of the first, then a line for the other three.
    EXPECT_TRUE(contains(compact.err, "trace:   HostScriptCalls.callHandler(#string, #a)\n")) << compact.err;
    // The second pair's call is absent because it is counted in the folded line: one pair written
    // out and three more times make the four.
    EXPECT_FALSE(contains(compact.err, "callHandler(#string, #b)")) << compact.err;
    EXPECT_TRUE(contains(compact.err, " calls above 3 more times\n")) << compact.err;
    // Compares numbers of lines and not texts, which keeps the test free of the exact host calls
    // the full trace lists.
    EXPECT_LT(std::count(compact.err.begin(), compact.err.end(), '\n'),
              std::count(full.err.begin(), full.err.end(), '\n'));

    const std::string path = folder.string() + "/trace.txt";
    const ToolRun toFile = run({"--trace=" + path, "-e", script});
    EXPECT_EQ(0, toFile.status) << toFile.err;
    // With a file named, the trace leaves standard error altogether, while standard output is the
    // same as without a file.
    EXPECT_EQ("", toFile.err);
    EXPECT_EQ("a=1&b=2&c=3&d=4\n", toFile.out);
    // The same trace but for the addresses of blocks.
    EXPECT_EQ(withoutAddresses(full.err), withoutAddresses(fileBytes(path)));
}

// An empty text in the platform position is no platform name: it is read as
// the character set and the MIME type after it goes unread. The trace says so.
TEST_F(Language, TheTraceNotesAnOptionThatIsNotAPlatformName) {
    // The position of the platform depends on the call: argument 2 for getNetText and urlEncode,
    // argument 3 for postNetText, and one later for getNetText when a property list comes first. A
    // platform name is accepted in small letters too. The trace also notes a character set given
    // alone, such as "JIS", which the plain run in the next test lets pass.
    const struct {
        const char* call;
        const char* note;  // empty: no note
    } cases[] = {
        {"postNetText(\"file:///x\", \"{}\", \"\", \"\", \"application/json\")",
         "trace: note: postNetText: argument 3, \"\", is not a platform name (Mac, Win or Unix), so it is "
         "read as the character set; argument 4 as the MIME type, and argument 5 is not read\n"},
        {"postNetText(\"file:///x\", \"{}\", \"Unix\", \"\", \"application/json\")", ""},
        {"getNetText(\"file:///x\", \"win\")", ""},
        {"getNetText(\"file:///x\", [#q: 1], \"JIS\")",
         "trace: note: getNetText: argument 3, \"JIS\", is not a platform name (Mac, Win or Unix), so it is "
         "read as the character set\n"},
        {"getNetText(\"file:///x\", \"EUC\", \"text/plain\")",
         "trace: note: getNetText: argument 2, \"EUC\", is not a platform name (Mac, Win or Unix), so it is "
         "read as the character set; argument 3 as the MIME type\n"},
        {"urlEncode(\"a\", \"Mac\")", ""},
        {"urlEncode(\"a\", 5)",
         "trace: note: urlEncode: argument 2, 5, is not a platform name (Mac, Win or Unix), so it is read as "
         "the character set\n"},
    };
    for (const auto& row : cases) {
        const ToolRun result = run({"--trace", "-e", row.call});
        EXPECT_EQ(0, result.status) << row.call << "\n" << result.err;
        // The if and else go without braces; googletest's macros are written so that the else
        // still belongs to this if.
        if (row.note[0] == '\0')
            EXPECT_FALSE(contains(result.err, "note:")) << row.call << "\n" << result.err;
        else EXPECT_TRUE(contains(result.err, row.note)) << row.call << "\n" << result.err;
    }
}

// Without --trace a person still hears of it, on standard error, once for
// each place of such a call; the short form the guide gives, a character
// set alone in the platform position, is no slip.
TEST_F(Language, AnOptionThatIsNotAPlatformNameIsNotedOnStandardError) {
    // The rows with a note either have something after the misplaced option or name a character
    // set such as "UTF-8". "EUC" and "jis" alone in that place give no note, and neither does a
    // character set that follows a real platform name.
    const struct {
        const char* call;
        const char* note;  // after "-e:1:5: note: "; empty: no note
    } cases[] = {
        {"getNetText(\"file:///x\", \"content-type=None\")",
         "getNetText: argument 2, \"content-type=None\", is not a platform name (Mac, Win or Unix), so it is "
         "read as the character set\n"},
        {"postNetText(\"file:///x\", \"{}\", \"\", \"\", \"application/json\")",
         "postNetText: argument 3, \"\", is not a platform name (Mac, Win or Unix), so it is read as the "
         "character set; argument 4 as the MIME type, and argument 5 is not read\n"},
        {"getNetText(\"file:///x\", \"EUC\", \"text/plain\")",
         "getNetText: argument 2, \"EUC\", is not a platform name (Mac, Win or Unix), so it is read as the "
         "character set; argument 3 as the MIME type\n"},
        {"urlEncode(\"a\", \"UTF-8\")",
         "urlEncode: argument 2, \"UTF-8\", is not a platform name (Mac, Win or Unix), so it is read as the "
         "character set\n"},
        {"getNetText(\"file:///x\", \"EUC\")", ""},
        {"urlEncode(\"a\", \"jis\")", ""},
        {"getNetText(\"file:///x\", \"Unix\", \"EUC\")", ""},
        {"getNetText(\"file:///x\", [#q: 1], \"win\", \"AUTO\")", ""},
    };
    for (const auto& row : cases) {
        // With "x = " in front, the call starts at column 5, which is the place the expected notes
        // carry.
        const ToolRun result = run(lines({std::string("x = ") + row.call, "print 1"}));
        EXPECT_EQ(0, result.status) << row.call << "\n" << result.err;
        EXPECT_EQ("1\n", result.out) << row.call;
        // Compares the whole of standard error, so a second note for the same place, or some other
        // line, would fail the row.
        EXPECT_EQ(row.note[0] == '\0' ? "" : std::string("-e:1:5: note: ") + row.note, result.err)
            << row.call;
    }
    // Each place of a call is noted.
    const std::string call = "getNetText(\"file:///x\", \"\")";
    // The two calls are the same text on different lines. Both must be noted, so a note is kept
    // apart by its place in the script and not by what it says.
    const ToolRun twice = run(lines({"a = " + call, "b = " + call}));
    EXPECT_TRUE(contains(twice.err, "-e:1:5: note: getNetText: argument 2")) << twice.err;
    EXPECT_TRUE(contains(twice.err, "-e:2:5: note: getNetText: argument 2")) << twice.err;
}

struct OptionCase {
    // Put before the script's lines on the command line; an empty list is the plain stand-alone
    // player.
    std::vector<std::string> options;
    const char* line;
    // The whole of standard output; empty means that the host drops the text without a word.
    const char* printed;
};

TEST_F(Language, OptionsDecideWhatTheHostAnswersAndPrints) {
    // With both --in-browser and --author the browser takes the text. In the row with two
    // --external options the first one's value is put in front of the page's address, and the
    // second does not disturb it. The last two rows send the same two bytes: they stay %82%a0 on a
    // plain system and become %a4%a2, the same character in EUC, on a Shift-JIS one.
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

// A page named relatively is the script's folder's, as a file URL that
// escapes what a URL cannot hold as it is, whether the script is named
// absolutely or from the working folder.
TEST_F(Language, APageBesideAScriptInAnOddlyNamedFolderIsEscaped) {
    // The name mixes what must be escaped with what must stay. The % of %41 has to become %25,
    // giving %2541; left alone, the URL would decode to a folder named with an A. The ~, the
    // letters and the digits stay as they are.
    const std::string odd = "odd #name %41 ~x aAzZ09";
    std::filesystem::create_directories(folder.string() + "/" + odd);
    const std::string script = folder.string() + "/" + odd + "/page.vrun";
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fputs("gotoNetPage(\"page.htm\")\n", file);
    std::fclose(file);
    // The test's own folder is inserted as it is, so its path must not hold characters that a URL
    // needs escaped.
    const std::string expected = "browser: openPage \"file://" + folder.string() +
                                 "/odd%20%23name%20%2541%20~x%20aAzZ09/page.htm\" in \"_self\"\n";
    // The same script named in two ways: by its full path, and from the folder above it as working
    // folder. Both must give the same URL.
    const struct {
        std::string named;
        std::string from;
    } cases[] = {{script, ""}, {odd + "/page.vrun", folder.string()}};
    for (const auto& c : cases) {
        // Calls runTool directly because the second case needs a working folder of its own.
        const ToolRun result = runTool(isolated(folder, {"--in-browser", c.named}), "", c.from);
        EXPECT_EQ(0, result.status) << c.named << ": " << result.err;
        EXPECT_EQ(expected, result.out) << c.named;
    }
}

// Here the blank is in the page's name as the script gives it, so the escaping has to cover the
// argument as well as the folder.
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
    // An ordinary comment may stand before the options line. The second options line follows a
    // statement and is a plain comment; if it counted, the text y would go to the browser and not
    // to the message window.
    std::fputs(
        "# The options line counts only before the first statement.\n# options: --author\n"
        "netStatus(\"x\")\n# options: --in-browser\nnetStatus(\"y\")\n",
        file);
    std::fclose(file);
    const ToolRun result = run({path});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("message window: x\nmessage window: y\n", result.out);

    // Opening with "w" empties the file, so the second run sees this one line and no statements.
    file = std::fopen(path.c_str(), "w");
    std::fputs("# options: --in-browser stray\n", file);
    std::fclose(file);
    // A word on the options line that belongs to no option ends the run with 2, just as a wrong
    // command line does.
    EXPECT_EQ(2, run({path}).status);
}

TEST_F(Language, StatsEndTheOutputWithTimeAndPeakMemory) {
    // The time and the memory differ from run to run, so the checks below look at the fixed words
    // around the numbers.
    const ToolRun result = run({"--stats", "-e", "print 1"});
    EXPECT_EQ(0, result.status) << result.err;
    // Stops the test when the output does not start so, which also makes sure that there are at
    // least four characters for the substr below to count back from.
    ASSERT_EQ(0u, result.out.find("1\nrun: ")) << result.out;
    EXPECT_TRUE(contains(result.out, " s, peak resident memory ")) << result.out;
    EXPECT_EQ(" MB\n", result.out.substr(result.out.size() - 4));
}

TEST_F(Language, TheAuditReportsWhatTheModuleGaveBack) {
    // The file does not exist, so the transfer ends in failure. What the module took from the host
    // must be given back on that path too, and waiting for the ID lets the transfer finish before
    // the audit.
    const ToolRun result =
        run({"--audit", "-e", "id = getNetText(\"file:///no/such/file\")", "-e", "wait id"});
    EXPECT_EQ(0, result.status) << result.err;
    // The failed transfer adds nothing to standard output and leaves the exit status at 0; the
    // audit's line stands alone.
    EXPECT_EQ("host audit: clean\n", result.out);
}

#if VANDREL_WITH_CURL

// The module finds the host's hostStreamCheck in the program and asks it
// about a transfer that ends with a cache file.
TEST_F(Language, TheHostsStreamCheckIsAsked) {
    const std::string url = "file://" + examplesFolder() + "/data/hello.txt";
    // The wait comes before netError, so the code is read after the transfer has ended and the
    // host has been asked.
    const ToolRun result =
        run({"--trace", "-e", "x = getNetText(\"" + url + "\")", "-e", "wait x", "-e", "print netError(x)"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_TRUE(contains(result.err, "trace:   StreamAccess.hostStreamCheck(")) << result.err;
    EXPECT_EQ("OK\n", result.out);
}

// Each change of a transfer record's state shows in the trace, in order,
// from the module's one place that changes it.
TEST_F(Language, TheTraceShowsEachStateChangeOfATransfer) {
    // A local file that ends normally, so the record passes through its states without a network.
    const std::string url = "file://" + examplesFolder() + "/data/hello.txt";
    // netAbort comes after the wait, when the transfer is already done, to see that it causes no
    // further change of state.
    const ToolRun result =
        run({"--trace", "-e", "x = getNetText(\"" + url + "\")", "-e", "wait x", "-e", "netAbort(x)"});
    EXPECT_EQ(0, result.status) << result.err;
    // The two streams are joined so that the state lines are found in either one. Places can be
    // compared as an order in time as long as the lines come from the same stream.
    const std::string trace = result.out + result.err;
    const size_t started = trace.find("state: transfer 1 (getNetText) free -> in progress");
    const size_t ended = trace.find("state: transfer 1 (getNetText) in progress -> done");
    // Both places must exist before they are compared, since npos as the end would pass the order
    // check by its size.
    ASSERT_NE(std::string::npos, started) << trace;
    ASSERT_NE(std::string::npos, ended) << trace;
    EXPECT_LT(started, ended);
    // Aborting a finished transfer must not be written as a change from done to done.
    EXPECT_EQ(std::string::npos, trace.find("state: transfer 1 (getNetText) done -> done")) << trace;
}

#endif  // VANDREL_WITH_CURL

}  // namespace
}  // namespace vandrel_run_test
#endif
