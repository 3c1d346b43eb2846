/*
 * Turns the host's audit into gtest results and reruns a scenario with a later host call failing
 * each time. Each run of the sweep builds its own host, and auditClean judges the run when the
 * caller gave no check.
 */
#include "support/host_harness.h"

#include <cstdio>

namespace vandrel::host {

::testing::AssertionResult auditClean(const Host& host) {
    AuditReport report = host.audit();
    if (report.clean()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the host audit found:\n" << report.report();
}

void printLogTail(const Host& host, size_t lines) {
    const std::vector<std::string>& log = host.probe().log();
    // Starts at 0 for a short log, where the unsigned subtraction would wrap; 100 entries with
    // lines at 40 start at 60.
    size_t from = log.size() > lines ? log.size() - lines : 0;
    std::string tail = "last host calls:\n";
    for (size_t i = from; i < log.size(); ++i) tail += "  " + log[i] + "\n";
    std::fputs(tail.c_str(), stderr);
}

int64_t sweepFaults(const std::function<void(Host& host)>& scenario,
                    const std::function<void(Host& host, int64_t k)>& check, ResultCode code, int64_t limit) {
    int64_t k = 1;
    for (; k <= limit; ++k) {
        Host host(testHostOptions());
        host.probe().setLogging(false);
        host.probe().failCall(k, code);
        scenario(host);
        // No fault injected means k lies past the scenario's last failable call: with 3 such
        // calls, run 4 stops here unchecked and 3 is returned.
        if (host.probe().faultsInjected() == 0) break;
        if (check) {
            check(host, k);
        } else {
            EXPECT_TRUE(auditClean(host)) << "with failable host call " << k << " failing";
        }
    }
    return k - 1;
}

bool onlyProtocolLosses(const Host& host) { return onlyProtocolLosses(host.audit(), host.probe().faults()); }

bool keptClientStaysQuiet(Host& host) {
    host.idle();
    host.notifications().movieLoaded();
    StreamNotice notice{nullptr, kNoticeStreamEnded, 0, 1};
    host.notifications().streamNotice(notice);
    return host.probe().violations().empty();
}

void PrintTo(const Datum& datum, std::ostream* out) { *out << literal(datum); }

}  // namespace vandrel::host
