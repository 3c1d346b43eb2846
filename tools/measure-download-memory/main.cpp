// Downloads a sparse file of 1 GB (or the size given in MB) from nginx on
// 127.0.0.1 with downloadNetThing, through the module linked in and the real
// host, then prints the peak resident memory of this process. Exits 1 when
// the download fails or the peak reaches the limit (64 MB unless given).
//
//   measure-download-memory [size-in-MB [limit-in-MB]]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "vandrel/vandrel.h"
#include "vandrel_host/curl/real_host.h"

namespace fs = std::filesystem;
using namespace vandrel;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. The socket
// is closed before the return so that nginx can bind the same number; 0 comes back when either
// call fails.
int freePort() {
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(socketFd);
    return port;
}

bool portAnswers(int port) {
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool answered = connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(socketFd);
    return answered;
}

// nginx in the foreground, its files under prefix, serving root.
pid_t startNginx(const fs::path& prefix, const fs::path& root, int port) {
    // getpwuid gives null when the user ID has no account entry; the config then names root.
    const passwd* user = getpwuid(geteuid());
    std::ofstream config(prefix / "nginx.conf");
    config << "daemon off;\nmaster_process off;\nuser " << (user ? user->pw_name : "root") << ";\n"
           << "pid " << (prefix / "nginx.pid").string() << ";\n"
           << "error_log " << (prefix / "error.log").string() << " warn;\n"
           << "events { worker_connections 16; }\n"
           << "http { access_log off; default_type application/octet-stream;\n"
           << "  server { listen 127.0.0.1:" << port << "; root " << root.string() << "; } }\n";
    // Closing flushes the buffered text, so that nginx finds the whole config when it starts.
    config.close();
    // The strings are built before the fork, so the child has nothing to do but exec; its copy of
    // the memory keeps the c_str pointers valid.
    const std::string conf = (prefix / "nginx.conf").string();
    const std::string errors = (prefix / "error.log").string();
    const std::string prefixText = prefix.string();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(kNginx, kNginx, "-p", prefixText.c_str(), "-c", conf.c_str(), "-e", errors.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the exit handlers or
        // flushing the stdio buffers it copied from the parent.
        _exit(127);
    }
    // Up to 500 tries with 10 ms between them give nginx about 5 seconds to start listening. The
    // pid is returned whether or not the port answered, since main needs it to stop and reap the
    // child.
    for (int attempt = 0; attempt < 500 && !portAnswers(port); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

// The kernel keeps this figure as a high-water mark that does not fall when memory is freed.
// RUSAGE_SELF leaves out child processes, so nginx adds nothing to it.
double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

// why holds the message of a run that is not ok; seconds stays 0 when the run ends before netDone
// shows 1.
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
    const auto began = std::chrono::steady_clock::now();
    host::CallResult started = script->call("downloadNetThing", {url, destination.string()});
    // The integer is the transfer's ID, which netDone and netError take below; without it there is
    // nothing to poll.
    if (started.code != kOk || !started.result.isInteger()) {
        run.why = "downloadNetThing did not start";
        return run;
    }
    const int32_t id = started.result.integer();
    // Each pass gives the host an idle turn before it asks netDone. The 10 minutes count from
    // before the start call, so a stalled transfer ends the run with a message instead of hanging
    // it.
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
    std::error_code ignored;
    // netDone tells only that the transfer ended, so the outcome is read from netError. The size
    // check after it also catches a missing file, because file_size with an error code returns the
    // largest uintmax_t on failure.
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
    if (access(kNginx, X_OK) != 0) {
        std::fprintf(stderr, "measure-download-memory: %s is absent (scripts/setup.sh ci installs it)\n",
                     kNginx);
        // Exit code 2 keeps a setup that cannot run apart from 1, a failed measurement.
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "vandrel-memory-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 2;
    const fs::path work = pattern;
    // mkdtemp creates the folder for its owner alone (0700); this widens it to 0755.
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(work / "www");
    fs::create_directories(work / "nginx");
    // Shifting by 20 multiplies by 1048576: the default 1024 becomes 1073741824 bytes.
    const uintmax_t size = megabytes << 20;
    // Sparse: the served file costs no disk, only the copies the host makes do.
    const fs::path served = work / "www/large.bin";
    // resize_file needs an existing file, so an empty one is created first.
    std::ofstream(served).close();
    fs::resize_file(served, size);

    const int port = freePort();
    const pid_t nginx = startNginx(work / "nginx", work / "www", port);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/large.bin";
    const double before = peakResidentMegabytes();
    const Run run = download(work, url, size);
    const double peak = peakResidentMegabytes();

    // nginx is stopped and reaped before its folder is deleted, and both happen before the result
    // is looked at, so a failed run is cleaned up too.
    kill(nginx, SIGTERM);
    waitpid(nginx, nullptr, 0);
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
    // The comparison is strict: a peak of exactly 64 MB against a limit of 64 exits 1.
    return peak < limit ? 0 : 1;
}
