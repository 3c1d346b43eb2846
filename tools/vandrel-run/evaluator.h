// Runs statements against a session: keeps named values, calls the module's
// functions by the selectors of its message table, prints, waits and idles.
#pragma once

#include <map>
#include <string>

#include "console.h"
#include "session.h"
#include "syntax.h"
#include "vandrel_host/core/datum.h"

namespace vandrel_run {

struct RunError {
    Position at;
    std::string message;
};

class Evaluator {
public:
    Evaluator(Session& session, Console& console, double waitSeconds);

    // Keeps a value under a name, as the tool does for here and scratch.
    void keep(const std::string& name, vandrel::host::Datum value) { kept_[name] = std::move(value); }
    // At a prompt the result of a bare call is printed.
    void setEchoCalls(bool echo) { echoCalls_ = echo; }

    // A call of a function the message table does not list, or null.
    const Expression* unknownCall(const Statement& statement) const;

    // False with *error for what stops a script: a name with nothing kept
    // under it, a value of the wrong kind, a wait that timed out. A call
    // that the module fails is printed and gives void; it stops nothing.
    bool run(const Statement& statement, RunError* error);

private:
    bool evaluate(const Expression& expression, vandrel::host::Datum* out, RunError* error);
    bool evaluateCall(const Expression& call, vandrel::host::Datum* out, RunError* error);
    bool join(const Expression& expression, vandrel::host::Datum* out, RunError* error);
    bool wait(const Statement& statement, RunError* error);
    void showProgress(int32_t netId, class Progress& progress);

    Session& session_;
    Console& console_;
    double waitSeconds_;
    bool echoCalls_ = false;
    std::map<std::string, vandrel::host::Datum> kept_;
    // The URL each download and preload was started with, by its ID.
    std::map<int32_t, std::string> fileTransfers_;
};

}  // namespace vandrel_run
