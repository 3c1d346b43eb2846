// The scripted navigator as the module calls it, through its table: a load
// that does not succeed never says it is done, whatever the caller's flag
// held before.
#include <gtest/gtest.h>

#include <functional>

#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/scripted_navigator.h"

namespace vandrel::host {
namespace {

constexpr const char* kUrl = "http://a.test/m.dir";
constexpr ResultCode kRefused = resultFromBits(0x80004005u);

TEST(MovieNavigator, AScriptedLoadThatDoesNotSucceedIsNotDone) {
    const struct {
        const char* situation;
        std::function<void(Host&, ScriptedNavigator&)> prepare;
        const char* url;
        ResultCode code;
    } rows[] = {
        {"the host fails the call",
         [](Host& host, ScriptedNavigator&) { host.probe().failOperation("MovieNavigator.loadMovie", 0); },
         kUrl, kHostFailure},
        {"no URL", [](Host&, ScriptedNavigator&) {}, nullptr, kBadArgumentForm},
        {"answered with a code",
         [](Host&, ScriptedNavigator& navigator) { navigator.answer(kUrl, 1, kRefused); }, kUrl, kRefused},
        {"not done yet", [](Host&, ScriptedNavigator& navigator) { navigator.answer(kUrl, 2); }, kUrl, kOk},
    };
    for (const auto& row : rows) {
        Host host(HostOptions{.probe = true});
        ScriptedNavigator navigator(host);
        row.prepare(host, navigator);
        MovieNavigator* service = navigator.service();
        uint32_t navState = 0;
        uint8_t done = 1;
        EXPECT_EQ(row.code, service->ops->loadMovie(service, nullptr, row.url, nullptr, 1, &navState, &done))
            << row.situation;
        EXPECT_EQ(0, done) << row.situation;
    }
}

}  // namespace
}  // namespace vandrel::host
