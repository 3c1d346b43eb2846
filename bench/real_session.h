// The module in the host vandrel-run runs it in (the real host on libcurl),
// its configuration and cache in a folder of the benchmark's.
#pragma once

#include <memory>
#include <string>

#include "vandrel_host/curl/real_host.h"

namespace vandrel::bench {

struct RealSession {
    std::unique_ptr<host::RealHost> real;
    std::unique_ptr<host::ScriptObject> script;

    // On failure script is null and *error says why.
    RealSession(const std::string& folder, std::string* error);
    ~RealSession();
    RealSession(const RealSession&) = delete;
    RealSession& operator=(const RealSession&) = delete;

    // vandrel-run's wait: netDone, then a tick, then a short sleep until
    // the transfers have work. *id, when given, is the transfer's ID.
    bool runToEnd(uint32_t selector, const host::DatumList& arguments, int32_t* id = nullptr);
};

// A fresh folder under /tmp, removed when the program ends.
const std::string& scratchFolder();

}  // namespace vandrel::bench
