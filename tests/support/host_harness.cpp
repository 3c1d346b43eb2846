#include "support/host_harness.h"

namespace vandrel::host {

::testing::AssertionResult auditClean(const Host& host) {
    AuditReport report = host.audit();
    if (report.clean()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the host audit found:\n" << report.report();
}

int64_t sweepFaults(const std::function<void(Host& host)>& scenario,
                    const std::function<void(Host& host, int64_t k)>& check, ResultCode code, int64_t limit) {
    int64_t k = 1;
    for (; k <= limit; ++k) {
        Host host(testHostOptions());
        host.probe().setLogging(false);
        host.probe().failCall(k, code);
        scenario(host);
        if (host.probe().faultsInjected() == 0) break;
        if (check) {
            check(host, k);
        } else {
            EXPECT_TRUE(auditClean(host)) << "with failable host call " << k << " failing";
        }
    }
    return k - 1;
}

void PrintTo(const Datum& datum, std::ostream* out) { *out << literal(datum); }

}  // namespace vandrel::host
