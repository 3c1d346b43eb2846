#include "loaded_module.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace vandrel::win32test {

std::string programFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    // Cuts after the last backslash: "C:\t\tests.exe" becomes "C:\t\".
    folder.erase(folder.find_last_of('\\') + 1);
    return folder;
}

int defaultGuiFontCharSet() {
    LOGFONTA font{};
    HGDIOBJ object = GetStockObject(DEFAULT_GUI_FONT);
    // A character set is a single byte, 0 to 255, so -1 can only mean that GDI gave no answer.
    if (object == nullptr || GetObjectA(object, sizeof font, &font) != sizeof font) return -1;
    return font.lfCharSet;
}

std::string temporaryFilePath(const char* prefix) {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, prefix, 0, path);  // makes the file, so the name is ours
    // Removed again because the tests take the file's appearance as the sign that the other
    // program has written it.
    DeleteFileA(path);
    return path;
}

namespace {

bool readFile(const std::string& path, std::string* content) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    content->clear();
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) content->append(buffer, got);
    std::fclose(in);
    return true;
}

}  // namespace

// Tries first and sleeps afterwards, so a timeout of 0 still makes one attempt and 1000 makes 51,
// with 50 sleeps between them. A file that opens counts as complete even when it is empty, so the
// writer has to put finished content under this name.
bool readFileOnceThere(const std::string& path, unsigned timeoutMs, std::string* content) {
    for (unsigned waited = 0;; waited += 20) {
        if (readFile(path, content)) return true;
        if (waited >= timeoutMs) return false;
        Sleep(20);
    }
}

namespace {

// The stand-in Tamrel32.dll finds the host's check among this program's
// exports: naming it here makes the linker take it in.
[[gnu::used]] const HostStreamCheckFn kExportedStreamCheck = &hostStreamCheck;

// As the plain function type, which converts to any other without a warning.
using AnyFunction = void (*)();

AnyFunction tamrelEntry(const char* name) {
    // Finds the library only if it is already loaded; it neither loads it nor keeps it loaded.
    HMODULE tamrel = GetModuleHandleA("Tamrel32.dll");
    if (tamrel == nullptr) return nullptr;
    return reinterpret_cast<AnyFunction>(GetProcAddress(tamrel, name));
}

}  // namespace

StreamCheckLog takeStreamCheckLog() {
    using Take = void(VANDREL_CALL*)(int32_t*);
    auto take = reinterpret_cast<Take>(tamrelEntry("standinTakeStreamCheckLog"));
    StreamCheckLog log{};
    // The function returns a value, so a fatal assertion cannot be used; the failure is noted and
    // a zeroed log returned.
    EXPECT_NE(nullptr, take) << "Tamrel32.dll is not the stand-in, or is not loaded";
    if (take == nullptr) return log;
    int32_t words[7];
    take(words);
    log.calls = words[0];
    // Widened as unsigned: 0x80001000 is negative as an int32_t and would gain leading ones in a
    // 64-bit uintptr_t.
    log.reader = static_cast<uint32_t>(words[1]);
    for (int i = 0; i < 4; ++i) log.arguments[i] = words[2 + i];
    log.wordOnEntry = words[6];
    return log;
}

// A failed assertion leaves only this function, so a derived SetUp has to check for it before
// using module or script.
void LoadedModuleTest::SetUp() {
    std::string error;
    module = host.loadModule(kModuleName, &error);
    ASSERT_NE(nullptr, module) << error;
    ASSERT_EQ(kOk, module->registerModule());
    ResultCode code = kOk;
    script = module->createScriptObject(&code);
    ASSERT_NE(nullptr, script) << "createScriptObject: " << code;
}

void LoadedModuleTest::TearDown() {
    // A live script object makes canUnloadNow refuse, so it is released before the question.
    script.reset();
    if (module != nullptr) {
        EXPECT_EQ(kOk, module->canUnloadNow()) << "interface objects still live";
    }
    HostTest::TearDown();
}

host::CallResult LoadedModuleTest::call(const char* function, const host::DatumList& arguments) {
    return script->call(function, arguments);
}

void TransferTest::SetUp() {
    LoadedModuleTest::SetUp();
    if (HasFatalFailure()) return;
    streams = std::make_unique<host::StreamService>(host, backend);
    // Discards what earlier calls left in the record, so a test counts its own checks only.
    takeStreamCheckLog();
}

void TransferTest::TearDown() {
    LoadedModuleTest::TearDown();
    // Only now, so that the script object was released while the service still existed.
    streams.reset();
}

// Asks before each tick: with 20 ticks the transfer must be seen as done by the 20th question,
// after 19 idles. Done does not mean successful; a failed transfer answers 1 as well.
bool TransferTest::runUntilDone(int32_t netId, int maxTicks) {
    for (int tick = 0; tick < maxTicks; ++tick) {
        host::CallResult done = call("netDone", {netId});
        if (done.code == kOk && done.result == host::Datum(1)) return true;
        streams->idle();
    }
    return false;
}

::testing::AssertionResult TransferTest::fetchText(const host::DatumList& arguments, std::string* text) {
    host::CallResult start = call("getNetText", arguments);
    if (start.code != kOk || !start.result.isInteger())
        return ::testing::AssertionFailure() << "getNetText answered code " << start.code;
    // Valid only after the check above has shown that the answer is an integer.
    const int32_t netId = start.result.integer();
    if (!runUntilDone(netId)) return ::testing::AssertionFailure() << "the transfer never finished";
    host::CallResult result = call("netTextResult", {netId});
    // On every failure the caller's text is left untouched.
    if (result.code != kOk || !result.result.isText())
        return ::testing::AssertionFailure() << "netTextResult answered code " << result.code;
    *text = result.result.text();
    return ::testing::AssertionSuccess();
}

}  // namespace vandrel::win32test
