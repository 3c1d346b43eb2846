// chaos: the real host keeps transfers in flight, texts and downloads, while
// the world around it breaks in turn: the server is killed and started again
// (on another port), the cache folder is removed, the disk fills up and is
// freed. It checks that the host keeps running, that every transfer ends
// with a code within its time, that a text ended OK holds the served bytes
// exactly, that a download's destination holds either the last content
// saved there or the new one whole, that once a round of faults is over and
// nothing is in flight the cache folder holds no spool file and transfers
// succeed again, that the preferences saved before are untouched, and that
// the audit is clean. Exit 1 on any breach, with the counts of every code
// seen.
//
//   chaos --disk FOLDER [--seconds N]
//   chaos --help
//
// FOLDER holds the cache and the destinations; on a small file system of
// its own (a tmpfs of a few MB) the disk really fills. Without one a file
// size limit stands in for the full disk.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "loopback/file_server.h"
#include "platform/stream_check.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/curl/real_host.h"

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

constexpr int kInFlight = 8;
constexpr auto kTransferDeadline = std::chrono::seconds(90);
constexpr auto kEventEvery = std::chrono::milliseconds(700);
constexpr auto kRecoveryDeadline = std::chrono::seconds(30);
const std::string kPreferences = "browser.path /opt/chaos/browser\nproxy.ftp.server ftp.chaos.example\n";

// A file that cannot be opened reads as an empty string, the same as an empty file. Where the
// difference matters, as in judge(), the caller tests for existence first.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes that differ from their neighbours, so that one moved, lost or doubled
// shows; printable, without line ends, for a text that arrives unchanged.
std::string variedBytes(size_t size, bool printable) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        const size_t value = i * 31 + i / 977;
        bytes[i] = static_cast<char>(printable ? ' ' + value % 95 : value % 256);
    }
    return bytes;
}

// What the world does to the host, one event at a time, in this order; a
// round of them ends with every fault lifted.
enum class Event { KillServer, StartServer, RemoveCache, FillDisk, FreeDisk };
// run() goes round this list, and the order carries meaning: a start follows each kill, and a
// freeing follows each filling, so fillDisk() never saves an already lowered limit as the one to
// restore. At 700 ms an event, one round takes 3.5 seconds.
const Event kEvents[] = {Event::KillServer, Event::StartServer, Event::RemoveCache, Event::FillDisk,
                         Event::FreeDisk};
const char* eventName(Event event) {
    switch (event) {
        case Event::KillServer:
            return "server killed";
        case Event::StartServer:
            return "server started";
        case Event::RemoveCache:
            return "cache folder removed";
        case Event::FillDisk:
            return "disk filled";
        case Event::FreeDisk:
            return "disk freed";
    }
    return "";
}

// One started transfer, kept in flying_ until netDone reports its end or its deadline passes. The
// destination stays -1 for a text, including a download that startOne() turned into one.
struct InFlight {
    int32_t id = -1;
    bool download = false;
    std::string name;      // the served file
    int destination = -1;  // a download's destination index
    std::chrono::steady_clock::time_point started;
};

class Chaos {
public:
    Chaos(fs::path disk, fs::path work) : disk_(std::move(disk)), work_(std::move(work)) {}

    bool setUp(std::string* error) {
        fs::create_directories(work_ / "www");
        fs::permissions(work_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        served_["small.txt"] = variedBytes(2000, true);
        served_["large.txt"] = variedBytes(3 << 20, true);
        served_["large.bin"] = variedBytes(3 << 20, false);
        // Small enough for the disk the destinations have mostly filled.
        served_["recovery.bin"] = variedBytes(64 << 10, false);
        for (const auto& [name, bytes] : served_) writeFile(work_ / "www" / name, bytes);
        fs::create_directories(work_ / "config");
        writeFile(work_ / "config/preferences", kPreferences);
        if (!startServer(error)) return false;
        platform::installHostStreamCheck(&hostStreamCheck);
        host::RealHostOptions options;
        options.host = host::HostOptions{.probe = true, .movingHandles = false};
        options.configFolder = (work_ / "config").string();
        options.cacheFolder = (disk_ / "cache").string();
        options.curl.connectTimeoutMs = 5000;
        options.curl.stallTimeoutSeconds = 10;
        real_ = host::RealHost::create(options, error);
        if (!real_) return false;
        real_->host().probe().setLogging(false);
        host::Module& module = real_->host().attachModule(
            {&DllGetClassForm, &DllGetClassInfo, &DllGetInterface, &DllGetClassObject, &DllCanUnloadNow});
        module.registerModule();
        script_ = module.createScriptObject();
        return true;
    }

    // Runs rounds of faults for the given time; the number of breaches found.
    int run(std::chrono::seconds length) {
        const auto began = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - began < length) {
            runRound();
            drain();
            endPhase();
            checkRecovery();
            endPhase();
        }
        checkAtEnd();
        return breaches_;
    }

    void report() const {
        std::printf("chaos: %d transfer(s) ended, %d event(s):", ended_, events_);
        for (const auto& [event, count] : eventCounts_) std::printf(" %s x%d;", event.c_str(), count);
        std::printf("\nchaos: codes:");
        for (const auto& [code, count] : codes_) std::printf(" %s x%d", code.c_str(), count);
        std::printf("\nchaos: %d breach(es)\n", breaches_);
    }

private:
    // Transfers kept in flight while each event happens in turn.
    void runRound() {
        for (Event event : kEvents) {
            const auto until = std::chrono::steady_clock::now() + kEventEvery;
            while (std::chrono::steady_clock::now() < until) {
                while (flying_.size() < kInFlight) startOne();
                turn();
            }
            happen(event);
        }
    }

    void turn() {
        real_->idle();
        finishEnded();
        real_->waitForActivity(5);
    }

    void drain() {
        while (!flying_.empty()) turn();
    }

    // The scripting object goes with the streams of its ended transfers; a
    // new one takes its place. Then no transfer may have left a spool file.
    void endPhase() {
        script_ = real_->host().module()->createScriptObject();
        checkLeftovers();
    }

    void checkLeftovers() {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(disk_ / "cache", ignored))
            if (entry.path().filename().string().starts_with("spool-"))
                breach("a spool file was left in the cache folder: " + entry.path().string());
    }

    // With every fault lifted, a text and a download succeed again, whole.
    void checkRecovery() {
        const fs::path destination = disk_ / "recovered";
        const int32_t text = startRecovery("getNetText", {url("small.txt")});
        const int32_t download =
            startRecovery("downloadNetThing", {url("recovery.bin"), destination.string()});
        const auto until = std::chrono::steady_clock::now() + kRecoveryDeadline;
        while (std::chrono::steady_clock::now() < until && !(doneOrAbsent(text) && doneOrAbsent(download))) {
            real_->idle();
            real_->waitForActivity(5);
        }
        if (!succeeded(text) ||
            script_->call("netTextResult", {text}).result != host::Datum(served_["small.txt"]))
            breach("after the faults were lifted a text did not arrive whole");
        if (!succeeded(download) || readFile(destination) != served_["recovery.bin"])
            breach("after the faults were lifted a download did not arrive whole");
        std::error_code ignored;
        fs::remove(destination, ignored);
    }

    int32_t startRecovery(const char* function, const host::DatumList& arguments) {
        const host::CallResult r = script_->call(function, arguments);
        return r.code == kOk && r.result.isInteger() ? r.result.integer() : -1;
    }

    bool doneOrAbsent(int32_t id) {
        if (id < 0) return true;
        const host::Datum done = script_->call("netDone", {id}).result;
        return done.isInteger() && done.integer() == 1;
    }

    bool succeeded(int32_t id) {
        return id >= 0 && doneOrAbsent(id) && script_->call("netError", {id}).result == host::Datum("OK");
    }

    bool startServer(std::string* error) {
        server_ = loopback::FileServer::start(work_.string(), error);
        return server_ != nullptr;
    }

    // Against the running server, or the port of the last one while none runs.
    std::string url(const std::string& name) const {
        // port_ is nonzero only between a kill and the next start. In that time new transfers are
        // aimed at the port the killed server used, so they meet a refused connection instead of a
        // missing server object.
        return "http://127.0.0.1:" + std::to_string(port_ != 0 ? port_ : server_->port()) + "/" + name;
    }

    void startOne() {
        InFlight flight;
        flight.download = next_ % 3 != 0;
        flight.started = std::chrono::steady_clock::now();
        host::CallResult r;
        if (flight.download) {
            flight.destination = next_ % kInFlight;
            // Two downloads onto one destination at once would race each
            // other's renames; keep one per destination.
            for (const InFlight& other : flying_)
                if (other.download && other.destination == flight.destination) flight.destination = -1;
            if (flight.destination < 0) flight.download = false;
        }
        // A text ends at its first NUL, so texts fetch only printable files.
        const bool large = next_ % 2 == 0;
        flight.name = !large ? "small.txt" : flight.download ? "large.bin" : "large.txt";
        ++next_;
        if (flight.download) {
            const std::string destination = (disk_ / ("dest-" + std::to_string(flight.destination))).string();
            r = script_->call("downloadNetThing", {url(flight.name), destination});
        } else {
            r = script_->call("getNetText", {url(flight.name)});
        }
        if (r.code != kOk || !r.result.isInteger()) {
            breach("a start failed with code " + std::to_string(r.code));
            return;
        }
        flight.id = r.result.integer();
        flying_.push_back(flight);
    }

    void finishEnded() {
        // The index moves only past transfers that stay, since erasing one shifts the next into
        // its place.
        for (size_t i = 0; i < flying_.size();) {
            const InFlight& flight = flying_[i];
            host::CallResult done = script_->call("netDone", {flight.id});
            const bool ended = done.result.isInteger() && done.result.integer() == 1;
            if (!ended && std::chrono::steady_clock::now() - flight.started < kTransferDeadline) {
                ++i;
                continue;
            }
            // An overdue transfer is a breach and is not judged, so it appears neither in the
            // count of ended transfers nor among the codes.
            if (!ended) breach("transfer " + std::to_string(flight.id) + " did not end in time");
            else judge(flight);
            // This ends the life of the flight reference above, so nothing may use it after this
            // line.
            flying_.erase(flying_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    void judge(const InFlight& flight) {
        ++ended_;
        const host::Datum error = script_->call("netError", {flight.id}).result;
        const std::string code = host::literal(error);
        ++codes_[code];
        const bool ok = error.isText() && error.text() == "OK";
        if (!error.isInteger() && !ok)
            breach("transfer " + std::to_string(flight.id) + " ended with " + code);
        if (!flight.download) {
            const host::Datum text = script_->call("netTextResult", {flight.id}).result;
            if (ok && (!text.isText() || text.text() != served_[flight.name]))
                breach("a text ended OK with other bytes than were served");
            return;
        }
        const fs::path destination = disk_ / ("dest-" + std::to_string(flight.destination));
        std::optional<std::string>& saved = saved_[flight.destination];
        if (ok) saved = flight.name;
        const std::string now = fs::exists(destination) ? readFile(destination) : std::string("<none>");
        const std::string expected = saved ? served_[*saved] : std::string("<none>");
        if (now != expected)
            breach("destination " + destination.string() + " holds " + std::to_string(now.size()) +
                   " bytes, not the " + std::to_string(expected.size()) + " saved there");
    }

    void happen(Event event) {
        ++events_;
        ++eventCounts_[eventName(event)];
        std::string error;
        switch (event) {
            case Event::KillServer:
                // The port must be read before the server is destroyed, since url() needs it while
                // none runs.
                port_ = server_ ? server_->port() : port_;
                server_.reset();
                break;
            case Event::StartServer:
                if (!server_ && !startServer(&error)) breach("the server did not start again: " + error);
                // Zero makes url() ask the new server for its port, which may differ from the old
                // one.
                port_ = 0;
                break;
            case Event::RemoveCache:
                // The overload with an error code does not throw on file system errors, so a
                // folder that is already gone or cannot be fully removed does not stop the run.
                fs::remove_all(disk_ / "cache", errorCode_);
                break;
            case Event::FillDisk:
                fillDisk();
                break;
            case Event::FreeDisk:
                fs::remove(disk_ / "filler", errorCode_);
                // Only the soft limit was lowered, so the process may raise it again without
                // privileges.
                if (limited_) setrlimit(RLIMIT_FSIZE, &unlimited_);
                limited_ = false;
                break;
        }
    }

    // Writes a filler file until the disk says no; on a disk that does not
    // fill within 64 MB a file size limit stands in.
    void fillDisk() {
        std::ofstream filler(disk_ / "filler", std::ios::binary | std::ios::trunc);
        const std::string block(1 << 20, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size()));
             ++i) {}
        filler.flush();
        // The stream is still good only if all 64 blocks of 1 MB were written, so the disk did not
        // fill. The flush before this makes a failure of buffered bytes show here. If the disk did
        // fill, this branch is skipped and the filler stays until FreeDisk.
        if (filler) {
            filler.close();
            fs::remove(disk_ / "filler", errorCode_);
            getrlimit(RLIMIT_FSIZE, &unlimited_);
            rlimit lowered = unlimited_;
            // 1 MB as the largest size of any one file this process writes. It limits single files
            // and not their sum, so small files can still be saved.
            lowered.rlim_cur = 1 << 20;
            limited_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        }
    }

    void checkAtEnd() {
        drain();
        script_.reset();
        checkLeftovers();
        if (readFile(work_ / "config/preferences") != kPreferences) breach("the preferences file changed");
        const host::AuditReport audit = real_->host().audit();
        if (!audit.clean()) breach("audit: " + audit.report());
        real_.reset();
        for (const auto& entry : fs::directory_iterator(disk_))
            if (entry.path().filename().string().find(".") != std::string::npos)
                breach("a temporary file was left: " + entry.path().string());
    }

    void breach(const std::string& what) {
        ++breaches_;
        std::fprintf(stderr, "chaos: %s\n", what.c_str());
    }

    fs::path disk_, work_;
    std::map<std::string, std::string> served_;
    std::unique_ptr<loopback::FileServer> server_;
    int port_ = 0;
    std::unique_ptr<host::RealHost> real_;
    // Declared after real_, so that on destruction the script object goes before its host.
    std::unique_ptr<host::ScriptObject> script_;
    std::vector<InFlight> flying_;
    // For each destination, the name in served_ of the last file downloaded there with OK; empty
    // until the first success.
    std::optional<std::string> saved_[kInFlight];
    int next_ = 0, ended_ = 0, events_ = 0, breaches_ = 0;
    std::map<std::string, int> codes_, eventCounts_;
    std::error_code errorCode_;
    // The limit as it was before fillDisk() lowered it, valid only while limited_ is true.
    rlimit unlimited_{};
    bool limited_ = false;
};

}  // namespace

const char* const kUsage = "usage: chaos --disk FOLDER [--seconds N]\n";

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s", kUsage);
        return 0;
    }
    std::string disk;
    long seconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--disk") == 0) disk = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atol(argv[i + 1]);
    }
    if (disk.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    char pattern[] = "/tmp/vandrel-chaos-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    int status = 0;
    {
        Chaos chaos(disk, pattern);
        std::string error;
        if (!chaos.setUp(&error)) {
            std::fprintf(stderr, "chaos: %s\n", error.c_str());
            status = 2;
        } else {
            status = chaos.run(std::chrono::seconds(seconds)) == 0 ? 0 : 1;
            chaos.report();
        }
    }
    fs::remove_all(pattern);
    return status;
}
