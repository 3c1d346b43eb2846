// A test double: the MovieNavigator, answering each load as a test set it
// for its URL. A real host loads movies with real/movie_fetcher.h instead.
//
//   ScriptedNavigator navigator(host);    // getInterface(MovieNavigator)
//   navigator.answer("http://a.test/m.dir", 2);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/object.h"

namespace vandrel::host {

// MovieNavigator: each load is answered as set for its URL (by default done
// at the first call, code 0). navState is set to the number of calls so far.
class ScriptedNavigator {
public:
    explicit ScriptedNavigator(Host& host);
    ScriptedNavigator(const ScriptedNavigator&) = delete;
    ScriptedNavigator& operator=(const ScriptedNavigator&) = delete;
    ~ScriptedNavigator();

    MovieNavigator* service() { return interfaceOf<MovieNavigator>(object_); }
    // The load of url is done at its callsUntilDone-th call (0: never), or
    // fails with code at its first call when code is nonzero.
    void answer(std::string url, int callsUntilDone, ResultCode code = kOk);

    struct LoadCall {
        HostPlayer* player;
        std::string url;
        std::optional<std::string> destination;
        uint32_t navStateIn;
    };
    struct EndCall {
        HostPlayer* player;
        uint32_t navState;
    };
    const std::vector<LoadCall>& loads() const { return loads_; }
    const std::vector<EndCall>& ends() const { return ends_; }

private:
    friend struct ScriptedNavigatorOpsImpl;
    struct Answer {
        int callsUntilDone = 1;
        ResultCode code = kOk;
    };
    Host& host_;
    HostObject* object_;
    std::map<std::string, Answer, std::less<>> answers_;
    std::map<std::string, int, std::less<>> callsPerUrl_;
    std::vector<LoadCall> loads_;
    std::vector<EndCall> ends_;
};

}  // namespace vandrel::host
