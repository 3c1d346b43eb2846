// The streams the host runs itself: they answer callHandler like
// HostScriptCalls, and a Stop ends them.
#include "stream_objects.h"

namespace vandrel::host {

// The host tells its clients at once that the stream has ended. The notice
// names the stream object of the new-stream notice as well as the ID: with
// several clients the ID is only the last writer's, the object is everyone's.
void endHostTransfer(Host& host, StreamService::AnnouncedState& state, ResultCode code, int32_t subtype) {
    StreamService::HostTransfer& transfer = state.transfer;
    transfer.running = false;
    transfer.code = code;
    StreamNotice notice{state.object, subtype, code, transfer.netId};
    host.notifications().streamNotice(notice);
}

namespace {

struct AnnouncedOps {
    static ResultCode VANDREL_CALL callHandler(HostScriptCalls* self, Symbol handler, int32_t argCount,
                                               const ScriptValue*, ScriptValue*) {
        Gate gate(self, "callHandler", Failable::Yes, [&] { return args(handler, argCount); });
        if (gate.fails()) return gate.code();
        auto* state = stateOf<StreamService::AnnouncedState>(self);
        state->service->handlerCalls.push_back(handler);
        Host& host = *state->service->host;
        if (handler == host.values().symbol("Stop") && state->transfer.running)
            endHostTransfer(host, *state, kTransferStopped, kNoticeStreamEnded);
        return kOk;
    }
    static ResultCode VANDREL_CALL getPlayer(HostScriptCalls* self, HostPlayer** out) {
        Gate gate(self, "getPlayer", Failable::Yes);
        if (out != nullptr) *out = nullptr;
        return gate.fails() ? gate.code() : kBadArgumentForm;
    }
    static ResultCode VANDREL_CALL resolveUrlInScript(HostScriptCalls* self, const char* url, char*,
                                                      uint32_t) {
        Gate gate(self, "resolveUrlInScript", Failable::Yes, [&] { return args(url); });
        return gate.fails() ? gate.code() : kBadArgumentForm;
    }
};

const HostScriptCallsOps kAnnouncedOps = {
    VANDREL_HOST_BASE_SLOTS(HostScriptCalls),
    nullptr,
    nullptr,
    VANDREL_GUARDED(AnnouncedOps::callHandler),
    VANDREL_GUARDED(AnnouncedOps::getPlayer),
    nullptr,
    nullptr,
    VANDREL_GUARDED(AnnouncedOps::resolveUrlInScript),
};

}  // namespace

HostObject* newAnnouncedStream(Host& host, StreamService::AnnouncedState* state) {
    return host.createObject({"AnnouncedStream", nullptr, &kAnnouncedOps, state});
}

}  // namespace vandrel::host
