// The shared test harness over the reference host: a host in test mode, the
// audit as a gtest assertion, a fault sweep, and readable printing of Datums.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "vandrel_host/core/host.h"

namespace vandrel::host {

// Probe on, moving handles: what every module test runs with.
inline HostOptions testHostOptions() { return HostOptions{.probe = true, .movingHandles = true}; }

// Passes when the audit is clean, else fails with one line per finding.
::testing::AssertionResult auditClean(const Host& host);

#define EXPECT_AUDIT_CLEAN(testHost) EXPECT_TRUE(::vandrel::host::auditClean(testHost))
#define ASSERT_AUDIT_CLEAN(testHost) ASSERT_TRUE(::vandrel::host::auditClean(testHost))

// Prints the last lines of the host's call log (for a failing test).
void printLogTail(const Host& host, size_t lines = 40);

// A test host with the probe on and moving handles; TearDown checks the audit
// unless the test turned that off (a test that leaks on purpose).
class HostTest : public ::testing::Test {
protected:
    HostTest() : host(testHostOptions()) {}
    void TearDown() override {
        if (auditAtTearDown) {
            EXPECT_AUDIT_CLEAN(host);
        }
        if (HasFailure()) printLogTail(host);
    }
    Host host;
    bool auditAtTearDown = true;
};

// Fails the 1st, 2nd, 3rd ... failable host call of the scenario, each time
// in a fresh host, until a run meets no fault. After each run check(host, k)
// judges the outcome (by default the audit must be clean). Returns the number
// of faulted runs.
int64_t sweepFaults(const std::function<void(Host& host)>& scenario,
                    const std::function<void(Host& host, int64_t k)>& check = {},
                    ResultCode code = kHostFailure, int64_t limit = 100000);

// True when the audit finds nothing, or only what the protocol itself loses
// after the faults the probe injected (host::onlyProtocolLosses).
bool onlyProtocolLosses(const Host& host);

// For a host that kept the notification client after a failed
// unregistration: ticks, a movie load and a stream's end reach the client,
// which must never touch the destroyed scripting object (AddressSanitizer
// catches a use after free here). True when the probe saw no wrong call.
bool keptClientStaysQuiet(Host& host);

void PrintTo(const Datum& datum, std::ostream* out);

}  // namespace vandrel::host
