// Every call script of examples/ run by vandrel-run, its output compared line
// by line with tests/vandrel_run_expected/NAME.out, and its standard error
// with NAME.err (no file: nothing on standard error). In those files {here}
// stands for the file URL of examples/, {scratch} and {scratchUrl} for the
// download folder as a path and as a file URL, and {any} at the end of a
// line for any rest of the line (a file's modification date).
#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/vandrel_run_tool.h"

namespace vandrel_run_test {
namespace {

std::vector<std::string> exampleNames() {
    std::vector<std::string> names;
    if (DIR* folder = opendir(examplesFolder().c_str())) {
        while (dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vrun") == 0)
                names.push_back(name.substr(0, name.size() - 5));
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class ExampleTest : public VandrelRunTest, public ::testing::WithParamInterface<std::string> {
protected:
    // The output with the run's own folders written as the expected files write them.
    std::string normalised(const std::string& output, const std::string& scratch) {
        std::string text = replaceAll(output, "file://" + examplesFolder() + "/", "{here}");
        text = replaceAll(text, "file://" + scratch + "/", "{scratchUrl}");
        return replaceAll(text, scratch + "/", "{scratch}");
    }
};

TEST_P(ExampleTest, PrintsWhatEachStepReceived) {
    const std::string name = GetParam();
    const std::string scratch = folder.string() + "/scratch";
    ASSERT_EQ(0, mkdir(scratch.c_str(), 0700));
    const ToolRun result = run({"--audit", "--scratch", scratch, examplesFolder() + "/" + name + ".vrun"});
    EXPECT_EQ(0, result.status) << result.err;
    // Standard error names each waited transfer that failed, and nothing else.
    const std::string expectedBase = std::string(VANDREL_SOURCE_DIR) + "/tests/vandrel_run_expected/" + name;
    EXPECT_EQ(fileBytes(expectedBase + ".err"), normalised(result.err, scratch));

    const std::string expectedPath = expectedBase + ".out";
    const std::vector<std::string> expected = linesOf(fileBytes(expectedPath));
    ASSERT_FALSE(expected.empty()) << "no expected output in " << expectedPath;
    const std::vector<std::string> got = linesOf(normalised(result.out, scratch));
    for (size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
        const std::string want = i < expected.size() ? expected[i] : "<no line>";
        const std::string have = i < got.size() ? got[i] : "<no line>";
        // "netLastModDate: {any}" stands for any line that starts so.
        const size_t any = want.find("{any}");
        if (any != std::string::npos && any + 5 == want.size() && i < got.size() &&
            have.compare(0, any, want, 0, any) == 0)
            continue;
        EXPECT_EQ(want, have) << name << ".vrun, output line " << i + 1;
    }
    EXPECT_EQ("host audit: clean", got.empty() ? "" : got.back());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, ::testing::ValuesIn(exampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The download of the transfers script arrives byte for byte.
TEST_F(VandrelRunTest, DownloadOfTheTransfersScriptIsTheSourceFile) {
    const std::string scratch = folder.string() + "/scratch";
    ASSERT_EQ(0, mkdir(scratch.c_str(), 0700));
    const ToolRun result = run({"--scratch", scratch, examplesFolder() + "/transfers.vrun"});
    ASSERT_EQ(0, result.status) << result.err;
    const std::string source = fileBytes(examplesFolder() + "/data/pattern.bin");
    ASSERT_EQ(300000u, source.size());
    EXPECT_TRUE(fileBytes(scratch + "/pattern-copy.bin") == source);
    EXPECT_EQ(fileBytes(examplesFolder() + "/data/page.html"), fileBytes(scratch + "/page-copy.html"));
}

// The function names the module's message table lists, as --info prints it.
std::vector<std::string> messageTableFunctions() {
    const ToolRun info = runTool({"--info"});
    std::vector<std::string> names;
    for (const std::string& line : linesOf(info.out)) {
        if (line.rfind("* ", 0) != 0) continue;
        std::istringstream in(line.substr(2));
        std::string name;
        in >> name;
        names.push_back(name);
    }
    return names;
}

// A script's lines without its comment lines.
std::string statementsOf(const std::string& path) {
    std::string statements;
    for (const std::string& line : linesOf(fileBytes(path))) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') statements += line + "\n";
    }
    return statements;
}

TEST_F(VandrelRunTest, TheExamplesTogetherCallEveryFunctionOfTheModule) {
    const std::vector<std::string> functions = messageTableFunctions();
    ASSERT_EQ(24u, functions.size());
    std::string scripts;
    for (const std::string& name : exampleNames())
        scripts += statementsOf(examplesFolder() + "/" + name + ".vrun");
    for (const std::string& function : functions)
        EXPECT_NE(std::string::npos, scripts.find(function + "(")) << "no example calls " << function;
    // The tour alone, which make demo runs, visits every one.
    const std::string tour = statementsOf(examplesFolder() + "/tour.vrun");
    for (const std::string& function : functions)
        EXPECT_NE(std::string::npos, tour.find(function + "(")) << "the tour does not call " << function;
}

// The ```vrun blocks of docs/vandrel-run.md, each with the ```output and
// ```stderr blocks that follow it (none: nothing is written there).
struct DocExample {
    int line;  // of the block in the file
    std::string script;
    std::string out;
    std::string err;
};

std::vector<DocExample> docExamples() {
    std::vector<DocExample> examples;
    std::string* into = nullptr;
    int number = 0;
    for (const std::string& line :
         linesOf(fileBytes(std::string(VANDREL_SOURCE_DIR) + "/docs/vandrel-run.md"))) {
        ++number;
        if (into != nullptr && line == "```") {
            into = nullptr;
        } else if (into != nullptr) {
            *into += line + "\n";
        } else if (line == "```vrun") {
            examples.push_back({number, "", "", ""});
            into = &examples.back().script;
        } else if (line == "```output" && !examples.empty()) {
            into = &examples.back().out;
        } else if (line == "```stderr" && !examples.empty()) {
            into = &examples.back().err;
        }
    }
    return examples;
}

// Run from standard input in examples/, so here is that folder.
TEST_F(VandrelRunTest, TheGuideToTheToolShowsWhatItPrints) {
    const std::vector<DocExample> examples = docExamples();
    ASSERT_GE(examples.size(), 3u);
    for (const DocExample& example : examples) {
        const ToolRun result = runTool(isolated(folder, {"-"}), example.script, examplesFolder());
        EXPECT_EQ(example.out, result.out) << "docs/vandrel-run.md:" << example.line;
        EXPECT_EQ(example.err, result.err) << "docs/vandrel-run.md:" << example.line;
        EXPECT_EQ(example.err.find("mistake") != std::string::npos ? 1 : 0, result.status)
            << "docs/vandrel-run.md:" << example.line;
    }
}

}  // namespace
}  // namespace vandrel_run_test
#endif
