// MovieNavigator: loads movies into a player as each URL's answer says.
#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/scripted_navigator.h"

namespace vandrel::host {

// Stands in for movie loading by counting calls instead of loading anything. Each loadMovie call
// that gets past the gate and the argument check is recorded, raises its URL's count and is
// answered from what answer() stored for that URL. The ScriptedNavigator registers its host object
// as the service on construction and withdraws it on destruction, so the host must outlive it.
struct ScriptedNavigatorOpsImpl {
    static ScriptedNavigator* of(MovieNavigator* self) { return stateOf<ScriptedNavigator>(self); }

    static ResultCode VANDREL_CALL loadMovie(MovieNavigator* self, HostPlayer* player, const char* url,
                                             const char* destination, int32_t one, uint32_t* navState,
                                             uint8_t* done) {
        Gate gate(self, "loadMovie", Failable::Yes, [&] { return args(url, destination, one); });
        // Cleared before the gate, so a call that fails early also reports not done.
        if (done != nullptr) *done = 0;
        if (gate.fails()) return gate.code();
        if (url == nullptr || navState == nullptr || done == nullptr) return kBadArgumentForm;
        ScriptedNavigator* service = of(self);
        // The record takes *navState as the caller passed it, so it must come before the count
        // overwrites it below.
        service->loads_.push_back(
            {player, url, destination != nullptr ? std::optional<std::string>(destination) : std::nullopt,
             *navState});
        // Counted per URL, not per player: two players loading the same URL share one count.
        const int calls = ++service->callsPerUrl_[url];
        ScriptedNavigator::Answer answer;
        if (auto found = service->answers_.find(url); found != service->answers_.end())
            answer = found->second;
        *navState = static_cast<uint32_t>(calls);
        // A failing answer still leaves the new count in *navState, with *done at 0. Otherwise
        // callsUntilDone of 3 gives 0, 0, then 1 from the third call on, and 0 never finishes.
        if (answer.code != kOk) return answer.code;
        *done = answer.callsUntilDone != 0 && calls >= answer.callsUntilDone ? 1 : 0;
        return kOk;
    }

    static ResultCode VANDREL_CALL endLoad(MovieNavigator* self, HostPlayer* player, uint32_t* navState) {
        Gate gate(self, "endLoad", Failable::Yes);
        if (gate.fails()) return gate.code();
        of(self)->ends_.push_back({player, navState != nullptr ? *navState : 0});
        return kOk;
    }
};

namespace {
const MovieNavigatorOps kMovieNavigatorOps = {
    VANDREL_HOST_BASE_SLOTS(MovieNavigator),
    VANDREL_GUARDED(ScriptedNavigatorOpsImpl::loadMovie),
    VANDREL_GUARDED(ScriptedNavigatorOpsImpl::endLoad),
};
}  // namespace

ScriptedNavigator::ScriptedNavigator(Host& host)
    : host_(host),
      object_(host.createObject({"MovieNavigator", &kMovieNavigatorId, &kMovieNavigatorOps, this})) {
    host.registerService(kMovieNavigatorId, object_);
}

// The object's state pointer is this navigator, so the host must stop handing the object out once
// it is gone.
ScriptedNavigator::~ScriptedNavigator() { host_.removeService(kMovieNavigatorId); }

// Replaces the URL's earlier answer but keeps its call count.
void ScriptedNavigator::answer(std::string url, int callsUntilDone, ResultCode code) {
    answers_[std::move(url)] = Answer{callsUntilDone, code};
}

}  // namespace vandrel::host
