// HostLocation: a place the module names, a URL or a path, as text with
// its mode and flag.
#include <algorithm>
#include <cstring>

#include "stream_objects.h"
#include "vandrel_host/streams/url_resolver.h"

namespace vandrel::host {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "C:name" names a drive only on Windows; elsewhere it is a plain file name
// and goes in the host's folder like any other.
bool isFullPathText(std::string_view text) {
    if (hasUrlScheme(text)) return true;
    if (!text.empty() && isSeparator(text[0])) return true;
#if defined(_WIN32)
    return text.size() >= 2 && text[1] == ':';
#else
    return false;
#endif
}

struct LocationOps {
    static LocationState* of(HostLocation* self) { return stateOf<LocationState>(self); }

    static ResultCode VANDREL_CALL assign(HostLocation* self, const char* text, int32_t mode, int32_t flag,
                                          int32_t zero) {
        Gate gate(self, "assign", Failable::Yes, [&] { return args(text, mode, flag, zero); });
        if (gate.fails()) return gate.code();
        if (text == nullptr) return kBadArgumentForm;
        LocationState* state = of(self);
        state->text = text;
        state->mode = mode;
        state->flag = flag;
        return kOk;
    }
    static int32_t VANDREL_CALL isFullPath(HostLocation* self) {
        Gate gate(self, "isFullPath", Failable::No);
        if (!gate.objectAlive()) return 0;
        return isFullPathText(of(self)->text) ? 1 : 0;
    }
    static ResultCode VANDREL_CALL asFolder(HostLocation* self) {
        Gate gate(self, "asFolder", Failable::Yes);
        if (gate.fails()) return gate.code();
        std::string& text = of(self)->text;
        if (text.empty()) return kBadArgumentForm;
        if (!isSeparator(text.back())) text += '/';
        return kOk;
    }
    static ResultCode VANDREL_CALL appendName(HostLocation* self, const char* name) {
        Gate gate(self, "appendName", Failable::Yes, [&] { return args(name); });
        if (gate.fails()) return gate.code();
        if (name == nullptr) return kBadArgumentForm;
        of(self)->text += name;
        return kOk;
    }
    static int32_t VANDREL_CALL awaitsCacheFile(HostLocation* self) {
        Gate gate(self, "awaitsCacheFile", Failable::No);
        if (!gate.objectAlive()) return 0;
        LocationState* state = of(self);
        return state->service->backend->awaitsCacheFile(state->text) ? 1 : 0;
    }
    static ResultCode VANDREL_CALL getTextLength(HostLocation* self, uint32_t* length) {
        Gate gate(self, "getTextLength", Failable::Yes);
        if (gate.fails()) return gate.code();
        if (length == nullptr) return kBadArgumentForm;
        *length = static_cast<uint32_t>(of(self)->text.size());
        return kOk;
    }
    static ResultCode VANDREL_CALL copyText(HostLocation* self, char* buffer, uint32_t length) {
        Gate gate(self, "copyText", Failable::Yes, [&] { return args(length); });
        if (gate.fails()) return gate.code();
        if (buffer == nullptr || length == 0) return kBadArgumentForm;
        const std::string& text = of(self)->text;
        const size_t copied = std::min<size_t>(text.size(), length - 1);
        memcpy(buffer, text.data(), copied);
        buffer[copied] = 0;
        return kOk;
    }
};

const HostLocationOps kLocationOps = {
    VANDREL_HOST_BASE_SLOTS(HostLocation),         VANDREL_GUARDED(LocationOps::assign),
    VANDREL_GUARDED_ZERO(LocationOps::isFullPath), VANDREL_GUARDED(LocationOps::asFolder),
    VANDREL_GUARDED(LocationOps::appendName),      VANDREL_GUARDED_ZERO(LocationOps::awaitsCacheFile),
    VANDREL_GUARDED(LocationOps::getTextLength),   VANDREL_GUARDED(LocationOps::copyText),
};

}  // namespace

HostLocation* newLocation(const ServiceState& service, std::string text, int32_t mode, int32_t flag) {
    auto* state = new LocationState{service, std::move(text), mode, flag};
    return interfaceOf<HostLocation>(
        makeTransient(*service->host, "HostLocation", &kHostLocationInterfaceId, &kLocationOps, state));
}

const LocationState* foreignLocation(HostLocation* location) {
    if (location == nullptr || objectOf(location)->ops != &kLocationOps) return nullptr;
    return stateOf<LocationState>(location);
}

}  // namespace vandrel::host
