// endurance: runs the real host as a kiosk would for days, compressed: a
// million idle ticks, then a hundred thousand sequential getNetText calls
// against a loopback server of its own, with scripting objects made and
// destroyed along the way. It prints resident memory every tenth of each
// part and fails (exit 1) when memory moves more than 5 MB from its value
// after the first tenth, when it grows by more than a few bytes a transfer
// from the first tenth of the transfers to the last, when a transfer does
// not bring the served bytes, or when the audit finds anything not given
// back.
//
//   endurance [--ticks N] [--transfers N]
//   endurance --help
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "loopback/file_server.h"
#include "platform/stream_check.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/curl/real_host.h"

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

constexpr long kAllowedDriftBytes = 5L << 20;
// A leak as small as one allocation a transfer grows by more than this; the
// memory of a process that keeps nothing moves by whole pages now and then.
constexpr double kAllowedGrowthPerTransfer = 8;
// Fewer transfers than this between the samples cannot tell one from a page.
constexpr long kTransfersToJudgeGrowth = 10000;
// With the default counts, this and the next constant each give 100 replacements of the scripting
// object in their part.
constexpr int kTicksPerScriptObject = 10000;
constexpr int kTransfersPerScriptObject = 1000;

// The first two fields of statm are the total and the resident size, counted in pages, so the
// second is multiplied by the page size. With 4096-byte pages, 25600 resident pages are 104857600
// bytes, or 100 MB.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Resident memory at the first and the last sample of a part.
struct Span {
    long firstBytes = -1, firstDone = 0, lastBytes = 0, lastDone = 0;
    void add(long bytes, long done) {
        if (firstBytes < 0) {
            firstBytes = bytes;
            firstDone = done;
        }
        lastBytes = bytes;
        lastDone = done;
    }
    long count() const { return lastDone - firstDone; }
    double growthPerOne() const {
        return static_cast<double>(lastBytes - firstBytes) / static_cast<double>(count());
    }
};

struct Watch {
    long baseline = -1;
    long worstDrift = 0;
    Span transfers;
    void sample(const char* part, int percent, long done) {
        const long now = residentBytes();
        if (baseline < 0) baseline = now;
        worstDrift = std::max(worstDrift, std::labs(now - baseline));
        if (std::strcmp(part, "transfers") == 0) transfers.add(now, done);
        std::printf("%-9s %3d%%  %9ld done  resident %7.2f MB  (%+.2f MB)\n", part, percent, done,
                    now / 1048576.0, (now - baseline) / 1048576.0);
        std::fflush(stdout);
    }
};

// Prints the growth a transfer; true when it is more than a process that
// keeps nothing shows.
bool judgeGrowth(const Span& transfers) {
    if (transfers.count() < kTransfersToJudgeGrowth) {
        std::printf(
            "endurance: growth a transfer not judged: %ld transfer(s) between the samples, %ld needed\n",
            transfers.count(), kTransfersToJudgeGrowth);
        return false;
    }
    const double growth = transfers.growthPerOne();
    std::printf("endurance: resident memory grew %.2f byte(s) a transfer over the last %ld (at most %.0f)\n",
                growth, transfers.count(), kAllowedGrowthPerTransfer);
    return growth > kAllowedGrowthPerTransfer;
}

// Where the result is assigned to an existing pointer, the new object is made before the old one
// is destroyed, so two exist for a moment.
std::unique_ptr<host::ScriptObject> freshScript(host::RealHost& real) {
    return real.host().module()->createScriptObject();
}

}  // namespace

const char* const kHelp =
    "usage: endurance [--ticks N] [--transfers N]\n"
    "Runs the real host for N idle ticks (default 1000000), then N sequential getNetText\n"
    "transfers (default 100000) from a loopback server, printing resident memory every\n"
    "tenth. Exit 1 on drift, growth per transfer, a failed transfer or an unclean audit.\n";

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s", kHelp);
        return 0;
    }
    long ticks = 1000000, transfers = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ticks") == 0) ticks = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--transfers") == 0) transfers = std::atol(argv[i + 1]);
    }
    char pattern[] = "/tmp/vandrel-endurance-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path work = pattern;
    fs::create_directories(work / "www");
    // The server may run as another user.
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // Bytes that differ from their neighbours, so that one moved or lost shows.
    std::string body(1000, ' ');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(' ' + (i * 31 + i / 97) % 95);
    std::ofstream(work / "www/page.txt", std::ios::binary) << body;
    int status = 0;
    {
        std::string error;
        std::unique_ptr<loopback::FileServer> server = loopback::FileServer::start(work.string(), &error);
        if (!server) {
            std::fprintf(stderr, "endurance: no server: %s\n", error.c_str());
            return 2;
        }
        platform::installHostStreamCheck(&hostStreamCheck);
        host::RealHostOptions options;
        options.host = host::HostOptions{.probe = true, .movingHandles = false};
        options.configFolder = (work / "config").string();
        options.cacheFolder = (work / "cache").string();
        options.savePreferences = false;
        std::unique_ptr<host::RealHost> real = host::RealHost::create(options, &error);
        if (!real) {
            std::fprintf(stderr, "endurance: %s\n", error.c_str());
            return 2;
        }
        real->host().probe().setLogging(false);
        host::Module& module = real->host().attachModule(
            {&DllGetClassForm, &DllGetClassInfo, &DllGetInterface, &DllGetClassObject, &DllCanUnloadNow});
        module.registerModule();
        std::printf("endurance: %ld idle ticks, then %ld transfers from %s (%s)\n", ticks, transfers,
                    server->url("page.txt").c_str(), server->kind());
        Watch watch;
        const auto began = std::chrono::steady_clock::now();

        std::unique_ptr<host::ScriptObject> script = freshScript(*real);
        // The idle client registers with the first transfer.
        script->call("getNetText", {server->url("page.txt")});
        for (long tick = 1; tick <= ticks; ++tick) {
            real->idle();
            if (tick % kTicksPerScriptObject == 0) {
                script = freshScript(*real);
                script->call("getNetText", {server->url("page.txt")});
            }
            if (tick % std::max(1L, ticks / 10) == 0)
                watch.sample("ticks", static_cast<int>(tick * 100 / ticks), tick);
        }
        const double tickSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

        long failed = 0;
        for (long transfer = 1; transfer <= transfers; ++transfer) {
            host::CallResult started = script->call("getNetText", {server->url("page.txt")});
            const int32_t id = started.result.isInteger() ? started.result.integer() : -1;
            for (int turn = 0; id > 0 && turn < 100000; ++turn) {
                real->idle();
                host::CallResult done = script->call("netDone", {id});
                if (done.result.isInteger() && done.result.integer() == 1) break;
                real->waitForActivity(5);
            }
            host::CallResult text = script->call("netTextResult", {id});
            if (!text.result.isText() || text.result.text() != body) {
                if (failed++ == 0)
                    std::fprintf(stderr, "endurance: transfer %ld: netError %s, text %s\n", transfer,
                                 host::literal(script->call("netError", {id}).result).c_str(),
                                 host::literal(text.result).substr(0, 60).c_str());
            }
            if (transfer % kTransfersPerScriptObject == 0) script = freshScript(*real);
            if (transfer % std::max(1L, transfers / 10) == 0)
                watch.sample("transfers", static_cast<int>(transfer * 100 / transfers), transfer);
        }
        const double allSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        script.reset();
        const host::AuditReport audit = real->host().audit();
        std::printf("endurance: ticks %.1f s, transfers %.1f s, %ld transfer(s) failed\n", tickSeconds,
                    allSeconds - tickSeconds, failed);
        std::printf(
            "endurance: resident memory moved at most %.2f MB from its value after the first tenth (%.2f "
            "MB)\n",
            watch.worstDrift / 1048576.0, watch.baseline / 1048576.0);
        const bool growing = judgeGrowth(watch.transfers);
        std::printf("endurance: audit %s\n", audit.clean() ? "clean" : audit.report().c_str());
        if (failed > 0 || !audit.clean() || watch.worstDrift > kAllowedDriftBytes || growing) status = 1;
    }
    fs::remove_all(work);
    return status;
}
