// A minimal host in C++ on the reference host library: it loads the module,
// lists its classes, registers it, fetches one file with getNetText, prints
// the text, and tears everything down in order.
//
//   cpp-host MODULE_LIBRARY FILE
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

#include "vandrel_host/curl/real_host.h"

using vandrel::host::CallResult;
using vandrel::host::Datum;

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "cpp-host: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: cpp-host MODULE_LIBRARY FILE");
    const std::string modulePath = argv[1];
    const std::string url = std::string("file://") + argv[2];

    // The module asks the program for hostStreamCheck; linking the host
    // library put it among the program's dynamic symbols.
    std::printf("hostStreamCheck %s\n", dlsym(RTLD_DEFAULT, "hostStreamCheck") ? "exported" : "missing");

    // RealHost has the stream classes (files and the network); a bare Host
    // has none and every transfer would fail.
    std::string error;
    std::unique_ptr<vandrel::host::RealHost> real = vandrel::host::RealHost::create({}, &error);
    if (!real) return fail(error);
    vandrel::host::Module* module = real->host().loadModule(modulePath, &error);
    if (module == nullptr) return fail(error);

    for (const vandrel::ClassInfoEntry& entry : module->classInfo())
        std::printf("class %08X interface %08X\n", entry.classId.data1, entry.interfaceId.data1);
    if (module->registerModule() != vandrel::kOk) return fail("registration failed");

    vandrel::ResultCode code = vandrel::kOk;
    std::unique_ptr<vandrel::host::ScriptObject> script = module->createScriptObject(&code);
    if (!script) return fail("no scripting object");

    const CallResult id = script->call("getNetText", {Datum(url)});
    if (id.code != vandrel::kOk || !id.result.isInteger()) return fail("getNetText did not start");
    for (int tick = 0; tick < 1000; ++tick) {
        const CallResult done = script->call("netDone", {id.result});
        if (done.result == Datum(1)) break;
        real->idle();
        real->waitForActivity(10);
    }
    const CallResult text = script->call("netTextResult", {id.result});
    const CallResult status = script->call("netError", {id.result});
    std::printf("netError: %s\n", vandrel::host::literal(status.result).c_str());
    if (text.result.isText()) std::printf("text: %s\n", text.result.text().c_str());

    script.reset();  // before the host goes: the destroy hook calls the host
    const vandrel::ResultCode unload = module->canUnloadNow();
    std::printf("DllCanUnloadNow: %s\n", unload == vandrel::kOk ? "yes" : "no");
    return status.result == Datum("OK") && unload == vandrel::kOk ? 0 : 1;
}
