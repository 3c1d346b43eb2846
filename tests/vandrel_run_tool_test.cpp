// vandrel-run --info, run as a person runs it, on the module just built and
// on a library that is not a module. The program is built for POSIX systems
// only, and so are these tests.
#if !defined(_WIN32)
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "instance/script_instance.h"

namespace {

// Keeps the module's folder and goes from there to its sibling bin: /b/lib/libvandrel.so gives
// /b/lib/../bin/vandrel-run. For a path without a slash, npos + 1 wraps to 0, the whole name is
// erased and the result is relative to the current folder.
std::string toolPath() {
    std::string path = VANDREL_MODULE_PATH;
    path.erase(path.find_last_of('/') + 1);
    return path + "../bin/vandrel-run";
}

struct ToolRun {
    // Stays -1 when no pipe could be opened, and is -1 as well when the command did not exit
    // normally.
    int status = -1;
    std::string output;  // stdout and stderr together
};

// The arguments go to the shell as they are, so a caller must put single quotes around a path that
// may hold blanks.
ToolRun runTool(const std::string& arguments) {
    ToolRun run;
    const std::string command = "'" + toolPath() + "' " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    // The output is read to its end first, so the tool cannot block on a full pipe while pclose
    // waits for it. The result is a wait status, which must be decoded to get the exit code.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class VandrelRun : public ::testing::Test {
protected:
    // Opening the file for reading only tells whether the tool is there. Without it the tests are
    // skipped, not failed.
    void SetUp() override {
        if (std::FILE* tool = std::fopen(toolPath().c_str(), "r")) std::fclose(tool);
        else GTEST_SKIP() << toolPath() << " is not built";
    }
};

TEST_F(VandrelRun, InfoShowsClassesTheStoredMessageTableAndAnUnloadableModule) {
    const ToolRun run = runTool("--info '" VANDREL_MODULE_PATH "'");
    EXPECT_EQ(0, run.status) << run.output;
    // The size comes from the header this test is compiled with, so a module whose instance has
    // another size does not match.
    const std::string scriptClass =
        "class {5ACE8E76-8011-11D0-B787-000502183E13} ScriptClass, version 0x0A0101C0, "
        "instance size " +
        std::to_string(vandrel::kScriptInstanceSize) + " bytes";
    EXPECT_NE(std::string::npos, run.output.find(scriptClass)) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("interface {AC401FB6-0001-F9B0-0000-0800072C6326}"))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find("280-byte list")) << run.output;

    // The table is printed as stored: from its header to its last line feed.
    const std::string first = "plix Vandrel -- version 10.1.1.r16\n* netStatus * --  \n* getNetText  * -- \n";
    // The text runs on past the table into the line about the flag, which pins down where the
    // table stops.
    const std::string last =
        "* getStreamStatus * -- \n* urlEncode * -- \n\nflag \"safeForQuorvane\": type 6, size argument 1, "
        "bytes 1\n";
    const size_t start = run.output.find(first);
    ASSERT_NE(std::string::npos, start) << run.output;
    const size_t end = run.output.find(last, start);
    ASSERT_NE(std::string::npos, end) << run.output;
    // In last, the first of the two line feeds is at offset 41, and adding 1 counts it as part of
    // the table. The table therefore has 529 bytes when last begins 487 bytes after first.
    EXPECT_EQ(529u, end + last.find("\n\n") + 1 - start) << "529 bytes from header to the last line feed";

    EXPECT_NE(std::string::npos, run.output.find("netPresent (selector 14) answered 1")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("DllCanUnloadNow while it lives: 0x80040003")) << run.output;
    // The leading line feed ties the match to the start of a line: this is the answer after the
    // release, while the one above is given with an object alive.
    EXPECT_NE(std::string::npos, run.output.find("\nDllCanUnloadNow: 0x00000000")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("host audit: clean")) << run.output;
}

TEST_F(VandrelRun, VersionWithAModuleNamesTheContractAndWhatTheModuleReports) {
    const ToolRun run = runTool("--version --module '" VANDREL_MODULE_PATH "'");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ(0u, run.output.find("vandrel-run " VANDREL_VERSION_TEXT "\ncontract " VANDREL_VERSION_TEXT
                                  "; module " VANDREL_MODULE_PATH ": " VANDREL_VERSION_TEXT "\n"))
        << run.output;

    // A module that cannot be loaded is reported in the text only. The status stays 0, unlike with
    // --info, where it is 1.
    const ToolRun missing = runTool("--version --module /nonexistent/libvandrel.so");
    EXPECT_EQ(0, missing.status) << missing.output;
    EXPECT_NE(std::string::npos, missing.output.find("/nonexistent/libvandrel.so: cannot load"))
        << missing.output;
}

#ifdef VANDREL_HELD_MODULE
// A module that does all its work but never says it may be unloaded fails
// the check, named.
TEST_F(VandrelRun, InfoFailsAModuleThatKeepsObjectsLive) {
    const ToolRun run = runTool("--info '" VANDREL_HELD_MODULE "'");
    EXPECT_EQ(1, run.status) << run.output;
    // The call is still answered, so the status of 1 comes from the unload check and not from a
    // module that does not work.
    EXPECT_NE(std::string::npos, run.output.find("netPresent (selector 14) answered 1")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("\nDllCanUnloadNow: 0x80040003 (objects still live)"))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find("interface objects are still live after every release"))
        << run.output;
}

// With --audit, a run whose module keeps objects live ends as a mistake
// even when every line of the script ran.
TEST_F(VandrelRun, AnAuditTheModuleFailsEndsTheRunAsAMistake) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/vandrel-run-audit-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    // Both runs get their own configuration and cache folders, away from those of the person
    // running the tests. The blanks at both ends separate these options from their neighbours.
    const std::string isolated =
        std::string(" --config '") + folder + "/config' --cache '" + folder + "/cache' ";
    const ToolRun held = runTool("--module '" VANDREL_HELD_MODULE "'" + isolated + "--audit -e 'print 1'");
    // The same command with the ordinary module is the control: only the module differs, so the
    // status of 1 is due to it.
    const ToolRun clean = runTool("--module '" VANDREL_MODULE_PATH "'" + isolated + "--audit -e 'print 1'");
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    EXPECT_EQ(1, held.status) << held.output;
    // The script's own output comes first, which shows that its line ran before the audit failed
    // the run.
    EXPECT_EQ(0u, held.output.find("1\nhost audit: ")) << held.output;
    EXPECT_NE(std::string::npos, held.output.find("0x80040003")) << held.output;
    EXPECT_EQ(0, clean.status) << clean.output;
    EXPECT_EQ("1\nhost audit: clean\n", clean.output);
}

// A step of the check that the module fails is named with its code, and
// the check stops there.
TEST_F(VandrelRun, InfoNamesTheStepAModuleFailsAndStops) {
    // Each row names the export that is to fail, the error expected for it, and the last text
    // shown before the stop. The first stops right after the module's name, the second after the
    // heading of the class list.
    const struct {
        const char* fails;
        std::string error;
        std::string lastShown;
    } cases[] = {
        {"DllGetClassInfo", "vandrel-run: DllGetClassInfo failed with 0x80040002\n",
         "module: " VANDREL_HELD_MODULE "\n"},
        {"DllGetClassForm",
         "vandrel-run: DllGetClassForm of {CAA11AA8-8010-11D0-9A7D-000502183E13} failed with 0x80040002\n",
         "-byte list):\n"},
    };
    for (const auto& row : cases) {
        setenv("VANDREL_HELD_FAILS", row.fails, 1);
        const ToolRun run = runTool("--info '" VANDREL_HELD_MODULE "'");
        // Cleared at once, because other tests load the same module and expect it to get through
        // these steps.
        unsetenv("VANDREL_HELD_FAILS");
        EXPECT_EQ(1, run.status) << row.fails << "\n" << run.output;
        // Standard error, unbuffered, comes first: what follows it is
        // standard output, which ends where the check stopped.
        ASSERT_EQ(0u, run.output.find(row.error)) << row.fails << "\n" << run.output;
        const std::string shown = run.output.substr(row.error.size());
        // Compares only the tail. Without the min, 5 characters shown against an expected 13 would
        // make the subtraction wrap round and substr throw; with it the start is 0 and the
        // comparison simply fails.
        EXPECT_EQ(row.lastShown, shown.substr(shown.size() - std::min(shown.size(), row.lastShown.size())))
            << row.fails << "\n"
            << run.output;
    }
}
#endif

TEST_F(VandrelRun, NamesTheExportALibraryLacks) {
    Dl_info info{};
    // Asks the dynamic loader which file holds fopen, which gives the path of a real, loadable
    // library without fixing a name that differs between systems.
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&std::fopen), &info));
    const ToolRun run = runTool(std::string("--info '") + info.dli_fname + "'");
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find(std::string(info.dli_fname) +
                              " is not a vandrel module: it does not export DllGetClassForm"))
        << run.output;
}

// With no module named, the one built beside the program is found, and
// named by its real path.
TEST_F(VandrelRun, WithNoModuleNamedTheOneBesideItIsTaken) {
    char resolved[PATH_MAX];
    // The path the test was built with may contain links or "..", so it is resolved before it is
    // compared with the real path the tool prints.
    ASSERT_NE(nullptr, realpath(VANDREL_MODULE_PATH, resolved));
    const ToolRun run = runTool("--info");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ(0u, run.output.find(std::string("module: ") + resolved + "\n")) << run.output;
}

TEST_F(VandrelRun, NamesAFileThatCannotBeLoaded) {
    const ToolRun run = runTool("--info /nonexistent/libvandrel.so");
    // A module that cannot be loaded ends with 1, while a mistake in the options ends with 2.
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("/nonexistent/libvandrel.so")) << run.output;
}

TEST_F(VandrelRun, RejectsUnknownOptionsAndExplainsItself) {
    // The known option comes first, so the test also shows that the rest of the line is still
    // checked after it.
    const ToolRun bad = runTool("--info --frobnicate");
    EXPECT_EQ(2, bad.status);
    EXPECT_NE(std::string::npos, bad.output.find("unknown option --frobnicate")) << bad.output;
    const ToolRun help = runTool("--help");
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.output.find("usage: vandrel-run")) << help.output;
}

}  // namespace
#endif
