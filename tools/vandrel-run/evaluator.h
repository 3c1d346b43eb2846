// Runs statements against a session: keeps named values, calls the module's
// functions by the selectors of its message table, prints, waits, idles and
// sleeps. Nothing here touches the terminal or the operating system: the
// session and the console do, and what stops a run (an interrupt, the
// clock) is asked through the callbacks given.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console.h"
#include "session.h"
#include "syntax.h"
#include "vandrel_host/core/datum.h"

namespace vandrel_run {

// Why a statement stopped the run.
enum class Stop {
    Mistake,      // a name with nothing kept under it, a value of the wrong kind
    Timeout,      // no byte moved for --timeout
    OutOfTime,    // the run passed --max-time
    Interrupted,  // the interrupt callback answered true
    Cancelled,    // the cancel callback answered true: the statement stops, the session goes on
    Quit,         // quit or exit
};

struct RunError {
    Position at;
    std::string message;
    Stop stop = Stop::Mistake;
};

// "nothing is kept under the name y (did you mean x?)"
std::string unkeptNameMessage(const std::string& name, const std::vector<std::string>& kept);

struct EvaluatorLimits {
    double stallSeconds = 30;  // a wait fails when no byte moved for this long; 0: never
    // The end of the whole run; max() for none.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    double maxSeconds = 0;  // for the message
};

class Evaluator {
public:
    Evaluator(Session& session, Console& console, EvaluatorLimits limits);

    // Keeps a value under a name, as the tool does for here and scratch.
    void keep(const std::string& name, vandrel::host::Datum value) { kept_[name] = std::move(value); }
    // At a prompt the result of a bare call is printed.
    void setEchoCalls(bool echo) { echoCalls_ = echo; }
    // At a prompt a printed text that ends with a line end gets no second
    // one, which would show as a blank line before the next prompt.
    void setOneLineEnd(bool one) { oneLineEnd_ = one; }
    // How notes name the place of a call: "tour.vrun:3:5: note: ...".
    void setSourceName(std::string where) { where_ = std::move(where); }
    // Asked while waiting and between ticks; true stops the run.
    void setInterruptCheck(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }
    // Asked likewise; true stops the statement that runs, and a wait
    // aborts the transfers it waits for.
    void setCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

    // A call of a function neither the message table nor the tool knows, or null.
    const Expression* unknownCall(const Statement& statement) const;
    // "unknown function getNetTxt (did you mean getNetText?)"
    std::string unknownCallMessage(const Expression& call) const;
    // The names kept so far, for suggestions and completion.
    std::vector<std::string> keptNames() const;

    // False with *error for what stops a script: a name with nothing kept
    // under it, a value of the wrong kind, a wait that stalled, an
    // interrupt, quit. A call that the module fails is printed and gives
    // void; it stops nothing.
    bool run(const Statement& statement, RunError* error);

    // How many waited transfers ended with an error (each was reported on
    // standard error as it ended).
    int failedTransfers() const { return failedTransfers_; }
    // Aborts, through the module's netAbort, every transfer started and not
    // yet done. How many it aborted.
    int abortTransfersInFlight();

private:
    struct Transfer {
        std::string url;
        bool done = false;
        bool reported = false;  // a wait saw it end
        bool failed = false;    // with an error
    };
    struct Waited {
        std::string name;
        int32_t id;
        uint64_t soFar = 0;
        uint64_t total = 0;
        bool done = false;
        bool failed = false;
    };

    bool evaluate(const Expression& expression, vandrel::host::Datum* out, RunError* error);
    bool evaluateCall(const Expression& call, vandrel::host::Datum* out, RunError* error);
    bool toolFunction(const Expression& call, const vandrel::host::DatumList& arguments,
                      vandrel::host::Datum* out, RunError* error);
    void notePlatformPosition(const Expression& call, const vandrel::host::DatumList& arguments);
    void print(std::string bytes);
    bool join(const Expression& expression, vandrel::host::Datum* out, RunError* error);
    bool wait(const Statement& statement, RunError* error);
    bool waitIds(const Statement& statement, std::vector<Waited>* waited, RunError* error);
    bool isDone(int32_t id, const Statement& statement, RunError* error);
    bool abortTransfer(int32_t id);
    int abortWaited(const std::vector<Waited>& waited);
    void readProgress(Waited& transfer);
    void showProgress(const std::vector<Waited>& waited, class Progress& progress, bool last = false);
    void showLastProgress(const std::vector<Waited>& waited, class Progress& progress);
    bool reportEnd(const Waited& transfer);
    static bool figureHolds(const std::vector<Waited>& waited);
    bool sleep(const Statement& statement, RunError* error);
    bool idleTicks(const Statement& statement, RunError* error);
    bool stopped(const Position& at, RunError* error);
    void help(const Statement& statement);

    Session& session_;
    Console& console_;
    EvaluatorLimits limits_;
    bool echoCalls_ = false;
    bool oneLineEnd_ = false;
    std::string where_ = "line";
    std::function<bool()> interrupted_;
    std::function<bool()> cancelled_;
    std::map<std::string, vandrel::host::Datum> kept_;
    // Every transfer started, by its ID: its URL, and whether a wait saw it end.
    std::map<int32_t, Transfer> transfers_;
    int failedTransfers_ = 0;
};

}  // namespace vandrel_run
