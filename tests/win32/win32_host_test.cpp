// vandrel.dll in a Windows process, driven by the reference host as a Windows
// host drives it: loaded with LoadLibrary, its exports found by name, its
// platform calls going to the real system (here Wine's).
#include <cstdint>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ddeml.h>

#include "dde_browser.h"
#include "loaded_module.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/streams/net_preferences.h"

namespace vandrel::win32test {
namespace {

using host::Datum;
using host::DatumList;

// ---- the DLL as the loader sees it ----

TEST(ModuleFile, ExportsTheFiveNamesUndecorated) {
    HMODULE library = LoadLibraryA(kModuleName);
    ASSERT_NE(nullptr, library) << "LoadLibrary failed: " << GetLastError();
    struct Export {
        const char* name;
        const char* decorated;  // the __stdcall symbol, which must not be visible
    };
    const Export exports[] = {
        {"DllGetClassForm", "DllGetClassForm@16"}, {"DllGetClassInfo", "DllGetClassInfo@8"},
        {"DllGetInterface", "DllGetInterface@16"}, {"DllGetClassObject", "DllGetClassObject@12"},
        {"DllCanUnloadNow", "DllCanUnloadNow@0"},
    };
    for (const Export& e : exports) {
        EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(library, e.name))) << e.name;
        EXPECT_EQ(nullptr, reinterpret_cast<void*>(GetProcAddress(library, e.decorated))) << e.decorated;
        std::string underscored = std::string("_") + e.decorated;
        EXPECT_EQ(nullptr, reinterpret_cast<void*>(GetProcAddress(library, underscored.c_str())))
            << underscored;
    }
    EXPECT_TRUE(FreeLibrary(library));
}

TEST(ModuleFile, BringsInTamrel32ForItsOrdinal) {
    ASSERT_EQ(nullptr, GetModuleHandleA("Tamrel32.dll")) << "nothing else of this program loads it";
    HMODULE library = LoadLibraryA(kModuleName);
    ASSERT_NE(nullptr, library);
    HMODULE tamrel = GetModuleHandleA("Tamrel32.dll");
    ASSERT_NE(nullptr, tamrel) << "loading vandrel.dll loads the library it imports from";
    EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(tamrel, MAKEINTRESOURCEA(1333))));
    EXPECT_TRUE(FreeLibrary(library));
}

// ---- the class protocol and registration ----

class ClassProtocol : public host::HostTest {};

TEST_F(ClassProtocol, WalksTheClassTableOfTheLoadedLibrary) {
    std::string error;
    host::Module* module = host.loadModule(kModuleName, &error);
    ASSERT_NE(nullptr, module) << error;

    ResultCode code = -1;
    std::vector<ClassInfoEntry> entries = module->classInfo(&code);
    EXPECT_EQ(kOk, code);
    EXPECT_EQ(280u, module->lastClassInfoRequest());
    ASSERT_EQ(6u, entries.size());
    EXPECT_TRUE(sameGuid(&entries[0].classId, &kRegistrationClassId));
    EXPECT_TRUE(sameGuid(&entries[3].interfaceId, &kScriptInterfaceId));
    EXPECT_TRUE(sameGuid(&entries[4].classId, &kNotifyClientClassId));
    for (const ClassInfoEntry& entry : entries) {
        EXPECT_EQ(kModuleVersionWord, entry.classVersion);
        EXPECT_EQ(1u, entry.interfaceTag);
    }

    host::ClassForm form;
    ASSERT_EQ(kOk, module->classForm(kScriptClassId, &form));
    EXPECT_EQ(92u, form.instanceSize);
    EXPECT_NE(nullptr, reinterpret_cast<void*>(form.init));
    EXPECT_EQ(kNoSuchClass, module->classForm(kScriptInterfaceId, &form));
    EXPECT_EQ(kNoSuchClass, module->exports().getClassObject(&kScriptClassId, &kScriptInterfaceId, nullptr));

    EXPECT_EQ(kOk, module->canUnloadNow());
    code = -1;
    std::unique_ptr<host::ScriptObject> script = module->createScriptObject(&code);
    ASSERT_NE(nullptr, script) << code;
    EXPECT_EQ(kObjectsStillLive, module->canUnloadNow());
    script.reset();
    EXPECT_EQ(kOk, module->canUnloadNow());
}

TEST_F(ClassProtocol, RegistersTheMessageTableAndTheFlag) {
    std::string error;
    host::Module* module = host.loadModule(kModuleName, &error);
    ASSERT_NE(nullptr, module) << error;
    ASSERT_EQ(kOk, module->registerModule());

    const host::RegistryValue* table = host.registry().find(kScriptClassId, kScriptInterfaceId, "msgTable");
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(kRegistryTypeText, table->type);
    EXPECT_EQ(0u, table->bytes.find("plix Vandrel -- version 10.1.1.r16\n"));
    EXPECT_EQ(529u, table->bytes.size());
    const host::RegistryValue* flag =
        host.registry().find(kScriptClassId, kScriptInterfaceId, "safeForQuorvane");
    ASSERT_NE(nullptr, flag);
    EXPECT_EQ(std::string(1, '\x01'), flag->bytes);

    ASSERT_EQ(24u, module->messageTable().size());
    EXPECT_EQ(1u, module->selectorOf("getNetText"));
    EXPECT_EQ(23u, module->selectorOf("urlEncode"));
}

// ---- script calls through the DLL ----

class LoadedModule : public LoadedModuleTest {};

TEST_F(LoadedModule, AnswersNetPresent) {
    host::CallResult r = call("netPresent");
    EXPECT_EQ(kOk, r.code);
    EXPECT_EQ(Datum(1), r.result);
}

// The system check asks GDI: on a system whose default GUI font is not
// Shift-JIS a character-set name leaves sent text as it is.
TEST_F(LoadedModule, SendsTextUnconvertedWhereTheFontIsNotShiftJis) {
    ASSERT_NE(128, defaultGuiFontCharSet()) << "this program must run under a non-Japanese locale";
    const std::string shiftJis = "A\x88\x9F\xB1";
    const host::CallResult plain = call("urlEncode", {shiftJis});
    ASSERT_EQ(kOk, plain.code);
    for (const char* charSet : {"EUC", "JIS"}) {
        host::CallResult r = call("urlEncode", {shiftJis, charSet});
        EXPECT_EQ(kOk, r.code) << charSet;
        EXPECT_EQ(plain.result, r.result) << charSet;
    }
}

// ---- getNetText through the poll pass, with the host's check behind Tamrel32.dll ----

class TextTransfer : public TransferTest {};

TEST_F(TextTransfer, KeepsReceivedJisAsItCameWhereTheFontIsNotShiftJis) {
    ASSERT_NE(128, defaultGuiFontCharSet());
    const std::string jis = "\x1B$B0!\x1B(BA";
    backend.script("http://a.test/jis", {.arrivals = {jis + "\n"}});
    std::string text;
    ASSERT_TRUE(fetchText({"http://a.test/jis", "JIS"}, &text));
    EXPECT_EQ(jis + "\r", text) << "no conversion, line ends still made uniform";
}

TEST_F(TextTransfer, ArrivesThroughThePollPassAndTheOrdinalImport) {
    // The location awaits a cache file, so the transfer ends only once the
    // cache file is there, a tick after the last bytes.
    backend.script("http://a.test/text",
                   {.arrivals = {"one\n", "two\r\n", "three"},
                    .properties = {{.key = kKeyCacheFile, .text = "C:\\cache\\text", .fromTick = 3}},
                    .awaitsCacheFile = true});

    host::CallResult start = call("getNetText", {"http://a.test/text"});
    ASSERT_EQ(kOk, start.code);
    ASSERT_TRUE(start.result.isInteger());
    const int32_t netId = start.result.integer();
    ASSERT_TRUE(runUntilDone(netId));

    host::CallResult text = call("netTextResult", {netId});
    EXPECT_EQ(kOk, text.code);
    EXPECT_EQ(Datum("one\rtwo\rthree"), text.result);

    // Each pass over the running transfer asked the host through ordinal 1333
    // of Tamrel32.dll, with the documented arguments and a nonzero word.
    const StreamCheckLog log = takeStreamCheckLog();
    EXPECT_GT(log.calls, 0);
    EXPECT_EQ(backend.checkCalls(), log.calls) << "every check reached the host behind the library";
    EXPECT_NE(0u, log.reader);
    EXPECT_EQ(0, log.arguments[0]);
    EXPECT_EQ(0, log.arguments[1]);
    EXPECT_EQ(0, log.arguments[2]);
    EXPECT_EQ(1, log.arguments[3]);
    EXPECT_NE(0, log.wordOnEntry);
}

TEST_F(TextTransfer, FailsWhenTheHostsCheckClearsTheWord) {
    backend.script("http://a.test/refused",
                   {.arrivals = {"text"}, .awaitsCacheFile = true, .checks = {{1, 0}}});

    host::CallResult start = call("getNetText", {"http://a.test/refused"});
    ASSERT_EQ(kOk, start.code);
    const int32_t netId = start.result.integer();
    ASSERT_TRUE(runUntilDone(netId));
    EXPECT_EQ(Datum(6), call("netError", {netId}).result) << "0x80040006, the cleared word, came back";
    EXPECT_EQ(1, takeStreamCheckLog().calls);
}

// ---- gotoNetPage stand-alone: DDE finds no browser, so the browser program starts ----

class StandAlonePage : public LoadedModuleTest {
protected:
    void SetUp() override {
        LoadedModuleTest::SetUp();
        preferences = std::make_unique<host::NetPreferencesService>(host);
        recordPath = temporaryFilePath("vbr");
        ASSERT_TRUE(SetEnvironmentVariableA("VANDREL_BROWSER_RECORD", recordPath.c_str()));
    }
    void TearDown() override {
        SetEnvironmentVariableA("VANDREL_BROWSER_RECORD", nullptr);
        DeleteFileA(recordPath.c_str());
        DeleteFileA((recordPath + ".program").c_str());
        LoadedModuleTest::TearDown();
        preferences.reset();
    }
    std::unique_ptr<host::NetPreferencesService> preferences;
    std::string recordPath;
};

TEST_F(StandAlonePage, LaunchesTheBrowserWithTheQuotedUrl) {
    // No DDE server has the service "browser_recorder", so the connect to
    // (service, "WWW_OpenUrl") fails and the module falls back to WinExec.
    const std::string browser = programFolder() + "browser_recorder.exe";
    preferences->setBrowser(browser, 1);
    host.probe().enable();

    host::CallResult r = call("gotoNetPage", {"http://example.test/find?q=\"two words\"&x=1"});
    EXPECT_EQ(kOk, r.code);
    EXPECT_EQ(Datum(1), r.result) << "a started browser counts as the page handed over";

    std::string commandLine;
    ASSERT_TRUE(readFileOnceThere(recordPath, 10000, &commandLine)) << "the browser program did not start";
    EXPECT_EQ("\"" + browser + "\" \"http://example.test/find?q=%22two words%22&x=1\"", commandLine);

    // DllMain recorded the module's own handle: that is what the DDE path
    // hands to the resource scope.
    HMODULE self = GetModuleHandleA(kModuleName);
    ASSERT_NE(nullptr, self);
    EXPECT_EQ(1, host.probe().logged("HostCallback.enterResourceScope(" + host::argText(self) + ")"))
        << host.probe().logText();
    EXPECT_EQ(0u, host.openScopes());
}

TEST_F(StandAlonePage, StartsANewBrowserForTheTargetNew) {
    // "_new" always starts the program, then brings forward the first DDE
    // server of any name that answers and asks it to activate; one is
    // running here, so the wait ends at its first round.
    DdeBrowser running("anybrowser");
    ASSERT_TRUE(running.started());
    const std::string browser = programFolder() + "browser_recorder.exe";
    preferences->setBrowser(browser, 1);

    host::CallResult r = call("gotoNetPage", {"http://example.test/new", "_new"});
    running.stop();
    EXPECT_EQ(kOk, r.code);
    EXPECT_EQ(Datum(1), r.result);
    std::string commandLine;
    ASSERT_TRUE(readFileOnceThere(recordPath, 10000, &commandLine)) << "the browser program did not start";
    EXPECT_EQ("\"" + browser + "\" \"http://example.test/new\"", commandLine);
    ASSERT_EQ(1u, running.connects().size());
    EXPECT_EQ("*", running.connects()[0].topic);
    ASSERT_EQ(1u, running.requests().size());
    EXPECT_EQ("WWW_Activate", running.requests()[0].topic);
    EXPECT_EQ("0xFFFFFFFF,0x0", running.requests()[0].item);
    EXPECT_EQ(0u, host.openScopes());
}

// WinExec reads an unquoted program path up to its first blank: with
// C:\Program.exe present, the browser in C:\Program Files\... would never
// start, the decoy would. Both are copies of the recorder, which notes the
// program that ran.
TEST_F(StandAlonePage, StartsTheBrowserInAFolderWithBlanksNotADecoy) {
    const std::string recorder = programFolder() + "browser_recorder.exe";
    const std::string folder = "C:\\Program Files\\My Browser";
    const std::string browser = folder + "\\MyBrowser.exe";
    const std::string decoy = "C:\\Program.exe";
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(recorder.c_str(), browser.c_str(), FALSE)) << browser;
    ASSERT_TRUE(CopyFileA(recorder.c_str(), decoy.c_str(), FALSE)) << decoy;
    preferences->setBrowser(browser, 1);

    host::CallResult r = call("gotoNetPage", {"http://example.test/spaces"});
    EXPECT_EQ(kOk, r.code);
    EXPECT_EQ(Datum(1), r.result);
    std::string commandLine;
    std::string program;
    const bool ran = readFileOnceThere(recordPath, 10000, &commandLine);
    readFileOnceThere(recordPath + ".program", 1000, &program);
    DeleteFileA(decoy.c_str());
    DeleteFileA(browser.c_str());
    RemoveDirectoryA(folder.c_str());
    ASSERT_TRUE(ran) << "no program started";
    EXPECT_EQ(0, lstrcmpiA(browser.c_str(), program.c_str())) << program << " started instead of " << browser;
    EXPECT_EQ("\"" + browser + "\" \"http://example.test/spaces\"", commandLine);
}

// ---- gotoNetPage stand-alone with a browser that answers DDE ----

TEST_F(StandAlonePage, AsksARunningBrowserOverDde) {
    // The service is the program's file name, lowercased, without ".exe".
    DdeBrowser browser("fakebrowser");
    ASSERT_TRUE(browser.started());
    preferences->setBrowser("C:\\Programs\\FakeBrowser.EXE", 1);

    host::CallResult r = call("gotoNetPage", {"http://example.test/page"});
    browser.stop();
    EXPECT_EQ(kOk, r.code);
    EXPECT_EQ(Datum(1), r.result);

    ASSERT_EQ(2u, browser.connects().size());
    EXPECT_EQ("WWW_OpenUrl", browser.connects()[0].topic);
    EXPECT_EQ("WWW_Activate", browser.connects()[1].topic);
    // Wine's DDEML passes the context's size and code page on to the server,
    // not its quality of service; the native tests see the whole record.
    for (const DdeConnect& connect : browser.connects()) {
        SCOPED_TRACE(connect.topic);
        ASSERT_TRUE(connect.hadContext);
        EXPECT_EQ(36u, connect.contextSize);
        EXPECT_EQ(CP_WINANSI, connect.codePage);
    }
    ASSERT_EQ(2u, browser.requests().size());
    EXPECT_EQ("WWW_OpenUrl", browser.requests()[0].topic);
    EXPECT_EQ("http://example.test/page,,0xFFFFFFFF,0x1,,,", browser.requests()[0].item);
    EXPECT_EQ("WWW_Activate", browser.requests()[1].topic);
    EXPECT_EQ("0xFFFFFFFF,0", browser.requests()[1].item);
    for (const DdeRequest& request : browser.requests()) EXPECT_EQ(CF_TEXT, request.format);
    EXPECT_EQ(0u, host.openScopes());
}

}  // namespace
}  // namespace vandrel::win32test
