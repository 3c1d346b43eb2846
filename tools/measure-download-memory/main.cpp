// Downloads a sparse file of 1 GB (or the size given in MB) from nginx on
// 127.0.0.1 with downloadNetThing, through the module linked in and the real
// host, then prints the peak resident memory of this process. Exits 1 when
// the download fails or the peak reaches the limit (64 MB unless given).
//
//   measure-download-memory [size-in-MB [limit-in-MB]]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "loopback/nginx.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/curl/real_host.h"

namespace fs = std::filesystem;
using namespace vandrel;

namespace {

// ru_maxrss is the highest value the process has reached since it started and does not go down
// again. The reading after the download therefore also covers set-up, which is why main takes one
// before it too. A reading of 65536 gives 64.0.
double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

// ok stays false until the last check in download has passed, so an early return only has to set
// why. seconds keeps its 0 unless netDone has reported an end.
struct Run {
    bool ok = false;
    std::string why;
    double seconds = 0;
};

Run download(const fs::path& work, const std::string& url, uintmax_t size) {
    Run run;
    host::RealHostOptions options;
    options.configFolder = (work / "config").string();
    options.cacheFolder = (work / "cache").string();
    options.savePreferences = false;
    std::string error;
    // Declared before script, so that on every early return the script object is destroyed first
    // and the host it came from after it.
    std::unique_ptr<host::RealHost> real = host::RealHost::create(options, &error);
    if (!real) {
        run.why = error;
        return run;
    }
    host::Module& module = real->host().attachModule(
        {&DllGetClassForm, &DllGetClassInfo, &DllGetInterface, &DllGetClassObject, &DllCanUnloadNow});
    module.registerModule();
    std::unique_ptr<host::ScriptObject> script = module.createScriptObject();
    const fs::path destination = work / "downloaded.bin";
    // The clock starts before the call, so the time that downloadNetThing itself takes counts in
    // seconds.
    const auto began = std::chrono::steady_clock::now();
    host::CallResult started = script->call("downloadNetThing", {url, destination.string()});
    // A call can succeed and still give no integer. Without an ID there is nothing to ask netDone
    // about.
    if (started.code != kOk || !started.result.isInteger()) {
        run.why = "downloadNetThing did not start";
        return run;
    }
    const int32_t id = started.result.integer();
    // Each pass gives the host an idle tick before asking netDone. The 10 minutes are checked
    // between passes, so they do not cut short a call that is still running.
    for (;;) {
        real->idle();
        host::CallResult done = script->call("netDone", {id});
        if (done.result.isInteger() && done.result.integer() == 1) break;
        if (std::chrono::steady_clock::now() - began > std::chrono::minutes(10)) {
            run.why = "no end within 10 minutes";
            return run;
        }
        real->waitForActivity(20);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    host::CallResult shown = script->call("netError", {id});
    // With an error code, file_size does not throw for a missing file but returns the largest
    // uintmax_t, which differs from size, so that case is reported as a wrong size.
    std::error_code ignored;
    // netDone tells only that the transfer ended; whether it ended well is known from netError,
    // which must show the text OK.
    if (shown.result != host::Datum("OK")) {
        run.why = "netError shows " + host::literal(shown.result);
    } else if (fs::file_size(destination, ignored) != size) {
        run.why = "the downloaded file has the wrong size";
    } else {
        run.ok = true;
    }
    script.reset();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const uintmax_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const double limit = argc > 2 ? std::strtod(argv[2], nullptr) : 64.0;
    // Exit status 2 means that the measurement could not be set up, as opposed to 1 for a failed
    // download or too high a peak.
    if (!loopback::haveNginx()) {
        std::fprintf(stderr, "measure-download-memory: %s is absent (scripts/setup.sh ci installs it)\n",
                     loopback::kNginx);
        return 2;
    }
    // mkdtemp writes the chosen name over the six X in place, so it needs a buffer of its own that
    // can be changed.
    std::string pattern = (fs::temp_directory_path() / "vandrel-memory-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 2;
    const fs::path work = pattern;
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(work / "www");
    // A shift by 20 turns megabytes into bytes: 1024 becomes 1073741824.
    const uintmax_t size = megabytes << 20;
    // Sparse: the served file costs no disk, only the copies the host makes do.
    const fs::path served = work / "www/large.bin";
    // resize_file needs an existing file, so an empty one is created and closed first.
    std::ofstream(served).close();
    fs::resize_file(served, size);

    double before = 0, peak = 0;
    Run run;
    {
        // The inner block ends the life of nginx before remove_all deletes the folder it serves
        // from.
        const loopback::Nginx nginx(work);
        if (!nginx.ready()) {
            run.why = "nginx did not start listening";
        } else {
            // Read once nginx is ready, so that what starting it cost this process is part of
            // before.
            before = peakResidentMegabytes();
            run = download(work, nginx.url("/large.bin"), size);
            peak = peakResidentMegabytes();
        }
    }
    // The overload with an error code keeps a failed clean-up from throwing and hiding the result
    // of the run.
    std::error_code ignored;
    fs::remove_all(work, ignored);

    if (!run.ok) {
        std::fprintf(stderr, "measure-download-memory: %s\n", run.why.c_str());
        return 1;
    }
    std::printf(
        "downloadNetThing of %ju MB over loopback: %.1f s, peak resident memory %.1f MB "
        "(%.1f MB before the download; limit %.0f MB)\n",
        megabytes, run.seconds, peak, before, limit);
    return peak < limit ? 0 : 1;
}
