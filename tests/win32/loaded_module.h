// What every Windows host test starts from: the reference host with vandrel.dll
// loaded by LoadLibrary and its exports found by GetProcAddress, as a Windows
// host finds them, and the small Windows facts the tests compare with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/host_harness.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/scripted_backend.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::win32test {

// The module's file name; the loader finds it beside the test program.
inline constexpr const char* kModuleName = "vandrel.dll";

// The folder of the running program, with its trailing backslash.
std::string programFolder();

// The character set of the default GUI font as GDI answers it to anyone.
int defaultGuiFontCharSet();

// A fresh, empty temporary folder path for one file of the test (the file
// itself does not exist yet).
std::string temporaryFilePath(const char* prefix);

// Reads a whole file once it can be opened, polling for up to timeoutMs (a
// bound for a file that a program started by another one writes, not a
// measure of its speed; the writer's rename may hold the file a moment after
// it appeared). False when it never could.
bool readFileOnceThere(const std::string& path, unsigned timeoutMs, std::string* content);

// How the stand-in Tamrel32.dll was asked since the last take.
struct StreamCheckLog {
    int32_t calls;
    uintptr_t reader;
    int32_t arguments[4];
    int32_t wordOnEntry;
};

// The record of the stand-in Tamrel32.dll that vandrel.dll brought in (it
// passes every call on to the reference host's exported hostStreamCheck).
// Fails the test when the library or its entry cannot be found.
StreamCheckLog takeStreamCheckLog();

// A host in test mode with the module loaded from its DLL and registered,
// and one scripting object. TearDown releases it and checks the audit and
// DllCanUnloadNow.
class LoadedModuleTest : public host::HostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    host::CallResult call(const char* function, const host::DatumList& arguments = {});

    host::Module* module = nullptr;
    std::unique_ptr<host::ScriptObject> script;
};

// Adds the host's streams with a scripted backend.
class TransferTest : public LoadedModuleTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Idle ticks until netDone answers 1; false when it never does.
    bool runUntilDone(int32_t netId, int maxTicks = 20);
    // getNetText with the arguments, run to its end; the text, or the failure.
    ::testing::AssertionResult fetchText(const host::DatumList& arguments, std::string* text);

    host::ScriptedBackend backend;
    std::unique_ptr<host::StreamService> streams;
};

}  // namespace vandrel::win32test
