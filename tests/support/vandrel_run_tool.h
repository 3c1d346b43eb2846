// What the vandrel-run tests share: the built program run as a person runs
// it, with its standard output and error apart, and folders that go away
// after the test. POSIX only, like the program.
#pragma once

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/text_checks.h"

extern char** environ;

namespace vandrel_run_test {

inline std::string toolPath() {
    std::string path = VANDREL_MODULE_PATH;
    path.erase(path.find_last_of('/') + 1);
    return path + "../bin/vandrel-run";
}

inline bool toolBuilt() { return access(toolPath().c_str(), X_OK) == 0; }

inline std::string examplesFolder() { return std::string(VANDREL_SOURCE_DIR) + "/examples"; }

struct ToolRun {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// Runs vandrel-run (or program, another build of it) with the arguments,
// feeding it input on standard input.
inline ToolRun runTool(const std::vector<std::string>& arguments, const std::string& input = "",
                       const std::string& folder = "", const std::string& program = toolPath()) {
    ToolRun run;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return run;
    }
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

using vandrel::contains;
using vandrel::fileBytes;
using vandrel::TempFolder;
using vandrel::writeFile;

// The arguments that run each statement as a line of its own (-e each).
inline std::vector<std::string> lines(std::initializer_list<std::string> statements) {
    std::vector<std::string> arguments;
    for (const std::string& statement : statements) {
        arguments.push_back("-e");
        arguments.push_back(statement);
    }
    return arguments;
}

// The options every test run gives, so that no run reads or writes the
// preferences and cache of the person running the tests.
inline std::vector<std::string> isolated(const TempFolder& folder, std::vector<std::string> arguments) {
    std::vector<std::string> all = {"--config", folder.string() + "/config", "--cache",
                                    folder.string() + "/cache"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

struct TerminalRun {
    int status = -1;        // the exit status; -1 when it did not exit
    std::string shown;      // everything written to the terminal, both streams
    bool restored = false;  // the terminal echoes and reads lines again afterwards
};

struct TerminalInput {
    // Typed at the start, or, with prompt, one line (up to and with its line
    // feed or its Ctrl-C; an end-of-file character is a line of its own) each
    // time the terminal shows the prompt.
    std::string typed;
    std::string prompt;
    // Once the terminal shows this, the signal is sent.
    std::string interruptWhen;
    int signal = SIGINT;
    int secondSignal = 0;  // sent right after the first, when not 0
    int limitMs = 30000;   // then the run is killed
    int pauseMs = 0;       // how long a person looks at the prompt before typing a line
    // The terminal is closed at the prompt after the last typed line, while
    // it is not the tool's controlling terminal (as for a tool started with
    // setsid), so no hang-up signal tells the tool it went.
    bool hangUpUncontrolled = false;
};

// The tool's child side of runOnTerminal: a new session whose standard
// streams are the terminal, which it takes as its controlling terminal
// unless asked not to.
[[noreturn]] inline void execOnTerminal(const std::string& program, char** argv, int terminal, bool control) {
    setsid();
    if (control) ioctl(terminal, TIOCSCTTY, 0);
    for (int descriptor = 0; descriptor <= 2; ++descriptor) dup2(terminal, descriptor);
    if (terminal > 2) close(terminal);
    execv(program.c_str(), argv);
    _exit(127);
}

// The exit status of child, killed when it is still running at limit.
inline int waitUntil(pid_t child, std::chrono::steady_clock::time_point limit) {
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// The next piece to type at a prompt: a line with its line feed or its
// Ctrl-C (which the terminal turns into SIGINT), or a lone end-of-file
// character.
inline std::string takeTypedLine(std::string& typed) {
    size_t length = 1;
    if (typed[0] != '\x04') {
        const size_t end = typed.find_first_of("\n\x03\x04");
        length = end == std::string::npos ? typed.size() : typed[end] != '\x04' ? end + 1 : end;
    }
    std::string line = typed.substr(0, length);
    typed.erase(0, length);
    return line;
}

// Waits (at most two seconds) until the program on the terminal has taken it
// out of line mode, as its line editor does once it reads a line.
inline void awaitCharacterMode(int terminal) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    termios modes{};
    while (tcgetattr(terminal, &modes) == 0 && (modes.c_lflag & ICANON) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Runs the tool (or program, another build of it) on a pseudo-terminal as
// TerminalInput says.
inline TerminalRun runOnTerminal(const std::vector<std::string>& arguments, TerminalInput input = {},
                                 const std::string& program = toolPath()) {
    TerminalRun run;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int terminal = -1;
    int toolSide = -1;
    if (openpty(&terminal, &toolSide, nullptr, nullptr, nullptr) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        close(terminal);
        execOnTerminal(program, argv.data(), toolSide, !input.hangUpUncontrolled);
    }
    close(toolSide);
    if (child < 0) {
        close(terminal);
        return run;
    }
    if (input.prompt.empty() && !input.typed.empty())
        (void)!write(terminal, input.typed.data(), input.typed.size());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(input.limitMs);
    bool signalled = input.interruptWhen.empty();
    size_t promptsSeen = 0;
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (std::chrono::steady_clock::now() > limit) kill(child, SIGKILL);
        if (poll(&ready, 1, 50) == 0) continue;
        char buffer[4096];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        run.shown.append(buffer, static_cast<size_t>(got));
        if (!signalled && run.shown.find(input.interruptWhen) != std::string::npos) {
            kill(child, input.signal);
            if (input.secondSignal != 0) kill(child, input.secondSignal);
            signalled = true;
        }
        size_t prompts = 0;
        for (size_t at = 0;
             !input.prompt.empty() && (at = run.shown.find(input.prompt, at)) != std::string::npos;
             at += input.prompt.size())
            ++prompts;
        while (prompts > promptsSeen && !input.typed.empty()) {
            const std::string line = takeTypedLine(input.typed);
            // The line editor may show its prompt before it takes the
            // terminal out of line mode, and there an end-of-file character
            // would be eaten by the terminal itself.
            if (line == "\x04") awaitCharacterMode(terminal);
            std::this_thread::sleep_for(std::chrono::milliseconds(input.pauseMs));
            (void)!write(terminal, line.data(), line.size());
            ++promptsSeen;
        }
        if (input.hangUpUncontrolled && input.typed.empty() && prompts > promptsSeen) break;
    }
    if (input.hangUpUncontrolled) {
        close(terminal);
        terminal = -1;
    }
    const int status = waitUntil(child, limit);
    termios modes{};
    run.restored = terminal >= 0 && tcgetattr(terminal, &modes) == 0 && (modes.c_lflag & ECHO) &&
                   (modes.c_lflag & ICANON);
    if (terminal >= 0) close(terminal);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The files in a folder whose names start with prefix.
inline std::vector<std::string> filesStarting(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (dirent* entry = readdir(directory))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.push_back(entry->d_name);
        closedir(directory);
    }
    return names;
}

class VandrelRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!toolBuilt()) GTEST_SKIP() << toolPath() << " is not built";
        ASSERT_FALSE(folder.string().empty());
    }
    ToolRun run(std::vector<std::string> arguments, const std::string& input = "") {
        return runTool(isolated(folder, std::move(arguments)), input);
    }
    TempFolder folder{"vandrel-run-test"};
};

}  // namespace vandrel_run_test
#endif
