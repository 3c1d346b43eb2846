/*
 * Puts the module into a real host for the benchmarks and drives single transfers to their end.
 * The constructor writes the preferences, creates the host, attaches the module and makes the
 * scripting object, in that order, since each step uses the one before. runToEnd then starts a
 * transfer through that object and polls it, giving the host a tick between polls.
 */
#include "real_session.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/stream_check.h"
#include "vandrel/vandrel.h"

namespace vandrel::bench {
namespace {

class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/vandrel-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
        if (!path.empty()) chmod(path.c_str(), 0755);
    }
    ~Scratch() {
        if (path.empty()) return;
        const std::string command = "rm -rf '" + path + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    std::string path;
};

}  // namespace

const std::string& scratchFolder() {
    // Made at the first call; its destructor removes the folder at program exit. The path is empty
    // if mkdtemp failed.
    static Scratch scratch;
    return scratch.path;
}

RealSession::RealSession(const std::string& folder, std::string* error) {
    platform::installHostStreamCheck(&hostStreamCheck);
    host::RealHostOptions options;
    options.configFolder = folder + "/config";
    // The default text limit (64 MB) would end the 100 MB text transfer early.
    mkdir(folder.c_str(), 0755);
    mkdir(options.configFolder.c_str(), 0755);
    // 256 << 20 is 268,435,456 bytes, well above the 100,000,000 served. The temporary stream
    // closes at the end of this statement, so the file is complete before the host is created.
    std::ofstream(options.configFolder + "/preferences") << "text.limit " << (256 << 20) << "\n";
    options.cacheFolder = folder + "/cache";
    options.savePreferences = false;
    options.movieArrivals = [](const host::MovieArrival&) {};
    real = host::RealHost::create(std::move(options), error);
    if (!real) return;
    real->host().attachModule(host::ModuleExports{&DllGetClassForm, &DllGetClassInfo, &DllGetInterface,
                                                  &DllGetClassObject, &DllCanUnloadNow});
    script = real->host().module()->createScriptObject();
    if (!script) *error = "no scripting object";
}

RealSession::~RealSession() { script.reset(); }

// True means the transfer ended, not that it succeeded: callers check the result themselves. There
// is no time limit.
bool RealSession::runToEnd(uint32_t selector, const host::DatumList& arguments, int32_t* startedId) {
    const host::CallResult started = script->call(selector, arguments);
    if (started.code != kOk || !started.result.isInteger()) return false;
    const int32_t id = started.result.integer();
    if (startedId != nullptr) *startedId = id;
    for (;;) {
        const host::CallResult done = script->call(kSelectorNetDone, {id});
        if (done.code != kOk) return false;
        if (done.result.isInteger() && done.result.integer() == 1) return true;
        real->idle();
        real->waitForActivity(5);
    }
}

}  // namespace vandrel::bench
