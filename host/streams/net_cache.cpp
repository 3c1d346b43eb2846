// NetCache: the cache settings the host's preferences hand out.
#include "vandrel_host/core/host.h"
#include "vandrel_host/streams/net_preferences.h"

namespace vandrel::host {

// Answers the module's cache calls from the values held in a NetCacheService, which the object's
// state points to. Each call passes its Gate first, and a failing gate returns its code before any
// setting is read or changed. The sizes and modes are only stored here; emptying is counted and
// handed to the onEmpty_ callback.
struct NetCacheOpsImpl {
    static NetCacheService* serviceOf(NetCache* self) { return stateOf<NetCacheService>(self); }

    static ResultCode VANDREL_CALL emptyCache(NetCache* self) {
        Gate gate(self, "emptyCache", Failable::Yes);
        if (gate.fails()) return gate.code();
        NetCacheService* service = serviceOf(self);
        ++service->emptied_;
        // The callback is optional, and the count already includes this call when it runs.
        if (service->onEmpty_) service->onEmpty_();
        return kOk;
    }

    static ResultCode VANDREL_CALL setCacheSize(NetCache* self, int32_t bytes) {
        Gate gate(self, "setCacheSize", Failable::Yes, [&] { return args(bytes); });
        if (gate.fails()) return gate.code();
        // Stored as given, with no range check.
        serviceOf(self)->sizeBytes_ = bytes;
        return kOk;
    }

    static ResultCode VANDREL_CALL getCacheSize(NetCache* self, int32_t* bytes) {
        Gate gate(self, "getCacheSize", Failable::Yes);
        if (gate.fails()) return gate.code();
        *bytes = serviceOf(self)->sizeBytes_;
        return kOk;
    }

    static ResultCode VANDREL_CALL setVerifyMode(NetCache* self, int32_t mode) {
        Gate gate(self, "setVerifyMode", Failable::Yes, [&] { return args(mode); });
        if (gate.fails()) return gate.code();
        // Any other mode is refused and the earlier one stays in force.
        if (mode != kVerifyOnce && mode != kVerifyAlways) return kBadArgumentForm;
        serviceOf(self)->verifyMode_ = mode;
        return kOk;
    }

    static ResultCode VANDREL_CALL getVerifyMode(NetCache* self, int32_t* mode) {
        Gate gate(self, "getVerifyMode", Failable::Yes);
        if (gate.fails()) return gate.code();
        *mode = serviceOf(self)->verifyMode_;
        return kOk;
    }
};

namespace {
const NetCacheOps kNetCacheOps = {
    VANDREL_HOST_BASE_SLOTS(NetCache),
    VANDREL_GUARDED(NetCacheOpsImpl::emptyCache),
    VANDREL_GUARDED(NetCacheOpsImpl::setCacheSize),
    VANDREL_GUARDED(NetCacheOpsImpl::getCacheSize),
    VANDREL_GUARDED(NetCacheOpsImpl::setVerifyMode),
    VANDREL_GUARDED(NetCacheOpsImpl::getVerifyMode),
};
// The cache's interface ID is not part of the contract: it is reached only
// through getCache, never by QueryInterface.
}  // namespace

// The object carries this as its state, which serviceOf gets back, so the service must outlive
// calls made through it.
NetCacheService::NetCacheService(Host& host)
    : object_(host.createObject({"NetCache", nullptr, &kNetCacheOps, this})) {}

}  // namespace vandrel::host
