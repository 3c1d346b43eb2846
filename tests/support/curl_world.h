// What the tests of the libcurl backend share: temporary folders, the
// loopback kit's servers fitted to them, and the module in a RealHost whose
// folders are temporary.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback/nginx.h"
#include "loopback/ports.h"
#include "loopback/python_servers.h"
#include "platform/stream_check.h"
#include "support/files.h"
#include "support/host_harness.h"
#include "support/linked_module.h"
#include "support/temp_folder.h"
#include "vandrel_host/streams/net_errors.h"
#include "vandrel_host/curl/real_host.h"

namespace vandrel::curl_test {

using host::CallResult;
using host::Datum;
using host::DatumList;
using host::DatumPropertyList;
namespace fs = std::filesystem;

// A temporary folder the servers can read: they may run as another user.
class ServedFolder : public TempFolder {
public:
    // 0755 lets other users enter and read the folder while only the owner writes.
    ServedFolder() : TempFolder("vandrel-curl") { chmod(path().c_str(), 0755); }
    // Creates the folder on first use and may be called again for the same name. The explicit
    // chmod is needed because the umask can narrow the mode of a new folder; for a nested name it
    // reaches only the last part.
    fs::path folder(const std::string& name) const {
        fs::create_directories(path() / name);
        chmod((path() / name).c_str(), 0755);
        return path() / name;
    }
};

using loopback::freePort;
using loopback::FtpServer;
using loopback::haveNginx;
using loopback::haveOpenssl;
using loopback::havePyftpdlib;
using loopback::kNginx;
using loopback::python;

// nginx over http and, where openssl is, https, serving <folder>/www.
class Nginx : public loopback::Nginx {
public:
    explicit Nginx(const ServedFolder& folder) : loopback::Nginx(folder.path(), Https::WhenOpensslCan) {}
};

// The echo server, with its log read whole.
class EchoServer : public loopback::EchoServer {
public:
    explicit EchoServer(const ServedFolder& folder) : loopback::EchoServer(folder.path()) {}
    std::string log() const { return fileBytes(logFile()); }
};

// The module in a RealHost with the probe on and temporary folders.
class CurlWorld {
public:
    // The order counts: the stream check is installed before the host exists, and the module is
    // attached and registered before its scripting object is made. If create fails, real and
    // script stay null: call() still answers, but host(), runUntilDone and idleFor need real.
    explicit CurlWorld(host::CurlOptions curl = {}, bool movingHandles = true) {
        platform::installHostStreamCheck(&hostStreamCheck);
        host::RealHostOptions options;
        options.host = host::HostOptions{.probe = true, .movingHandles = movingHandles};
        options.host.probe = true;
        options.configFolder = (folders / "config").string();
        options.cacheFolder = (folders / "cache").string();
        options.curl = std::move(curl);
        // The callback holds this, so the object must stay where it was built; its unique_ptr
        // members and declared destructor already rule out copying and moving.
        options.movieArrivals = [this](const host::MovieArrival& arrival) { arrivals.push_back(arrival); };
        std::string error;
        real = host::RealHost::create(std::move(options), &error);
        // Only records the failure and goes on, hence the separate return below.
        EXPECT_TRUE(real) << error;
        if (!real) return;
        host().probe().setLogging(false);
        host().attachModule(host::linkedModuleExports());
        host().module()->registerModule();
        script = host().module()->createScriptObject();
    }
    ~CurlWorld() { finish(); }

    host::Host& host() { return real->host(); }

    CallResult call(std::string_view function, const DatumList& arguments = {}) {
        // Covers a failed construction and calls after finish(), so a test sees an error code
        // instead of a crash.
        if (!script) return CallResult{kNoSuchClass, {}, false};
        return script->call(function, arguments);
    }
    // The ID a start handed out; -1 when it handed out none.
    int32_t start(std::string_view function, const DatumList& arguments) {
        // A test can compare with -1 whether the call failed or succeeded without giving an
        // integer.
        CallResult r = call(function, arguments);
        if (r.code != kOk || !r.result.isInteger()) return -1;
        return r.result.integer();
    }
    // Drops the result code, so callers check the type of the result, as done() and text() do.
    Datum query(std::string_view function, int32_t netId) { return call(function, {netId}).result; }
    bool done(int32_t netId) {
        Datum d = query("netDone", netId);
        return d.isInteger() && d.integer() == 1;
    }
    // Idle ticks, sleeping between them while nothing happens, until netDone
    // answers 1 (true) or the time is up (false).
    bool runUntilDone(int32_t netId, int seconds = 60) {
        // Each round ticks first and then asks, so a transfer that finishes in a tick returns
        // without another wait. With 0 seconds no tick runs and the answer is false.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            real->idle();
            if (done(netId)) return true;
            real->waitForActivity(20);
        }
        return false;
    }
    // Keeps ticking for the whole span even if everything finishes earlier, which suits checks
    // that something does not happen or is still under way.
    void idleFor(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            real->idle();
            real->waitForActivity(10);
        }
    }
    std::string text(int32_t netId) {
        Datum d = query("netTextResult", netId);
        // The marker keeps a result that is no text apart from an empty text.
        return d.isText() ? d.text() : "<not text>";
    }
    // The spool files left in the cache folder.
    size_t spoolFiles() const {
        size_t count = 0;
        // Looks at the top level only and throws if the cache folder does not exist.
        for (const auto& entry : fs::directory_iterator(folders / "cache"))
            if (entry.path().filename().string().starts_with("spool-")) ++count;
        return count;
    }
    // Releases the scripting object while the host is still alive. A test may call it early; the
    // destructor's second call then does nothing.
    void finish() { script.reset(); }

    // Declared before real and so destroyed after it: the host's folders still exist while it
    // shuts down.
    ServedFolder folders;
    std::unique_ptr<host::RealHost> real;
    std::unique_ptr<host::ScriptObject> script;
    std::vector<host::MovieArrival> arrivals;
};

// netError's integer for a host code with the high word 0x8004.
inline Datum shownAs(ResultCode code) {
    // Keeps the low 16 bits: 0x80040005 becomes 5 and 0x8004FFFF becomes 65535. The cast to
    // unsigned comes first, so the sign of the code plays no part in the mask.
    return Datum(static_cast<int32_t>(static_cast<uint32_t>(code) & 0xFFFFu));
}

// The ctime text of a C time value, as netLastModDate shows it.
inline std::string ctimeText(time_t value) {
    // ctime writes local time into a shared buffer, so the text is copied at once. Its closing
    // newline is dropped: in UTC, 0 gives "Thu Jan  1 00:00:00 1970".
    std::string text = std::ctime(&value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace vandrel::curl_test
